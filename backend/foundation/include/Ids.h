// Identifiers and the small cryptographic helpers behind them: random bytes
// from the system's cryptographic source, lower-case hex, new ids, and
// comparison of secrets in constant time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kor {

// Fills out with n cryptographically random bytes; false when the source fails.
bool random_bytes(std::uint8_t* out, std::size_t n);
// Two lower-case hex digits per byte, high half first.
std::string hex_lower(const std::uint8_t* bytes, std::size_t n);
std::string hex_lower(std::string_view bytes);
// 32 lower-case hex digits from 16 random bytes. When the random source
// fails, the hex of the current UTC time's RFC 3339 text (longer).
std::string new_id();
// True when a and b are equal; the time taken depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

} // namespace kor
