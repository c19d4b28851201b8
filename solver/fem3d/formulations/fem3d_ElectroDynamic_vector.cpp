// The electrodynamic vector-potential (edge) formulation, which the driver
// does not run: J = curl T + sum of I_l psi_l in lossy dielectrics and
// conductors, psi_l the unit flux on the facets of link l from the first
// terminal to terminal l + 1, so that each link unknown is the complex
// current into its terminal; the impedivity 1 / (sigma + j omega epsilon)
// weighs the curl-curl and link blocks and a link row carries its
// terminal's voltage, so that the links solve I = Y V. T tangential is
// zero on the Neumann surfaces (J . n = 0), free on the terminals.
#include "fem3d_ElectroDynamic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Cut.h"
#include "fem3d_DofList.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Force.h"
#include "fem3d_MapSolution.h"
#include "fem3d_PointList.h"
#include "fem3d_RgstSolution.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"

#include "assembly/detail/unavailable.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/stage.h"
#include "formulations/steps/edge_steps.h"

#include <algorithm>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kStarting = "Starting run vector_potential_solver";
constexpr const char* kSetupElectroDynamicVector = "Matrix equation setup ...";
constexpr const char* kSolving = "Solving matrix equation ...";
constexpr int kPrintEvery = 1000;
constexpr int kTwoFormField = 2; // the field file of the two form

// Frees the complex unknowns of a solve when it goes.
struct ComplexOwner {
    std::complex<double>*& z;
    explicit ComplexOwner(std::complex<double>*& z_) : z(z_) {}
    ComplexOwner(const ComplexOwner&) = delete;
    ComplexOwner& operator=(const ComplexOwner&) = delete;
    ~ComplexOwner()
    {
        delete[] z;
        z = nullptr;
    }
};

} // namespace

void fem3d_ElectroDynamic::vector_potential_variable_management(fem3d_DofList& dofs)
{
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    fem3d_FacetList* facets = fem3d_mesh->facets;
    fem3d_PointList* points = fem3d_mesh->points;
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    if (bc)
        bc->add_VI_soucre_to_dirichlet(fem3d_sys->source_list);
    points->clear_reference();
    edges->clear_reference();
    if (bc) {
        points->assign_dirichlet_reference(bc, facets, nullptr);
        points->assign_floatingp_reference(bc, facets);
        edges->assign_dirichlet_reference(bc, facets, nullptr);
        // The Neumann surfaces (J . n = 0) fix T: their edges need their
        // references, also where they meet a terminal.
        edges->assign_neumann_reference(bc, facets);
        edges->assign_floatingp_reference(bc, facets);
        bc->add_conductor_neumann(facets);
    }
    fem3d_Cut cut;
    cut.build_links(fem3d_sys, fem3d_mesh);
    vd::number_edge_unknowns(fem3d_sys, fem3d_mesh, dofs);
    // The auxiliary boundary goes with the numbering: left in the list, it
    // would be a Neumann surface of every later run.
    if (bc)
        bc->remove_conductor_neumann(facets);
}

void fem3d_ElectroDynamic::vector_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    matrix->initiation(dofs.num_dofs, dofs.non_zero_entries - dofs.num_dofs);
    matrix->initiation2(dofs.num_dofs, dofs.non_zero_entries - dofs.num_dofs);
    fem3d_PointList* points = fem3d_mesh->points;
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    points->clear_reference();
    if (bc) {
        points->assign_dirichlet_reference(bc, fem3d_mesh->facets, nullptr);
        bc->assign_dirichlet_values_vector_potential(fem3d_sys, fem3d_mesh);
    }
    std::vector<double> potential = vd::terminal_potentials(fem3d_sys, fem3d_mesh);
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, matrix, dofs, 3);
    equation.node_value_b = potential.data();
    equation.ed_edge_element_matrix_assembly(2.0 * std::numbers::pi * frequency);
    equation.elm_mtx_delete();
}

