/*
 * Gives another formulation its coil sources by running a steady-current solve in the middle of
 * that formulation's run. presolve_sources switches the system's type, identifies the element
 * domains again, sets up the solver object and hands it to solve_source_field, which sorts the
 * result into solved, cancelled or failed. Only a solved run goes on to the coil check, the
 * optional terminal orientation and the transfer of the edge solution.
 */
#include "source_field.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElementList.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"

#include "formulations/circuit_equations/panel_current.h"

#include <cstdio>

namespace voluna::detail {

void print_source_field_lines(const Fem3d_Sys* sys)
{
    std::printf("\n Calculation of source field, fem3d_sys->problem_type=%d\n", sys->problem_type);
    std::printf(" fem3d_sys->formulation=%d\n", sys->formulation);
}

bool has_coil_sources(const Fem3d_Sys* sys)
{
    constexpr int kCurrent = 1;
    constexpr int kVoltage = 2;
    if (sys->source_list == nullptr)
        return false;
    for (const fem_Source* s : sys->source_list->sources)
        if (s && (s->type() == kCurrent || s->type() == kVoltage))
            return true;
    return false;
}

SourceField solve_source_field(fem3d_DirectCurrent& dc, Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                               int& status)
{
    const int solved = dc.fem3d_direct_current(sys, mesh);
    // Cancellation is tested before the return code: a cancelled run is reported as such even when
    // the solve also returned non-zero, and status then stays untouched.
    if (dc.cancelled())
        return SourceField::Cancelled;
    if (solved != 0) {
        status = solved;
        return SourceField::Failed;
    }
    if (sys->bndcd_list)
        sys->bndcd_list->remove_source_terminals(sys->source_list);
    return SourceField::Solved;
}

SourceField presolve_sources(Fem3d_Sys* sys, Fem3d_Mesh* mesh, int type,
                             const SourceFieldSetup& setup, int& status)
{
    // The destructor puts both fields back on every way out, exceptions included. The type
    // restored is the argument, not the value sys held on entry. The element domains are not
    // identified again afterwards, so they stay as the steady-current stage identified them.
    struct ProblemRestore {
        Fem3d_Sys* sys;
        int type;
        int formulation;
        ~ProblemRestore()
        {
            sys->problem_type = type;
            sys->formulation = formulation;
        }
    } restore{sys, type, sys->formulation};
    constexpr int kSteadyCurrent = 1;
    constexpr int kDual = 1;
    sys->problem_type = kSteadyCurrent;
    sys->formulation = kDual;
    mesh->elements->element_domain_identification(sys, mesh);
    if (setup.direct)
        sys->use_direct_solver = true;
    print_source_field_lines(sys);
    fem3d_DirectCurrent dc;
    dc.cuts_per_conductor = setup.cuts_per_conductor;
    dc.no_constraint_equations = false;
    dc.third_flag = setup.third_flag;
    if (setup.record)
        dc.set_solution(setup.record);
    const SourceField outcome = solve_source_field(dc, sys, mesh, status);
    if (outcome != SourceField::Solved)
        return outcome;
    check_coil_currents(mesh, sys->source_list, setup.solver, sys->unit_coil_sources);
    if (setup.orient_terminals && sys->source_list)
        orient_voltage_terminals(mesh, sys->source_list->sources);
    mesh->edges->assign_solution_to_source();
    return outcome;
}

} // namespace voluna::detail
