// The moving steps of the magnetostatic vector potential. Slip boundary:
// the rotor turns rigidly by the motion's step angle and the sliding
// boundary re-pairs its slave points and edges with the master grid.
// Remeshing: the moving part turns (or shifts) and the air domain around it
// is meshed anew by the geometry library. Either way every position is
// numbered, assembled and solved again into its own solution record (the
// coils' steady current solved again first on the moved mesh), with
// its energies and forces (saturable materials by Newton passes from zero
// at every position). The mesh, the magnets, the pairing and the geometry
// model's mesh are put back at the end, also when a position fails or the
// host cancels.
#include "fem3d_MagnetoStatic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/sources/source_field.h"
#include "results/detail/record_spill.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <numbers>
#include <set>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kPositionStage = "Solving for the %d/%d moving step";
constexpr const char* kProblematicMaster = "The matching is problematic! eg: %d, master:%d\n";
constexpr const char* kProblematicSlave = "The matching is problematic! eg: %d, slave:%d\n";
constexpr int kMatchingType = 5;
constexpr int kMatchingCode = 1050004;
constexpr const char* kRemeshStart = "Start sequential Solving process(motion) with %d steps ...";
constexpr const char* kRemeshSurrounding = "Magnetostatic motion by remeshing: the moving domains "
                                           "must be surrounded by exactly one other domain, the "
                                           "remeshed one";
constexpr double kNewtonTolerance = 1e-7;
constexpr int kNewtonPasses = 30;

// The slave points tie back to their masters: a point missing from its
// master's list, or a master listing a slave that does not point back,
// stops the sweep with the matching error naming both points.
void check_matching(const Fem3d_Mesh* mesh)
{
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next) {
        if (const fem3d_Point* m = p->master ? p->master->point() : nullptr) {
            const bool listed =
                std::any_of(m->slaves.begin(), m->slaves.end(),
                            [p](const fem3d_MatchingPoint* s) { return s->point() == p; });
            if (!listed) {
                std::printf(kProblematicMaster, p->id, m->id);
                throw yException3D(kMatchingType, kMatchingCode, kProblematicMaster, p->id, m->id);
            }
        }
        for (const fem3d_MatchingPoint* s : p->slaves)
            if (!s->point()->master || s->point()->master->point() != p) {
                std::printf(kProblematicSlave, p->id, s->point()->id);
                throw yException3D(kMatchingType, kMatchingCode, kProblematicSlave, p->id,
                                   s->point()->id);
            }
    }
}

