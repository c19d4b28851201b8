/*
 * Duplicates a C string into memory the caller owns, copying the terminator along with the
 * characters.
 */
#include "detail/text_copy.h"

#include <cstring>

namespace planix_detail {

std::unique_ptr<char[]> copy_text(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    auto copy = std::make_unique<char[]>(n);
    std::memcpy(copy.get(), text, n);
    return copy;
}

} // namespace planix_detail
