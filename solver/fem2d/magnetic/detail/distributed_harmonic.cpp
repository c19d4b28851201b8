// DistributedHarmonic: rank 0's load and packing, and the complex element
// kernel every rank runs. The pass value is omega. The stiffness lift
// takes both periodic factors, the mass lift the row's alone, as rank 0's
// assembly moves them (scatter_square, move_harmonic_fixed_values).
#include "magnetic/detail/distributed_harmonic.h"
#include "magnetic/detail/conductor_blocks.h"
#include "magnetic/detail/distributed_steps.h"
#include "magnetic/detail/distributed_triangles.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_matrix_equation.h"
#include "fem_DistributedSystem.h"
#include "fem_ElementBlocks.h"
#include "fem_MpiTeam.h"

#include "detail/owned_matrix.h"
#include "detail/spread_solve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace planix::magnetic {

namespace {

constexpr int kVectorPotentialEquation = 3; // the kind the e-oriented set-up assembles
constexpr const char* kHarmonicSizes = " dim=%d, size=%d\n";

class HarmonicKernel : public fem_ComplexBlockKernel {
public:
    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_ComplexTripletSink& sink) const override
    {
        const ConductorLayout layout = check_conductor_block("harmonic block", block, pass, 1);
        if (layout.ints != kConductorInts && layout.ints != kSolidConductorInts)
            throw std::runtime_error(
                "harmonic block: the harmonic solve has no driven conductor unknowns");
        const double omega = pass[0];
        const int n = sink.order();
        visit_conductor_block(
            block, layout, n,
            [&](int r, int c, double k, double m) {
                sink.add(r, c, {k, omega * m});
            },
            [&](int r, double k, double m) {
                sink.add_rhs(r, {-k, -omega * m});
            });
        if (layout.ints == kSolidConductorInts)
            add_solid_conductors(block, layout, omega, n, sink);
    }

private:
    // A solid conductor's coupling at (row, k), j omega times its mass at
    // (k, row) and its diagonal, fixed rows left out (their known values
    // lift nothing there).
    static void add_solid_conductors(const fem_ElementBlock& block, const ConductorLayout& layout,
                                     double omega, int n, fem_ComplexTripletSink& sink)
    {
        for (std::size_t e = 0; e < layout.count; ++e) {
            const int* number = &block.ints[static_cast<std::size_t>(kSolidConductorInts) * e];
            const double* entry =
                &block.reals[static_cast<std::size_t>(layout.reals) * e] + kConductorReals;
            const int k = number[kConductorInts];
            if (k < 0) // outside the conductors
                continue;
            if (k >= n)
                throw std::runtime_error("harmonic block: conductor unknown " + std::to_string(k) +
                                         " of " + std::to_string(n));
            for (int i = 0; i < 7; ++i)
                if (!std::isfinite(entry[i]))
                    throw std::runtime_error("harmonic block: a conductor entry is not finite");
            for (int p = 0; p < 3; ++p) {
                const int r = number[kConductorInts + 1 + p];
                if (r < 0 || r >= n)
                    continue;
                sink.add(r, k, {entry[p], 0.0});
                sink.add(k, r, {0.0, omega * entry[3 + p]});
            }
            sink.add(k, k, {entry[6], 0.0});
        }
    }
};

const HarmonicKernel harmonic_kernel;
const bool harmonic_registered =
    (fem_ComplexDistributedSystem::register_kernel(kHarmonicKernel, &harmonic_kernel), true);

// Whether a domain carries a circuit unknown (a solid conductor).
bool has_circuit_unknowns(const Fem2d_Mesh& mesh)
{
    if (mesh.domains)
        for (const fem2d_Domain* d = mesh.domains->head; d; d = d->next)
            if (d->circuit_dof_id >= 0)
                return true;
    return false;
}

} // namespace