// Puts the mesh of the first position back on every way out of a sweep:
// the moved points, the magnets' directions, the pairing at rest.
class RestPose {
public:
    RestPose(Fem3d_Mesh* mesh, Fem3d_Sys* sys, fem3d_SlipBndr* slip)
        : mesh_(mesh), sys_(sys), slip_(slip)
    {
    }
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

// The domains outside the motion that share a facet with a moving element.
std::set<int> surrounding_domains(const fem3d_Motion* motion, const Fem3d_Mesh* mesh)
{
    std::set<int> ids;
    for (const fem3d_Element* el = mesh->elements ? mesh->elements->head : nullptr; el;
         el = el->next) {
        if (!motion->is_motion_domain(el->domain_id))
            continue;
        for (int k = 0; k < el->n_facets; ++k) {
            const fem3d_Facet* f = el->facets[k];
            for (int side = 0; f && side < 2; ++side)
                if (f->elem[side] && !motion->is_motion_domain(f->elem[side]->domain_id))
                    ids.insert(f->elem[side]->domain_id);
        }
    }
    return ids;
}

std::vector<int> moving_domain_ids(const fem3d_Motion* motion)
{
    std::vector<int> ids;
    for (const fem3d_Domain* d : motion->domains)
        if (d)
            ids.push_back(d->id);
    return ids;
}

// Puts the first mesh back on every way out of a remeshed sequence: the
// moving points and magnets turned (shifted) back with the first part
// spliced in again, and the geometry model's working mesh dropped.
class RemeshRest {
public:
    RemeshRest(Fem3d_Mesh* mesh, Fem3d_Sys* sys, const fem3d_Motion* motion, int part)
        : mesh_(mesh), sys_(sys), motion_(motion), part_(part)
    {
    }
    RemeshRest(const RemeshRest&) = delete;
    RemeshRest& operator=(const RemeshRest&) = delete;
    void turned(double angle) { angle_ += angle; }
    void shifted(const double d[3])
    {
        for (int k = 0; k < 3; ++k)
            shift_[k] += d[k];
    }
    ~RemeshRest()
    {
        try {
            if (motion_->is_rotation()) {
                double c[3];
                motion_->get_ref_pt(c);
                fem3d_Point centre;
                centre.set_coor(c[0], c[1], c[2]);
                double axis[3] = {motion_->axis[0], motion_->axis[1], motion_->axis[2]};
                mesh_->restore_mesh_rotate(part_, -angle_, &centre, axis, 1);
            } else {
                mesh_->restore_mesh_translation(part_, -shift_[0], -shift_[1], -shift_[2], 1);
            }
            mesh_->recover_unimesh(sys_, 0, 1);
        } catch (const std::exception& e) {
            std::printf("Restoring the first mesh after the remeshed steps failed: %s\n", e.what());
        }
    }

private:
    Fem3d_Mesh* mesh_;
    Fem3d_Sys* sys_;
    const fem3d_Motion* motion_;
    int part_;
    double angle_ = 0.0;
    double shift_[3] = {0.0, 0.0, 0.0};
};

} // namespace

void fem3d_MagnetoStatic::prepare_remesh()
{
    const fem3d_Motion* motion = fem3d_sys->motions ? fem3d_sys->motions->head : nullptr;
    remesh_part_ = -1;
    if (!motion)
        return;
    const std::set<int> around = surrounding_domains(motion, fem3d_mesh);
    if (around.size() != 1) {
        std::printf("%s\n", kRemeshSurrounding);
        throw yException3D(vd::kProblemType, vd::kIncompatibleCode, "%s (%d found)",
                           kRemeshSurrounding, static_cast<int>(around.size()));
    }
    remesh_part_ = *around.begin();
    fem3d_mesh->prepare_remesh(fem3d_sys, remesh_part_, moving_domain_ids(motion));
}

void fem3d_MagnetoStatic::vector_potential_solver_motion_remesh()
{
    fem3d_Motion* motion = fem3d_sys->motions ? fem3d_sys->motions->head : nullptr;
    if (!motion || remesh_part_ < 0)
        return;
    const int positions = motion->steps + 1;
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    fem3d_BndcdList local;
    if (fem3d_sys->bndcd_list) {
        fem3d_sys->bndcd_list->copy_dirichlet_to(&local);
        fem3d_sys->bndcd_list->copy_matching_to(&local);
        fem3d_sys->bndcd_list->copy_slip_boundary_to(&local);
    }
    struct ListGuard {
        fem3d_BndcdList& l;
        ~ListGuard() { l.delete_bndcd_list(); }
    } list_guard{local};
    RemeshRest rest(fem3d_mesh, fem3d_sys, motion, remesh_part_);
    char text[96];
    std::snprintf(text, sizeof text, kRemeshStart, positions);
    if (stage(text)) {
        cancelled_ = true;
        return;
    }
    if (!slip_position(dofs, &local, 0, positions))
        return;
    const std::vector<int> moving = moving_domain_ids(motion);
    const bool coils = vd::has_coil_sources(fem3d_sys);
    const double angle = motion->step_angle * std::numbers::pi / 180.0;
    double shift[3] = {0.0, 0.0, 0.0};
    const double length = std::hypot(motion->axis[0], motion->axis[1], motion->axis[2]);
    if (length > 0.0)
        for (int k = 0; k < 3; ++k)
            shift[k] = motion->translation_step * motion->axis[k] / length;
    for (int i = 1; i < positions; ++i) {
        if (motion->is_rotation()) {
            fem3d_mesh->try_remesh_rotation(fem3d_sys, remesh_part_, moving, angle, i);
            rest.turned(angle);
        } else {
            fem3d_mesh->try_remesh_translation(fem3d_sys, remesh_part_, moving, shift[0], shift[1],
                                               shift[2], i);
            rest.shifted(shift);
        }
        fem3d_sys->solution_list->allocate_next_solution(sol, fem3d_mesh, fem3d_sys->problem_type);
        // The remeshed air's edges carry no source yet: the coils' current
        // is solved again on the new mesh.
        if (coils && calculate_dc_source() != 0)
            return;
        std::printf("Solve for movement step: %d\n", i);
        if (!slip_position(dofs, &local, i, positions))
            return;
    }
}

