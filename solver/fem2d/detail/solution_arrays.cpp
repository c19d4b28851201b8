// Value arrays of the post-processing kernels and the once-only spline build.
#include "detail/solution_arrays.h"

#include "Fem2d_Mesh.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem_Material.h"

#include <algorithm>

namespace planix_detail {

namespace {

const double* or_zeros(const double* array, const std::vector<double>& zeros)
{
    return array != nullptr ? array : zeros.data();
}

} // namespace

// The real arrays are borrowed, so the result is valid only while the solution or mesh keeps them.
// Absent ones point into the result's own zeros: moving the struct keeps those pointers good, but
// a copy's would still refer to the source's buffer.
SolutionArrays solution_arrays(const Fem2d_Mesh& mesh, const fem2d_Solution* solution)
{
    SolutionArrays a;
    const double *nodal = nullptr, *edge = nullptr, *source = nullptr, *third = nullptr;
    const double *nodal_i = nullptr, *edge_i = nullptr, *source_i = nullptr, *third_i = nullptr;
    // The two sources are not mixed: an array missing from a given solution reads as zeros, even
    // if the mesh lists have one.
    if (solution != nullptr) {
        nodal = solution->nodal_values;
        edge = solution->edge_values;
        source = solution->edge_source;
        third = solution->link_edge_values;
        nodal_i = solution->nodal_values_imag;
        edge_i = solution->edge_values_imag;
        source_i = solution->edge_source_imag;
        third_i = solution->link_edge_values_imag;
    } else {
        if (mesh.points) {
            nodal = mesh.points->solution;
            nodal_i = mesh.points->solution_imag;
        }
        if (mesh.edges) {
            edge = mesh.edges->solution;
            source = mesh.edges->source;
            third = mesh.edges->link_values;
            edge_i = mesh.edges->solution_imag;
            source_i = mesh.edges->source_imag;
            third_i = mesh.edges->link_values_imag;
        }
    }
    const bool complete =
        nodal && edge && source && third && nodal_i && edge_i && source_i && third_i;
    if (!complete) {
        const int n_points = mesh.points ? mesh.points->count : 0;
        const int n_edges = mesh.edges ? mesh.edges->count : 0;
        const int stride = std::max(1, fem2d_Point::get_max_num_dof());
        // With 100 points, 250 edges and 2 values per point this gives (250 + 1) * 2 = 502 zeros.
        // The + 1 keeps the buffer non-empty when both lists are missing.
        a.zeros.assign(static_cast<std::size_t>(std::max(n_points, n_edges) + 1) * stride, 0.0);
    }
    // Taken from the raw pointers, since a.third and a.third_imag are never null once filled.
    a.has_third = third != nullptr;
    a.has_third_imag = third_i != nullptr;
    a.nodal = or_zeros(nodal, a.zeros);
    a.edge = or_zeros(edge, a.zeros);
    a.edge_source = or_zeros(source, a.zeros);
    a.third = or_zeros(third, a.zeros);
    a.nodal_imag = or_zeros(nodal_i, a.zeros);
    a.edge_imag = or_zeros(edge_i, a.zeros);
    a.edge_source_imag = or_zeros(source_i, a.zeros);
    a.third_imag = or_zeros(third_i, a.zeros);
    return a;
}

// Only slot 0 is tested, so a later call with another kind keeps the spline already built.
void ensure_bh_spline(fem_Material* material, int kind)
{
    if (material != nullptr && material->BH_spline(0) == nullptr)
        material->build_spline_BH_interpolation_function(kind);
}

} // namespace planix_detail
