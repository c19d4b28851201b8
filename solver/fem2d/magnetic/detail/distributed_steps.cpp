// DistributedSteps: rank 0's packing (conductor_blocks.h) and the element
// kernel every rank runs. The pass values are (alpha, beta, gamma, delta)
// and, optionally, epsilon: the matrix alpha K + beta M and the right-hand
// side -gamma K(:, fixed) x_fixed - epsilon M(:, fixed) x_fixed; a driven
// conductor's diagonal takes delta M(k, k) more, which
// stands in the static level for rank 0's 1 (the conductor's row and
// column hold nothing else there, so w = 0 either way). Every pass emits
// the same entries, so one analysis serves the static level, the steps
// and the products.
#include "magnetic/detail/distributed_steps.h"
#include "magnetic/detail/conductor_blocks.h"
#include "magnetic/detail/distributed_triangles.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_DofList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_DistributedSystem.h"
#include "fem_ElementBlocks.h"
#include "fem_MpiTeam.h"

#include "detail/spread_solve.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/transient_steps.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace planix::magnetic {

namespace {

constexpr int kPassValues = 4;
constexpr int kLiftedPassValues = kPassValues + 1; // and epsilon

class StepKernel : public fem_BlockKernel {
public:
    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        const bool lifted = pass.size() == kLiftedPassValues;
        const ConductorLayout layout = check_conductor_block(
            "transient block", block, pass, lifted ? kLiftedPassValues : kPassValues);
        const double alpha = pass[0], beta = pass[1], gamma = pass[2], delta = pass[3];
        const double epsilon = lifted ? pass[4] : 0.0;
        const int n = sink.order();
        visit_conductor_block(
            block, layout, n,
            [&](int r, int c, double k, double m) { sink.add(r, c, alpha * k + beta * m); },
            [&](int r, double k, double m) {
                if (gamma != 0.0 || epsilon != 0.0)
                    sink.add_rhs(r, -gamma * k - epsilon * m);
            });
        visit_driven_conductors(
            block, layout, n,
            [&](int r, int k, double m) {
                sink.add(r, k, beta * m);
                sink.add(k, r, beta * m);
            },
            [&](int k, double m) { sink.add(k, k, (beta + delta) * m); });
    }
};

const StepKernel kernel;
const bool registered = (fem_DistributedSystem::register_kernel(kStepKernel, &kernel), true);

} // namespace

bool DistributedSteps::applies(const Fem2d_Sys& sys, const Fem2d_Mesh& mesh,
                               const fem2d_DofList& list, bool conductors)
{
    const bool driven = has_driven_conductors(&sys);
    // An axisymmetric conductor's coupling is not over the radius, as its
    // mass is: the packing forms both from one coefficient.
    if (!sys.use_direct_solver || sys.solver_method != 0 ||
        (driven && (!conductors || sys.lorentz_motion || sys.axisymmetric)))
        return false;
    const int included = isotropic_nodal_triangles(mesh);
    return included >= 0 && fem_DistributedSystem::distributes(list.num_dofs(), included);
}

bool DistributedSteps::applies_field(const Fem2d_Sys& sys, const Fem2d_Mesh& mesh,
                                     const fem2d_DofList& list, bool region_loads)
{
    if (!sys.use_direct_solver || sys.solver_method != 0 || sys.circuit_current_source ||
        list.side != 0)
        return false;
    // The vector potential's element loads would join the field's right-hand
    // side at its assembly: a region with sources stays on rank 0.
    for (const fem2d_Triangle* t = mesh.triangles->head; region_loads && t; t = t->next)
        if (!t->excluded && t->domain && !t->domain->sources.empty())
            return false;
    const int included = isotropic_nodal_triangles(mesh);
    return included >= 0 && fem_DistributedSystem::distributes(list.num_dofs(), included);
}

DistributedSteps::DistributedSteps(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                                   fem2d_matrix_equation& equation, bool verbose, StepForm form,
                                   const fem_Point3* velocity)
    : n_(list.num_dofs()), form_(form)
{
    const std::vector<fem2d_Triangle*> triangles = included_triangles(*mesh);
    const ConductorTriangles all =
        pack_conductor_triangles(triangles, equation, has_driven_conductors(sys), form, velocity);
    const int ranks = fem_MpiTeam::world_size();
    const fem_ElementBlocks blocks(static_cast<int>(triangles.size()), ranks);
    planix_detail::print_spread_note(ranks, static_cast<int>(triangles.size()));
    // The velocity term is unsymmetric.
    system_ = std::make_unique<fem_DistributedSystem>(
        kStepKernel, n_, sys->sys_option != 0 && !sys->lorentz_motion, false, verbose,
        [&](int rank) { return all.block(blocks.first(rank), blocks.end(rank)); });
}

DistributedSteps::~DistributedSteps() = default;

void DistributedSteps::respread(const Fem2d_Mesh& mesh, fem2d_matrix_equation& equation,
                                const fem_Point3* velocity)
{
    const std::vector<fem2d_Triangle*> triangles = included_triangles(mesh);
    const ConductorTriangles all = pack_conductor_triangles(
        triangles, equation, has_driven_conductors(equation.sys), form_, velocity);
    const fem_ElementBlocks blocks(static_cast<int>(triangles.size()), fem_MpiTeam::world_size());
    step_.clear();
    system_->replace_blocks(
        n_, [&](int rank) { return all.block(blocks.first(rank), blocks.end(rank)); });
}

void DistributedSteps::lift(double* out)
{
    system_->assemble_vectors({1.0, 0.0, 1.0, 0.0}, nullptr, out, nullptr);
}

void DistributedSteps::mass_lift(double* out)
{
    system_->assemble_vectors({0.0, 0.0, 0.0, 0.0, 1.0}, nullptr, out, nullptr);
}

void DistributedSteps::conductivity_product(const double* x, double* y)
{
    system_->assemble_vectors({0.0, 1.0, 0.0, 0.0}, x, nullptr, y);
}

void DistributedSteps::conductors_at_rest(const Fem2d_Sys* sys, double* rhs)
{
    std::vector<double> unit(static_cast<std::size_t>(n_), 0.0);
    conductors_at_rest_by_columns(sys, n_, rhs, [&](int k, double* column) {
        unit[static_cast<std::size_t>(k)] = 1.0;
        conductivity_product(unit.data(), column);
        unit[static_cast<std::size_t>(k)] = 0.0;
    });
}

void DistributedSteps::solve_static(const double* rhs, double* x)
{
    step_.clear();
    solve({1.0, 0.0, 0.0, 1.0}, rhs, x);
}

void DistributedSteps::solve_step(double theta, double dt, const double* rhs, double* x)
{
    const std::vector<double> step{theta, 1.0 / dt};
    if (step == step_) {
        planix_detail::require_spread_solved(system_->substitute(rhs, x), x, n_);
        return;
    }
    step_.clear();
    solve({theta, 1.0 / dt, 0.0, 0.0}, rhs, x);
    step_ = step;
}

void DistributedSteps::solve(const std::vector<double>& pass, const double* rhs, double* x)
{
    planix_detail::require_spread_solved(system_->solve(pass, rhs, x), x, n_);
}

} // namespace planix::magnetic
