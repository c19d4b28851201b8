// The motion-stepping driver: a fixed run of a rotating machine, 60 theta
// steps (theta = 1/2) of 1 ms, the rotor turned 1 degree per step after
// the first, one VTK file per step and the circuit-current table. The
// driver's motion is a new rotation record that moves the domains of the
// problem's first motion; it replaces the problem's motion list, which the
// problem keeps. Each step turns the band from the unturned mesh and turns
// it back afterwards, so the mesh ends as it started. Rank 0 steps alone.
#include "fem2d_FieldCircuit.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ILogger.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PointList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_Solution.h"
#include "yException2D.h"

#include "circuits/detail/field_circuit_data.h"
#include "circuits/detail/field_circuit_steps.h"
#include "detail/error_codes.h"
#include "detail/list_chain.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace fc = planix_circuits;

namespace {

constexpr const char* kEdgeFormulation = "\n Edge Element Formulation\n";
constexpr double kStep = 0.001;     // s
constexpr double kRunLength = 0.06; // s
constexpr double kTurn = 1.0;       // degrees per step after the first
constexpr double kThetaFieldCircuitMotion = 0.5;

// Field files of the steps (kind 4) and the circuit-current table (kind 10).
constexpr int kFieldFiles = 4;
constexpr int kCurrentTable = 10;
constexpr int kNoMovingDomainsType = 11;
constexpr int kNoMovingDomainsCode = 25;

// A new rotation moving the domains of the problem's first motion, now the
// problem's only motion; the domains that pointed at the old records point
// at the new one (moved) or at none. Without a motion that moves a domain
// there is no band to turn: yException2D (11, 25).
fem2d_Motion* install_driver_motion(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    const fem2d_Motion* source = sys->motion_list ? sys->motion_list->head : nullptr;
    if (!source || source->moving_domains.empty())
        throw yException2D(
            kNoMovingDomainsType, kNoMovingDomainsCode,
            "Field-circuit solver: the motion-stepping driver needs a motion with moving "
            "domains");
    auto record = std::make_unique<fem2d_Motion>();
    record->set_rotation();
    record->moving_domains = source->moving_domains;
    auto list = std::make_unique<fem2d_MotionList>();
    list->head = list->tail = record.get();
    list->count = 1;
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        if (d->motion)
            d->set_motion(nullptr);
    for (fem2d_Domain* d : record->moving_domains)
        d->set_motion(record.get());
    planix_detail::delete_list(sys->motion_list,
                               [](fem2d_MotionList& l) { planix_detail::delete_chain(l.head); });
    sys->motion_list = list.release();
    fem2d_Motion* motion = record.release();
    motion->fem2d_sys = sys;
    sys->moving_band = true;
    motion->moving_band_initiation(sys->bndcd_list, mesh);
    return motion;
}

void turn_back(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Motion* motion)
{
    motion->restore_mesh_rotation(mesh);
    motion->rotate_sources(sys->bndcd_list, mesh, -1);
}

// The field file of a step: the mesh, the potential and the flux density.
void write_motion_step(fem2d_RgstSolution& fields, int step)
{
    fields.open_field_file_vtk(step, false);
    fields.register_mesh_vtk();
    fields.register_scalar_potential_vtk(-1, 1.0);
    fields.register_two_form_field_vtk(-1, 1.0);
    fields.close_field_file();
}

} // namespace

void fem2d_FieldCircuit::vector_potential_solver()
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    if (sys->logger)
        sys->logger->log(kEdgeFormulation);
    std::printf("%s", kEdgeFormulation);
    if (!solution)
        throw yException2D(
            planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
            "Field-circuit solver: the motion-stepping driver has no solution record");
    take_circuit_depth();
    const fc::SymmetricStorage symmetric(sys);
    const int m = static_cast<int>(fc::circuits_in_order(sys).size());
    fem2d_DofList list(sys, mesh);
    vector_potential_variable_management(list);
    const int n_points = mesh->points->count, n_edges = mesh->edges->count;
    allocate_step_arrays(list.num_dofs(), list.num_dofs() + m);
    theta = kThetaFieldCircuitMotion;
    time_step = kStep;
    // 0.06 / 0.001 is 59.999... in binary: round to the 60 steps meant.
    const int steps = static_cast<int>(std::lround(kRunLength / kStep));
    nonlinear_flag = false;
    fem2d_Motion* motion = install_driver_motion(sys, mesh);

    fem2d_RgstSolution fields(sys->case_name(), kFieldFiles);
    fields.sys = sys;
    fields.mesh = mesh;
    fem2d_RgstSolution table(sys->case_name(), kCurrentTable);
    table.sys = sys;
    table.mesh = mesh;
    // One row per step, at the step's time 0 .. (steps - 1) dt.
    table.register_circuit_current((steps - 1) * kStep, kStep);
    double position = 0.0;
    for (int k = 0; k < steps; ++k) {
        const double angle = k == 0 ? 0.0 : kTurn;
        motion->rotate_moving_band(sys->bndcd_list, mesh, angle);
        motion->rotate_sources(sys->bndcd_list, mesh, 1);
        position += angle;
        std::printf("\n position= %f\n", position);
        try {
            solution->resize_to_mesh(mesh, n_points, n_edges);
            list.vector_potential_non_zero_entries(nullptr);
            vector_potential_solve_FCcoupled_equation(list, k);
            write_motion_step(fields, k + 1);
            const double* currents = coupled_x + num_field_dofs;
            fc::print_currents(currents, m);
            table.write_transient_current(time, currents);
        } catch (...) {
            // A failed step leaves the mesh as it was read.
            turn_back(sys, mesh, motion);
            throw;
        }
        turn_back(sys, mesh, motion);
    }
    table.close_field_file();
}
