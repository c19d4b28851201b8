// Magnetostatic motion steps on a fixed mesh: the moving-band driver (the
// band turned or shifted before each static solve and undone after it),
// the mesh-deformation driver (the positions stored by the wrapper's mesh
// deformation, one per step) and the fixed moving-mesh sweep (the part of
// the demonstration model moved along y, the zones above and below it
// stretched to fixed lines) with its two mesh writers. Every step of the
// first two owns one solution record, chained in the system's list, and the
// band driver keeps x from one step to the next; the sweep solves into one.
#include "fem2d_MagnetoStatic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ISolverProgress.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_DomainList.h"
#include "fem2d_Force.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_SenstvPrmtList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_SolutionSources.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"

#include "detail/file_slot.h"
#include "detail/path_join.h"
#include "magnetic/detail/magnetostatic_steps.h"
#include "motion/detail/band_geometry.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ms = planix::magnetic;

namespace {

constexpr const char* kStart = "Start sequential Solving process(motion) with %d steps ...";
constexpr const char* kStep = "Solving for the %d/%d moving step";
constexpr const char* kTorqueFile = "table_torque.txt";
constexpr const char* kInductanceFile = "table_inductance.txt";
constexpr const char* kCannotOpen = "can not open %s!\n";
constexpr const char* kSweepPosition = "position:  %f    mm\n";

// The fixed moving-mesh sweep's model (mesh units): the part's lower side
// starts at kSweepStart, its upper side lies kPartHeight above, and the
// stretched zones end at the fixed lines kLowerLine and kUpperLine.
constexpr int kSweepSteps = 500;
constexpr double kSweepTimeStep = 1e-4; // s
constexpr double kSweepStart = -0.01;
constexpr double kPartHeight = 0.04;
constexpr double kLowerLine = -0.015;
constexpr double kUpperLine = 0.065;

// The message, the position and the cancel query of a motion loop (the
// position is sent while the moving band runs too); true on a cancel.
bool step_progress(const Fem2d_Sys* sys, const std::string& message, int position)
{
    if (!sys->context || !sys->progress)
        return false;
    sys->progress->setMessage(message.c_str());
    sys->progress->setPosition(position);
    return sys->progress->isCanceled();
}

std::string formatted(const char* format, int a, int b = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The torque of the force domains about the origin by the derivative of
// the energy, on the mesh as it stands.
double step_torque(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution)
{
    return ms::force_domain_torque(sys, mesh, solution);
}

// The next record of the chain: `prev` is the current one, its step i.
fem2d_Solution* chain_record(fem2d_SolutionList& list, fem2d_Solution* current, int i)
{
    fem2d_Solution* next = current->next ? current->next : new fem2d_Solution;
    current->next = next;
    next->linked = current;
    next->sample = i;
    next->next = nullptr;
    list.last = next;
    return next;
}

void end_chain(fem2d_SolutionList& list, fem2d_Solution* current)
{
    // Records beyond the last step (a list made for more samples) go.
    fem2d_Solution* rest = current->next;
    current->next = nullptr;
    while (rest) {
        fem2d_Solution* following = rest->next;
        delete rest;
        rest = following;
    }
    list.last = current;
}

// The cached areas (and centres) follow the moved corners.
void refresh_triangle_geometry(Fem2d_Mesh& mesh)
{
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        t->set_area(0.0);
        t->set_area();
        if (t->center)
            t->set_center();
    }
}

// The fixed sweep's shift of the part per step along y: the translation's
// step as the moving-band driver takes it (speed x time step when the
// speed is positive, else `step`) times the direction's y component. The
// part must stay between the fixed lines over every step, or the stretched
// zones fold over.
double sweep_increment(const fem2d_Motion* m)
{
    if (!m)
        throw yException2D(
            planix_motion::kMotionErrorType, planix_motion::kMotionErrorCode,
            "Magnetostatic solver: the fixed moving-mesh sweep needs a motion to step");
    if (!m->is_translation() || m->motion_vector[0] != 0.0)
        throw yException2D(planix_motion::kMotionErrorType, planix_motion::kMotionErrorCode,
                           "Magnetostatic solver: the fixed moving-mesh sweep moves its part along "
                           "y; motion %d is "
                           "not a translation along y",
                           m->kind);
    const double step = m->motion_vector[3] > 0.0 ? m->motion_vector[3] * kSweepTimeStep : m->step;
    const double increment = step * m->motion_vector[1];
    const double last = kSweepStart + (kSweepSteps - 1) * increment;
    if (!(last > kLowerLine && last + kPartHeight < kUpperLine))
        throw yException2D(
            planix_motion::kMotionErrorType, planix_motion::kMotionErrorCode,
            "Magnetostatic solver: motion %d moves the part's lower side by %g per step to %g; the "
            "fixed moving-mesh sweep keeps it within (%g, %g)",
            m->kind, increment, last, kLowerLine, kUpperLine - kPartHeight);
    return increment;
}

} // namespace

