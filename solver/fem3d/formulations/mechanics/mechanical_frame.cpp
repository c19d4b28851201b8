// The shared steps of the mechanical formulations.
#include "formulations/mechanics/mechanical_frame.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ILogger.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_RgstSolution.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_matrix_equation.h"
#include "yException3D.h"

#include "detail/error_codes.h"

#include "detail/output_file.h"
#include "detail/run_status.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/local_list.h"
#include "formulations/solve/stage.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace voluna::detail {

namespace {

constexpr short kElasticity = 8;
constexpr const char* kSolving = "Solving matrix equation ...";

// A fresh zeroed array of n doubles in place of a (whose size the record
// does not keep: an earlier allocation may have had fewer components).
void reallocate(double*& a, long n)
{
    delete[] a;
    // At least one element is allocated, so the pointer is never null even for an empty span, and
    // the trailing parentheses zero the values. The old pointer must be null or come from new[],
    // because it is deleted first.
    a = new double[n > 0 ? n : 1]();
}

} // namespace

void set_mechanical_dofs(Fem3d_Mesh* mesh, int per_point)
{
    // Four corner points per tetrahedron: 3 unknowns per point make 12 local ones, 4 make 16.
    // Domains, edges and facets may be absent from the mesh; points may not.
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        d->n_local_dof = 4 * per_point;
    for (fem3d_Point* p = mesh->points->head; p; p = p->next)
        p->set_number_of_avilable_dofs(per_point);
    for (fem3d_Edge* e = mesh->edges ? mesh->edges->head : nullptr; e; e = e->next)
        e->set_number_of_avilable_dofs(per_point);
    for (fem3d_Facet* f = mesh->facets ? mesh->facets->head : nullptr; f; f = f->next)
        f->set_number_of_avilable_dofs(per_point);
}

// Only the points go back to one unknown; edges, facets and the domains' local counts keep what
// set_mechanical_dofs() gave them.
void reset_point_dofs(Fem3d_Mesh* mesh)
{
    for (fem3d_Point* p = mesh->points->head; p; p = p->next)
        p->set_number_of_avilable_dofs(1);
}

void number_displacements(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs, bool reset_edges,
                          bool piezo)
{
    // Old references are cleared first, so conditions of an earlier numbering do not survive when
    // the system has no boundary list.
    mesh->points->clear_reference();
    if (sys->bndcd_list)
        mesh->points->assign_dirichlet_reference(sys->bndcd_list, mesh->facets,
                                                 static_cast<fem3d_DomainList*>(nullptr));
    if (reset_edges && mesh->edges)
        mesh->edges->reset_dof();
    {
        // The local copy of the Dirichlet conditions serves the initiation alone and is gone
        // before the numbering starts.
        LocalList local;
        if (sys->bndcd_list)
            sys->bndcd_list->copy_dirichlet_to(local.list);
        if (piezo)
            dofs.nodal_element_dof_initiation_piezo(local.list);
        else
            dofs.nodal_element_dof_initiation_mech(local.list);
    }
    // The numbering is common to both cases, while the initiation before it and the count after it
    // depend on piezo. Both branches have to follow the same flag, or the count would not fit the
    // unknowns.
    dofs.build_nodal_element_dof_mech();
    if (piezo)
        dofs.nodal_element_non_zero_entries_piezo();
    else
        dofs.nodal_element_non_zero_entries_mech();
}

void set_up_stiffness(Fem3d_Sys* sys, Fem3d_Mesh* mesh, Fem_Matrix* matrix, fem3d_DofList& dofs,
                      bool mass)
{
    const int n = dofs.num_dofs;
    const int nz = dofs.non_zero_entries - n;
    // Callers find the stiffness in the first value set; the diagonal is held apart from the nz
    // off-diagonal terms.
    matrix->initiation(n, nz);
    matrix->initiation2(n, nz);
    matrix->initiation3(n, nz);
    if (sys->bndcd_list)
        sys->bndcd_list->assign_dirichlet_values_mech(mesh);
    fem3d_matrix_equation equation(sys, mesh, matrix, dofs, sys->formulation);
    equation.nodal_element_matrix_assembly_mech();
    // Without mass the inertial assembly is skipped altogether, and the frequency then plays no
    // part.
    if (mass)
        equation.nodal_element_inertial_matrix_assembly_mech(sys->frequency);
    equation.nodal_forces_add_to_rhs(0.0);
}

