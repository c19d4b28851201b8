// Sensitivity and difference runs on a formulation's own assembly and map.
// The derivative solve reuses the assembled matrix: one factorisation with
// MUMPS, or the assembled values put back for the iterative solvers that
// scale them in place. Under mpirun a scalar potential's set-up may run on
// the spread nodal road instead.
#include "formulations/detail/sensitivity_steps.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Sensitivity.h"

#include "circuits/detail/port_solve.h"
#include "detail/owned_matrix.h"
#include "formulations/detail/elastic_sensitivity.h"
#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/spread_elastic.h"
#include "formulations/detail/spread_nodal.h"
#include "magnetic/detail/conductor_blocks.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace planix::formulations {

namespace {

constexpr const char* kSolving = "Solving matrix equation ...";
constexpr double kShiftBelow = 3.71; // model units
constexpr double kShift = 0.01;

enum class Kernel { kCoEnergy, kEnergy, kElastic };

// Zeroes every component of the nodal solution: the fixed components of
// the derivative field are zero (their values do not move with the points).
void clear_all_components(Fem2d_Mesh* mesh)
{
    double* u = mesh->points->solution;
    if (u == nullptr)
        return;
    const int stride = fem2d_Point::get_max_num_dof();
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        for (int a = 0; a < stride; ++a)
            u[stride * p->id + a] = 0.0;
}

// The spread nodal road of a scalar set-up under mpirun, else null.
std::unique_ptr<SpreadNodal> spread_of(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                                       const SolveSteps& steps)
{
    return steps.nodal_scalar ? SpreadNodal::make(sys, mesh, list) : nullptr;
}

// solve_twice's co-energy road when the ranks assemble the stiffness: the
// derivative's right-hand side alone on rank 0, substituted in the primal
// factors.
void spread_twice(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, const SolveSteps& steps,
                  double*& x, int& n, SpreadNodal& spread)
{
    UnknownsOwner unknowns(x);
    n = list.num_dofs();
    unknowns.allocate(static_cast<std::size_t>(n));
    spread.solve_primal(x, kSolving);
    steps.map();
    planix_detail::OwnedMatrix rhs;
    planix::magnetic::size_rhs_only(rhs.get(), list, sys);
    fem2d_Sensitivity sensitivity(sys, mesh);
    sensitivity.scalar_potential_sensitivity(rhs.get(), list);
    stage_message(sys, kSolving);
    spread.solve(rhs->rhs, x);
    mesh->points->reset_solution();
    steps.map();
}

// The same for the elastic kernel: K factorised once by the ranks, the
// derivative's right-hand side rank 0's, substituted.
void spread_elastic_twice(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                          const SolveSteps& steps, double*& x, int& n, SpreadElastic& spread)
{
    UnknownsOwner unknowns(x);
    n = list.num_dofs();
    unknowns.allocate(static_cast<std::size_t>(n));
    stage_message(sys, kSolving);
    const std::vector<double> f = spread.load();
    spread.solve_step(0.0, 1.0, f.data(), x);
    steps.map();
    planix_detail::OwnedMatrix rhs;
    planix::magnetic::size_rhs_only(rhs.get(), list, sys);
    add_elastic_sensitivity_rhs(sys, mesh, rhs.get());
    stage_message(sys, kSolving);
    spread.solve_step(0.0, 1.0, rhs->rhs, x);
    clear_all_components(mesh);
    steps.map();
}

void solve_twice(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, const SolveSteps& steps,
                 double*& x, int& n, Kernel kernel)
{
    if (kernel == Kernel::kCoEnergy) {
        const std::unique_ptr<SpreadNodal> spread = spread_of(sys, mesh, list, steps);
        if (spread) {
            spread_twice(sys, mesh, list, steps, x, n, *spread);
            return;
        }
    }
    if (kernel == Kernel::kElastic && steps.nodal_elastic) {
        const std::unique_ptr<SpreadElastic> spread = SpreadElastic::make(sys, mesh, list);
        if (spread) {
            spread_elastic_twice(sys, mesh, list, steps, x, n, *spread);
            return;
        }
    }
    planix_detail::OwnedMatrix matrix;
    UnknownsOwner unknowns(x);
    steps.setup(matrix.get());
    n = list.num_dofs();
    unknowns.allocate(static_cast<std::size_t>(n));
    planix_circuits::PortSolve solve(sys, matrix.get(), false);
    stage_message(sys, kSolving);
    solve.solve(x);
    steps.map();
    solve.restore();
    matrix->set_rhs_zero();
    fem2d_Sensitivity sensitivity(sys, mesh);
    if (kernel == Kernel::kCoEnergy)
        sensitivity.scalar_potential_sensitivity(matrix.get(), list);
    else if (kernel == Kernel::kElastic)
        add_elastic_sensitivity_rhs(sys, mesh, matrix.get());
    else
        sensitivity.vector_potential_sensitivity(matrix.get(), list, 0);
    stage_message(sys, kSolving);
    solve.solve(x);
    if (kernel == Kernel::kCoEnergy)
        mesh->points->reset_solution();
    else if (kernel == Kernel::kElastic)
        clear_all_components(mesh);
    steps.map();
}

// Moves the points below the threshold down by the shift, and back up when
// it goes, whatever happens in between.
class ShiftedPoints {
public:
    explicit ShiftedPoints(Fem2d_Mesh* mesh)
    {
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (p->y < kShiftBelow) {
                p->y -= kShift;
                moved_.push_back(p);
            }
    }
    ~ShiftedPoints()
    {
        for (fem2d_Point* p : moved_)
            p->y += kShift;
    }
    ShiftedPoints(const ShiftedPoints&) = delete;
    ShiftedPoints& operator=(const ShiftedPoints&) = delete;

private:
    std::vector<fem2d_Point*> moved_;
};

} // namespace

