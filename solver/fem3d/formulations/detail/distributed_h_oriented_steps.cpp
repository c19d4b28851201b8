// The linear h-oriented steps on every rank: rank 0 packs the tetrahedra
// once as the h-oriented eddy currents pack them (without the impressed
// field, whose loads rank 0 forms per step) and sends per solve the
// factors alpha of K and beta of M and the held rows.
#include "formulations/detail/distributed_h_oriented_steps.h"

#include "Fem3d_Mesh.h"
#include "fem3d_DofList.h"
#include "fem_DistributedSystem.h"

#include "formulations/detail/distributed_blocks.h"
#include "formulations/detail/distributed_h_oriented.h"
#include "formulations/detail/linear_solve.h"

#include <algorithm>
#include <utility>

namespace voluna::detail {

namespace {

constexpr int kTransientHOriented = 4; // the problem type of the h-oriented transient magnetics

} // namespace

bool distributes_h_oriented_steps(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs)
{
    return distributes_h_oriented(sys, mesh, dofs, kTransientHOriented);
}

DistributedHOrientedSteps::DistributedHOrientedSteps(Fem3d_Mesh* mesh, const fem3d_DofList& dofs)
    : n_(dofs.num_dofs)
{
    const std::vector<fem3d_Element*> elements = kept_shapes(mesh);
    tetrahedra_ = static_cast<double>(elements.size());
    const Packer pack = [mesh](fem3d_Element* el, fem_ElementBlock& b) { pack_h_oriented(el, *mesh, false, b); };
    // Rank 0's matrix is stored symmetric; M alone is only semi-definite.
    system_ = std::make_unique<fem_DistributedSystem>(kHOrientedStepKernel, n_, true, false, true,
                                                      rank_blocks(elements, pack, true));
}

DistributedHOrientedSteps::~DistributedHOrientedSteps() = default;

int DistributedHOrientedSteps::solve_static(std::vector<int> held, const double* rhs, double* x)
{
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    std::vector<double> b(rhs, rhs + n_);
    for (const int r : held)
        if (r >= 0 && r < n_)
            b[static_cast<std::size_t>(r)] = 0.0;
    step_.clear();
    return solve({0.0, 1.0, tetrahedra_}, held, b.data(), x);
}

int DistributedHOrientedSteps::solve_step(double theta, double dt, const double* rhs, double* x)
{
    const std::vector<double> step{theta, 1.0 / dt};
    if (step == step_)
        return checked_solution(system_->substitute(rhs, x), n_, x);
    step_.clear();
    const int status = solve({theta, 1.0 / dt, tetrahedra_}, {}, rhs, x);
    if (status == 0)
        step_ = step;
    return status;
}

void DistributedHOrientedSteps::mass_product(const double* x, double* y)
{
    system_->assemble_vectors({0.0, 1.0, tetrahedra_}, x, nullptr, y);
}

int DistributedHOrientedSteps::solve(std::vector<double> pass, const std::vector<int>& held, const double* rhs,
                                     double* x)
{
    pass.insert(pass.end(), held.begin(), held.end());
    return checked_solution(system_->solve(pass, rhs, x), n_, x);
}

} // namespace voluna::detail
