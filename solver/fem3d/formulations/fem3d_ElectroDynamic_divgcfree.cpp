// The divergence-free electrodynamic edge formulation, which the driver
// does not run: J = curl T in the conducting region (every element takes
// part: lossy dielectrics conduct through their impedivity), the cuts of
// the region carry the currents, and a "Current" source on a panel fixes
// the cut unknowns of its first linked edge through one equation (the
// link's terms in their order). The equations are eliminated from both
// value sets; the solved field is mapped at phase 0 (its real part).
#include "fem3d_ElectroDynamic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_LinEqn.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Cut.h"
#include "fem3d_DofList.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"

#include "formulations/circuit_equations/coil_equations.h"
#include "formulations/circuit_equations/cut_equations.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/steps/edge_steps.h"

#include <algorithm>
#include <complex>
#include <cstdio>
#include <vector>

namespace {

namespace vd = voluna::detail;

// Solves for edge unknowns under current constraints. The solver saves the facet references,
// numbers the unknowns, builds the equations, takes its temporary Neumann entries out again,
// restores the references and only then assembles and solves. The steps share
// constraint_equations: the set-up fills it, the solve eliminates it from the matrix and
// afterwards recovers the unknowns it removed, and a guard deletes it at the end. Assembly and the
// complex solve are those of the vector-potential formulation.
constexpr const char* kSetup = "Matrix equation setup ...";

} // namespace

void fem3d_ElectroDynamic::vector_potential_constraint_equation_setup(fem3d_DofList&)
{
    vd::CoilEquationRules rules;
    // Only current sources give equations; whether they count as unit sources follows the system's
    // setting.
    rules.current_sources_only = true;
    rules.unit_sources = fem3d_sys->unit_coil_sources;
    vd::build_coil_equations(fem3d_mesh, rules, constraint_equations);
}

void fem3d_ElectroDynamic::vector_potential_divgcfree_variable_management(fem3d_DofList& dofs)
{
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    fem3d_FacetList* facets = fem3d_mesh->facets;
    if (bc)
        bc->add_VI_soucre_to_dirichlet(fem3d_sys->source_list);
    // Every element is marked before the conductor facets, groups and cuts are worked out, so the
    // conducting region they start from is the whole mesh.
    for (fem3d_Element* el = fem3d_mesh->elements->head; el; el = el->next)
        el->conductor = 1;
    if (bc)
        bc->identify_conductor_facets(fem3d_mesh);
    fem3d_mesh->points->clear_reference();
    fem3d_mesh->points->assign_cond_terminal_reference(facets);
    fem3d_mesh->edges->clear_reference();
    fem3d_mesh->edges->assign_cond_terminal_reference(facets);
    // Cuts are built only while the edges carry no link, so a mesh that already has them keeps
    // them on a later run.
    if (fem3d_mesh->edges->n_link == 0) {
        fem3d_Cut cut;
        cut.sys = fem3d_sys;
        cut.mesh = fem3d_mesh;
        cut.bndcd_list = bc;
        if (fem3d_mesh->domains)
            fem3d_mesh->domains->conductor_group_identification(fem3d_mesh);
        cut.build_cuts();
    }
    // These entries serve the numbering and the equations; the solver takes them out with
    // remove_conductor_neumann once both are done.
    if (bc)
        bc->add_conductor_neumann_without_sources(facets, fem3d_mesh, fem3d_sys);
    vd::number_edge_unknowns(fem3d_sys, fem3d_mesh, dofs);
}

void fem3d_ElectroDynamic::vector_potential_divgcfree_equation_setup(Fem_Matrix* matrix,
                                                                     fem3d_DofList& dofs)
{
    vector_potential_equation_setup(matrix, dofs);
}

bool fem3d_ElectroDynamic::vector_potential_divgcfree_solve_equation(fem3d_DofList& dofs)
{
    if (stage(kSetup))
        return false;
    vd::OwnedMatrix matrix;
    Fem_Matrix& m = *matrix.get();
    // Declared after the matrix, so it is destroyed first: matrix2_clear still finds a live matrix
    // on every return or throw.
    struct SecondSet {
        Fem_Matrix& m;
        ~SecondSet() { m.matrix2_clear(); }
    } second{m};
    vector_potential_divgcfree_equation_setup(&m, dofs);
    // The flag picks the value set, first the plain one, then the second. Both must lose the same
    // unknowns before solve_edge_system combines them into one complex system.
    vd::eliminate_cut_equations(m, constraint_equations, false);
    vd::eliminate_cut_equations(m, constraint_equations, true);
    if (!solve_edge_system(m))
        return false;
    // Fills in the eliminated unknowns before the real parts are copied; the other way round, the
    // map would miss their recovered values.
    constraint_equation_solution_update();
    delete[] solution_vector;
    // num_dofs was set from the matrix dimension in solve_edge_system. The array has at least one
    // zeroed entry, so a count of 0 still gives a valid pointer.
    solution_vector = new double[num_dofs > 0 ? num_dofs : 1]();
    // Phase 0 keeps the real part: 3 - 4i becomes 3.
    for (int i = 0; i < num_dofs; ++i)
        solution_vector[i] = complex_solution[i].real();
    vector_potential_divgcfree_solution_map();
    return true;
}

void fem3d_ElectroDynamic::vector_potential_divgcfree_solution_map()
{
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.map_edge_solution_oriented(solution_vector);
}

void fem3d_ElectroDynamic::vector_potential_divgcfree_solver()
{
    fem3d_FacetList* facets = fem3d_mesh->facets;
    std::vector<int> refs;
    // Saved by position in the facet list, without ids, so the list must keep its order and length
    // until the references are restored.
    for (const fem3d_Facet* f = facets->head; f; f = f->next)
        refs.push_back(f->ref);
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    // The equations, the unknowns and the references go however the solve ends.
    struct Release {
        // Frees through the members and nulls them, so the delete[] at the start of a later solve
        // meets a null pointer and not a freed array.
        fem3d_ElectroDynamic& ed;
        ~Release()
        {
            for (Fem_LinEqn* e : ed.constraint_equations)
                delete e;
            ed.constraint_equations.clear();
            delete[] ed.solution_vector;
            ed.solution_vector = nullptr;
            delete[] ed.complex_solution;
            ed.complex_solution = nullptr;
        }
    } release{*this};
    vector_potential_divgcfree_variable_management(dofs);
    vector_potential_constraint_equation_setup(dofs);
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->remove_conductor_neumann(facets);
    vd::restore_facet_references(fem3d_mesh, refs);
    if (!vector_potential_divgcfree_solve_equation(dofs))
        return;
    vector_potential_divgcfree_energy_integration();
}

void fem3d_ElectroDynamic::vector_potential_divgcfree_energy_integration()
{
    vd::integrate_edge_energy(fem3d_sys, fem3d_mesh, log_file);
}

void fem3d_ElectroDynamic::constraint_equation_solution_update()
{
    vd::update_eliminated(constraint_equations, complex_solution);
}
