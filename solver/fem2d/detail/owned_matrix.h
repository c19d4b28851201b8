// A Fem_Matrix that a solve step owns: Fem_Matrix frees nothing itself, so
// the value sets are released by clear() (once) or, on an exception, by
// the destructor.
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
    // Releases the pattern and all three value sets; harmless twice.
    void clear()
    {
        if (cleared_)
            return;
        matrix_.matrix_clear();
        matrix_.matrix2_clear();
        matrix_.matrix3_clear();
        cleared_ = true;
    }

private:
    Fem_Matrix matrix_;
    bool cleared_ = false;
};

}  // namespace planix_detail
