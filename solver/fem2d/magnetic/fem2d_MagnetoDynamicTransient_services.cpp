// Members of the magnetodynamic transient formulation that serve its steps
// or its callers without stepping: the head record, the map of the
// vector-potential unknowns, the time-harmonic start, the B-H table file
// and the loads of saved solutions into the current record.
#include "fem2d_MagnetoDynamicTransient.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "Fem_Spline.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Energy.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Parser.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Material.h"
#include "yException2D.h"

#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/stored_inputs.h"
#include "magnetic/detail/transient_steps.h"

#include <algorithm>
#include <cstdio>
#include <numbers>

namespace {

constexpr const char* kOwner = "Magneto Dynamic Transient solver";
// Sizes the two arrays that read_BHcurve hands to the parser without their length, so it must not
// drop below the 100 points the parser accepts.
constexpr int kCurveCapacity = 100;
// With kSampleStep the check covers 0 to 1.99 T (199 * 0.01); a curve is not examined beyond that.
constexpr int kCurveSamples = 200;
constexpr double kSampleStep = 0.01; // T

} // namespace

void fem2d_MagnetoDynamicTransient::set_solution()
{
    // Without a solution list the current record becomes null. e_oriented_solution_map writes
    // through this pointer unchecked, so a record must exist before it is called.
    solution = system->solution_list ? system->solution_list->first : nullptr;
}

void fem2d_MagnetoDynamicTransient::e_oriented_solution_map()
{
    // The record takes the current count of unknowns before the mapping fills it from the same
    // numbering.
    solution->num_dofs = num_dofs;
    fem2d_MapSolution(system, mesh).map_vector_potential(unknowns, solution);
}

void fem2d_MagnetoDynamicTransient::e_oriented_clear_solution()
{
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
}

void fem2d_MagnetoDynamicTransient::e_oriented_energy_integration()
{
    vector_potential_energy_integration();
}

void fem2d_MagnetoDynamicTransient::vector_potential_energy_integration()
{
    constexpr int kEdgeElementEnergy = 1;
    // Nothing is called on this object afterwards: creating it is what runs the integration, so
    // the seemingly idle local must stay.
    fem2d_Energy energy(system, mesh, kEdgeElementEnergy, 0.0, false, nullptr);
}

void fem2d_MagnetoDynamicTransient::e_oriented_solve_first_step_equation_complex(
    Fem_Matrix* a, Fem_Matrix* work, std::complex<double>* x)
{
    // The time-harmonic form replaces d/dt by j*omega, so the second value set is scaled by omega,
    // about 314.16 at 50 Hz. The scaling goes into work, which leaves the values of a free of the
    // frequency.
    const double omega = 2.0 * std::numbers::pi * frequency;
    const int n = a->dim;
    planix::magnetic::size_like(a, work);
    // The storage of work must follow that of a, coordinate or not, and be set up before the
    // copies below write into both value sets.
    if (a->coo)
        work->initiation2_COO(n, a->size);
    else
        work->initiation2(n, a->size);
    std::copy_n(a->terms, a->size, work->terms);
    for (int k = 0; k < a->size; ++k)
        work->terms2[k] = omega * a->terms2[k];
    if (a->diagonal && work->diagonal) {
        std::copy_n(a->diagonal, n, work->diagonal);
        for (int i = 0; i < n; ++i)
            work->diagonal2[i] = omega * a->diagonal2[i];
    }
    // Both parts of the right-hand side are copied without the factor omega.
    std::copy_n(a->rhs, n, work->rhs);
    std::copy_n(a->rhs2, n, work->rhs2);
    planix::formulations::stage_message(system, "Solving matrix equation ...");
    // Clears work on every way out, including an exception from the solve, so the caller gets it
    // back emptied and only x carries the result.
    struct FreeFirst {
        Fem_Matrix* m;
        ~FreeFirst() { m->matrix_clear(); }
    } free_first{work};
    planix::formulations::solve_complex(system, work, x);
}

void fem2d_MagnetoDynamicTransient::read_BHcurve()
{
    double b[kCurveCapacity] = {};
    double h[kCurveCapacity] = {};
    int n = 0;
    fem2d_Parser parser;
    parser.read_BHcurve(b, h, &n); // refuses a missing file and more than 100 points
    const fem_Material* first = planix::magnetic::apply_bh_curve(mesh, b, h, n);
    if (!first || first->bh_splines.empty())
        return;
    // The reluctivity over B of the curve just read must not fall, nor its
    // slope (a material read with a curve of its own keeps that one first).
    const Fem_Spline* curve = first->bh_splines.back();
    double previous_value = 0.0, previous_slope = 0.0;
    for (int i = 0; i < kCurveSamples; ++i) {
        const double at = i * kSampleStep;
        double value = 0.0, slope = 0.0;
        curve->interpolation(at, &value, &slope);
        // The first sample has nothing to compare with. At i = 5 the values at 0.05 T are held
        // against those at 0.04 T, and the warning prints the upper bound first. A failing curve
        // is reported for each such interval but stays in use.
        if (i > 0 && (value < previous_value || slope < previous_slope))
            std::printf(
                "warning. The input BH curve does not meet the requirement between %e and %e.\n",
                at, at - kSampleStep);
        previous_value = value;
        previous_slope = slope;
    }
}

void fem2d_MagnetoDynamicTransient::load_primal_solution()
{
    planix::magnetic::load_record_solution(kOwner, "primal", system->primal_solution_name, solution,
                                           mesh, true);
}

void fem2d_MagnetoDynamicTransient::load_dual_solution()
{
    // Runs before the edge values are zeroed, so if it throws for lack of a current record they
    // are still intact.
    if (!solution)
        planix::magnetic::load_record_solution(kOwner, "dual", nullptr, nullptr, mesh, false);
    fem2d_EdgeList* edges = mesh->edges;
    // Zeroing by edge id keeps values of an earlier solution from surviving on edges that the load
    // does not write. The array may be absent, and then there is nothing to clear.
    if (edges->solution)
        for (fem2d_Edge* e = edges->head; e; e = e->next)
            edges->solution[e->id] = 0.0;
    planix::magnetic::load_record_solution(kOwner, "dual", system->dual_solution_name, solution,
                                           mesh, false);
}
