// Shared small helpers of the result and post-processing classes: the
// owned square work rows of an element matrix and the spans of entity ids
// (one past the largest id) that size the per-entity arrays.
#pragma once

class Fem3d_Mesh;

namespace voluna::detail {

// n rows of n zeroed doubles (new[]); release with delete_rows.
double** new_rows(int n);
// Frees rows made by new_rows(n) and nulls the pointer; null is harmless.
void delete_rows(double**& rows, int n);
// rows rows of four zeroed ints (the corner ids of an element; at least one
// row is allocated); release with delete_corner_rows.
int** new_corner_rows(int rows);
// Frees rows made by new_corner_rows, nulls the pointer and the count.
void delete_corner_rows(int**& rows, int& count);
// One past the largest element id (0 without elements).
int element_id_span(const Fem3d_Mesh& mesh);
// One past the largest point id (0 without points).
int point_id_span(const Fem3d_Mesh& mesh);

} // namespace voluna::detail
