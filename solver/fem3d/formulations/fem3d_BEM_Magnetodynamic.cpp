// The boundary-element magnetodynamic solve: the eddy currents of the
// finite-element region at one frequency, the air outside it out to
// infinity closed on the open boundary by the coupling operator. The t-phi
// form (current vector potential on the edges of the eddy-current domains,
// magnetic scalar potential on every point) couples the boundary points'
// potentials through R = Q P^-1 D times mu0 in the permeability set, the
// applied uniform field entering as edge source values in the region and
// as its normal flux on the boundary. The a-v form (the whole vector
// potential on every edge, the electric potential's time integral on the
// eddy-current domains' points) takes the field as the finite-element solve
// does, the load of H0 . curl w, and couples the boundary edges through
// the magnetic kind of R: the exterior sees the reaction a - a0, a0 the
// line integrals of A0 = B0 x r / 2, so R a0 loads the boundary rows. Its
// edge values are line integrals in metres in any mesh unit (the operator
// scales its lengths by the unit). Symmetry images come in all three
// planes or none: the operator's images stand for an axial field, its flux
// along the planes x = 0 and y = 0 and across z = 0. The hybrid a-v
// variant keeps a on the edges and takes the reduced scalar potential phi
// of the exterior (H = H0 + grad phi) on the boundary points: the edge
// rows add H1 phi to the field's load, the point rows are the normal flux,
// H1^T a - mu0 R phi = -(n . B0, psi) with R the potential kind's
// operator; phi is zeroed before the map. Its images are the potential
// kind's (phi even in x and y, odd in z), and the points on z = 0 carry no
// phi. The entry first
// refuses what no build solves (another problem type, no source, no open
// boundary, a formulation other than a-v and t-phi, a driven source: the
// solve has no steady-current pre-solve, so its field would be zero). The
// solution-file readers are in _files.cpp.
//
// Rank 0 builds and solves; under mpirun the other ranks join the MUMPS
// factorisation of large systems only, and the solve says so.
#include "fem3d_BEM_Magnetodynamic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Cut.h"
#include "fem3d_DofList.h"
#include "fem3d_EddyCurrent.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"
#include "fem_MpiTeam.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "bem/detail/boundary_numbering.h"
#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "detail/run_status.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/steps/h_oriented_numbering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace vd = voluna::detail;

namespace {

constexpr char kRankZero[] = "the boundary-element magnetodynamic assembly and coupling operator";
constexpr char kIncompatible[] = "Fem bem magnetodynamic solver: problem definition incompatible";
constexpr char kNoOpenBoundary[] = "Error: The open boundary is not set for this solver!\n";
constexpr int kIncompatibleType = 1;
constexpr int kIncompatibleCode = 1;

constexpr int kCurrent = 1;
constexpr int kVoltage = 2;
constexpr int kMagneticFieldIntensity = 7;
constexpr int kFluxDensity = 8;
constexpr int kHybrid = 3;
constexpr int kSecondSetLayout = 3;

constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kInverseMu0 = 795774.7154594876;
constexpr double kTwoPi = 6.283185307179586;

// What no build of the solve takes, refused before anything is set up.
void check_problem(const Fem3d_Sys* sys)
{
    if (sys == nullptr || (sys->problem_type != 13 && sys->problem_type != 3)) {
        std::printf("Error:%s\n", kIncompatible);
        throw yException3D(kIncompatibleType, kIncompatibleCode, "%s.", kIncompatible);
    }
    if (sys->source_list == nullptr || sys->source_list->sources.empty())
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "the boundary-element magnetodynamic solve needs a source: the problem has none");
    if (sys->bndcd_list == nullptr || sys->bndcd_list->bem.head == nullptr) {
        std::printf("%s", kNoOpenBoundary);
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "the boundary-element magnetodynamic solve needs an open boundary: the problem "
            "sets none");
    }
    if (sys->formulation != 0 && sys->formulation != 1)
        throw yException3D(
            vd::kInputErrorType, vd::kBadInputCode,
            "the boundary-element magnetodynamic solve takes the a-v (0) or t-phi (1) "
            "formulation, not %d",
            sys->formulation);
    for (const fem_Source* s : sys->source_list->sources)
        if (s != nullptr && (s->type() == kCurrent || s->type() == kVoltage))
            throw yException3D(
                vd::kInputErrorType, vd::kBadInputCode,
                "the boundary-element magnetodynamic solve is driven by uniform-field sources "
                "(\"MagneticFieldIntensity\", \"FluxDensity\"): it has no steady-current "
                "pre-solve, so the %s source would drive no field",
                s->type() == kCurrent ? "\"Current\"" : "\"Voltage\"");
}

