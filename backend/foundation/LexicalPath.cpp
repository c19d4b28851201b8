// Lexical path cleaning in the manner of the standard path-cleaning rule.
#include "LexicalPath.h"

#include <vector>

namespace kor {

// Works on paths purely as text and never consults the file system. clean_path turns backslashes
// into slashes and resolves "." and ".." parts; folder_of and base_of cut at the last forward
// slash, so a path with backslashes has to go through clean_path first.
std::string clean_path(std::string_view path)
{
    if (path.empty())
        return ".";
    std::string p(path);
    for (char& c : p)
        if (c == '\\')
            c = '/';
    const bool rooted = p[0] == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        const size_t j = std::min(p.find('/', i), p.size());
        const std::string part = p.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // a/../../b becomes ../b, while /../b becomes /b, as nothing lies above the root.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0)
            out += '/';
        out += parts[k];
    }
    return out.empty() ? "." : out;
}

std::string folder_of(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos)
        return ".";
    // For /a the slash is the root itself, so the folder is "/" and not an empty string.
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string base_of(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace kor