bool fem3d_ElectroDynamic::vector_potential_solve_equation(fem3d_DofList& dofs)
{
    if (stage(kSetupElectroDynamicVector))
        return false;
    vd::OwnedMatrix matrix;
    Fem_Matrix& m = *matrix.get();
    // The second value set goes before the matrix, on every way out.
    struct SecondSet {
        Fem_Matrix& m;
        ~SecondSet() { m.matrix2_clear(); }
    } second{m};
    vector_potential_equation_setup(&m, dofs);
    return solve_edge_system(m);
}

// Scales the second value set by omega, solves the complex system into
// complex_solution; false when the host cancelled or the solve failed.
bool fem3d_ElectroDynamic::solve_edge_system(Fem_Matrix& m)
{
    const double omega = 2.0 * std::numbers::pi * frequency;
    for (int i = 0; i < m.dim; ++i) {
        m.diagonal2[i] *= omega;
        m.rhs2[i] *= omega;
    }
    for (int k = 0; k < m.size; ++k)
        m.terms2[k] *= omega;
    for (int i = 0; i < m.dim; ++i)
        if (m.rhs[i] != 0.0 || m.rhs2[i] != 0.0)
            std::printf(" matrix->rhs[%d] =(%e, %e)\n", i, m.rhs[i], m.rhs2[i]);
    for (int i = 0; i < m.dim; ++i)
        if (i % kPrintEvery == 0 || i >= m.dim - 2)
            std::printf(" matrix->diagonal[%d] =(%e, %e)\n", i, m.diagonal[i], m.diagonal2[i]);
    num_dofs = m.dim;
    delete[] complex_solution;
    complex_solution = new std::complex<double>[num_dofs > 0 ? num_dofs : 1]();
    if (stage(kSolving))
        return false;
    if (num_dofs > 0) {
        const int solved = vd::solve_linear_complex(fem3d_sys, &m, complex_solution);
        if (!vd::solve_succeeded(solved, cancelled_, status_))
            return false;
    }
    for (int i = std::max(0, num_dofs - 2); i < num_dofs; ++i)
        std::printf(" c_x[%d] =(%e, %e)\n", i, complex_solution[i].real(),
                    complex_solution[i].imag());
    return true;
}

// The field at phase 0 (the real part of the solve) onto the mesh, so that
// the energy, the force and the field file read the solved field: the
// edges' values and, as the facet values, the facets' link totals.
void fem3d_ElectroDynamic::vector_potential_solution_map()
{
    for (int i = 0; i < num_dofs; ++i)
        solution_vector[i] = complex_solution[i].real();
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.map_edge_solution_oriented(solution_vector);
    fem3d_FacetList* facets = fem3d_mesh->facets;
    if (facets == nullptr || facets->value0 == nullptr)
        return;
    for (fem3d_Facet* f = facets->head; f; f = f->next) {
        facets->value0[f->id] = f->links ? f->links->value : 0.0;
        if (f->links)
            f->links->value = 0.0;
    }
}

void fem3d_ElectroDynamic::vector_potential_solver()
{
    if (fem3d_sys->context && fem3d_sys->progress)
        fem3d_sys->progress->setMessage(kStarting);
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    vector_potential_variable_management(dofs);
    const ComplexOwner unknowns(complex_solution);
    if (!vector_potential_solve_equation(dofs))
        return;
    vd::OwnedVector values(solution_vector, num_dofs);
    vector_potential_solution_map();
    vector_potential_energy_integration();
    // The energy derivatives have no kind for a time-harmonic electric
    // field: a domain that asks for a force is refused, not run into the
    // invalid-type error.
    fem3d_Force force(fem3d_sys, fem3d_mesh);
    force.determine_force_domain();
    if (force.nr_force_domains > 0)
        vd::not_available("the virtual-work force of the electrodynamic edge formulation");
    fem3d_RgstSolution field(fem3d_sys->case_name(), kTwoFormField);
    field.sys = fem3d_sys;
    field.mesh = fem3d_mesh;
    field.open_field_file();
    field.register_two_form_field(-1, 1.0, 0);
    field.close_field_file();
}

void fem3d_ElectroDynamic::vector_potential_energy_integration()
{
    vd::integrate_edge_energy(fem3d_sys, fem3d_mesh, log_file);
}