// The edge values of the uniform fields of the sources of kind 7 and 8 with
// a domain: for every edge of a source's domain, value(d) from its end
// points; a later source or domain overwrites a shared edge.
template <class Value>
std::vector<double> uniform_field_edges(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh, Value value)
{
    const fem3d_EdgeList* edges = mesh->edges;
    int span = 0;
    for (const fem3d_Edge* e = edges->head; e; e = e->next)
        span = std::max(span, e->id + 1);
    std::vector<double> work(static_cast<std::size_t>(span), 0.0);
    for (const fem_Source* s : sys->source_list->sources) {
        if (s == nullptr || (s->type() != kMagneticFieldIntensity && s->type() != kFluxDensity) ||
            s->domain_id() < 0)
            continue;
        const double v[3] = {s->value(0), s->value(1), s->value(2)};
        for (const fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            if (el->domain_id != s->domain_id())
                continue;
            for (int k = 0; k < el->n_edges; ++k) {
                const fem3d_Edge* e = el->edges[k];
                work[static_cast<std::size_t>(e->id)] = value(s->type(), v, e->p[0], e->p[1]);
            }
        }
    }
    return work;
}

// The edge list's source array (the solution's when it has one), zeroed
// when made here.
double* edge_source_array(Fem3d_Mesh* mesh, fem3d_Solution* solution, std::size_t span)
{
    fem3d_EdgeList* edges = mesh->edges;
    if (edges->source == nullptr && solution != nullptr) {
        if (solution->edge_source == nullptr)
            solution->edge_source = new double[std::max<std::size_t>(span, 1)]();
        edges->source = solution->edge_source;
    }
    return edges->source;
}

// Compressed symmetric rows in both value sets on the dof list's pattern.
void size_two_sets(Fem_Matrix& m, const fem3d_DofList& dofs)
{
    const int n = dofs.num_dofs;
    const int z = dofs.non_zero_entries;
    m.initiation(n, z - n);
    m.initiation2(n, z - n);
    m.symmetric = true;
}

void check_coupling(const bem_Matrix& coupling, int unknowns)
{
    if (coupling.rows != unknowns || coupling.columns != unknowns)
        throw yException3D(
            vd::kModelRecordType, vd::kModelRecordCode,
            "the boundary-element magnetodynamic coupling: an operator of %d x %d on %d "
            "boundary unknowns",
            coupling.rows, coupling.columns, unknowns);
}

} // namespace

int fem3d_BEM_Magnetodynamic::fem3d_bem_magnetodynamic(Fem3d_Sys* s, Fem3d_Mesh* m)
{
    sys = s;
    mesh = m;
    check_problem(sys);
    if (mesh == nullptr || mesh->elements == nullptr || mesh->edges == nullptr ||
        mesh->points == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "the boundary-element magnetodynamic solve needs a mesh with its edges");
    vd::refuse_tensor_expressions(*mesh,
                                  sys->formulation == 0 ? "the boundary-element a-v formulation"
                                                        : "the boundary-element t-phi formulation",
                                  true, vd::ConductivityRead::eddy_current_domains);
    if (sys->formulation != 0)
        vd::refuse_permanent_magnets(*mesh, "the boundary-element t-phi formulation");
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "the boundary-element magnetodynamic solve: the system has no solution record");
    fem_MpiTeam::note_single_rank(kRankZero);
    if (sys->frequency == 0.0)
        sys->frequency = 50.0;
    frequency = sys->frequency;
    std::printf(" Frequency: %e\n", frequency);
    solution = sys->solution_list->head;
    solution->solution_vector_allocation(mesh, sys->problem_type);
    mesh->elements->element_domain_identification(sys, mesh);

    fem3d_BndcdList* bc = sys->bndcd_list;
    fem3d_FacetList* facets = mesh->facets;
    owned_bem_mesh_ = std::make_shared<bem_Mesh>();
    bem_mesh = owned_bem_mesh_.get();
    mesh->points->clear_reference();
    mesh->edges->clear_reference();
    mesh->edges->assign_bem_reference(bc, facets);
    mesh->points->assign_neumann_reference(bc, facets);
    mesh->points->assign_bem_reference(bc, facets);
    mesh->edges->assign_neumann_reference(bc, facets);
    mesh->edges->assign_dirichlet_reference(bc, facets, nullptr);
    mesh->points->assign_dirichlet_reference(bc, facets, static_cast<fem3d_DomainList*>(nullptr));
    bem_mesh->build_bem_mesh(bc->bem.head, mesh);
    if (bem_mesh->n_facets == 0)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "the boundary-element magnetodynamic solve: the open boundary holds no facet");

    status_ = 0;
    if (sys->formulation == 0) {
        std::printf("Performing a-v formulation ...\n");
        e_oriented_solver();
    } else {
        std::printf("Performing t-phi formulation ...\n");
        h_oriented_solver();
    }
    return status_;
}

