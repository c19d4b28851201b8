// Owned copies of the file names the post-processing objects keep.
#pragma once

#include <memory>

namespace planix_detail {

// A copy of text with its terminating zero; null for a null text.
std::unique_ptr<char[]> copy_text(const char* text);

} // namespace planix_detail
