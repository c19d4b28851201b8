// DistributedHarmonic: rank 0's load and packing, and the complex element
// kernel every rank runs. The pass value is omega. The stiffness lift
// takes both periodic factors, the mass lift the row's alone, as rank 0's
// assembly moves them (scatter_square, move_harmonic_fixed_values).
#include "magnetic/detail/distributed_harmonic.h"
#include "magnetic/detail/conductor_blocks.h"
#include "magnetic/detail/distributed_triangles.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_DofList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_PointList.h"
#include "fem2d_matrix_equation.h"
#include "fem_DistributedSystem.h"
#include "fem_ElementBlocks.h"
#include "fem_MpiTeam.h"
#include "ySolveFailure.h"

#include "detail/owned_matrix.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace planix::magnetic {

namespace {

constexpr int kHarmonicKernel = 2003; // this kernel's number among the complex ones
constexpr int kVectorPotentialEquation = 3; // the kind the e-oriented set-up assembles
constexpr const char* kHarmonicSolvePhase = "the linear solve";
constexpr const char* kHarmonicSolutionPhase = "the solution of the linear solve";
constexpr const char* kHarmonicSpreadNote = "Note: the %d ranks assemble their own blocks of the %d triangles.\n";
constexpr const char* kHarmonicSizes = " dim=%d, size=%d\n";

class HarmonicKernel : public fem_ComplexBlockKernel {
public:
    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_ComplexTripletSink& sink) const override
    {
        const std::size_t count = block.reals.size() / kConductorReals;
        if (pass.size() != 1 || block.reals.size() != count * kConductorReals ||
            block.ints.size() != count * kConductorInts + 1)
            throw std::runtime_error("harmonic block: " + std::to_string(pass.size()) + " pass values, " +
                                     std::to_string(block.ints.size()) + " ints and " +
                                     std::to_string(block.reals.size()) + " reals do not fit");
        const double omega = pass[0];
        const int n = sink.order();
        for (std::size_t e = 0; e < count; ++e) {
            const int* number = &block.ints[kConductorInts * e];
            const double* corner = &block.reals[kConductorReals * e];
            const double* factor = corner + 6;
            const double* known = corner + 9;
            double k[3][3], m[3][3];
            conductor_matrices(corner, k, m);
            for (int p = 0; p < 3; ++p) {
                const int r = number[p];
                if (r < 0 || r >= n)
                    continue;
                for (int q = 0; q < 3; ++q) {
                    const int c = number[q];
                    const double fpq = factor[p] * factor[q];
                    if (c >= 0 && c < n)
                        sink.add(r, c, {k[p][q] * fpq, omega * m[p][q] * fpq});
                    else if (c < 0)
                        sink.add_rhs(r, {-k[p][q] * fpq * known[q], -omega * m[p][q] * factor[p] * known[q]});
                }
            }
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

}  // namespace

bool DistributedHarmonic::applies(const Fem2d_Sys& sys, const Fem2d_Mesh& mesh, const fem2d_DofList& list)
{
    if (!sys.use_direct_solver || sys.solver_method != 0 || sys.axisymmetric || sys.lorentz_motion ||
        sys.circuit_list || sys.circuit_current_source || has_circuit_unknowns(mesh))
        return false;
    const int included = isotropic_nodal_triangles(mesh);
    return included >= 0 && fem_DistributedSystem::distributes(list.num_dofs(), included);
}

DistributedHarmonic::DistributedHarmonic(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, bool verbose)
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
    const ConductorTriangles all = pack_conductor_triangles(triangles, equation);
    equation.rhs_update(-1.0, nullptr); // the sources' phasors: real and imaginary sets
    load_.resize(static_cast<std::size_t>(n_));
    for (int i = 0; i < n_; ++i)
        load_[i] = {own->rhs[i], own->rhs2[i]};
    const int ranks = fem_MpiTeam::world_size();
    const fem_ElementBlocks blocks(static_cast<int>(triangles.size()), ranks);
    std::printf(kHarmonicSpreadNote, ranks, static_cast<int>(triangles.size()));
    // K + j omega M is complex symmetric.
    system_ = std::make_unique<fem_ComplexDistributedSystem>(
        kHarmonicKernel, n_, true, verbose,
        [&](int rank) { return all.block(blocks.first(rank), blocks.end(rank)); });
}

DistributedHarmonic::~DistributedHarmonic() = default;

void DistributedHarmonic::solve(double omega, std::complex<double>* x)
{
    const int status = system_->solve({omega}, load_.data(), x);
    if (status != 0)
        throw ySolveFailure(kHarmonicSolvePhase, "status " + std::to_string(status), status);
    // A complex array is its real and imaginary parts in turn.
    ydetail::require_finite(reinterpret_cast<const double*>(x), 2 * n_, kHarmonicSolutionPhase);
}

}  // namespace planix::magnetic
