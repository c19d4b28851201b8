// The folder part of a problem path, shared by the system records of the
// solver libraries: every non-empty run between separators but the last,
// each followed by the separator; an absolute path keeps its leading
// separator (a Linux path names its root so).
#pragma once

#include <string>

namespace ydetail {

inline std::string folder_part(const std::string& path, char separator)
{
    std::string folder, piece, last;
    const bool absolute = !path.empty() && path.front() == separator;
    for (char c : path + separator) {
        if (c != separator) {
            piece += c;
            continue;
        }
        if (piece.empty())
            continue;
        if (!last.empty())
            folder += last + separator;
        last = piece;
        piece.clear();
    }
    return absolute ? separator + folder : folder;
}

} // namespace ydetail
