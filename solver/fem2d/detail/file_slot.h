// Owned C files of the post-processing objects: one FILE* member each,
// null while no file is open.
#pragma once

#include <cstdio>

namespace planix_detail {

// Closes the slot's file, if any, and nulls the slot.
void close_file(std::FILE*& slot);

} // namespace planix_detail
