// Shape sensitivity of the electrostatic formulation: the derivative of a
// port solution per sensitive parameter (K du = -(dK/dp) u on the port's
// assembled matrix, du = 0 on the electrodes), the adjoint capacitance
// derivatives dC_jk/dp = u_j^T (dK/dp) u_k from the stored port solutions;
// the dual sensitivity and the difference run are the shared steps of
// formulations/detail/sensitivity_steps.h on this class's set-ups.
#include "fem2d_ElectroStatic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_CircuitExtraction.h"
#include "fem2d_DofList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_PortList.h"
#include "fem2d_Sensitivity.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "yException2D.h"

#include "circuits/detail/port_solve.h"
#include "detail/owned_matrix.h"
#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/sensitivity_steps.h"
#include "formulations/detail/spread_nodal.h"

#include <cstdio>
#include <vector>

namespace steps = planix::formulations;

namespace {

constexpr const char* kSolving = "Solving matrix equation ...";
constexpr const char* kFirstDerivative = " First derivative\n";
constexpr int kPortRowsType = 11;
constexpr int kPortRowsCode = 31;

// Row j of the n x n derivative matrix: the entries of port j. A list or a
// chain shorter than n would pile the later rows onto the last entries.
std::vector<std::vector<fem_Circuit_Param*>> port_rows(const fem2d_PortList* list, int n)
{
    std::vector<std::vector<fem_Circuit_Param*>> rows;
    for (fem_Circuit_Port* p = list ? list->head : nullptr; p && static_cast<int>(rows.size()) < n;
         p = p->next) {
        std::vector<fem_Circuit_Param*> row;
        for (fem_PortParam* e = p->param_list; e && static_cast<int>(row.size()) < n; e = e->next)
            row.push_back(static_cast<fem_Circuit_Param*>(e));
        if (static_cast<int>(row.size()) < n)
            throw yException2D(kPortRowsType, kPortRowsCode,
                               "Electrostatic sensitivity: port %s has %d entries, %d expected",
                               p->name ? p->name : "", static_cast<int>(row.size()), n);
        rows.push_back(std::move(row));
    }
    if (static_cast<int>(rows.size()) < n)
        throw yException2D(kPortRowsType, kPortRowsCode,
                           "Electrostatic sensitivity: the port list holds %d ports, %d expected",
                           static_cast<int>(rows.size()), n);
    return rows;
}

} // namespace

void fem2d_ElectroStatic::scalar_potential_solve_sensitivity(Fem_Matrix* matrix,
                                                             fem2d_DofList& list, int port)
{
    // One factorisation (or one kept copy of the values) for all parameters.
    planix_circuits::PortSolve solve(sys, matrix, false);
    sensitivity_loop(
        matrix, list, port, [&solve] { solve.restore(); }, [&solve](double* u) { solve.solve(u); });
}

void fem2d_ElectroStatic::scalar_potential_solve_sensitivity(Fem_Matrix* rhs, fem2d_DofList& list,
                                                             int port, steps::SpreadNodal& spread)
{
    sensitivity_loop(
        rhs, list, port, [] {}, [&spread, rhs](double* u) { spread.solve(rhs->rhs, u); });
}

void fem2d_ElectroStatic::sensitivity_loop(Fem_Matrix* matrix, fem2d_DofList& list, int port,
                                           const std::function<void()>& restore,
                                           const std::function<void(double*)>& solve)
{
    num_dofs = list.num_dofs();
    scalar_potential_solution_map(port, -1);
    fem2d_Sensitivity sensitivity(sys, mesh);
    sensitivity.store_reference_solution();
    sensitivity.prepare_parameters();
    for (int i = 0; i < sensitivity.count; ++i) {
        // Every parameter is differentiated at the port's own solution.
        steps::restore_nodal_solution(mesh, sensitivity.reference_solution);
        restore();
        matrix->set_rhs_zero();
        sensitivity.scalar_potential_sensitivity_es(matrix, list, i);
        if (checkpoint(kSolving, 10))
            break;
        solve(x);
        mesh->points->reset_solution();
        scalar_potential_solution_map(port, i);
    }
    // The solution record keeps the port's solution, not the last derivative.
    steps::restore_nodal_solution(mesh, sensitivity.reference_solution);
}

void fem2d_ElectroStatic::scalar_potential_solve_sensitivity_adjoint_method(int n)
{
    fem2d_Sensitivity sensitivity(sys, mesh);
    sensitivity.store_reference_solution();
    sensitivity.prepare_parameters();
    fem2d_CircuitExtraction extraction;
    extraction.fem2d_sys = sys;
    extraction.fem2d_mesh = mesh;
    const std::vector<std::vector<fem_Circuit_Param*>> rows =
        port_rows(static_cast<const fem2d_PortList*>(sys->port_list), n);
    for (int i = 0; i < sensitivity.count; ++i) {
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                std::printf("%s", kFirstDerivative);
                rows[j][k]->set_port_value(0, sensitivity.adjoint_sensitivity(j, k, i));
            }
        extraction.lumped_solution_map(0, 1, i, -1);
    }
}

void fem2d_ElectroStatic::scalar_potential_solve_difference(fem2d_DofList& list)
{
    // The nodal assembly alone: the spread road may solve both meshes.
    const steps::SolveSteps primal{
        [&](Fem_Matrix* matrix) { scalar_potential_equation_setup(matrix, list, 0); },
        [&] { scalar_potential_solution_map(); }, true};
    steps::solve_shifted_difference(sys, mesh, list, primal, x, num_dofs);
}

void fem2d_ElectroStatic::vector_potential_solve_sensitivity(fem2d_DofList& list)
{
    const steps::SolveSteps dual{
        [&](Fem_Matrix* matrix) { vector_potential_equation_setup(matrix, list); },
        [&] { vector_potential_solution_map(); }};
    steps::solve_dual_sensitivity(sys, mesh, list, dual, x, num_dofs);
}
