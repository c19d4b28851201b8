// The names of the "phase <name>: <seconds> s" lines of captured output,
// in order (a line counts only where it starts).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline std::vector<std::string> phase_names(const std::string& out)
{
    std::vector<std::string> names;
    for (std::size_t at = out.find("phase "); at != std::string::npos;
         at = out.find("phase ", at + 1))
        if (at == 0 || out[at - 1] == '\n')
            names.push_back(out.substr(at + 6, out.find(':', at) - at - 6));
    return names;
}
