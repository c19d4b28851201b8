/*
 * Carries the steps that several field solves share around their own assembly: getting the head
 * solution record, numbering nodal or edge unknowns, and moving complex solutions to and from the
 * system's files. Both numbering functions first mark references on the mesh, then copy the wanted
 * boundary entries into a temporary list, from which the dof list is initiated, built and given
 * its non-zero pattern, in that order. The file functions work through a FILE* slot of the caller,
 * which is null again when they return normally.
 */
#include "detail/formulation_support.h"
#include "detail/local_bndcd_list.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MapSolution.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Material.h"
#include "yException2D.h"

#include <cmath>
#include <numbers>

namespace planix_detail {

namespace {
constexpr int kNoSolutionListType = 11;
constexpr int kNoSolutionListCode = 12;
constexpr int kSolutionFileType = 11;
constexpr int kSolutionFileCode = 13;
constexpr int kCircuitsSectionType = 11;
constexpr int kCircuitsSectionCode = 0;
constexpr const char* kCircuitsSection =
    "%s: a \"Circuits\" section in a \"%s\" problem is not available in this build";
// The circuits and matching-pair refusals share type 11 and code 0, so only the message text tells
// them apart.
constexpr int kMatchingPairsType = 11;
constexpr int kMatchingPairsCode = 0;
constexpr const char* kMatchingPairs =
    "%s: a \"%s\" problem takes no periodic or anti-periodic pair (\"matching_boundary\")";
} // namespace

fem2d_Solution* head_solution(Fem2d_Sys* sys)
{
    if (!sys->solution_list)
        throw yException2D(kNoSolutionListType, kNoSolutionListCode,
                           "formulation: the problem has no solution list");
    fem2d_SolutionList& list = *sys->solution_list;
    if (!list.first) {
        // The new record becomes both head and tail, and the list keeps the pointer, so a second
        // call returns the same record.
        list.first = new fem2d_Solution();
        list.last = list.first;
    }
    return list.first;
}

void nodal_potential_dofs(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, bool add_terminals)
{
    fem2d_BndcdList& bc = *sys->bndcd_list;
    // The terminals go into the system's own list, not the local one, and must be there before the
    // reference passes and the copies below, which read that list.
    if (add_terminals && sys->source_list)
        bc.add_source_terminals(sys->source_list);
    mesh->points->clear_reference();
    mesh->points->assign_dirichlet_reference(mesh->edges, &bc);
    mesh->points->assign_floatingp_reference(mesh->edges, &bc);
    LocalBndcdList local;
    bc.copy_dirichlet_to(local.list);
    bc.copy_floating_to(local.list);
    list.nodal_element_dof_initiation(local.list);
    list.build_nodal_element_dof();
    list.nodal_element_non_zero_entries();
}

void edge_potential_dofs(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list)
{
    fem2d_BndcdList& bc = *sys->bndcd_list;
    mesh->edges->assing_out_boundary_reference(-999);
    // The later pass holds a point on both: the Dirichlet one, so that a
    // fixed corner of a periodic side stays fixed.
    mesh->points->assign_master_slave_reference(mesh->edges, &bc);
    mesh->points->assign_dirichlet_reference(mesh->edges, &bc);
    mesh->edges->reset_link();
    mesh->edges->reset_dof();
    {
        // The inner scope frees the copied entries as soon as the dofs are initiated, so the build
        // and pattern steps after it must not read them.
        LocalBndcdList local;
        bc.copy_dirichlet_to(local.list);
        bc.copy_matching_to(local.list);
        list.vector_potential_dof_initiation(local.list, nullptr);
    }
    list.build_vector_potential_dof();
    list.vector_potential_non_zero_entries(nullptr);
}

void report_penetration_depths(const Fem2d_Mesh* mesh, double frequency)
{
    std::printf(" Frequency: %e\n", frequency);
    if (mesh->domains)
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
            // A conductor without a material is passed over, because both values below are read
            // through the material pointer.
            if (!d->is_conductor() || !d->material)
                continue;
            const double sigma = d->material->get_material(short{1});
            const double mu = d->material->get_material(short{2});
            // The depth is sqrt(2 / (omega sigma mu)) with omega = 2 pi f. For 50 Hz, sigma =
            // 5.8e7 and mu = 4 pi 1e-7, omega is about 314 and sigma mu about 72.9, which gives
            // about 9.3e-3. A frequency of zero makes the quotient infinite.
            std::printf(" Domain %d: penetration depth: %e\n", d->id,
                        std::sqrt(2.0 / (2.0 * std::numbers::pi * frequency * sigma * mu)));
        }
}

void dump_edge_solution(Fem2d_Sys* sys, Fem2d_Mesh* mesh, std::FILE*& file,
                        const std::complex<double>* x, const char* solver)
{
    file = std::fopen(sys->primal_solution_name, "w");
    if (!file)
        throw yException2D(kSolutionFileType, kSolutionFileCode, "%s: cannot create \"%s\"", solver,
                           sys->primal_solution_name);
    fem2d_MapSolution map(sys, mesh);
    map.map_edge_solution_complex_dump(file, x); // closes the file
    // The stream is already closed at this point, so the slot is only nulled; another fclose on it
    // would be undefined behaviour.
    file = nullptr;
}

namespace {

// Scope guard over the caller's slot. It holds a reference to the pointer, not a copy, so that it
// can null the slot itself, also when the read that follows throws.
struct CloseFile {
    std::FILE*& f;
    ~CloseFile()
    {
        if (f)
            std::fclose(f);
        f = nullptr;
    }
};

} // namespace

void load_complex_primal(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution,
                         std::FILE*& file, const char* solver)
{
    file = std::fopen(sys->primal_solution_name, "r");
    if (!file)
        throw yException2D(kSolutionFileType, kSolutionFileCode, "%s: cannot open \"%s\"", solver,
                           sys->primal_solution_name);
    CloseFile close{file};
    solution->read_edge_solution_complex(file, 0.0, mesh);
}

void load_complex_dual(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution, std::FILE*& file,
                       const char* solver)
{
    fem2d_EdgeList& edges = *mesh->edges;
    // The edge values are cleared before the file is opened, so they are gone even when the open
    // fails and the function throws.
    if (edges.solution)
        for (int i = 0; i < edges.count; ++i)
            edges.solution[i] = 0.0;
    file = std::fopen(sys->dual_solution_name, "r");
    if (!file)
        throw yException2D(kSolutionFileType, kSolutionFileCode, "%s: cannot open \"%s\"", solver,
                           sys->dual_solution_name);
    CloseFile close{file};
    solution->read_nodal_solution_complex(file, 0.0, mesh);
}

void refuse_circuits_section(const Fem2d_Sys& sys, const char* solver, const char* code)
{
    // A circuit list that exists but has no head entry passes.
    if (sys.circuit_list && sys.circuit_list->head)
        throw yException2D(kCircuitsSectionType, kCircuitsSectionCode, kCircuitsSection, solver,
                           code);
}

void refuse_matching_pairs(const Fem2d_Sys& sys, const char* solver, const char* code)
{
    // A system without a boundary list counts as having no pairs.
    if (sys.bndcd_list && sys.bndcd_list->matching_head)
        throw yException2D(kMatchingPairsType, kMatchingPairsCode, kMatchingPairs, solver, code);
}

} // namespace planix_detail
