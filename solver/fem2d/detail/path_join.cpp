/*
 * Builds file paths: "out" and "a.txt" give "out/a.txt".
 */
#include "detail/path_join.h"

namespace planix_detail {

std::string join_path(const char* folder, const char* name)
{
    std::string path = folder ? folder : "";
    // back() needs a non-empty string, hence the first test.
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    return path + name;
}

} // namespace planix_detail
