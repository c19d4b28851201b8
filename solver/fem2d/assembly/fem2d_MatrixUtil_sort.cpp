// Quicksorts that carry companion arrays. First-element pivot with the
// hole-filling partition; the smaller side recurses and the larger one
// loops, so the stack depth stays logarithmic even on sorted input.
#include "fem2d_MatrixUtil.h"

#include <tuple>
#include <utility>

namespace {

// Keys plus any number of companion arrays, moved as one element.
template <bool Descending, typename Key, typename... Companions> class Sorter {
public:
    // Borrows the arrays. A companion must be valid over the same index range as the keys.
    Sorter(Key* keys, Companions*... companions) : keys_(keys), companions_(companions...) {}

    // Both bounds are inclusive, and lo >= hi is a finished range, so an empty one can be passed
    // as hi = lo - 1. If the pivot lands at 0 in the range 0..9, the call on (0, -1) returns at
    // once and the loop goes on with 1..9.
    void sort(int lo, int hi)
    {
        while (lo < hi) {
            const int mid = partition(lo, hi);
            if (mid - lo < hi - mid) {
                sort(lo, mid - 1);
                lo = mid + 1;
            } else {
                sort(mid + 1, hi);
                hi = mid - 1;
            }
        }
    }

private:
    Key* keys_;
    std::tuple<Companions*...> companions_;

    // Keys equal to the pivot stay on whichever side they are found, which saves moves. A range of
    // equal keys therefore loses just one element per partition. Equal keys may change their
    // relative order.
    bool stays_right(const Key& k, const Key& pivot) const
    {
        return Descending ? k <= pivot : k >= pivot;
    }
    bool stays_left(const Key& k, const Key& pivot) const
    {
        return Descending ? k >= pivot : k <= pivot;
    }

    // Fills the hole at `to` and leaves the new hole at `from`. The companions follow in the same
    // step, so a key never parts from its data.
    void move(int from, int to)
    {
        keys_[to] = keys_[from];
        std::apply([&](auto*... c) { ((c[to] = c[from]), ...); }, companions_);
    }

    // Returns the final place of the pivot. For ascending keys 3, 1, 2 the pivot 3 leaves a hole
    // at 0, the 2 fills it, the scan passes the 1, and the 3 drops into slot 2: the result is 2,
    // 1, 3.
    int partition(int lo, int hi)
    {
        const Key pivot = keys_[lo];
        // Copies by value, since the first move overwrites slot lo in the companions too.
        const auto saved =
            std::apply([&](auto*... c) { return std::make_tuple(c[lo]...); }, companions_);
        int i = lo, j = hi;
        while (i != j) {
            // The right side is scanned first because the hole starts at the left end. The i < j
            // tests stop both scans at the hole, which is where i and j meet.
            while (i < j && stays_right(keys_[j], pivot))
                --j;
            if (i < j)
                move(j, i++);
            while (i < j && stays_left(keys_[i], pivot))
                ++i;
            if (i < j)
                move(i, j--);
        }
        keys_[i] = pivot;
        std::apply([&](auto*... c) { std::apply([&](auto... v) { ((c[i] = v), ...); }, saved); },
                   companions_);
        return i;
    }
};

template <bool Descending, typename Key, typename... Companions>
void run_sort(Key* keys, int lo, int hi, Companions*... companions)
{
    Sorter<Descending, Key, Companions...>(keys, companions...).sort(lo, hi);
}

} // namespace

// If idx starts as 0, 1, 2 and so on from lo = 0, it ends as the map from sorted position to
// original position. The bound hi is the last index, not the length.
void quick_sort_with_index(double* v, int* idx, int lo, int hi)
{
    run_sort<false>(v, lo, hi, idx);
}

void quick_sort_with_two_indices(double* v, int* idx1, int* idx2, int lo, int hi)
{
    run_sort<false>(v, lo, hi, idx1, idx2);
}

void quick_sort_descending_with_index(double* v, int* idx, int lo, int hi)
{
    run_sort<true>(v, lo, hi, idx);
}

// The pointers are only moved along with their keys and never dereferenced, so null entries are
// fine.
void quick_sort_with_pointers(double* v, void** ptr, int* idx, int lo, int hi)
{
    run_sort<false>(v, lo, hi, ptr, idx);
}

void quick_sort_int_with_pointers(int* v, void** ptr, int lo, int hi)
{
    run_sort<false>(v, lo, hi, ptr);
}

void quick_sort_int_with_index(int* v, int* idx, int lo, int hi)
{
    run_sort<false>(v, lo, hi, idx);
}

// With no companions the folds over the empty pack do nothing and only the keys move.
void quick_sort_int(int* v, int lo, int hi)
{
    run_sort<false>(v, lo, hi);
}
