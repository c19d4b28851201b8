// Standard Base64: the alphabet of RFC 4648, section 4.
#include "Base64.h"

#include <cstdint>

namespace kor {

namespace {

// A digit's position is its value, so the same string serves encoding by index and decoding by
// search.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64DigitValue(char c)
{
    const auto at = kAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Decodes groups of Base64 digits without padding; a lone last digit fails.
std::optional<std::string> decodeBase64Digits(std::string_view text)
{
    // One digit carries only 6 bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    // "TWE" (19, 22, 4) supplies 18 bits: "M" leaves after the second digit, "a" after the third,
    // and the last 2 bits are dropped. Bits already written may shift out of the top of acc
    // without effect.
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int d = base64DigitValue(c);
        if (d < 0)
            return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace

std::optional<std::string> decodeBase64Padded(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Counts at most two; a third "=" stays in the text and fails as a non-digit. "TQ==" has pad 2
    // and decodes "TQ" to "M".
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
        ++pad;
    auto out = decodeBase64Digits(text.substr(0, text.size() - pad));
    // One "=" stands after three digits, two after two.
    if (out && pad > 0 && (text.size() - pad) % 4 != 4 - pad)
        return std::nullopt;
    return out;
}

std::optional<std::string> decodeBase64Unpadded(std::string_view text)
{
    if (text.find('=') != std::string_view::npos)
        return std::nullopt;
    return decodeBase64Digits(text);
}

std::string encodeBase64Padded(std::string_view bytes)
{
    std::string out;
    std::size_t i = 0;
    // Testing i + 2 avoids size() - 2, which would wrap round for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Where char is signed, a byte such as 0xFF would be -1 without the casts and would set
        // its neighbours' bits.
        const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out.push_back(kAlphabet[(n >> s) & 63]);
    }
    if (i < bytes.size()) {
        // Missing bytes count as zero bits: "M" gives "TQ==" and "Ma" gives "TWE=".
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

} // namespace kor
