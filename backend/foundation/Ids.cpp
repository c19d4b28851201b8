// Ids: OpenSSL's RAND_bytes is the random source and CRYPTO_memcmp the
// constant-time comparison.
#include "Ids.h"
#include "Rfc3339.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <chrono>

namespace kor {

bool random_bytes(std::uint8_t* out, std::size_t n)
{
    return n == 0 || RAND_bytes(out, static_cast<int>(n)) == 1;
}

std::string hex_lower(const std::uint8_t* bytes, std::size_t n)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        // High half first: 0xAF becomes "af".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0xF];
    }
    return out;
}

std::string hex_lower(std::string_view bytes)
{
    return hex_lower(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Sixteen random bytes give 32 hex digits; if RAND_bytes fails, the current time as text is
// hex-encoded instead, so the caller still gets an id.
std::string new_id()
{
    std::uint8_t bytes[16];
    if (random_bytes(bytes, sizeof bytes))
        return hex_lower(bytes, sizeof bytes);
    return hex_lower(format_rfc3339(std::chrono::system_clock::now()));
}

bool constant_time_equal(std::string_view a, std::string_view b)
{
    // Only the length check may return early; CRYPTO_memcmp takes the same time wherever the bytes
    // differ. Two empty views are equal without passing on their data pointers, which may be null.
    if (a.size() != b.size())
        return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace kor
