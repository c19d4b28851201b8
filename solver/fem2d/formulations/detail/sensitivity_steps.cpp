// Sensitivity and difference runs on a formulation's own assembly and map.
// The derivative solve reuses the assembled matrix: one factorisation with
// MUMPS, or the assembled values put back for the iterative solvers that
// scale them in place.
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

#include <algorithm>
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

void solve_twice(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, const SolveSteps& steps,
                 double*& x, int& n, Kernel kernel)
{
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
        planix_detail::OwnedMatrix matrix;
        steps.setup(matrix.get());
        out.assign(static_cast<std::size_t>(n), 0.0);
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
