// The slip-boundary steps of the magnetostatic vector potential: the rotor
// turns rigidly by the motion's step angle, the sliding boundary re-pairs
// its slave points and edges with the master grid, and every position is
// numbered, assembled and solved again into its own solution record, with
// its energies and forces (saturable materials by Newton passes from zero
// at every position). The mesh, the magnets and the pairing are put back at
// the end, also when a position fails or the host cancels.
#include "fem3d_MagnetoStatic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_FacetList.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "yException3D.h"

#include "driver/detail/run_dispatch.h"
#include "formulations/detail/linear_solve.h"

#include <algorithm>
#include <cstdio>
#include <numbers>

namespace {

namespace vd = voluna::detail;

constexpr const char* kPositionStage = "Solving for the %d/%d moving step";
constexpr const char* kProblematicMaster = "The matching is problematic! eg: %d, master:%d\n";
constexpr const char* kProblematicSlave = "The matching is problematic! eg: %d, slave:%d\n";
constexpr int kMatchingType = 5;
constexpr int kMatchingCode = 1050004;
constexpr double kNewtonTolerance = 1e-7;
constexpr int kNewtonPasses = 30;

// The slave points tie back to their masters: a point missing from its
// master's list, or a master listing a slave that does not point back,
// stops the sweep with the matching error naming both points.
void check_matching(const Fem3d_Mesh* mesh)
{
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next) {
        if (const fem3d_Point* m = p->master ? p->master->point() : nullptr) {
            const bool listed = std::any_of(m->slaves.begin(), m->slaves.end(),
                                            [p](const fem3d_MatchingPoint* s) { return s->point() == p; });
            if (!listed) {
                std::printf(kProblematicMaster, p->id, m->id);
                throw yException3D(kMatchingType, kMatchingCode, kProblematicMaster, p->id, m->id);
            }
        }
        for (const fem3d_MatchingPoint* s : p->slaves)
            if (!s->point()->master || s->point()->master->point() != p) {
                std::printf(kProblematicSlave, p->id, s->point()->id);
                throw yException3D(kMatchingType, kMatchingCode, kProblematicSlave, p->id, s->point()->id);
            }
    }
}

// Puts the mesh of the first position back on every way out of a sweep:
// the moved points, the magnets' directions, the pairing at rest.
class RestPose {
public:
    RestPose(Fem3d_Mesh* mesh, Fem3d_Sys* sys, fem3d_SlipBndr* slip) : mesh_(mesh), sys_(sys), slip_(slip) {}
    RestPose(const RestPose&) = delete;
    RestPose& operator=(const RestPose&) = delete;
    void moved(double angle) { total_ += angle; }
    ~RestPose()
    {
        sys_->time_value = 0.0;
        if (total_ == 0.0)
            return;
        mesh_->restore_moved_mesh();
        if (sys_->source_list)
            sys_->source_list->refresh_linked_values();
        try {
            slip_->update_matching_edges(1);
        } catch (const yException3D&) {
            // The first position's pairing was made once already; a failure
            // here leaves the links of the last position, the points at rest.
        }
    }

private:
    Fem3d_Mesh* mesh_;
    Fem3d_Sys* sys_;
    fem3d_SlipBndr* slip_;
    double total_ = 0.0;
};

} // namespace

void fem3d_MagnetoStatic::assign_boundary_references()
{
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    fem3d_PointList* points = fem3d_mesh->points;
    fem3d_FacetList* facets = fem3d_mesh->facets;
    if (bc)
        bc->remove_conductor_neumann(facets);
    edges->reset_link();
    edges->reset_dof();
    points->reset_dof();
    edges->clear_reference();
    points->clear_reference();
    if (!bc)
        return;
    points->assign_mortar_reference(bc, facets, fem3d_mesh->domains);
    points->assign_dirichlet_reference(bc, facets, fem3d_mesh->domains);
    edges->assign_mortar_reference(bc, facets, fem3d_mesh->domains);
    edges->assign_master_slave_reference(bc, facets, fem3d_mesh->domains);
    edges->assign_dirichlet_reference(bc, facets, fem3d_mesh->domains);
}

