// The motor application's ports and the rotor-position sweep of the phase
// inductances. The phase ports A, B, C hold the coil sources named exactly
// so (a third of all coil sources each), the axis ports D, Q every coil
// source. Per position of the first motion the rotor is turned, every
// port is driven by one ampere spread over its conductors (no turns, per
// unit length) and the flux over every port's conductors per ampere is
// its row; one stiffness matrix per position and pass serves every port.
#include "fem2d_CircuitExtraction.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PortList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "fem_Source.h"
#include "yException2D.h"

#include "circuits/detail/motor_coils.h"
#include "circuits/detail/port_solve.h"
#include "detail/list_chain.h"
#include "detail/owned_matrix.h"
#include "detail/record_chain.h"
#include "formulations/detail/formulation_steps.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr const char* kPhaseNames[3] = {"A", "B", "C"};
constexpr const char* kAxisNames[2] = {"D", "Q"};
constexpr int kNoRotationType = 11;
constexpr int kNoRotationCode = 35;

// A new port list in place of the system's; the old one is freed.
fem2d_PortList* replace_port_list(Fem2d_Sys* sys)
{
    auto* list = new fem2d_PortList;
    delete static_cast<fem2d_PortList*>(sys->port_list);
    sys->port_list = list;
    return list;
}

// A port named name with room for count conductors, holding every coil
// for which take(coil) holds, in list order (the conductor's domain and
// its direction sign). More takers than room throws yExceptionLib
// (3, 1050031).
template <class Take>
void append_coil_port(fem2d_PortList& list, const char* name, int count,
                      const std::vector<fem_Source*>& coils, Take take)
{
    auto port = std::make_unique<fem_Circuit_Port>();
    port->set_name(name);
    port->count_0 = port->count_1 = count;
    port->init_pid();
    int k = 0;
    for (fem_Source* s : coils)
        if (take(s)) {
            port->set_pid_0(k, s->domain_id());
            port->set_pid_1(k, s->s_direction());
            ++k;
        }
    planix_detail::append_to_chain(list.head, list.tail, port.release());
    ++list.count;
}

// The first motion, which the sweep turns; its absence or another kind of
// motion is refused (later positions would get no arrays).
fem2d_Motion* rotating_motion(Fem2d_Sys* sys)
{
    fem2d_Motion* m = sys->motion_list ? sys->motion_list->head : nullptr;
    if (m == nullptr || !m->is_rotation())
        throw yException2D(
            kNoRotationType, kNoRotationCode,
            "Rotor-position inductance sweep: the first motion of the problem must be a rotation");
    return m;
}

// The band turned by angle (from the undone mesh) with the moving sources.
void turn(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Motion* m, double angle)
{
    m->rotate_moving_band(sys->bndcd_list, mesh, angle);
    if (m->static_eccentricity)
        m->mark_moving_points(sys->bndcd_list, mesh, 1);
    m->rotate_sources(sys->bndcd_list, mesh, 1);
}

void turn_back(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Motion* m)
{
    if (m->static_eccentricity)
        m->mark_moving_points(sys->bndcd_list, mesh, -1);
    m->restore_mesh_rotation(mesh);
    m->rotate_sources(sys->bndcd_list, mesh, -1);
}

// First sources: 1 / area on the coils named name, 0 on every other one.
void drive_named(Fem2d_Mesh* mesh, const char* name, double area)
{
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
        if (d->sources.empty() || d->sources.front() == nullptr)
            continue;
        fem_Source* s = d->sources.front();
        const bool coil = s->type() == 1 || s->type() == 4;
        s->set_value(coil && planix_circuits::same_name(s->get_name(), name) ? 1.0 / area : 0.0);
    }
}

} // namespace

void fem2d_CircuitExtraction::circuit_param_initiation_motorapp()
{
    const std::vector<fem_Source*> coils = planix_circuits::coil_sources(fem2d_sys);
    const int per_phase = static_cast<int>(coils.size()) / 3;
    fem2d_PortList* list = replace_port_list(fem2d_sys);
    for (const char* name : kPhaseNames)
        append_coil_port(*list, name, per_phase, coils, [name](const fem_Source* s) {
            return planix_circuits::same_name(s->get_name(), name);
        });
    circuit_param_initiation_with_external_port();
}

void fem2d_CircuitExtraction::circuit_param_initiation_motorapp_dq_port()
{
    const std::vector<fem_Source*> coils = planix_circuits::coil_sources(fem2d_sys);
    fem2d_PortList* list = replace_port_list(fem2d_sys);
    for (const char* name : kAxisNames)
        append_coil_port(*list, name, static_cast<int>(coils.size()), coils,
                         [](const fem_Source*) { return true; });
    circuit_param_initiation_with_external_port();
}

