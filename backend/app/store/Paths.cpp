// Lexical path handling in the manner of a path-cleaning function of the
// standard kind: it never touches the file system, except fileExists,
// absPath (the working folder) and lookPath.
#include "Paths.h"
#include "LexicalPath.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kor::app {

std::string cleanPath(std::string_view path)
{
    return clean_path(path);
}

// An empty side is dropped instead of leaving a stray slash: joining "" and "b" cleans just "b",
// whereas a plain join would turn it into the absolute "/b".
std::string joinPath(std::string_view a, std::string_view b)
{
    if (a.empty())
        return cleanPath(b);
    if (b.empty())
        return cleanPath(a);
    return cleanPath(std::string(a) + "/" + std::string(b));
}

// Cleans first, so a trailing slash doesn't count as an empty last element. "a/b" gives "a", "/a"
// gives "/" and a bare "a" gives ".".
std::string dirPath(std::string_view path)
{
    const std::string p = cleanPath(path);
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

bool isAbsPath(std::string_view path)
{
    return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

std::string absPath(std::string_view path)
{
    if (path.empty())
        return std::string();
    if (isAbsPath(path))
        return cleanPath(path);
    char buf[4096];
    // If the working folder can't be read, the path comes back unchanged and still relative.
    if (!::getcwd(buf, sizeof buf))
        return std::string(path);
    return joinPath(buf, path);
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string lookPath(std::string_view name)
{
    if (name.empty() || name.find('/') != std::string_view::npos)
        return std::string();
    const char* env = std::getenv("PATH");
    const std::string list = env ? env : "";
    size_t i = 0;
    // The bound is inclusive so that the piece after the last colon is also tried. With
    // "/bin::/opt" the pieces are "/bin", "." for the empty one, and "/opt".
    while (i <= list.size()) {
        const size_t j = std::min(list.find(':', i), list.size());
        const std::string dir = j > i ? list.substr(i, j - i) : ".";
        i = j + 1;
        const std::string candidate = dir + "/" + std::string(name);
        struct stat st {};
        // The candidate must be a regular file and executable. The second test matters because
        // directories often carry the execute bit too.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

} // namespace kor::app
