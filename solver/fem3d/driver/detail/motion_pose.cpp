/*
 * Poses a moving mesh at one stored position and returns it to rest when the guard object goes out
 * of scope. A solution's place in the list serves as the position number; the constructor checks
 * it against the motion and applies the pose through put, and the destructor calls put again to
 * undo it. The mesh itself is changed, so other users see the pose while the guard lives. System
 * and mesh are held by reference and must outlive it.
 */
#include "driver/detail/motion_pose.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_ElementList.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "motion/detail/moving_mesh.h"

#include <cstdio>
#include <exception>

namespace voluna::detail {

namespace {

constexpr int kMagnetostatic = 2;

[[noreturn]] void later_build(const char* what)
{
    throw yException3D(kLaterBuildType, kLaterBuildCode, "%s: not available in this build", what);
}

} // namespace

// A null or unlisted solution gives the length of the list, one past its last place; without a
// list the result is 0.
int motion_position(const Fem3d_Sys& sys, const fem3d_Solution* solution)
{
    int place = 0;
    for (const fem3d_Solution* s = sys.solution_list ? sys.solution_list->head : nullptr;
         s && s != solution; s = s->next)
        ++place;
    return place;
}

// Looks at the first motion only. Ten steps give 11 positions, 0 to 10, with 0 the rest pose.
int motion_positions(const Fem3d_Sys& sys)
{
    const fem3d_Motion* first = sys.motions ? sys.motions->head : nullptr;
    if (first == nullptr || !(first->remesh() || first->slip_boundary()))
        return 0;
    return first->steps + 1;
}

MotionPose::MotionPose(Fem3d_Sys& sys, Fem3d_Mesh& mesh, int position) : sys_(sys), mesh_(mesh)
{
    if (!moves_mesh(sys.motions))
        return;
    motion_ = sys.motions->head;
    if (sys.problem_type != kMagnetostatic)
        later_build("post-processing of a moving mesh outside magnetostatics");
    if (!motion_->remesh() && !(motion_->slip_boundary() && motion_->is_rotation()))
        later_build("post-processing of a mesh moved without a sliding boundary or remeshing");
    if (position < 0 || position > motion_->steps)
        throw yException3D(
            kInputErrorType, kBadInputCode,
            "post-processing of a moving mesh: solution %d is not one of the motion's positions "
            "(0 .. %d)",
            position, motion_->steps);
    // Position 3 needs at least 5 part meshes; position 0 needs none, as nothing is spliced in.
    if (motion_->remesh() && position > 0 &&
        mesh.part_meshes.size() < static_cast<std::size_t>(position) + 2)
        throw yException3D(
            kInputErrorType, kBadInputCode,
            "post-processing of a remeshed motion: the mesh of position %d is not loaded (%zu part "
            "meshes)",
            position, mesh.part_meshes.size());
    position_ = position;
    put(false);
    // Set after the pose is applied, so the destructor leaves a mesh that was never moved alone.
    posed_ = true;
}

MotionPose::~MotionPose()
{
    if (!posed_)
        return;
    // An exception leaving a destructor ends the program, so failures are printed instead.
    try {
        put(true);
    } catch (const yException3D& e) {
        std::printf("Putting the moving mesh back at rest failed: %s\n", e.message.c_str());
    } catch (const std::exception& e) {
        std::printf("Putting the moving mesh back at rest failed: %s\n", e.what());
    }
}

void MotionPose::put(bool undo)
{
    if (position_ == 0)
        return;
    if (motion_->remesh()) {
        if (motion_->is_rotation())
            motion_->adjust_mesh_rotation(position_, &mesh_, undo);
        else
            motion_->adjust_mesh_translation(position_, &mesh_, undo);
        // The spliced part's elements measured in place.
        mesh_.elements->calc_volume();
        return;
    }
    if (undo) {
        mesh_.restore_moved_mesh();
        if (sys_.source_list)
            sys_.source_list->refresh_linked_values();
        return;
    }
    // Degrees become radians: a step angle of 7.5 at position 4 turns the mesh by 30 degrees,
    // about 0.5236.
    const double angle = motion_->step_angle * 3.141592653589793 / 180.0 * position_;
    mesh_.update_mesh_rotation(motion_, angle, sys_.source_list);
}

} // namespace voluna::detail
