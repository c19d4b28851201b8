// SpreadNodal: the road's checks, rank 0's right-hand sides and the solves.
#include "formulations/detail/spread_nodal.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"

#include "assembly/detail/vector_newton_point.h"
#include "detail/owned_matrix.h"
#include "detail/spread_solve.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/conductor_blocks.h"
#include "magnetic/detail/distributed_passes.h"

#include <utility>

namespace planix::formulations {

namespace {

constexpr int kElectroQuasistaticSteps = 3; // the electro-quasistatic steps' equation kind

} // namespace

std::unique_ptr<SpreadNodal> SpreadNodal::make(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                               fem2d_DofList& list)
{
    return build(sys, mesh, list, false, 0.0);
}

std::unique_ptr<SpreadNodal> SpreadNodal::make_with_property(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                             fem2d_DofList& list, short property)
{
    return build(sys, mesh, list, false, 0.0, property);
}

std::unique_ptr<SpreadNodal> SpreadNodal::make_newton_with_property(Fem2d_Sys* sys,
                                                                    Fem2d_Mesh* mesh,
                                                                    fem2d_DofList& list,
                                                                    short property)
{
    // build refuses convection before it spreads the blocks: rank 0's road
    // prints no spread note.
    return build(sys, mesh, list, false, 0.0, property, true);
}

std::unique_ptr<SpreadNodal> SpreadNodal::make_steps(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                     fem2d_DofList& list, double rate)
{
    return build(sys, mesh, list, true, rate);
}

// Builds the ordinary road first, then adds the second set of scales. The object goes back to the
// caller only with time_scales_ filled; on each refusal the half-made one is destroyed and the
// caller gets null.
std::unique_ptr<SpreadNodal> SpreadNodal::make_time_stiffness(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                              fem2d_DofList& list)
{
    std::unique_ptr<SpreadNodal> spread = build(sys, mesh, list, false, 0.0);
    // solve_step hands the kernel one scale per triangle and nothing else, so a problem with
    // convection weights or a tensor form can't take this road.
    if (!spread || !spread->edge_weights_.empty() || !spread->metric_.empty())
        return nullptr;
    // The steps' equation kind, as rank 0's steps assemble them.
    spread->element_type_ = kElectroQuasistaticSteps;
    planix_detail::OwnedMatrix none; // the equation's matrix: no pattern
    planix::magnetic::size_rhs_only(none.get(), list, sys);
    fem2d_matrix_equation equation(sys, mesh, none.get(), &list, spread->element_type_, true);
    if (!equation.nodal_time_stiffness_scales(spread->time_scales_))
        return nullptr;
    return spread;
}

// Every make function ends here. The refusals all come before the constructor, which creates the
// passes, so a null return has spread nothing. The mesh walk skips excluded triangles, and the
// per-triangle vectors follow that same order.
std::unique_ptr<SpreadNodal> SpreadNodal::build(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                fem2d_DofList& list, bool steps, double rate,
                                                short property, bool newton)
{
    int included = 0;
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        included += t->excluded ? 0 : 1;
    if (!planix_detail::spreads_direct_solve(*sys, list, included))
        return nullptr;
    planix_detail::OwnedMatrix none; // the equation's matrix: no pattern
    planix::magnetic::size_rhs_only(none.get(), list, sys);
    fem2d_matrix_equation equation(sys, mesh, none.get(), &list, sys->formulation, true);
    // A negative property leaves the equation's own choice of coefficient. The value is also kept
    // in property_, so that later right-hand sides use the same coefficient as these scales.
    if (property >= 0)
        equation.property = property;
    std::vector<double> scales, mass, metric;
    if (!equation.nodal_point_stiffness_scales(scales, metric))
        return nullptr;
    std::vector<double> edge_weights;
    equation.nodal_convection_weights(edge_weights);
    if (newton && !edge_weights.empty())
        return nullptr;
    // Without steps, mass stays empty, and the constructor reads that emptiness as the sign to
    // create passes without a time term.
    if (steps)
        equation.nodal_time_term_scales(mass);
    std::unique_ptr<SpreadNodal> spread(
        new SpreadNodal(sys, mesh, list, std::move(scales), std::move(mass), steps ? rate : 0.0));
    spread->edge_weights_ = std::move(edge_weights);
    spread->metric_ = std::move(metric);
    spread->property_ = property;
    return spread;
}

// The object keeps a reference to list and plain pointers to sys and mesh, so all three must
// outlive it. mass.empty() is evaluated before the branch that moves mass away.
SpreadNodal::SpreadNodal(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                         std::vector<double> scales, std::vector<double> mass, double rate)
    : sys_(sys), mesh_(mesh), list_(list), element_type_(sys->formulation),
      scales_(std::move(scales)), rate_(rate),
      passes_(mass.empty() ? std::make_unique<planix::magnetic::DistributedPasses>(sys, mesh, list,
                                                                                   sys->verbose)
                           : std::make_unique<planix::magnetic::DistributedPasses>(
                                 sys, mesh, list, std::move(mass), sys->verbose))
{
}

// Defined here and not in the header, where DistributedPasses is only declared: unique_ptr needs
// the complete type to delete it.
SpreadNodal::~SpreadNodal() = default;

// Forms the vector in a matrix local to the call and copies num_dofs() values out before that
// matrix goes. The fixed values must already stand on the mesh, since the lift is taken from them.
std::vector<double> SpreadNodal::right_hand_side(bool with_loads) const
{
    planix_detail::OwnedMatrix rhs;
    planix::magnetic::size_rhs_only(rhs.get(), list_, sys_);
    fem2d_matrix_equation equation(sys_, mesh_, rhs.get(), &list_, element_type_, true);
    if (property_ >= 0)
        equation.property = property_;
    equation.nodal_point_stiffness_rhs(with_loads);
    return std::vector<double>(rhs->rhs, rhs->rhs + list_.num_dofs());
}

std::vector<double> SpreadNodal::lift() const
{
    return right_hand_side(false);
}

std::vector<double> SpreadNodal::load() const
{
    return right_hand_side(true);
}

void SpreadNodal::solve(const double* rhs, double* x)
{
    // The flag is shared with solve_step, and this branch doesn't check which weights the kept
    // factors belong to, so one object should serve only one of the two calls.
    if (factorised_) {
        passes_->substitute(rhs, x);
        return;
    }
    passes_->solve_scaled(scales_, rhs, x, rate_, edge_weights_, metric_);
    // Set only once the solve has returned: if it throws, the next call factorises again.
    factorised_ = true;
}

void SpreadNodal::solve_primal(double* x, const char* message)
{
    // Must come before load(), whose lift reads these values from the mesh.
    sys_->bndcd_list->assign_dirichlet_values(*mesh_->points, *mesh_->edges);
    const std::vector<double> rhs = load();
    if (message)
        stage_message(sys_, message);
    solve(rhs.data(), x);
}

void SpreadNodal::solve_newton(double* dx)
{
    planix_detail::OwnedMatrix rhs;
    planix::magnetic::size_rhs_only(rhs.get(), list_, sys_);
    fem2d_matrix_equation equation(sys_, mesh_, rhs.get(), &list_, element_type_, true);
    if (property_ >= 0)
        equation.property = property_;
    // Taken now because equation.nodal_solution is set to null below, while the kernel still needs
    // the point of linearisation.
    const double* u = equation.nodal_solution;
    std::vector<double> scales(scales_.size()), xn(scales_.size(), 0.0);
    std::vector<double> coefficients(scales_.size(), 0.0);
    // A copy for this pass: the entries overwritten below must be back at the material's tensor
    // weights when the next pass starts.
    std::vector<double> metric = metric_;
    std::size_t e = 0;
    for (const fem2d_Triangle* t = mesh_->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        // As the element matrix takes the pass's coefficient: c u r, or the
        // material's own scale for 0; the kernel's g carries the radius r
        // of an axisymmetric problem, which the Newton term divides out.
        const planix_detail::VectorNewtonPoint point =
            planix_detail::scalar_newton_point(equation, t);
        // The radius is 1 in a plane problem, so the factor and the division below change nothing
        // there.
        const double r =
            equation.axisymmetric ? t->calc_distance_to_axis(equation.symmetry_axis) : 1.0;
        // With a coefficient of 2, a length unit of 0.001 and r = 0.5 the scale is 0.001; with a
        // coefficient of 0 it is the one build stored.
        scales.at(e) =
            point.coefficient != 0.0 ? point.coefficient * equation.length_unit * r : scales_.at(e);
        xn.at(e) = point.xn / r;
        coefficients.at(e) = point.coefficient;
        // The pass's coefficient takes the isotropic form, as on rank 0.
        if (point.coefficient != 0.0 && !metric.empty())
            metric.at(2 * e) = metric.at(2 * e + 1) = 1.0;
        // Counts included triangles only, to stay in step with scales_. For e = 3 the metric
        // weights are entries 6 and 7.
        ++e;
    }
    // The unknowns are increments: the loads alone (a B-H magnet's at the
    // pass's permeability), the fixed values' share is in the kernel's
    // residual.
    equation.nodal_solution = nullptr;
    equation.edge_solution = nullptr;
    equation.nodal_point_stiffness_rhs(true, &coefficients);
    passes_->solve_scaled_newton(scales, xn, u, rhs->rhs, dx, metric);
}

void SpreadNodal::time_term_product(const double* x, double* y)
{
    passes_->conductivity_product(x, y);
}

void SpreadNodal::solve_step(double w, double dt, const double* rhs, double* x)
{
    // The comparison is exact, so the smallest change in w or dt costs a new factorisation.
    if (factorised_ && w == step_w_ && dt == step_dt_) {
        passes_->substitute(rhs, x);
        return;
    }
    std::vector<double> scales(scales_.size());
    // With w = 0.5, a stiffness scale of 4, a time scale of 0.02 and dt = 0.01 the sum is 2 + 2 =
    // 4. dt must not be 0.
    for (std::size_t e = 0; e < scales.size(); ++e)
        scales[e] = w * scales_[e] + time_scales_.at(e) / dt;
    // Cleared before the solve, so that a throw can't leave the old (w, dt) matching factors that
    // may be gone.
    factorised_ = false;
    passes_->solve_scaled(scales, rhs, x);
    factorised_ = true;
    step_w_ = w;
    step_dt_ = dt;
}

void SpreadNodal::time_stiffness_product(const double* x, double* y)
{
    // The scales go in without 1 / dt, so the caller divides by the step; the same holds for
    // time_stiffness_lift.
    passes_->scaled_product(time_scales_, x, y);
}

std::vector<double> SpreadNodal::time_stiffness_lift(const double* values) const
{
    planix_detail::OwnedMatrix rhs;
    planix::magnetic::size_rhs_only(rhs.get(), list_, sys_);
    fem2d_matrix_equation(sys_, mesh_, rhs.get(), &list_, element_type_, true)
        .nodal_scaled_lift(time_scales_, values);
    return std::vector<double>(rhs->rhs, rhs->rhs + list_.num_dofs());
}

bool spread_solve_and_map(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                          const std::function<void()>& map, double*& x, int& n, const char* message)
{
    const std::unique_ptr<SpreadNodal> spread = SpreadNodal::make(sys, mesh, list);
    // Returns before x and n are touched, which leaves the caller free to solve on rank 0.
    if (!spread)
        return false;
    // Holds x for this call only, so map() has to read the unknowns before the function returns.
    // If the solve throws, map() is not run.
    UnknownsOwner unknowns(x);
    n = list.num_dofs();
    unknowns.allocate(static_cast<std::size_t>(n));
    spread->solve_primal(x, message);
    map();
    return true;
}

} // namespace planix::formulations
