// Zero-filled text copies of the model records.
#include "detail/record_text.h"

#include <algorithm>
#include <cstring>

namespace corvex_detail {

namespace {
constexpr std::size_t kTextPadding = 4; // zero bytes after the text, the terminator included
} // namespace

char* zero_filled_copy(const char* text)
{
    const std::size_t length = text != nullptr ? std::strlen(text) : 0;
    char* copy = new char[length + kTextPadding]();
    if (length > 0)
        std::memcpy(copy, text, length);
    return copy;
}

void replace_text(char*& owned, const char* text)
{
    char* copy = zero_filled_copy(text);
    delete[] owned;
    owned = copy;
}

const char* printable(const char* text)
{
    return text != nullptr ? text : "";
}

double* copied_values(const double* values, int n)
{
    if (values == nullptr)
        return nullptr;
    double* copy = new double[n];
    std::copy(values, values + n, copy);
    return copy;
}

} // namespace corvex_detail
