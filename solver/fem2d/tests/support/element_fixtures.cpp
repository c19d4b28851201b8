// Element-test helpers; see element_fixtures.h.
#include "support/element_fixtures.h"

#include "Fem_Matrix.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"

#include <gtest/gtest.h>

#include <utility>

namespace element_fixtures {

LocalBuffer::LocalBuffer()
{
    // The row pointers address this object's own storage, so they hold only while the buffer stays
    // where it was constructed.
    for (int i = 0; i < 12; ++i)
        rows[i] = values[i].data();
}

fem2d_Basis full_basis()
{
    fem2d_Basis basis;
    basis.set_integration(3);
    return basis;
}

fem2d_Triangle* RegionMesh::triangle(int id) const
{
    return mesh_fixtures::triangle_by_id(*mesh, id);
}

RegionMesh region_mesh(const std::vector<std::array<double, 2>>& points,
                       const std::vector<std::array<int, 3>>& triangles, fem_Material* material)
{
    RegionMesh result;
    result.mesh = mesh_fixtures::make_mesh({points, triangles, {}});
    // The region takes its id from the first triangle, so the mesh needs at least one.
    const int id = result.mesh->triangles->head->domain_index;
    fem2d_DomainList* list = mesh_fixtures::add_domains(*result.mesh, {{id, material}});
    mesh_fixtures::bind_domains(*result.mesh);
    result.domain = list->head;
    return result;
}

} // namespace element_fixtures

namespace element_fixtures {

AssemblyProblem::AssemblyProblem(const std::vector<std::array<double, 2>>& points,
                                 const std::vector<std::array<int, 3>>& triangles, int problem_type,
                                 bool symmetric)
    : sys(std::make_unique<Fem2d_Sys>(0, "assembly_case"))
{
    // The region keeps a pointer to the member `material`, so a test can still set its properties
    // after construction.
    region = region_mesh(points, triangles, &material);
    sys->problem_type = problem_type;
    sys->sys_option = symmetric ? 1 : 0;
    sys->verbose = false;
    attach_arrays();
}

AssemblyProblem::AssemblyProblem(std::unique_ptr<Fem2d_Mesh> mesh, int problem_type, bool symmetric)
    : sys(std::make_unique<Fem2d_Sys>(0, "assembly_case"))
{
    // The parameter is empty after the move, so everything below reaches the mesh through
    // `region.mesh`.
    region.mesh = std::move(mesh);
    const int id = region.mesh->triangles->head->domain_index;
    region.domain = mesh_fixtures::add_domains(*region.mesh, {{id, &material}})->head;
    mesh_fixtures::bind_domains(*region.mesh);
    sys->problem_type = problem_type;
    sys->sys_option = symmetric ? 1 : 0;
    sys->verbose = false;
    attach_arrays();
}

// The mesh receives raw pointers into the vectors, sized by its point and edge counts. Resizing a
// vector later could leave the mesh with a dangling pointer. Both constructors call this last
// because it needs `region.mesh` in place.
void AssemblyProblem::attach_arrays()
{
    Fem2d_Mesh& mesh = *region.mesh;
    nodal.assign(mesh.points->count, 0.0);
    nodal_imag.assign(mesh.points->count, 0.0);
    edge_values.assign(mesh.edges->count, 0.0);
    edge_source.assign(mesh.edges->count, 0.0);
    mesh.points->solution = nodal.data();
    mesh.points->solution_imag = nodal_imag.data();
    mesh.edges->solution = edge_values.data();
    mesh.edges->source = edge_source.data();
    boundary = new fem2d_BndcdList;
}

AssemblyProblem::~AssemblyProblem()
{
    // The equation was built on raw pointers to the matrix and the dof list, so it goes first.
    equation.reset();
    // There is no matrix if `build` was never called.
    if (matrix) {
        matrix->matrix_clear();
        matrix->matrix2_clear();
    }
    dofs.reset();
    boundary->delete_bndcd_list();
    delete boundary;
    Fem2d_Mesh& mesh = *region.mesh;
    // The vectors are declared after `region` and so are destroyed before the mesh. Clearing the
    // pointers keeps the mesh from referring to freed storage.
    mesh.points->solution = nullptr;
    mesh.points->solution_imag = nullptr;
    mesh.edges->solution = nullptr;
    mesh.edges->source = nullptr;
}

void AssemblyProblem::dirichlet(int ref, double value)
{
    // The entry is handed to `boundary`, which `build` passes to the dof initiation; a value added
    // later would miss the numbering.
    auto* d = new fem2d_Dirichlet;
    d->id = ref;
    d->set_value(value);
    boundary->add_dirichlet(d);
}

void AssemblyProblem::build(Family family, int element_type)
{
    dofs = std::make_unique<fem2d_DofList>(sys.get(), region.mesh.get());
    testing::internal::CaptureStdout(); // the builders report what they number
    if (family == Family::kNodal) {
        dofs->nodal_element_dof_initiation(boundary);
        dofs->build_nodal_element_dof();
        dofs->nodal_element_non_zero_entries();
    } else {
        dofs->vector_potential_dof_initiation(boundary, nullptr);
        dofs->build_vector_potential_dof();
        dofs->vector_potential_non_zero_entries(nullptr);
    }
    testing::internal::GetCapturedStdout();
    const int n = dofs->num_dofs();
    const bool symmetric = sys->sys_option != 0;
    // The diagonal has its own array, so symmetric storage takes the n diagonal entries off the
    // count: 4 unknowns with 9 counted entries leave 5 terms. The unsymmetric matrix is sized with
    // the full count.
    const int stored = symmetric ? dofs->non_zero_entries() - n : dofs->non_zero_entries();
    matrix = std::make_unique<Fem_Matrix>();
    if (symmetric) {
        matrix->initiation(n, stored);
    } else {
        matrix->initiation_COO(n, stored);
        matrix->symmetric = false;
    }
    // Element types 3 and 4 also get the second matrix, sized like the first.
    if (element_type == 3 || element_type == 4)
        matrix->initiation2(n, stored);
    equation = std::make_unique<fem2d_matrix_equation>(sys.get(), region.mesh.get(), matrix.get(),
                                                       dofs.get(), element_type, false);
}

fem2d_Triangle* AssemblyProblem::triangle(int id) const
{
    return region.triangle(id);
}

int AssemblyProblem::number(int point_id) const
{
    // The number is read through a pointer held by the point, so call this after `build`.
    return *mesh_fixtures::point_by_id(*region.mesh, point_id)->current_dof_number;
}

double AssemblyProblem::entry(int row, int col) const
{
    if (row == col)
        return matrix->diagonal[row];
    // Symmetric storage is searched with the smaller index as the row, so entry(5, 2) looks up row
    // 2, column 5. The arguments are copies, so the swap stays local.
    if (matrix->symmetric && !matrix->coo && row > col)
        std::swap(row, col);
    for (int k = matrix->row_start[row]; k < matrix->row_start[row + 1]; ++k)
        if (matrix->col_index[k] == col)
            return matrix->terms[k];
    // A pair outside the sparsity pattern reads as zero, just like a stored zero.
    return 0.0;
}

} // namespace element_fixtures
