// The times a text occurs in a run's output (occurrences may overlap).
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

inline std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

} // namespace test_support