void fem3d_MagnetoStatic::build_vector_potential_dof(fem3d_DofList& dofs, fem3d_BndcdList* list)
{
    if (dofs.num_dofs > 0)
        dofs.delete_dof_list();
    dofs.edge_element_dof_initiation(list, nullptr);
    dofs.build_edge_element_dof();
    dofs.edge_element_non_zero_entries(nullptr);
}

void fem3d_MagnetoStatic::vector_potential_solver_motion_slip_boundary()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    fem3d_Motion* motion = fem3d_sys->motions ? fem3d_sys->motions->head : nullptr;
    fem3d_SlipBndr* slip = fem3d_sys->bndcd_list ? fem3d_sys->bndcd_list->slip.head : nullptr;
    if (!motion || !slip)
        return;
    const int positions = motion->steps + 1;
    fem3d_BndcdList local;
    fem3d_sys->bndcd_list->copy_dirichlet_to(&local);
    fem3d_sys->bndcd_list->copy_matching_to(&local);
    fem3d_sys->bndcd_list->copy_slip_boundary_to(&local);
    struct ListGuard {
        fem3d_BndcdList& l;
        ~ListGuard() { l.delete_bndcd_list(); }
    } list_guard{local};
    RestPose rest(fem3d_mesh, fem3d_sys, slip);
    fem3d_sys->time_value = 0.0;
    if (!slip_position(dofs, &local, 0, positions) || !motion->is_rotation())
        return;
    const double angle = motion->step_angle * std::numbers::pi / 180.0;
    const int direction = angle < 0.0 && slip->periodic ? -1 : 1;
    for (int i = 1; i < positions; ++i) {
        fem3d_sys->time_value += fem3d_sys->time_step;
        fem3d_mesh->update_mesh_rotation(motion, angle, fem3d_sys->source_list);
        rest.moved(angle);
        slip->update_matching_edges(direction);
        fem3d_sys->solution_list->allocate_next_solution(sol, fem3d_mesh, fem3d_sys->problem_type);
        check_matching(fem3d_mesh);
        if (!slip_position(dofs, &local, i, positions))
            return;
    }
}

// One position: references, numbering, assembly, solve, map, energies and
// forces into the current record. False when the host cancelled or the
// solve failed (status_ set).
bool fem3d_MagnetoStatic::slip_position(fem3d_DofList& dofs, fem3d_BndcdList* local, int position, int positions)
{
    assign_boundary_references();
    build_vector_potential_dof(dofs, local);
    vector_potential_constraint_equation_setup(dofs);
    num_dofs = dofs.num_dofs;
    char text[96];
    std::snprintf(text, sizeof text, kPositionStage, position, positions);
    if (stage(text)) {
        cancelled_ = true;
        return false;
    }
    if (nonlinear) {
        // Newton from zero at every position.
        const int solved = solve_mtxeqn_nl(dofs, kNewtonTolerance, kNewtonPasses, 0.0, 0, false, -1.0);
        if (solved != 0) {
            cancelled_ = solved == vd::kSolveCancelled;
            status_ = cancelled_ ? status_ : vd::kStatusSolveFailed;
            return false;
        }
        vector_potential_post_processing(true);
        return true;
    }
    vd::OwnedMatrix matrix;
    rebuild_matrix = true;
    vector_potential_equation_setup(matrix.get(), dofs, 1, true, -1.0);
    vd::OwnedVector unknowns(solution, num_dofs);
    if (num_dofs > 0) {
        const int solved = solve_mtxeqn(matrix.get(), dofs, fem3d_sys->tolerance, solution);
        if (solved != 0) {
            cancelled_ = solved == vd::kSolveCancelled;
            status_ = cancelled_ ? status_ : vd::kStatusSolveFailed;
            return false;
        }
    }
    matrix.reset();
    if (fem3d_mesh->edges->n_link > 0)
        constraint_equation_solution_update();
    vector_potential_solution_map(0);
    vector_potential_post_processing(false);
    return true;
}
