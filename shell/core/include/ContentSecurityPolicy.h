// Completing the policy for one served page: each style- and script-nonce
// placeholder in the page gets a fresh 64-bit number, and the style-src and
// script-src directives gain 'self', the nonces and the hashes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kor::shell {

inline constexpr const char* kStyleNoncePlaceholder = "__KOR_STYLE_NONCE__";
inline constexpr const char* kScriptNoncePlaceholder = "__KOR_SCRIPT_NONCE__";

using RandomSource = std::function<std::uint64_t()>;
// 64 bits from the system's random source (getrandom).
std::uint64_t system_random64();

class ContentSecurityPolicy {
public:
    explicit ContentSecurityPolicy(const std::string& policy);

    // Replaces the placeholders in page (each occurrence its own number) and
    // returns the completed policy text.
    std::string complete(std::string& page, const std::vector<std::string>& script_hashes,
                         const std::vector<std::string>& style_hashes,
                         const RandomSource& random) const;

    // The directives as (name, sources), in the policy's order.
    const std::vector<std::pair<std::string, std::vector<std::string>>>& directives() const
    {
        return directives_;
    }

    static ContentSecurityPolicy parse(const std::string& text)
    {
        return ContentSecurityPolicy(text);
    }
    std::string text() const;

private:
    std::vector<std::pair<std::string, std::vector<std::string>>> directives_;
};

} // namespace kor::shell
