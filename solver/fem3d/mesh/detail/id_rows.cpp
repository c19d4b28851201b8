// Work rows and id spans of the result and post-processing classes.
#include "mesh/detail/id_rows.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

namespace voluna::detail {

double** new_rows(int n)
{
    double** rows = new double*[n];
    for (int r = 0; r < n; ++r)
        rows[r] = new double[n]();
    return rows;
}

// The rows do not record their number, so n must be the value given to new_rows: a smaller one
// leaks rows, a larger one reads past the array.
void delete_rows(double**& rows, int n)
{
    if (rows == nullptr)
        return;
    for (int r = 0; r < n; ++r)
        delete[] rows[r];
    delete[] rows;
    rows = nullptr;
}

int** new_corner_rows(int rows)
{
    // With rows at 0 or below, the array has a single null slot and no row behind it, so the
    // result is still non-null and delete_corner_rows can release it with a count of 0.
    int** out = new int*[rows > 0 ? rows : 1]();
    for (int r = 0; r < rows; ++r)
        out[r] = new int[4]();
    return out;
}

void delete_corner_rows(int**& rows, int& count)
{
    if (rows == nullptr)
        return;
    for (int r = 0; r < count; ++r)
        delete[] rows[r];
    delete[] rows;
    rows = nullptr;
    count = 0;
}

int element_id_span(const Fem3d_Mesh& mesh)
{
    // Ids need not be in order or without gaps: ids 2, 7 and 4 give a span of 8.
    int span = 0;
    for (const fem3d_Element* e = mesh.elements ? mesh.elements->head : nullptr; e; e = e->next)
        span = e->id + 1 > span ? e->id + 1 : span;
    return span;
}

int point_id_span(const Fem3d_Mesh& mesh)
{
    int span = 0;
    for (const fem3d_Point* p = mesh.points ? mesh.points->head : nullptr; p; p = p->next)
        span = p->id + 1 > span ? p->id + 1 : span;
    return span;
}

} // namespace voluna::detail
