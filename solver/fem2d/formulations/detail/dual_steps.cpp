#include "dual_steps.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "detail/error_codes.h"
#include "detail/local_bndcd_list.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Force.h"
#include "fem2d_Link.h"
#include "fem2d_MapSolution.h"
#include "fem2d_MasterRef.h"
#include "fem2d_Mortar.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_Triangle.h"
#include "fem2d_matrix_equation.h"
#include "formulation_steps.h"
#include "yException2D.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace planix::formulations {

namespace {

constexpr const char* kOutBoundary = "out_boundary";
constexpr const char* kNoDualFile = " cannot write the dual solution file %s\n";

const fem2d_Neumann* out_boundary_entry(const fem2d_BndcdList* list)
{
    for (const fem2d_Neumann* n = list->neumann_head; n; n = n->next)
        if (n->name() && std::strcmp(n->name(), kOutBoundary) == 0)
            return n;
    return nullptr;
}

// The references the boundary entries name.
std::unordered_set<int> named_references(const fem2d_BndcdList& bc)
{
    std::unordered_set<int> refs;
    for (const fem2d_Dirichlet* d = bc.dirichlet_head; d; d = d->next)
        refs.insert(d->id);
    for (const fem2d_Floating* f = bc.floating_head; f; f = f->next)
        refs.insert(f->id);
    for (const fem2d_Neumann* n = bc.neumann_head; n; n = n->next)
        refs.insert(n->id);
    for (const fem2d_Mixed* m = bc.mixed_head; m; m = m->next) {
        refs.insert(m->id);
        refs.insert(m->all_refs.begin(), m->all_refs.end());
    }
    std::vector<int> pairs;
    bc.collect_matching_references(pairs);
    refs.insert(pairs.begin(), pairs.end());
    for (const fem2d_Mortar* m = bc.mortar_head; m; m = m->next) {
        if (m->master)
            refs.insert(m->master->id);
        if (m->slave)
            refs.insert(m->slave->id);
    }
    return refs;
}

// A border edge of the mesh, or with mode 1 (steady current) one between an
// excluded and an included triangle.
bool outer_edge(const fem2d_Edge* e, int mode)
{
    if (e->triangle2 == nullptr)
        return true;
    return mode == 1 && e->triangle1 && e->triangle1->excluded != e->triangle2->excluded;
}

// The id of the "out_boundary" entry: the one the system holds, else
// add_out_boundary's nD + nF + nN + 1 moved past every reference in use, so
// that it never names a terminal's or another entry's edges.
int out_boundary_reference(const fem2d_BndcdList& bc, const fem2d_EdgeList& edges,
                           const std::unordered_set<int>& named)
{
    if (const fem2d_Neumann* n = out_boundary_entry(&bc))
        return n->id;
    const int r = bc.num_dirichlet + bc.num_floats + bc.num_neumann + 1;
    int largest = 0;
    bool taken = named.count(r) != 0;
    for (const int id : named)
        largest = std::max(largest, id);
    for (const fem2d_Edge* e = edges.head; e; e = e->next) {
        largest = std::max(largest, e->reference);
        taken = taken || e->reference == r;
    }
    return taken ? largest + 1 : r;
}

// The outer edges without an entry carry zero normal flux, so psi is fixed
// on their points: the unreferenced ones take the out-boundary reference,
// the ones on a panel no entry names keep their panel (the primal road and
// the post-processing find it there) and give only their points that
// reference. These win over the terminals at shared corners.
void label_out_boundary(Fem2d_Mesh* mesh, int r, int mode, const std::unordered_set<int>& named)
{
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        if (!outer_edge(e, mode) || (e->reference != 0 && named.count(e->reference)))
            continue;
        if (e->reference == 0)
            e->reference = r;
        e->p1->reference = r;
        e->p2->reference = r;
    }
}

