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

}  // namespace planix_detail
