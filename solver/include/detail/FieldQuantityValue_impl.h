// Out-of-line members of KOR::FieldQuantityValue. Tessivo exports them, and
// Planix and Voluna compile their own copy instead of linking Tessivo, so
// the definitions live here once: include this file from exactly one .cpp of
// each library that carries the record (never from a header).
#pragma once

#include "FieldQuantityValue.h"

#include <climits>
#include <memory>
#include <new>

namespace KOR {

FieldQuantityValue::FieldQuantityValue() : m(0), n(0), values(nullptr), kind(1), reserved(nullptr)
{
    name[0] = '\0';
}

FieldQuantityValue::~FieldQuantityValue()
{
    clear();
}

// The new array is made before anything is stored, so a refused or failed
// allocation leaves the record as it was (sizes matching its array). A bad
// shape is the caller's input: it is refused the same way in every build.
void FieldQuantityValue::Init(int m_, int n_)
{
    const long long count = static_cast<long long>(m_) * n_;
    if (m_ <= 0 || n_ <= 0 || count > INT_MAX)
        throw std::bad_array_new_length();
    auto block = std::make_unique<double[]>(static_cast<std::size_t>(count)); // zero-filled
    m = m_;
    n = n_;
    values = block.release();
}

void FieldQuantityValue::clear()
{
    delete[] values;
    values = nullptr;
}

} // namespace KOR
