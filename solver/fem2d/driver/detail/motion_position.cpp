// The moving mesh of a solved motion put where one step had it (see
// motion_position.h).
#include "driver/detail/motion_position.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_MtchBndr.h"

#include "mesh/detail/geometry_seam.h"
#include "motion/detail/band_geometry.h"

#include <cmath>
#include <cstdio>

namespace planix_detail {

namespace {

// Lets a total that rounding leaves just short of a whole band length fold to about zero instead
// of staying at almost a full length.
constexpr double kFoldTolerance = 1e-5; // model units, as the band translation folds

// Gives null for a missing or empty motion list. Later motions in the list are not looked at.
fem2d_Motion* first_motion(const Fem2d_Sys& sys)
{
    return sys.motion_list ? sys.motion_list->head : nullptr;
}

bool has_mortar(const Fem2d_Sys& sys)
{
    return sys.bndcd_list && sys.bndcd_list->num_mortar > 0;
}

} // namespace

// A true result also guarantees that a first motion exists, which MotionReplay relies on when it
// tests band_ alone before using motion_.
bool band_motion(const Fem2d_Sys& sys)
{
    const fem2d_Motion* m = first_motion(sys);
    return m && !m->remesh() && m->mesh_deformation == 0 && !sys.lorentz_motion && !has_mortar(sys);
}

double folded_shift(const fem2d_Motion& m, const Fem2d_Sys& sys, int steps)
{
    const double total = steps * m.motion_vector[4];
    const fem2d_MtchBndr* match = planix_motion::first_matching(sys.bndcd_list);
    const double L = match ? std::fabs(match->band_length) : 0.0;
    // Without a matching boundary, or with a zero band length, there is no period to divide by, so
    // the plain sum stands.
    if (L <= 0.0)
        return total;
    // The floor folds both directions into one period: with L = 10, a total of 12 gives 2 and a
    // total of -3 gives 7.
    return total - L * std::floor((total + kFoldTolerance) / L);
}

// The system must have a first motion; the pointer is used untested. Setting the band up from
// angle zero keeps the result independent of any position band_angle held before.
BandPosition::BandPosition(Fem2d_Sys& sys, Fem2d_Mesh& mesh, int step)
    : sys_(sys), mesh_(mesh), motion_(first_motion(sys))
{
    fem2d_Motion& m = *motion_;
    m.fem2d_sys = &sys;
    m.band_angle = 0.0;
    m.moving_band_initiation(sys.bndcd_list, &mesh);
    if (m.is_rotation()) {
        if (step > 0) {
            crossed_ = m.rotate_to_step(&mesh, step);
        } else {
            m.period_sign = 1;
            m.rotate_moving_band(sys.bndcd_list, &mesh, m.motion_vector[11]);
        }
        m.rotate_sources(sys.bndcd_list, &mesh, 1);
    } else if (m.is_translation()) {
        // The solve moved sideways by the expression at the step's time.
        lateral_ = planix_motion::transverse_value(m, step * sys.time_step);
        // The distance is kept in lateral_ so that the destructor takes back exactly this move
        // without evaluating the expression again.
        planix_motion::transverse_move(m, mesh, lateral_);
        m.period_sign = 1;
        m.translate_moving_band(sys.bndcd_list, &mesh, step > 0 ? folded_shift(m, sys, step) : 0.0);
    }
}

BandPosition::~BandPosition()
{
    // Mirrors the branches of the constructor: sources turned with 1 return with -1, and the
    // transverse move is repeated with its sign reversed.
    fem2d_Motion& m = *motion_;
    if (m.is_rotation()) {
        m.restore_mesh_rotation(&mesh_);
        m.rotate_sources(sys_.bndcd_list, &mesh_, -1);
    } else if (m.is_translation()) {
        planix_motion::transverse_move(m, mesh_, -lateral_);
        m.restore_mesh_translation(&mesh_);
    }
}

MotionReplay::MotionReplay(Fem2d_Sys& sys, Fem2d_Mesh& mesh)
    : sys_(sys), mesh_(mesh), motion_(first_motion(sys))
{
    band_ = band_motion(sys);
}

void MotionReplay::start()
{
    if (!band_)
        return;
    fem2d_Motion& m = *motion_;
    m.fem2d_sys = &sys_;
    m.moving_band_initiation(sys_.bndcd_list, &mesh_);
    // Only a rotation is moved before block 0. A translation starts unshifted, which is why
    // after_values(0) restores a rotation but leaves a translation alone.
    if (m.is_rotation()) {
        m.rotate_moving_band(sys_.bndcd_list, &mesh_, m.motion_vector[11]);
        m.rotate_sources(sys_.bndcd_list, &mesh_, 1);
    }
}

void MotionReplay::after_values(int i)
{
    if (!motion_)
        return;
    fem2d_Motion& m = *motion_;
    if (band_) {
        if (m.is_rotation()) {
            m.restore_mesh_rotation(&mesh_);
            m.rotate_sources(sys_.bndcd_list, &mesh_, -1);
        } else if (m.is_translation() && i > 0) {
            m.restore_mesh_translation(&mesh_);
        }
    } else if (m.remesh() && i > 0) {
        // also at rest: the step's part mesh is linked in
        mesh_.restore_mesh(m.band_group_domain_id(), -dx_, -dy_, 0);
    }
}

bool MotionReplay::next(int i)
{
    if (!motion_)
        return true;
    fem2d_Motion& m = *motion_;
    const int step = i + 1;
    if (m.remesh()) {
        // A remeshed rotation is not replayed, so the reading stops after the block just read.
        if (m.is_rotation())
            return false;
        if (m.is_translation()) {
            // The offsets are totals from the start, as after_values takes the previous ones back
            // first: with motion_vector[0] = 1, motion_vector[3] = 2 and a time step of 0.01, step
            // 3 gives dx_ = 0.06.
            const double length = m.motion_vector[3] * sys_.time_step;
            dx_ = step * m.motion_vector[0] * length;
            dy_ = step * m.motion_vector[1] * length;
            mesh_.restore_mesh(m.band_group_domain_id(), dx_, dy_, step);
        }
        return true;
    }
    if (!band_)
        return true;
    if (m.is_rotation()) {
        double angle = m.motion_vector[10];
        if (sys_.motor_optimization) {
            // The target speed overrides the stored step angle and is written back to the motion:
            // a target_speed of 1000 with a time step of 0.001 gives 6.
            angle = 6.0 * sys_.target_speed * sys_.time_step;
            m.motion_vector[10] = angle;
        }
        m.rotate_moving_band(sys_.bndcd_list, &mesh_, angle);
        m.rotate_sources(sys_.bndcd_list, &mesh_, 1);
    } else if (m.is_translation()) {
        std::printf("%f \n", m.motion_vector[4]);
        m.translate_moving_band(sys_.bndcd_list, &mesh_, m.motion_vector[4]);
    }
    return true;
}

} // namespace planix_detail
