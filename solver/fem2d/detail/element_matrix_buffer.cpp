// Allocation, release and copy of the 12 x 12 element-matrix buffer.
#include "detail/element_matrix_buffer.h"

#include <algorithm>
#include <memory>

namespace planix_detail {

double** allocate_element_matrix()
{
    auto rows =
        std::make_unique<double*[]>(kElementMatrixRows); // nulls, so a failed row frees the others
    try {
        for (int i = 0; i < kElementMatrixRows; ++i)
            rows[i] = new double[kElementMatrixRows];
    } catch (...) {
        // Ownership leaves the unique_ptr here because on its own it would delete only the array
        // of row pointers and leak the rows already made. The named variable is needed since
        // free_element_matrix takes its argument by reference and nulls it.
        double** partial = rows.release();
        free_element_matrix(partial);
        throw;
    }
    return rows.release();
}

void free_element_matrix(double**& rows)
{
    if (rows == nullptr)
        return;
    for (int i = 0; i < kElementMatrixRows; ++i)
        delete[] rows[i];
    delete[] rows;
    rows = nullptr;
}

double** copy_element_matrix(const double* const* rows)
{
    if (rows == nullptr)
        return nullptr;
    double** copy = allocate_element_matrix();
    // A null row in the source is skipped; the matching row of the copy is still allocated, but
    // its values stay unset.
    for (int i = 0; i < kElementMatrixRows; ++i)
        if (rows[i] != nullptr)
            std::copy(rows[i], rows[i] + kElementMatrixRows, copy[i]);
    return copy;
}

void renew_element_matrix(double**& rows)
{
    double** const fresh = allocate_element_matrix();
    free_element_matrix(rows);
    rows = fresh;
}

} // namespace planix_detail
