// The owned name copy of a record entry (a boundary condition, a motion).
#pragma once

#include <cstring>

namespace voluna::detail {

// A zero-filled copy of text of its length + 4 bytes (new[]); null for null.
inline char* copy_entry_name(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const std::size_t n = std::strlen(text);
    char* copy = new char[n + 4]();
    std::memcpy(copy, text, n);
    return copy;
}

} // namespace voluna::detail
