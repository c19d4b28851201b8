// Ed25519 signature checks through OpenSSL's libcrypto, shared by every
// signed document the programs accept (the case catalog, update manifests).
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kor {

using Ed25519PublicKey = std::array<unsigned char, 32>;

// The raw 32-byte key from its Base64 text, padded or not; nullopt for
// anything else (blanks included: the caller trims).
std::optional<Ed25519PublicKey> decodeEd25519PublicKey(std::string_view text);

// True when signature (64 raw bytes) signs message under key.
bool verifyEd25519(const Ed25519PublicKey& key, std::string_view message,
                   std::string_view signature);

} // namespace kor