bool DistributedHarmonic::applies(const Fem2d_Sys& sys, const Fem2d_Mesh& mesh,
                                  const fem2d_DofList& list)
{
    const bool direct = sys.lorentz_motion || (sys.use_direct_solver && sys.solver_method == 0);
    if (!direct || sys.circuit_current_source)
        return false;
    const int included = isotropic_nodal_triangles(mesh);
    return included >= 0 && fem_DistributedSystem::distributes(list.num_dofs(), included);
}

bool DistributedHarmonic::applies_field(const Fem2d_Sys& sys, const Fem2d_Mesh& mesh,
                                        const fem2d_DofList& list)
{
    return !has_circuit_unknowns(mesh) && DistributedSteps::applies_field(sys, mesh, list);
}

DistributedHarmonic::DistributedHarmonic(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                                         bool verbose, StepForm form, bool current_loads,
                                         bool lifts)
    : n_(list.num_dofs())
{
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();
    sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
    std::printf(kHarmonicSizes, n_, list.non_zero_entries());
    planix_detail::OwnedMatrix own; // rank 0's load only: no pattern
    own->initiation_COO(n_, 0);
    own->initiation2_COO(n_, 0);
    own->symmetric = false;
    fem2d_matrix_equation equation(sys, mesh, own.get(), &list, kVectorPotentialEquation, true);
    const std::vector<fem2d_Triangle*> triangles = included_triangles(*mesh);
    // Without lifts the blocks take every fixed value as 0.
    std::vector<double> unlifted;
    if (!lifts) {
        int span = 0;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            span = std::max(span, p->id + 1);
        unlifted.assign(static_cast<std::size_t>(span), 0.0);
        equation.nodal_solution = unlifted.data();
    }
    // The e-oriented form's solid conductors make the system unsymmetric.
    const bool solid = form == StepForm::vector_potential && has_circuit_unknowns(*mesh);
    const ConductorTriangles all = pack_conductor_triangles(triangles, equation, solid, form);
    if (form == StepForm::vector_potential)
        equation.rhs_update(-1.0, nullptr); // the sources' phasors: real and imaginary sets
    else if (current_loads)
        equation.add_conductor_edge_sources();
    load_.resize(static_cast<std::size_t>(n_));
    for (int i = 0; i < n_; ++i)
        load_[i] = {own->rhs[i], own->rhs2[i]};
    const int ranks = fem_MpiTeam::world_size();
    const fem_ElementBlocks blocks(static_cast<int>(triangles.size()), ranks);
    planix_detail::print_spread_note(ranks, static_cast<int>(triangles.size()));
    // K + j omega M is complex symmetric without them and the velocity
    // term (the h-oriented form has none); a system with the velocity term
    // goes to single-precision MUMPS, as rank 0's road does.
    const bool velocity = form == StepForm::vector_potential && sys->lorentz_motion;
    system_ = std::make_unique<fem_ComplexDistributedSystem>(
        kHarmonicKernel, n_, !solid && !velocity, verbose,
        [&](int rank) { return all.block(blocks.first(rank), blocks.end(rank)); },
        sys->lorentz_motion);
}

DistributedHarmonic::~DistributedHarmonic() = default;

namespace {

void require_solved(int status, const std::complex<double>* x, int n)
{
    // A complex array is its real and imaginary parts in turn.
    planix_detail::require_spread_solved(status, reinterpret_cast<const double*>(x), 2 * n);
}

} // namespace

void DistributedHarmonic::solve(double omega, std::complex<double>* x)
{
    require_solved(system_->solve_once({omega}, load_.data(), x), x, n_);
}

void DistributedHarmonic::solve(double omega, const std::complex<double>* rhs,
                                std::complex<double>* x)
{
    require_solved(system_->solve({omega}, rhs, x), x, n_);
}

void DistributedHarmonic::substitute(const std::complex<double>* rhs, std::complex<double>* x)
{
    require_solved(system_->substitute(rhs, x), x, n_);
}

} // namespace planix::magnetic