int fem3d_MagnetoStatic::solve_motion_remesh_init(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    log_file = sys->log_file;
    status_ = 0;
    cancelled_ = false;
    remesh_part_ = -1;
    check_problem(sys);
    if (!sys->formulation_switched) {
        sys->switched_formu();
        sys->formulation_switched = true;
    }
    nonlinear_test();
    nonlinear = false;
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        nonlinear = nonlinear || d->is_nonlinear();
    const fem3d_Motion* motion = nullptr;
    for (const fem3d_Motion* m = sys->motions ? sys->motions->head : nullptr; m && !motion;
         m = m->next) {
        if (m->slip_boundary())
            return 2;
        if (m->remesh())
            motion = m;
    }
    if (!motion)
        return 2;
    if (sys->formulation != 1 && sys->formulation != 2)
        return 3;
    if (surrounding_domains(motion, mesh).size() != 1)
        return 6;
    prepare_remesh();
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "Magnetostatic solver: the system has no solution record");
    sol = sys->solution_list->head;
    sol->set_id(0);
    sol->solution_vector_allocation(mesh, sys->problem_type);
    sys->solution_list->tail = sol;
    if (vd::has_coil_sources(sys) && !dc_source_solve(true))
        return cancelled_ ? 7 : status_;
    mesh->elements->element_domain_identification(sys, mesh);
    char text[96];
    std::snprintf(text, sizeof text, kRemeshStart, motion->steps + 1);
    if (stage(text))
        return 7;
    free_remesh_lists();
    dof_list = new fem3d_DofList(sys, mesh);
    dof_list->log_file = log_file;
    local_bndcd_list = new fem3d_BndcdList;
    owns_remesh_lists_ = true;
    if (sys->bndcd_list) {
        sys->bndcd_list->copy_dirichlet_to(local_bndcd_list);
        sys->bndcd_list->copy_matching_to(local_bndcd_list);
        sys->bndcd_list->copy_slip_boundary_to(local_bndcd_list);
    }
    if (!slip_position(*dof_list, local_bndcd_list, 0, motion->steps + 1))
        return cancelled_ ? 8 : status_;
    return 0;
}

int fem3d_MagnetoStatic::solve_motion_remesh_step(int step)
{
    if (remesh_part_ < 0 || !owns_remesh_lists_)
        return 1;
    fem3d_sys->solution_list->allocate_next_solution(sol, fem3d_mesh, fem3d_sys->problem_type);
    sol->set_id(step);
    if (vd::has_coil_sources(fem3d_sys) && calculate_dc_source() != 0)
        return status_;
    std::printf("Solve for movement step: %d\n", step);
    const fem3d_Motion* motion = fem3d_sys->motions->head;
    slip_position(*dof_list, local_bndcd_list, step, motion ? motion->steps + 1 : step + 1);
    return status_;
}

