// The h-oriented (t-omega) eddy-current solve: the field strength H =
// grad phi + h with the magnetic scalar potential phi on every point and
// the edge field h in the eddy-current domains (with the cuts of each
// conductor), the resistivity curl-curl in the first value set and the
// permeability terms in the second (times omega), one complex solve and
// the complex blocks in the dual solution file.
//
// The problem's Dirichlet entries fix phi (their value) and h (0) on their
// panels, so that a difference of magnetic potential between two panels
// drives the field; their known values are set by the marking, after the
// arrays are cleared.
#include "fem3d_EddyCurrent.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Cut.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_FacetList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"

#include "detail/output_file.h"
#include "formulations/detail/h_oriented_numbering.h"
#include "formulations/detail/linear_solve.h"

#include <cstdio>
#include <fstream>
#include <numbers>

namespace {

namespace vd = voluna::detail;

constexpr const char* kSolving = "Solving matrix equation ...";
constexpr int kEddyCurrent = 3;
constexpr int kSecondSetLayout = 3;

} // namespace

void fem3d_EddyCurrent::h_oriented_variable_management(fem3d_DofList& dofs)
{
    fem3d_mesh->edges->reset_solution();
    fem3d_mesh->points->reset_solution();
    vd::HOrientedNumbering how;
    how.problem_type = kEddyCurrent;
    how.with_dirichlet = true;
    how.build_cuts = [](fem3d_Cut& cut) { cut.build_cuts_per_conductor(); };
    vd::number_h_oriented_unknowns(fem3d_sys, fem3d_mesh, dofs, how);
}

void fem3d_EddyCurrent::h_oriented_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    fem3d_mesh->points->reset_source();
    const int n = dofs.num_dofs;
    const int m = dofs.non_zero_entries - n;
    matrix->initiation(n, m);
    matrix->initiation2(n, m);
    matrix->symmetric = true;
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, matrix, dofs, kSecondSetLayout);
    equation.h_oriented_matrix_assembly();
    equation.elm_mtx_delete();
}

void fem3d_EddyCurrent::h_oriented_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    h_oriented_variable_management(dofs);
    num_dofs = dofs.num_dofs;
    const vd::OwnedComplexVector unknowns(cx_, num_dofs);
    if (num_dofs > 0) {
        vd::OwnedMatrix matrix;
        Fem_Matrix& m = *matrix.get();
        h_oriented_equation_setup(&m, dofs);
        const double omega = 2.0 * std::numbers::pi * frequence_;
        for (int i = 0; i < m.dim; ++i) {
            if (i % 100 == 0)
                std::printf(" mat->diagonal[%d] = %e %e\n", i, m.diagonal[i], m.diagonal2[i]);
            m.diagonal2[i] *= omega;
        }
        for (int k = 0; k < m.row_start[m.dim]; ++k)
            m.terms2[k] *= omega;
        for (int i = 0; i < m.dim; ++i) {
            if (i % 100 == 0)
                std::printf(" mat->rhs[%d] = (%e, %e)\n", i, m.rhs[i], m.rhs2[i]);
            m.rhs2[i] *= omega;
        }
        if (stage(kSolving) || !solved(vd::solve_linear_complex(fem3d_sys, &m, cx_)))
            return;
        for (int i = 0; i < num_dofs; i += 100)
            std::printf(" cx_[%d] = (%e, %e)\n", i, cx_[i].real(), cx_[i].imag());
    }
    for (int i = 0; i < num_dofs; i += 5000)
        std::printf(" cx_[%d] = (%e, %e) \n", i, cx_[i].real(), cx_[i].imag());
    h_oriented_solution_map();
}

void fem3d_EddyCurrent::h_oriented_solution_map()
{
    std::ofstream out = vd::open_output_file(fem3d_sys->dual_solution_name);
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.write_scalar_potential_complex(out, cx_);
    map.map_edge_solution_complex_dump(out, cx_, false);
}

void fem3d_EddyCurrent::h_oriented_energy_integration(double t)
{
    fem3d_Energy energy(fem3d_sys, fem3d_mesh, 0);
    energy.log_file = log_file;
    energy.elm_mtx_allocation();
    energy.one_form_element_energy_integration(short{2}, t, false, 0.0);
    energy.two_form_element_energy_integration(short{1}, t);
    energy.elm_mtx_delete();
}