// The whole potential a on every edge and v on the eddy-current domains'
// points, numbered as the finite-element eddy-current solve numbers them.
void fem3d_BEM_Magnetodynamic::e_oriented_variable_management(fem3d_DofList& dofs)
{
    fem3d_EddyCurrent shared;
    shared.fem3d_sys = sys;
    shared.fem3d_mesh = mesh;
    shared.log_file = sys->log_file;
    shared.e_oriented_variable_management(dofs);
    std::printf("Performing fem3d_edge_element_non_zero_entries()\n");
}

// The line integrals of A0 = B0 x r / 2 along the edges of the source
// domains, B0 = mu0 H for a field intensity: what the exterior's reaction
// is measured from on the open boundary. The region itself takes the
// field as the finite-element solve does (the load of H0 . curl w).
void fem3d_BEM_Magnetodynamic::e_oriented_imposed_source_update()
{
    const double s = mesh->scaling_factor;
    applied_edges_ = uniform_field_edges(
        sys, mesh, [s](int type, const double* v, const fem3d_Point* a, const fem3d_Point* b) {
            const double f = (type == kMagneticFieldIntensity ? kMu0 : 1.0) * s * s;
            const double m[3] = {(a->x + b->x) / 2, (a->y + b->y) / 2, (a->z + b->z) / 2};
            const double d[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
            const double c[3] = {v[1] * m[2] - v[2] * m[1], v[2] * m[0] - v[0] * m[2],
                                 v[0] * m[1] - v[1] * m[0]};
            return f / 2 * (c[0] * d[0] + c[1] * d[1] + c[2] * d[2]);
        });
}

void fem3d_BEM_Magnetodynamic::e_oriented_equation_setup(Fem_Matrix* fem, fem3d_DofList& dofs)
{
    mesh->edges->reset_link();
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    size_two_sets(*fem, dofs);
    fem3d_matrix_equation equation(sys, mesh, fem, dofs, kSecondSetLayout);
    equation.e_oriented_matrix_assembly(nullptr);
    equation.elm_mtx_delete();
}

// The coupled matrix, and on the boundary rows R a0: the exterior sees
// the reaction a - a0 of the whole potential a. The hybrid variant's
// point rows follow the finite-element rows.
void fem3d_BEM_Magnetodynamic::e_oriented_global_matrix_assembly(
    Fem_Matrix* global, bem_Matrix* coupling, Fem_Matrix* fem, fem3d_DofList& dofs, fem3d_DofList*)
{
    size_two_sets(*global, dofs);
    fem3d_matrix_equation equation(sys, mesh, global, dofs, kSecondSetLayout);
    if (sys->bem_method == kHybrid) {
        equation.hybrid_assembly_fem_bem(coupling, fem, bem_mesh);
        equation.elm_mtx_delete();
        // The point rows' load is the applied normal flux, a real load
        // like the field's load on the edges, not one of omega's; and its
        // sign is H1's (H = H0 + grad phi outside), the opposite of the
        // potential kind's load.
        for (int i = dofs.num_dofs - coupling->rows; i < global->dim; ++i) {
            global->rhs[i] -= global->rhs2[i];
            global->rhs2[i] = 0.0;
        }
        return;
    }
    equation.e_oriented_assembly_fem_bem(coupling, fem, bem_mesh);
    equation.elm_mtx_delete();
    std::vector<double> a0(static_cast<std::size_t>(coupling->columns), 0.0);
    for (const fem3d_Edge* e = bem_mesh->edges->head; e; e = e->bem_next)
        if (e->bem_dof_no >= 0 && e->bem_dof_no < coupling->columns &&
            static_cast<std::size_t>(e->id) < applied_edges_.size())
            a0[static_cast<std::size_t>(e->bem_dof_no)] =
                applied_edges_[static_cast<std::size_t>(e->id)];
    std::vector<double> r_a0(static_cast<std::size_t>(coupling->rows), 0.0);
    coupling->mat_vec(a0.data(), r_a0.data());
    for (const fem3d_Edge* e = bem_mesh->edges->head; e; e = e->bem_next)
        if (e->dof_no >= 0 && e->dof_no < global->dim && e->bem_dof_no >= 0 &&
            e->bem_dof_no < coupling->rows)
            global->rhs[e->dof_no] += r_a0[static_cast<std::size_t>(e->bem_dof_no)];
}

// With images, the exterior potential phi of the axial field is even in x
// and y and odd in z (H = H0 + grad phi, H tangential to x = 0 and y = 0,
// normal to z = 0): it vanishes on z = 0, whose boundary points carry no
// unknown.
void fem3d_BEM_Magnetodynamic::hold_odd_plane_points()
{
    const double tolerance = bem_mesh->plane_tolerance();
    for (fem3d_Point* p = bem_mesh->points->head; p != nullptr; p = p->bem_next)
        if (std::fabs(p->z) <= tolerance)
            p->bem_dof_no[0] = -2; // held: set_bem_nodal_dof numbers none
}

void fem3d_BEM_Magnetodynamic::e_oriented_solver()
{
    const fem3d_BemBoundary* open = sys->bndcd_list->bem.head;
    const int planes = open->symmetry[0] + open->symmetry[1] + open->symmetry[2];
    if (planes != 0 && planes != 3)
        vd::not_available("the a-v boundary-element magnetodynamic solve with images in some of "
                          "the planes x = 0, y = 0, z = 0 but not all three");
    const bool hybrid = sys->bem_method == kHybrid;
    // The coupled system is symmetric: its rows are compressed upper rows.
    if (hybrid && sys->sys_option == 0)
        vd::not_available("the hybrid a-v boundary-element magnetodynamic solve in unsymmetric "
                          "storage");
    fem3d_DofList dofs(sys, mesh);
    dofs.log_file = sys->log_file;
    mesh->edges->n_link = 0;
    e_oriented_variable_management(dofs);
    e_oriented_imposed_source_update();
    vd::OwnedMatrix fem;
    e_oriented_equation_setup(fem.get(), dofs);
    std::printf("Time cost in e_oriented_equation_setup...\n\n");
    sys->end_time();

    fem3d_DofList bem_dofs(sys, mesh);
    if (hybrid && planes == 3)
        hold_odd_plane_points();
    if (hybrid)
        bem_dofs.set_bem_nodal_dof(bem_mesh, true);
    else
        bem_dofs.set_bem_edge_dof(bem_mesh);
    if (bem_dofs.num_dofs == 0)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "the boundary-element magnetodynamic solve: every %s of the open boundary is "
            "held, no boundary potential is left to couple",
            hybrid ? "point" : "edge");
    // The first list holds the second's chain while they are spliced.
    struct Splice {
        fem3d_DofList* fem = nullptr;
        fem3d_DofList* boundary = nullptr;
        ~Splice()
        {
            if (fem != nullptr)
                fem->hybrid_return_dof(boundary);
        }
    } splice;
    if (hybrid) {
        dofs.hybrid_potential_variable_management(&bem_dofs, bem_mesh);
        // Set in place: a braced temporary's destructor would undo the splice.
        splice.fem = &dofs;
        splice.boundary = &bem_dofs;
        dofs.hybrid_resize_for_bemcoupling(bem_mesh, &bem_dofs);
    } else {
        bem_mesh->build_spanning_tree(sys->bndcd_list);
        dofs.edge_resize_for_bemcoupling(bem_mesh);
    }
    std::printf("Time cost in e_oriented_resize_for_bemcoupling...\n\n");
    sys->end_time();

    bem_Matrix coupling;
    bem_mesh->length_scale = mesh->scaling_factor;
    if (hybrid) {
        const vd::BoundaryNumbering numbering(bem_mesh);
        coupling.build_coupling_matrix(sys, bem_mesh, mesh, true);
    } else {
        const vd::BoundaryEdgeNumbering numbering(bem_mesh);
        coupling.build_coupling_matrix(sys, bem_mesh, mesh, true);
    }
    check_coupling(coupling, bem_dofs.num_dofs);
    sys->end_time();
    std::printf("\nTime cost before e_oriented_global_matrix_assembly...\n");
    sys->end_time();

    vd::OwnedMatrix global;
    Fem_Matrix& g = *global.get();
    e_oriented_global_matrix_assembly(&g, &coupling, fem.get(), dofs, &bem_dofs);
    fem.reset();
    std::printf("\nTime cost in e_oriented_global_matrix_assembly...\n");
    sys->end_time();
    scale_by_omega(g);

    solve_and_map(g, dofs.num_dofs, true, hybrid ? bem_dofs.num_dofs : 0);
}

