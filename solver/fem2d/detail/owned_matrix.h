// The Fem_Matrix a solve step owns: Fem_Matrix frees nothing itself, so
// the pattern and the three value sets are released by clear() or, on
// every other way out (a cancel or an exception), by the destructor.
#pragma once

#include "Fem_Matrix.h"

namespace planix_detail {

class OwnedMatrix {
public:
    OwnedMatrix() = default;
    OwnedMatrix(const OwnedMatrix&) = delete;
    OwnedMatrix& operator=(const OwnedMatrix&) = delete;
    ~OwnedMatrix() { clear(); }

    Fem_Matrix* get() { return &matrix_; }
    Fem_Matrix* operator->() { return &matrix_; }
    // Releases the pattern and all three value sets; harmless twice, and
    // the matrix may be sized again afterwards.
    void clear()
    {
        matrix_.matrix_clear();
        matrix_.matrix2_clear();
        matrix_.matrix3_clear();
    }

private:
    Fem_Matrix matrix_;
};

// Releases a heap matrix a record keeps (pattern, value sets, the object)
// and nulls the pointer; harmless on null.
inline void delete_matrix(Fem_Matrix*& m)
{
    if (!m)
        return;
    m->matrix_clear();
    m->matrix2_clear();
    m->matrix3_clear();
    delete m;
    m = nullptr;
}

} // namespace planix_detail