void fem2d_CircuitExtraction::extraction_rotation_motorapp(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    fem2d_sys = sys;
    fem2d_mesh = mesh;
    magnetostatic.fem2d_sys = sys;
    magnetostatic.fem2d_mesh = mesh;
    fem2d_Motion* motion = rotating_motion(sys);
    if (mesh->domains && mesh->triangles)
        mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    if (sys->solution_list == nullptr) {
        sys->solution_list = new fem2d_SolutionList;
        sys->solution_list->allocate_labels(sys->parameters);
    }
    fem2d_SolutionList& records = *sys->solution_list;
    if (records.first == nullptr)
        records.first = records.last = new fem2d_Solution;
    fem2d_Solution* record = records.first;
    magnetostatic.solution = record;
    record->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    record->sample = 0;

    if (!sys->lorentz_motion && sys->motion_list->enabled)
        sys->moving_band = true;
    const int positions = motion->steps_motion + 1;
    if (sys->moving_band) {
        motion->fem2d_sys = sys;
        motion->moving_band_initiation(sys->bndcd_list, mesh);
    }
    circuit_param_initiation_motorapp();

    fem2d_DofList dofs(sys, mesh);
    magnetostatic.vector_potential_variable_management(dofs);
    magnetostatic.num_dofs = dofs.num_dofs();
    planix_detail::OwnedMatrix matrix;
    planix::formulations::UnknownsOwner unknowns(magnetostatic.x);
    unknowns.allocate(static_cast<std::size_t>(magnetostatic.num_dofs));
    stiffness_matrix = matrix.get();
    struct Unset {
        Fem_Matrix*& m;
        ~Unset() { m = nullptr; }
    } unset{stiffness_matrix};

    const double step = sys->time_step * sys->target_speed * 6.0;
    double position = 0.0;
    for (int i = 0; i < positions; ++i) {
        std::printf("%f \n", step);
        const double angle = i == 0 ? 0.0 : step;
        turn(sys, mesh, motion, angle);
        position += angle;
        std::printf("\n position= %f\n", position);
        if (i > 0)
            record->solution_vector_allocation(mesh, sys->problem_type, nullptr);
        inductance_extraction_motorapp(dofs);
        turn_back(sys, mesh, motion);
        record->sample = i;
        if (i + 1 < positions) {
            planix_detail::release_records_after(record);
            auto* next = new fem2d_Solution;
            record->next = next;
            next->linked = record;
            records.last = next;
            record = next;
            magnetostatic.solution = record;
        } else {
            planix_detail::end_chain_at(records, record);
        }
    }
}

void fem2d_CircuitExtraction::inductance_extraction_motorapp(fem2d_DofList& dofs)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    log_file = sys->log_file;
    fem2d_PortList* list = ports();
    planix_circuits::give_port_domains_sources(sys, mesh, list, false);
    const std::vector<double> areas = planix_circuits::port_areas_by_name(mesh, list);
    const int formulation = sys->formulation;
    const int passes = formulation == 2 ? 2 : 1;
    fem2d_MagnetoStatic& ms = magnetostatic;
    for (int pass = 1; pass <= passes; ++pass) {
        // The band's turn changes the couplings: the pattern follows it.
        dofs.vector_potential_non_zero_entries(nullptr);
        stiffness_matrix->matrix_clear();
        // Under mpirun every rank may assemble the stiffness of the turned mesh.
        planix_circuits::StiffnessPortSolve solve(sys, mesh, dofs, stiffness_matrix, true);
        const bool solving = formulation == 0 || (formulation == 2 && pass == 2);
        int p = 0;
        for (fem_Circuit_Port* port = list->head; port; port = port->next, ++p) {
            solve.start_port();
            drive_named(mesh, planix_circuits::driving_name(mesh, port->pid_0[0]), areas[p]);
            solve.equation().rhs_assembly();
            if (!solving)
                continue;
            solve.solve(ms.x);
            ms.vector_potential_solution_map();
            int q = 0;
            for (fem_PortParam* e = port->param_list; e; e = e->next, ++q) {
                const char* name =
                    e->count_0 > 0 ? planix_circuits::driving_name(mesh, e->pid_0[0]) : nullptr;
                static_cast<fem_Circuit_Param*>(e)->set_port_value(
                    0, planix_circuits::flux_over_named(sys, mesh, name) / areas[q]);
            }
        }
    }
    if (formulation == 0 || formulation == 2)
        lumped_solution_map(formulation, 0, -2, -2);
}