void fem2d_MagnetoStatic::vector_potential_solver_motion()
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    fem2d_Motion* m = sys->motion_list->head;
    fem2d_DofList list(sys, mesh);
    m->fem2d_sys = sys;
    const bool rotation = m->is_rotation();
    if (rotation && m->dynamic_eccentricity)
        m->mark_moving_points(sys->bndcd_list, mesh, 1);
    m->moving_band_initiation(sys->bndcd_list, mesh);
    if (rotation) {
        m->rotate_moving_band(sys->bndcd_list, mesh, m->motion_vector[11]);
        m->rotate_sources(sys->bndcd_list, mesh, 1);
    }
    if (!solution)
        throw yException2D(ms::kMissingInputType, ms::kMissingInputCode, "%s",
                           ms::kNoRecordToSolveInto);
    solution->sample = 0;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    vector_potential_variable_management(list);

    const int N = m->steps_motion + 1;
    int n_terminals = 0;
    const bool terminals =
        count_terminal_sources(sys->source_list, &n_terminals) && n_terminals > 0;
    fem_Table_Multicol torque(1);
    torque.ftable_allocate(N);
    torque.set_label_x(sys->sys_flags[0] ? "Time [s]" : rotation ? "Angle [deg]" : "Position");
    torque.set_label_y(0, "Torque [Nm/m]");
    std::unique_ptr<fem_Table_Multicol> inductance;
    if (terminals) {
        inductance = std::make_unique<fem_Table_Multicol>(n_terminals * n_terminals);
        inductance->ftable_allocate(N);
    }
    if (nonlinear_flag)
        mesh->triangles->init_nu_table_nonlinear_domain(N);
    if (step_progress(sys, formatted(kStart, N), 5)) {
        cancelled_ = true;
        return;
    }

    double position = 0.0;
    for (int i = 0; i < N; ++i) {
        sys->current_time = i * sys->time_step;
        if (step_progress(sys, formatted(kStep, i + 1, N), 5 + i * 95 / N)) {
            cancelled_ = true;
            return;
        }
        double lateral = 0.0;
        if (m->is_translation()) {
            const double d =
                m->motion_vector[3] > 0.0 ? m->motion_vector[3] * sys->time_step : m->step;
            m->motion_vector[4] = d;
            lateral = planix_motion::transverse_value(*m, sys->current_time);
            planix_motion::transverse_move(*m, *mesh, lateral);
            const double shift = i == 0 ? 0.0 : d;
            m->translate_moving_band(sys->bndcd_list, mesh, shift);
            position += shift;
            std::printf("\n position= %f\n", position);
            if (i > 0)
                solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
        }
        if (rotation) {
            const double angle = i == 0 ? m->motion_vector[11] : m->motion_vector[10];
            if (i > 0)
                m->rotate_moving_band(sys->bndcd_list, mesh, angle);
            std::printf("%f \n", angle);
            if (m->static_eccentricity)
                m->mark_moving_points(sys->bndcd_list, mesh, 1);
            if (i > 0)
                m->rotate_sources(sys->bndcd_list, mesh, 1);
            position += angle;
            std::printf("\n position= %f\n", position);
            if (i > 0) {
                solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
                vector_potential_solution_map();
            }
        }
        list.vector_potential_non_zero_entries(nullptr);
        if (nonlinear_flag)
            vector_potential_solve_nl_equation(list, i, terminals, inductance.get());
        else
            vector_potential_solve_equation(list, i, terminals, inductance.get());
        if (cancelled_)
            return;
        torque.x_set_value(i, sys->sys_flags[0] ? sys->current_time : position);
        torque.y_set_value(0, i, step_torque(sys, mesh, solution));

        if (i + 1 < N)
            solution = chain_record(*sys->solution_list, solution, i + 1);
        else
            end_chain(*sys->solution_list, solution);

        planix_motion::transverse_move(*m, *mesh,
                                       -planix_motion::transverse_value(*m, sys->current_time));
        if (rotation) {
            if (m->static_eccentricity)
                m->mark_moving_points(sys->bndcd_list, mesh, -1);
            m->restore_mesh_rotation(mesh);
            m->rotate_sources(sys->bndcd_list, mesh, -1);
        } else if (m->is_translation()) {
            m->restore_mesh_translation(mesh);
        }
    }
    if (rotation && m->dynamic_eccentricity)
        m->mark_moving_points(sys->bndcd_list, mesh, -1);
    torque.print(planix_detail::join_path(sys->project_folder, kTorqueFile).c_str());
    if (inductance)
        inductance->print(planix_detail::join_path(sys->project_folder, kInductanceFile).c_str());
    release_x();
}

