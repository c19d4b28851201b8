// Owned texts and value arrays of the model records (names, labels, table
// columns). Every stored text is a zero-filled copy of strlen + 4 bytes made
// with new[], so a record freed in another library releases it with delete[].
#pragma once

namespace corvex_detail {

// A new zero-filled copy of text in strlen(text) + 4 bytes; a null text
// gives an empty copy. The caller owns the result (delete[]).
char* zero_filled_copy(const char* text);

// Releases owned and replaces it with a zero-filled copy of text.
void replace_text(char*& owned, const char* text);

// A new[] copy of the n values, or null for null values.
double* copied_values(const double* values, int n);

// text, or "" for a null pointer: safe to print.
const char* printable(const char* text);

} // namespace corvex_detail
