// The element-matrix buffer of the post-processing objects: 12 row pointers,
// each row 12 doubles (an element has at most 12 local unknowns). Rows are
// made with new[] and freed with delete[], one by one.
#pragma once

namespace planix_detail {

constexpr int kElementMatrixRows = 12;

// A new buffer; the values are not cleared.
double** allocate_element_matrix();
// Frees every non-null row, then the row array, and nulls the pointer; a
// null buffer is left alone.
void free_element_matrix(double**& rows);
// A buffer of its own with the same values (null for a null buffer).
double** copy_element_matrix(const double* const* rows);
// Replaces rows by a new buffer; the old one is freed only once the new one
// exists, so a failed allocation leaves it whole.
void renew_element_matrix(double**& rows);

// x^T M y over the leading n_rows x n_cols block of a buffer (inline: it runs once or more per
// element in the integration loops).
inline double quadratic_form(const double* const* m, const double* x, const double* y, int n_rows,
                             int n_cols)
{
    double sum = 0.0;
    for (int i = 0; i < n_rows; ++i)
        for (int j = 0; j < n_cols; ++j)
            sum += x[i] * m[i][j] * y[j];
    return sum;
}

} // namespace planix_detail
