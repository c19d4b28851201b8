// Storage rule of the nodes' neighbour arrays: an array holding n entries
// has room for bit_ceil(n), so appending is amortised constant time while
// the count stays exact. Every writer of the arrays goes through here.
#pragma once

#include <algorithm>
#include <bit>

namespace gridova_detail {

template <class T> T** neighbor_array_alloc(int n)
{
    return n > 0 ? new T*[std::bit_ceil(static_cast<unsigned>(n))]() : nullptr;
}

// Appends `item` to an array of n entries; n becomes n + 1.
template <class T> void neighbor_array_append(T**& array, int& n, T* item)
{
    const unsigned size = static_cast<unsigned>(n);
    if (size == 0 || std::has_single_bit(size)) {
        T** grown = neighbor_array_alloc<T>(n + 1);
        std::copy(array, array + n, grown);
        delete[] array;
        array = grown;
    }
    array[n++] = item;
}

template <class T> T** neighbor_array_copy(T* const* source, int n)
{
    T** copy = neighbor_array_alloc<T>(n);
    std::copy(source, source + n, copy);
    return copy;
}

} // namespace gridova_detail
