/*
 * Closes an owned C file; nulling the slot makes a repeated call harmless.
 */
#include "detail/file_slot.h"

namespace planix_detail {

void close_file(std::FILE*& slot)
{
    if (slot != nullptr)
        std::fclose(slot);
    slot = nullptr;
}

} // namespace planix_detail