// The whole potential is the unknown: no edge source is added.
void fem3d_BEM_Magnetodynamic::e_oriented_solution_map()
{
    std::ofstream out = vd::open_output_file(sys->primal_solution_name);
    fem3d_MapSolution map{sys, mesh, {}, nullptr};
    map.write_scalar_potential_complex(out, solution_vector);
    map.map_edge_solution_complex_dump(out, solution_vector, false);
}

void fem3d_BEM_Magnetodynamic::e_oriented_energy_integration(double t)
{
    fem3d_Energy energy(sys, mesh, 0);
    energy.log_file = sys->log_file;
    energy.elm_mtx_allocation();
    energy.one_form_element_energy_integration(short{1}, t, false, 0.0);
    energy.two_form_element_energy_integration(short{2}, t);
    energy.elm_mtx_delete();
}

// The coupled solve into solution_vector (released at the end), then the
// solution map and the energies of the form.
void fem3d_BEM_Magnetodynamic::solve_and_map(Fem_Matrix& global, int unknowns, bool e_oriented,
                                             int boundary_tail)
{
    num_unknowns = unknowns;
    const vd::OwnedComplexVector owned(solution_vector, num_unknowns);
    const int solved = vd::solve_linear_complex(sys, &global, solution_vector);
    if (solved != 0) {
        if (solved != vd::kSolveCancelled)
            status_ = vd::kStatusSolveFailed;
        return;
    }
    std::fill(solution_vector + (num_unknowns - boundary_tail), solution_vector + num_unknowns,
              std::complex<double>(0.0, 0.0));
    if (e_oriented) {
        e_oriented_solution_map();
        e_oriented_energy_integration(0.0);
    } else {
        h_oriented_solution_map();
        h_oriented_energy_integration(0.0);
    }
}