// Unlike set_up_stiffness(), this always assembles the inertial terms, allocates two value sets
// instead of three and passes formulation 0 whatever the system says. The prescribed values are
// put on the mesh before the assembly starts.
void set_up_dynamic_stiffness(Fem3d_Sys* sys, Fem3d_Mesh* mesh, Fem_Matrix* matrix,
                              fem3d_DofList& dofs, double frequency)
{
    const int n = dofs.num_dofs;
    const int nz = dofs.non_zero_entries - n;
    matrix->initiation(n, nz);
    matrix->initiation2(n, nz);
    if (sys->bndcd_list)
        sys->bndcd_list->assign_dirichlet_values_mech(mesh);
    fem3d_matrix_equation equation(sys, mesh, matrix, dofs, 0);
    equation.nodal_element_matrix_assembly_mech();
    equation.nodal_element_inertial_matrix_assembly_mech(frequency);
    equation.nodal_forces_add_to_rhs(0.0);
}

// Turns K in the first set into K - omega^2 M, with M from the second: K = 10, M = 2 and omega = 2
// give 10 - 8 = 2. The second set is zeroed on the way, so a repeated call changes nothing;
// another omega needs a fresh assembly. The right-hand side is left alone.
void fold_dynamic_stiffness(Fem_Matrix& m, double omega)
{
    const double w2 = omega * omega;
    const int n = m.dim;
    for (int i = 0; i < n; ++i) {
        m.diagonal[i] -= w2 * m.diagonal2[i];
        m.diagonal2[i] = 0.0;
    }
    const int nz = m.row_start[n];
    for (int k = 0; k < nz; ++k) {
        m.terms[k] -= w2 * m.terms2[k];
        m.terms2[k] = 0.0;
    }
}

void refuse_other_problem_type(const Fem3d_Sys* sys, int type, const char* solver)
{
    if (sys->problem_type == type)
        return;
    const std::string text = std::string(solver) + " solver: problem definition incompatible";
    std::printf(" %s\n", text.c_str());
    // The logger is optional, while the printed line and the exception are not. The text is passed
    // to the exception as an argument, so a percent sign in the solver's name is not read as a
    // format.
    if (sys->logger)
        sys->logger->log((text + ".").c_str());
    throw yException3D(kProblemType, kIncompatibleCode, "%s", text.c_str());
}

fem3d_Solution* begin_modal_run(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_Solution* sol,
                                bool in_sweep)
{
    set_mechanical_dofs(mesh, 3);
    // Within a sweep the labels are left as they are; a single run allocates them here.
    if (!in_sweep)
        sys->solution_list->allocate_labels(sys->parameters);
    // A null sol means the first record of the list. The pointer comes in by value, so the caller
    // has to keep the returned one.
    if (sol == nullptr)
        sol = sys->solution_list->head;
    sol->set_id(0);
    allocate_mechanical_arrays(sol, mesh, true);
    return sol;
}

void label_modal_records(Fem3d_Sys* sys)
{
    fem3d_SolutionList& list = *sys->solution_list;
    int records = 0;
    for (const fem3d_Solution* s = list.head; s; s = s->next)
        ++records;
    // One zero label per record; an empty list yields an empty vector.
    list.label_records(std::vector<int>(static_cast<std::size_t>(records), 0));
}

bool solve_mechanical(const Fem3d_Sys* sys, Fem_Matrix* matrix, double* x, int& status,
                      bool& cancelled)
{
    // Forwards to the general overload, so that a matrix solve and a distributed solve report
    // cancel and failure in the same way. The right-hand side travels inside the matrix.
    return solve_mechanical(sys, x, status, cancelled,
                            [sys, matrix](double* y) { return solve_linear(sys, matrix, y); });
}