void restore_nodal_solution(Fem2d_Mesh* mesh, const std::vector<double>& values)
{
    double* u = mesh->points->solution;
    if (u == nullptr)
        return;
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (p->id >= 0 && static_cast<std::size_t>(p->id) < values.size())
            u[p->id] = values[p->id];
}

void solve_primal_sensitivity(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                              const SolveSteps& steps, double*& x, int& n)
{
    solve_twice(sys, mesh, list, steps, x, n, Kernel::kCoEnergy);
}

void solve_elastic_sensitivity(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                               const SolveSteps& steps, double*& x, int& n)
{
    solve_twice(sys, mesh, list, steps, x, n, Kernel::kElastic);
}

void solve_dual_sensitivity(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                            const SolveSteps& steps, double*& x, int& n)
{
    solve_twice(sys, mesh, list, steps, x, n, Kernel::kEnergy);
}

void solve_shifted_difference(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                              const SolveSteps& steps, double*& x, int& n)
{
    n = list.num_dofs();
    const auto solve_once = [&](std::vector<double>& out) {
        out.assign(static_cast<std::size_t>(n), 0.0);
        // The spread road is made for each mesh: the shift moves its corners.
        const std::unique_ptr<SpreadNodal> spread = spread_of(sys, mesh, list, steps);
        if (spread) {
            spread->solve_primal(out.data(), kSolving);
            return;
        }
        const std::unique_ptr<SpreadElastic> elastic =
            steps.nodal_elastic ? SpreadElastic::make(sys, mesh, list) : nullptr;
        if (elastic) {
            stage_message(sys, kSolving);
            elastic->solve(out.data());
            return;
        }
        planix_detail::OwnedMatrix matrix;
        steps.setup(matrix.get());
        stage_message(sys, kSolving);
        solve_real(sys, matrix.get(), out.data(), 0);
    };
    std::vector<double> first, second;
    solve_once(first);
    {
        ShiftedPoints shifted(mesh);
        solve_once(second);
    }
    UnknownsOwner unknowns(x);
    std::copy(first.begin(), first.end(), unknowns.allocate(first.size()));
    steps.map();
}

} // namespace planix::formulations