// The imaginary (conductivity) set and its right-hand side times omega.
void fem3d_BEM_Magnetodynamic::scale_by_omega(Fem_Matrix& g) const
{
    const double omega = kTwoPi * frequency;
    std::printf(" omega=%e, \n", omega);
    for (int i = 0; i < g.dim; ++i) {
        g.diagonal2[i] *= omega;
        g.rhs2[i] *= omega;
    }
    for (int k = 0; k < g.row_start[g.dim]; ++k)
        g.terms2[k] *= omega;
}

// The h-oriented numbering of the eddy-current solve: the conductors'
// cuts, the Dirichlet panels holding the potential and the tangential edge
// field.
void fem3d_BEM_Magnetodynamic::h_oriented_variable_management(fem3d_DofList& dofs)
{
    vd::HOrientedNumbering how;
    how.problem_type = sys->problem_type;
    how.with_dirichlet = true;
    how.build_cuts = [](fem3d_Cut& cut) { cut.build_cuts_per_conductor(); };
    vd::number_h_oriented_unknowns(sys, mesh, dofs, how);
    std::printf("Performing fem3d_edge_element_non_zero_entries()\n");
}

// H = s (value) for a field intensity, s / mu0 (value) for a flux density
// (s the length unit in metres): the edge value is H . (p2 - p1) in A.
void fem3d_BEM_Magnetodynamic::h_oriented_imposed_source_update()
{
    const double s = mesh->scaling_factor;
    const std::vector<double> work = uniform_field_edges(
        sys, mesh, [s](int type, const double* v, const fem3d_Point* a, const fem3d_Point* b) {
            const double f = type == kFluxDensity ? kInverseMu0 * s : s;
            return f * (v[0] * (b->x - a->x) + v[1] * (b->y - a->y) + v[2] * (b->z - a->z));
        });
    double* source = edge_source_array(mesh, solution, work.size());
    for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next)
        source[e->id] += work[static_cast<std::size_t>(e->id)];
}

