// A throw-away Ed25519 key pair for tests of signed documents: its public
// key as Base64 and raw bytes, and Base64 signatures of messages.
#pragma once

#include "Base64.h"
#include "Ed25519.h"

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace kor::test {

// Holds one OpenSSL key handle from construction to destruction; copying is deleted because two
// owners would free it twice. The public key and the signatures are derived from that handle on
// demand, so they belong together for one object.
class Ed25519TestKey {
public:
    Ed25519TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~Ed25519TestKey() { EVP_PKEY_free(key_); }
    Ed25519TestKey(const Ed25519TestKey&) = delete;
    Ed25519TestKey& operator=(const Ed25519TestKey&) = delete;

    std::string publicBase64() const
    {
        unsigned char raw[32];
        std::size_t n = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_, raw, &n);
        return encodeBase64Padded(std::string_view(reinterpret_cast<const char*>(raw), n));
    }
    // Decodes the text of publicBase64(), so both public forms describe the same 32 bytes.
    Ed25519PublicKey publicKey() const { return *decodeEd25519PublicKey(publicBase64()); }
    std::string sign(std::string_view message) const
    {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        unsigned char sig[64];
        std::size_t n = sizeof sig;
        // No digest is named because Ed25519 hashes the message itself; it also signs in one call,
        // without separate updates.
        EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(md, sig, &n, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
        EVP_MD_CTX_free(md);
        return encodeBase64Padded(std::string_view(reinterpret_cast<const char*>(sig), n));
    }

private:
    EVP_PKEY* key_;
};

} // namespace kor::test
