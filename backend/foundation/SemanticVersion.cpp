// Reading and ordering semantic versions (see SemanticVersion.h).
#include "SemanticVersion.h"

#include <charconv>
#include <tuple>

namespace kor {

// Reads and compares versions made of three dot-separated numbers. A part must be consumed whole,
// so "3-rc1" fails, as do "", "01" and a number too large for an int.
bool read_plain_decimal(std::string_view part, int& out)
{
    if (part.empty() || (part.size() > 1 && part[0] == '0'))
        return false;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
    return ec == std::errc() && end == part.data() + part.size();
}

Result<SemanticVersion> parse_semantic_version(const std::string& text)
{
    SemanticVersion v;
    const std::size_t a = text.find('.');
    const std::size_t b = a == std::string::npos ? a : text.find('.', a + 1);
    const std::string_view t(text);
    if (b == std::string::npos || !read_plain_decimal(t.substr(0, a), v.major) ||
        !read_plain_decimal(t.substr(a + 1, b - a - 1), v.minor) ||
        !read_plain_decimal(t.substr(b + 1), v.patch))
        return {{}, Error::make("version \"" + text + "\" is not a semantic version")};
    return {v, {}};
}

bool older_than(const SemanticVersion& a, const SemanticVersion& b)
{
    // Compared as numbers from left to right, so 1.9.0 is older than 1.10.0.
    return std::tie(a.major, a.minor, a.patch) < std::tie(b.major, b.minor, b.patch);
}

} // namespace kor