// Periodic, terminal, outer and Neumann references of the points: the
// later ones win, so a point where a Neumann side meets a terminal has psi
// fixed. Returns the out-boundary reference.
int assign_dual_references(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    fem2d_BndcdList* bc = sys->bndcd_list;
    bc->add_source_terminals(sys->source_list);
    assign_nodal_references(sys, mesh);
    const std::unordered_set<int> named = named_references(*bc);
    const int r = out_boundary_reference(*bc, *mesh->edges, named);
    label_out_boundary(mesh, r, sys->problem_type, named);
    mesh->points->assign_neumann_reference(mesh->edges, bc);
    return r;
}

} // namespace

void dual_flux_dofs(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list)
{
    fem2d_BndcdList* bc = sys->bndcd_list;
    const int out_boundary = assign_dual_references(sys, mesh);
    {
        fem2d_Link link(sys, mesh, bc);
        link.build_link_edges();
    }
    if (!out_boundary_entry(bc)) { // one entry however many runs the system sees
        bc->add_out_boundary();
        bc->neumann_tail->id = out_boundary;
    }
    {
        planix_detail::LocalBndcdList local;
        bc->copy_neumann_as_dirichlet_to(local.list);
        list.vector_potential_dof_initiation(local.list, nullptr);
    }
    list.build_vector_potential_dof();
    list.vector_potential_non_zero_entries(nullptr);
}

void dual_flux_setup(Fem2d_Sys* sys, Fem2d_Mesh* mesh, Fem_Matrix* matrix, fem2d_DofList& list,
                     int property)
{
    size_matrix(matrix, list, sys);
    mesh->points->clear_reference();
    mesh->points->assign_dirichlet_reference(mesh->edges, sys->bndcd_list);
    sys->bndcd_list->assign_dirichlet_values_to_edges(*mesh->edges);
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, sys->formulation, true);
    if (property >= 0)
        equation.property = static_cast<short>(property);
    equation.vector_potential_matrix_assembly(-1.0, true, nullptr);
}

std::FILE* open_dual_solution_file(const Fem2d_Sys* sys)
{
    std::FILE* file = std::fopen(sys->dual_solution_name, "w");
    if (file)
        return file;
    // The field is still mapped, so that the energy and the files after it
    // see the dual solution; the text goes to a scratch stream.
    std::printf(kNoDualFile, sys->dual_solution_name);
    file = std::tmpfile();
    if (!file)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "dual solution: no scratch file for the map");
    return file;
}

void dump_dual_solution(Fem2d_Sys* sys, Fem2d_Mesh* mesh, const double* x)
{
    std::FILE* file = open_dual_solution_file(sys);
    fem2d_MapSolution map(sys, mesh);
    map.map_edge_solution_dump(file, x); // closes the file
}

void dual_energy_derivative(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution)
{
    // The model's force domains; none, nothing to differentiate.
    int n = 0;
    int* raw = nullptr;
    mesh->domains->force_domain_ids(n, raw);
    const std::unique_ptr<int[]> ids(raw);
    if (n == 0)
        return;
    fem2d_Force force(sys, mesh);
    force.solution = solution;
    // The nodal force arrays go on every way out.
    struct NodalForces {
        fem2d_Force& f;
        ~NodalForces() { f.nodal_force_delete(); }
    } nodal{force};
    force.derivative_of_energy(n, ids.get());
}

void dual_flux_post_processing(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution)
{
    dual_energy_derivative(sys, mesh, solution);
    {
        fem2d_RgstSolution potential(sys->case_name(), 0);
        potential.open_field_file();
        potential.sys = sys;
        potential.mesh = mesh;
        potential.register_scalar_potential();
        potential.close_field_file();
    }
    {
        fem2d_RgstSolution flux(sys->case_name(), 2);
        flux.open_field_file();
        flux.sys = sys;
        flux.mesh = mesh;
        flux.register_two_form_field(-1, 1.0, 1);
        flux.close_field_file();
    }
    write_error_estimate(sys, mesh, 2, 0);
}

} // namespace planix::formulations