void fem3d_BEM_Magnetodynamic::h_oriented_equation_setup(Fem_Matrix* fem, fem3d_DofList& dofs)
{
    size_two_sets(*fem, dofs);
    mesh->points->reset_source();
    fem3d_matrix_equation equation(sys, mesh, fem, dofs, kSecondSetLayout);
    equation.h_oriented_matrix_assembly();
    equation.elm_mtx_delete();
}

void fem3d_BEM_Magnetodynamic::h_oriented_global_matrix_assembly(
    Fem_Matrix* global, bem_Matrix* coupling, Fem_Matrix* fem, fem3d_DofList& dofs, fem3d_DofList*)
{
    size_two_sets(*global, dofs);
    fem3d_matrix_equation equation(sys, mesh, global, dofs, kSecondSetLayout);
    equation.nodal_assembly_fem_bem(coupling, fem, bem_mesh);
    equation.elm_mtx_delete();
}

void fem3d_BEM_Magnetodynamic::h_oriented_solver()
{
    fem3d_DofList dofs(sys, mesh);
    dofs.log_file = sys->log_file;
    h_oriented_variable_management(dofs);
    h_oriented_imposed_source_update();
    vd::OwnedMatrix fem;
    h_oriented_equation_setup(fem.get(), dofs);

    fem3d_DofList bem_dofs(sys, mesh);
    bem_dofs.set_bem_nodal_dof(bem_mesh, false);
    if (bem_dofs.num_dofs == 0)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "the boundary-element magnetodynamic solve: every point of the open boundary is "
            "held, no boundary potential is left to couple");
    dofs.nodal_resize_for_bemcoupling(bem_mesh);
    bem_Matrix coupling;
    {
        const vd::BoundaryNumbering numbering(bem_mesh);
        coupling.build_coupling_matrix(sys, bem_mesh, mesh, true);
    }
    check_coupling(coupling, bem_dofs.num_dofs);
    coupling.scale(kMu0);

    vd::OwnedMatrix global;
    Fem_Matrix& g = *global.get();
    h_oriented_global_matrix_assembly(&g, &coupling, fem.get(), dofs, &bem_dofs);
    fem.reset();
    scale_by_omega(g);

    solve_and_map(g, dofs.num_dofs, false, 0);
}

void fem3d_BEM_Magnetodynamic::h_oriented_solution_map()
{
    std::ofstream out = vd::open_output_file(sys->dual_solution_name);
    fem3d_MapSolution map{sys, mesh, {}, nullptr};
    map.write_scalar_potential_complex(out, solution_vector);
    map.map_edge_solution_complex_dump(out, solution_vector, false, true);
}

void fem3d_BEM_Magnetodynamic::h_oriented_energy_integration(double t)
{
    fem3d_Energy energy(sys, mesh, 0);
    energy.log_file = sys->log_file;
    energy.elm_mtx_allocation();
    energy.one_form_element_energy_integration(short{2}, t, false, 0.0);
    energy.two_form_element_energy_integration(short{1}, t);
    energy.elm_mtx_delete();
}
