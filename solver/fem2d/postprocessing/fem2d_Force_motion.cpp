// The force object's nodal-force listing, the levitation motion update and
// the force, speed, position and torque files over time. The files live in
// the system's project folder, joined with "/" (no length limit); every open
// is checked.
#include "fem2d_Force.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ISolverProgress.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/file_slot.h"
#include "detail/path_join.h"

#include <string>

using planix_detail::close_file;

namespace {

constexpr double kGravity = 9.8;          // m/s^2
// The y force enters the motion scaled by a share. calculate_speed and write_force_overtime use
// this one and calculate_displacement the next, so with total_force_y = 100 the first two work
// with 25 and the last with 26.
constexpr double kSpeedForceShare = 0.25; // share of the y force driving the speed update
constexpr double kStepForceShare = 0.26;  // share driving the displacement update
constexpr const char* kForceFile = "force_at_EachStep.txt";
constexpr const char* kSpeedFile = "speed_at_EachStep.txt";
constexpr const char* kPositionFile = "position_at_EachStep.txt";
constexpr const char* kTorqueFile = "torque_at_EachStep.txt";
constexpr const char* kRegisteringText = "Registering force ...";
constexpr const char* kTimeLine = "%f   %e\n";

// The mode creates the table or empties an existing one, so opening a table again discards its
// earlier lines. A failed open throws, so the result is never null.
std::FILE* open_table(const Fem2d_Sys* sys, const char* name)
{
    const std::string path = planix_detail::join_path(sys->project_folder, name);
    std::FILE* f = std::fopen(path.c_str(), "w+");
    if (f == nullptr)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                           "force: cannot create \"%s\"", path.c_str());
    return f;
}

// Hands the same handle back, so a writer can wrap its fprintf argument in it; a write before the
// matching open then throws instead of passing null to fprintf.
std::FILE* open_file(std::FILE* f, const char* name)
{
    if (f == nullptr)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                           "force: \"%s\" is not open", name);
    return f;
}

} // namespace

// Lists to stdout the nodal forces at the corners of the flagged domains' triangles, grouped by
// domain. A point's value is repeated for each listed triangle that shares it, so adding up the
// lines does not give the total force.
void fem2d_Force::register_nodal_force()
{
    if (sys->context != nullptr && sys->progress != nullptr)
        sys->progress->setMessage(kRegisteringText);
    if (nodal_force_x == nullptr || nodal_force_y == nullptr)
        return;
    for (fem2d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        if (!d->force_computation())
            continue;
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            if (t->domain == nullptr || t->domain->id != d->id)
                continue;
            double f[6];
            bool any = false;
            for (int c = 0; c < 3; ++c) {
                const int id = t->points[c]->id;
                // An id beyond the allocated entries reads as zero force instead of running past
                // the arrays.
                const bool in_range = id >= 0 && id < nodal_count_;
                f[2 * c] = in_range ? nodal_force_x[id] : 0.0;
                f[2 * c + 1] = in_range ? nodal_force_y[id] : 0.0;
                any = any || f[2 * c] != 0.0 || f[2 * c + 1] != 0.0;
            }
            // The six numbers are x and y of corner 0, then of corners 1 and 2. Triangles with six
            // zeros are left out.
            if (any)
                std::printf("%d %e %e %e %e %e %e\n", t->id, f[0], f[1], f[2], f[3], f[4], f[5]);
        }
    }
}

void fem2d_Force::calculate_speed(int step, double dt, double mass)
{
    if (step == 0)
        speed_previous = 0.0;
    // One explicit step from speed_previous, which is not advanced here; calculate_displacement
    // does that. With mass 2, force 100, dt 0.1 and a start from rest: (25 - 19.6) / 2 * 0.1 =
    // 0.27. The mass must not be zero.
    speed = speed_previous + (kSpeedForceShare * total_force_y - kGravity * mass) / mass * dt;
}

void fem2d_Force::calculate_displacement(double* out, double dt, int step, double mass)
{
    const double acceleration = (kStepForceShare * total_force_y - kGravity * mass) / mass;
    if (step == 0)
        speed_previous = 0.0;
    speed = speed_previous + acceleration * dt;
    // The mean of the old and new speed times dt, so speed_previous must not be overwritten before
    // this line. With mass 2, force 100, dt 0.1 from rest: acceleration 3.2, speed 0.32, move
    // 0.016. The result is the move of this step, not a running position.
    const double d = (speed_previous + speed) * dt / 2.0;
    speed_previous = speed;
    displacement = d;
    if (out != nullptr)
        *out = d;
}

void fem2d_Force::open_force_file()
{
    close_file(force_file);
    force_file = open_table(sys, kForceFile);
}

void fem2d_Force::open_speed_file()
{
    close_file(speed_file);
    speed_file = open_table(sys, kSpeedFile);
}

void fem2d_Force::open_position_file()
{
    close_file(position_file);
    position_file = open_table(sys, kPositionFile);
}

void fem2d_Force::open_torque_file()
{
    close_file(torque_file);
    torque_file = open_table(sys, kTorqueFile);
}

void fem2d_Force::write_force_overtime(double t)
{
    // Writes the scaled force, not total_force_y itself.
    std::fprintf(open_file(force_file, kForceFile), kTimeLine, t, kSpeedForceShare * total_force_y);
}

void fem2d_Force::write_speed_overtime(double t)
{
    std::fprintf(open_file(speed_file, kSpeedFile), kTimeLine, t, speed);
}

void fem2d_Force::write_position_overtime(double t, double p)
{
    std::fprintf(open_file(position_file, kPositionFile), kTimeLine, t, p);
}

void fem2d_Force::write_torque_file()
{
    // Goes to the same table as write_torque_overtime but without a time column.
    std::fprintf(open_file(torque_file, kTorqueFile), " %e\n", torque);
}

void fem2d_Force::write_torque_overtime(double t)
{
    std::fprintf(open_file(torque_file, kTorqueFile), kTimeLine, t, torque);
}

void fem2d_Force::close_force_file()
{
    close_file(force_file);
}

void fem2d_Force::close_speed_file()
{
    close_file(speed_file);
}

void fem2d_Force::close_position_file()
{
    close_file(position_file);
}

void fem2d_Force::close_torque_file()
{
    close_file(torque_file);
}
