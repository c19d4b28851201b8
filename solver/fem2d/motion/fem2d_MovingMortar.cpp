// Moving-mesh mortar solver: the node patches and outline loops of the
// moving parts, and the kinematic sequence of the h-oriented formulation
// (ten unit steps of the moving parts over the background mesh, each
// written as a VTK mesh with its domain mask). No field is solved.
#include "fem2d_MovingMortar.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem_IterativeSettings.h"
#include "yException2D.h"

#include "detail/formulation_support.h"

#include <cstdio>

namespace {

// The only problem type this solver accepts; others end in an exception.
constexpr int kMovingMeshProblem = 10;
constexpr const char* kIncompatible = "Rotating machine solver: problem definition incompatible";
constexpr const char* kEOriented = "e oriented formulation to be developed.";
constexpr int kIncompatibleType = 11;
constexpr int kIncompatibleCode = 10;
constexpr int kEOrientedType = 2;
constexpr int kEOrientedCode = 1;
constexpr int kTransientVectorPotential = 4; // registry kind of the VTK files
constexpr int kUpdates = 10;
constexpr double kStep = 1.0;

// Writes the mesh and its domain mask as "<case>_<index>.vtk".
void write_mesh_vtk(Fem2d_Sys* sys, Fem2d_Mesh* mesh, int index)
{
    // The file is opened before the mesh and mask are registered and closed after both, so each
    // index gives one complete file.
    fem2d_RgstSolution vtk(sys->case_name(), kTransientVectorPotential);
    vtk.sys = sys;
    vtk.mesh = mesh;
    vtk.open_field_file_vtk(index, false);
    vtk.register_mesh_vtk();
    vtk.register_mask_vtk();
    vtk.close_field_file();
}

// The band group is the one rebuilt at every motion step.
const fem2d_DomainGroup* band_group(const fem2d_Motion& motion)
{
    if (!motion.domain_groups)
        return nullptr;
    // The first flagged group wins. A motion without one returns null, and its band patches are
    // then skipped.
    for (const fem2d_DomainGroup* g = motion.domain_groups->head; g; g = g->next)
        if (g->upd_matrix_motion)
            return g;
    return nullptr;
}
} // namespace

// Covers the moving domains and the band group of each motion. A missing motion list is not an
// error, and the result is 0 in either case.
int fem2d_MovingMortar::build_node_patches(fem2d_MotionList* motions)
{
    if (!motions)
        return 0;
    for (fem2d_Motion* m = motions->head; m; m = m->next) {
        if (!m->moving_domains.empty() && m->moving_domains.front()) {
            // The first moving domain sets the material: with materials 3, 3 and 5, only the first
            // two domains get patches. A null first entry skips the moving domains of this motion
            // altogether.
            const int material = m->moving_domains.front()->material_id;
            for (fem2d_Domain* d : m->moving_domains)
                if (d && d->material_id == material)
                    d->build_node_patches();
        }
        if (const fem2d_DomainGroup* band = band_group(*m))
            for (fem2d_Domain* d : band->domains)
                if (d)
                    d->build_node_patches();
    }
    return 0;
}

// Patches and boundary loops are built before the problem type is checked, because the kinematic
// steps start from them. The mesh and system pointers are stored for the later methods.
int fem2d_MovingMortar::fem2d_mvmortar_magneto_dynamic(Fem2d_Sys* sys, Fem2d_Mesh* mesh_, int n)
{
    system = sys;
    mesh = mesh_;
    log_file = sys->log_file;
    build_node_patches(sys->motion_list);
    if (sys->motion_list)
        for (fem2d_Motion* m = sys->motion_list->head; m; m = m->next)
            m->build_boundary_loop(mesh);
    if (sys->problem_type != kMovingMeshProblem) {
        std::printf("%s\n", kIncompatible);
        throw yException2D(kIncompatibleType, kIncompatibleCode, "%s", kIncompatible);
    }
    frequency = sys->frequency;
    planix_detail::report_penetration_depths(mesh, frequency);
    mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    std::printf("\n Inititation for Rotating Machine, fem2d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem2d_sys->forumlation=%d\n", sys->formulation);
    first_solution = sys->solution_list ? sys->solution_list->first : nullptr;
    // Formulation 0 runs the sequence and returns 0. Formulation 2 runs it too and then throws
    // below, so its files are already written. Formulation 1 throws without running it, and other
    // values return 0 with nothing done.
    if (sys->formulation == 0 || sys->formulation == 2) {
        fem_switch_to_iterative(*sys);
        h_oriented_solver_mortar(n);
    }
    if (sys->formulation != 1 && sys->formulation != 2)
        return 0;
    sys->use_direct_solver = false;
    std::printf(" %s\n", kEOriented);
    throw yException2D(kEOrientedType, kEOrientedCode, "%s", kEOriented);
}

// Index 0 is the mesh before any motion and indices 1 to 10 follow the steps, so a full run writes
// 11 files. The argument is not used.
void fem2d_MovingMortar::h_oriented_solver_mortar(int /*n*/)
{
    write_mesh_vtk(system, mesh, 0);
    for (int i = 1; i <= kUpdates; ++i) {
        update_mesh_formation(kStep);
        write_mesh_vtk(system, mesh, i);
    }
}

// Advances all motions by one step in three separate passes: every part is moved before any patch
// is committed, and every patch is committed before any triangle is flagged. Merged into one loop,
// the first part would be flagged while the next was still in its old position.
int fem2d_MovingMortar::update_mesh_formation(double dt)
{
    fem2d_MotionList* motions = system->motion_list;
    if (!motions)
        return 0;
    for (fem2d_Motion* m = motions->head; m; m = m->next)
        m->translate_moving_points(dt);
    for (fem2d_Motion* m = motions->head; m; m = m->next)
        m->commit_background_patches();
    for (fem2d_Motion* m = motions->head; m; m = m->next)
        m->flag_shadowed_triangles();
    return 0;
}
