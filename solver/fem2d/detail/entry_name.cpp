/*
 * Replaces an owned C string by a padded copy, made before the old one is freed so that text may
 * point into slot.
 */
#include "detail/entry_name.h"

#include <cstring>

namespace planix_detail {

void store_entry_name(char*& slot, const char* text)
{
    char* copy = nullptr;
    if (text) {
        const std::size_t n = std::strlen(text);
        copy = new char[n + 4]();
        std::memcpy(copy, text, n);
    }
    delete[] slot;
    slot = copy;
}

} // namespace planix_detail
