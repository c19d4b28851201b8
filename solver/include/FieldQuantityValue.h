// Result record of post-processing queries: an m x n block of doubles
// stored column after column (entry (i, j) at i + j*m), a name and a kind
// tag. The record owns `values` (array new); every library shares one heap,
// so whichever library runs clear() or the destructor may free it.
#pragma once

namespace KOR {

class FieldQuantityValue {
public:
    int m;
    int n;
    double* values;
    char name[128];
    int kind;
    void* reserved;

    FieldQuantityValue();
    ~FieldQuantityValue();

    // Sizes the record to m_ x n_ zeros. Does not free an earlier array:
    // call clear() first when reshaping.
    void Init(int m_, int n_);
    // Frees the values (null accepted); m, n, name and kind are kept.
    void clear();

    FieldQuantityValue(const FieldQuantityValue&) = delete;
    FieldQuantityValue& operator=(const FieldQuantityValue&) = delete;
};

} // namespace KOR
