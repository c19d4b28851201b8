// Standard Base64 (RFC 4648 alphabet) with and without padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kor {

// Standard Base64 with padding; nullopt for any other text.
std::optional<std::string> decodeBase64Padded(std::string_view text);
// Standard Base64 without padding; nullopt for any other text.
std::optional<std::string> decodeBase64Unpadded(std::string_view text);
std::string encodeBase64Padded(std::string_view bytes);

} // namespace kor