int fem3d_MagnetoStatic::solve_motion_remesh_finalize()
{
    if (remesh_part_ < 0 || fem3d_mesh->part_meshes.size() < 2)
        return 1;
    fem3d_mesh->replace_part_mesh(fem3d_mesh->part_meshes[1], remesh_part_);
    fem3d_mesh->recover_unimesh(fem3d_sys, 0, 1);
    free_remesh_lists();
    free_link_tables();
    remesh_part_ = -1;
    return status_;
}

void fem3d_MagnetoStatic::free_remesh_lists()
{
    if (!owns_remesh_lists_)
        return;
    delete dof_list;
    dof_list = nullptr;
    if (local_bndcd_list)
        local_bndcd_list->delete_bndcd_list();
    delete local_bndcd_list;
    local_bndcd_list = nullptr;
    owns_remesh_lists_ = false;
}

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
    spread_ = spreads_vector_potential(dofs);
    if (!spread_)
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
    const bool coils = vd::has_coil_sources(fem3d_sys);
    // The finished positions wait out of memory (they come back whole on
    // every way out), so the sweep's peak stays that of one position.
    vd::RecordSpill finished(*fem3d_mesh, fem3d_sys->problem_type);
    for (int i = 1; i < positions; ++i) {
        fem3d_sys->time_value += fem3d_sys->time_step;
        fem3d_mesh->update_mesh_rotation(motion, angle, fem3d_sys->source_list);
        rest.moved(angle);
        slip->update_matching_edges(direction);
        fem3d_sys->solution_list->allocate_next_solution(sol, fem3d_mesh, fem3d_sys->problem_type);
        // The first record's auxiliary array stays: it may hold an imposed
        // field.
        if (sol->previous)
            finished.park(*sol->previous, sol->previous == fem3d_sys->solution_list->head);
        malloc_trim(0);
        // The coils moved with the rotor: their current is solved again on
        // the turned conductors.
        if (coils && calculate_dc_source() != 0)
            return;
        check_matching(fem3d_mesh);
        if (!slip_position(dofs, &local, i, positions))
            return;
    }
    finished.restore();
}

// One position: references, numbering, assembly, solve, map, energies and
// forces into the current record. False when the host cancelled or the
// solve failed (status_ set).
bool fem3d_MagnetoStatic::slip_position(fem3d_DofList& dofs, fem3d_BndcdList* local, int position,
                                        int positions)
{
    struct SpreadScope {
        bool& spread;
        ~SpreadScope() { spread = false; }
    } scope{spread_};
    assign_boundary_references();
    build_vector_potential_dof(dofs, local);
    vector_potential_constraint_equation_setup(dofs);
    keep_linked_numbering_on_rank_zero(dofs);
    num_dofs = dofs.num_dofs;
    char text[96];
    std::snprintf(text, sizeof text, kPositionStage, position, positions);
    if (stage(text)) {
        cancelled_ = true;
        return false;
    }
    if (nonlinear) {
        // Newton from zero at every position.
        const int solved =
            solve_mtxeqn_nl(dofs, kNewtonTolerance, kNewtonPasses, 0.0, 0, false, -1.0);
        if (!vd::solve_succeeded(solved, cancelled_, status_))
            return false;
        vector_potential_post_processing(true);
        return true;
    }
    const bool spread = spread_ && num_dofs > 0;
    vd::OwnedMatrix matrix;
    rebuild_matrix = true;
    if (!spread)
        vector_potential_equation_setup(matrix.get(), dofs, 1, true, -1.0);
    vd::OwnedVector unknowns(solution, num_dofs);
    if (num_dofs > 0) {
        const int solved =
            spread ? vd::solve_vector_potential_distributed(fem3d_sys, fem3d_mesh, dofs, solution)
                   : solve_mtxeqn(matrix.get(), dofs, fem3d_sys->tolerance, solution);
        if (!vd::solve_succeeded(solved, cancelled_, status_))
            return false;
    }
    matrix.reset();
    if (fem3d_mesh->edges->n_link > 0)
        constraint_equation_solution_update();
    vector_potential_solution_map(0);
    vector_potential_post_processing(false);
    return true;
}
