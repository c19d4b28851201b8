// Owned copies of the file names the post-processing objects keep, and
// the texts they print.
#pragma once

#include <memory>

namespace planix_detail {

// A copy of text with its terminating zero; null for a null text.
std::unique_ptr<char[]> copy_text(const char* text);

// s, or "" for a null text: safe to print.
inline const char* text_or_empty(const char* s)
{
    return s ? s : "";
}

} // namespace planix_detail