bool solve_mechanical(const Fem3d_Sys* sys, double* x, int& status, bool& cancelled,
                      const std::function<int(double*)>& solve)
{
    // The stage report comes first, so a cancel that is already pending stops the run before the
    // costly solve begins.
    if (report_stage(sys, kSolving)) {
        cancelled = true;
        return false;
    }
    const int solved = solve(x);
    // Three outcomes of the callback: 0 is success, kSolveCancelled raises cancelled, anything
    // else becomes kStatusSolveFailed. On success neither flag is written, so callers must clear
    // both before the first solve.
    if (solved == kSolveCancelled) {
        cancelled = true;
        return false;
    }
    if (solved != 0) {
        status = kStatusSolveFailed;
        return false;
    }
    return true;
}

void refuse_nonlinear_domains(const Fem3d_Mesh* mesh, const char* analysis)
{
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->is_nonlinear()) {
            // The first nonlinear domain ends the check. The name may be null and is then printed
            // as an empty string.
            std::printf("Error: %s: the domain %d (%s) is nonlinear; elastic problems take linear "
                        "materials only\n",
                        analysis, d->id, d->name() ? d->name() : "");
            throw yException3D(
                kInputErrorType, kBadInputCode,
                "%s: the domain %d (%s) is nonlinear; elastic problems take linear materials only",
                analysis, d->id, d->name() ? d->name() : "");
        }
}

void map_displacements(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const double* x)
{
    std::ofstream file = open_output_file(sys->primal_solution_name);
    fem3d_MapSolution map{sys, mesh, {}, nullptr};
    map.map_nodal_solution(x);
}

void allocate_mechanical_arrays(fem3d_Solution* r, Fem3d_Mesh* mesh, bool record_counts,
                                bool imaginary)
{
    const int P = fem3d_Point::get_max_num_dof();
    fem3d_PointList& points = *mesh->points;
    // Arrays are indexed by point id, so they are sized by the largest id and not by the count:
    // ids 0, 1 and 7 give a span of 8, and with P = 3 an array of 24 values.
    long point_span = 0;
    for (const fem3d_Point* p = points.head; p; p = p->next)
        point_span = std::max<long>(point_span, p->id + 1);
    if (record_counts)
        r->n_nodes = points.count;
    allocate_mechanical_edge_arrays(r, mesh, record_counts);
    reallocate(r->nodal, P * point_span);
    reallocate(r->nodal_source, P * point_span);
    // The mesh only borrows the record's arrays. Whichever record was allocated last is the one
    // that later writes through the mesh reach, so a new record must be allocated before its step
    // is mapped.
    points.solution = r->nodal;
    points.source = r->nodal_source;
    // Without an imaginary part points.solution2 keeps whatever it pointed at before.
    if (imaginary) {
        reallocate(r->nodal_imag, P * point_span);
        points.solution2 = r->nodal_imag;
    }
    // The facet array is not allocated here; the mesh takes over the pointer the record already
    // holds.
    if (mesh->facets)
        mesh->facets->solution = r->edge_facet;
}

void allocate_mechanical_edge_arrays(fem3d_Solution* r, Fem3d_Mesh* mesh, bool record_counts)
{
    const int E = fem3d_Edge::get_max_num_dof();
    fem3d_EdgeList* edges = mesh->edges;
    // A mesh without edges leaves the span at 0, which still gives three one-element arrays and,
    // when counts are recorded, n_edges = 0.
    long edge_span = 0;
    for (const fem3d_Edge* e = edges ? edges->head : nullptr; e; e = e->next)
        edge_span = std::max<long>(edge_span, e->id + 1);
    if (record_counts)
        r->n_edges = edges ? edges->count : 0;
    reallocate(r->nodal_edge, E * edge_span);
    reallocate(r->edge, E * edge_span);
    reallocate(r->edge_source, E * edge_span);
    if (edges) {
        edges->value0 = r->nodal_edge;
        edges->solution = r->edge;
        edges->source = r->edge_source;
    }
}

void write_mechanical_vtk(Fem3d_Sys* sys, Fem3d_Mesh* mesh, int index)
{
    // Each call has its own writer, which opens the field file for index and closes it again, so
    // nothing carries over from one record to the next.
    fem3d_RgstSolution writer(sys->case_name(), -1);
    writer.sys = sys;
    writer.mesh = mesh;
    writer.open_field_file_vtk(index);
    writer.register_mesh_vtk();
    writer.register_mask_vtk();
    writer.register_mechanical_field_data_vtk(kElasticity, 1.0);
    writer.close_field_file();
}

} // namespace voluna::detail
