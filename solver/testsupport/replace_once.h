// A problem text edited in place: the first occurrence of from becomes to;
// a text without it throws std::runtime_error naming what it is.
#pragma once

#include <stdexcept>
#include <string>

namespace test_support {

inline void replace_once(std::string& text, const std::string& from, const std::string& to,
                         const std::string& what)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error(what + " holds no " + from);
    text.replace(at, from.size(), to);
}

} // namespace test_support