void fem2d_MagnetoStatic::vector_potential_solver_motion_meshdeform()
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    if (!sys->motion_list || !sys->motion_list->head)
        return;
    const int N = sys->motion_list->head->steps_motion + 1;
    if (!solution)
        throw yException2D(ms::kMissingInputType, ms::kMissingInputCode, "%s",
                           ms::kNoRecordToSolveInto);
    for (int i = 0; i < N; ++i) {
        const std::string message = i == 0 ? formatted(kStart, N) : formatted(kStep, i, N);
        if (step_progress(sys, message, 5 + i * 95 / N)) {
            cancelled_ = true;
            return;
        }
        if (static_cast<std::size_t>(i) >= mesh->stored_positions.size())
            throw yException2D(planix_motion::kMotionErrorType, planix_motion::kMotionErrorCode,
                               "Mesh deformation: step %d has no stored positions (%zu stored)", i,
                               mesh->stored_positions.size());
        for (const auto& [point, xy] : mesh->stored_positions[static_cast<std::size_t>(i)]) {
            point->x = xy[0];
            point->y = xy[1];
        }
        refresh_triangle_geometry(*mesh);
        if (sys->lorentz_motion)
            sys->sys_option = 0;
        fem2d_DofList list(sys, mesh);
        if (i > 0)
            solution = chain_record(*sys->solution_list, solution, i);
        else
            solution->sample = 0;
        if (!solve_and_integrate(list))
            return;
        step_torque(sys, mesh, solution);
        // One file per step, case + "_" + step + ".vtk": the steps' meshes differ.
        fem2d_RgstSolution result(sys->case_name(), 2);
        result.sys = sys;
        result.mesh = mesh;
        result.open_field_file_vtk(i, false);
        result.register_mesh_vtk();
        result.register_scalar_potential_vtk(-1, 1.0);
        result.close_field_file();
    }
    end_chain(*sys->solution_list, solution);
}

void fem2d_MagnetoStatic::vector_potential_solver_MotionMesh()
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    fem2d_Motion* m = sys->motion_list ? sys->motion_list->head : nullptr;
    const double increment = sweep_increment(m);
    if (!solution)
        throw yException2D(ms::kMissingInputType, ms::kMissingInputCode, "%s",
                           ms::kNoRecordToSolveInto);
    std::printf("\n Edge Element Formulation\n");
    fem2d_DofList list(sys, mesh);
    sys->sys_option = 0;
    solution->sample = 0;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    vector_potential_variable_management(list);
    sys->time_step = kSweepTimeStep;
    sys->num_time_steps = kSweepSteps;
    sys->moving_band = true;
    m->fem2d_sys = sys;

    // The points keep their ids and neighbours: one numbering serves every step.
    double position = kSweepStart; // the part's lower side
    for (int i = 0; i < kSweepSteps; ++i) {
        const double before = position;
        if (i > 0)
            position += increment;
        std::printf(kSweepPosition, 1000.0 * position);
        // A point outside the model's zones keeps no mark of an earlier operation.
        m->clear_point_marks(sys->bndcd_list, mesh);
        m->mark_motion_mesh_points(sys->bndcd_list, mesh);
        if (i > 0) {
            update_mesh(increment, before);
            refresh_triangle_geometry(*mesh);
        }
        if (!solve_numbered(list))
            return;
    }
}

void fem2d_MagnetoStatic::update_mesh(double a, double b)
{
    for (fem2d_Point* p = fem2d_mesh->points->head; p; p = p->next) {
        if (p->label == 2) {
            p->y += a;
        } else if (p->label == 3) {
            const double c = b + kPartHeight;
            p->y = (c + a - kUpperLine) * (p->y - kUpperLine) / (c - kUpperLine) + kUpperLine;
        } else if (p->label == 4) {
            p->y = b + a + (kLowerLine - (b + a)) * (p->y - b) / (kLowerLine - b);
        }
    }
}

void fem2d_MagnetoStatic::NewMeshPoints_write_to_file(const char* path, Fem2d_Mesh* mesh)
{
    std::FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) {
        std::printf(kCannotOpen, path ? path : "");
        return;
    }
    std::fprintf(f, "Node {%d}\n", mesh->points->count);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        std::fprintf(f, "%d  %f %f\n", p->id, p->x, p->y);
    std::fclose(f);
}

void fem2d_MagnetoStatic::write_to_vtkfile(const char* path, Fem2d_Mesh* mesh, int step,
                                           double position)
{
    std::FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) {
        std::printf(kCannotOpen, path ? path : "");
        return;
    }
    std::fprintf(f, "This mesh is for %d step, position %f\n", step, position);
    std::fprintf(f, "POINTS %d double\n", mesh->points->count);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        std::fprintf(f, "%f  %f  0\n", p->x, p->y);
    const int n = mesh->triangles->count;
    std::fprintf(f, "CELLS %d %d\n", n, 4 * n);
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        std::fprintf(f, "3   %d  %d  %d\n", t->points[0]->id, t->points[1]->id, t->points[2]->id);
    std::fprintf(f, "CELL_TYPES  %d\n", n);
    for (int k = 0; k < n; ++k)
        std::fprintf(f, "5\n");
    std::fprintf(f, "POINT_DATA  %d\n", mesh->points->count);
    std::fprintf(f, "VECTORS Flux density B double\n");
    std::fclose(f);
}
