// The h-oriented steps on every rank: rank 0 packs the elements once as
// the h-oriented eddy currents pack them (without the impressed field,
// whose loads rank 0 forms per step) and sends per solve the factors alpha
// of K and beta of M, with B-H domains every element's permeability,
// and the held rows.
#include "formulations/distributed/distributed_h_oriented_steps.h"

#include "Fem3d_Mesh.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_elementary_matrix.h"
#include "fem_DistributedSystem.h"
#include "fem_Material.h"

#include "assembly/detail/h_oriented_secants.h"
#include "formulations/distributed/distributed_blocks.h"
#include "formulations/distributed/distributed_h_oriented.h"
#include "formulations/solve/linear_solve.h"

#include <algorithm>
#include <utility>

namespace voluna::detail {

namespace {

constexpr int kTransientHOriented = 4; // the problem type of the h-oriented transient magnetics

// The lowest point unknown when every point has one (the potential's
// constant is then free: a null pivot that one of many factorisations may
// meet exactly), otherwise -1.
int free_constant_row(const Fem3d_Mesh& mesh, int n)
{
    int row = -1;
    for (const fem3d_Point* p = mesh.points->head; p; p = p->next) {
        const int u = p->dof_no ? p->dof_no[0] : -1;
        if (u < 0 || u >= n)
            return -1;
        row = row < 0 ? u : std::min(row, u);
    }
    return row;
}

// rhs (n entries) with the held rows' entries 0.
std::vector<double> held_at_zero(const double* rhs, int n, const std::vector<int>& held)
{
    std::vector<double> b(rhs, rhs + n);
    for (const int r : held)
        if (r >= 0 && r < n)
            b[static_cast<std::size_t>(r)] = 0.0;
    return b;
}

// An element's permeability coefficient over the length scale where its
// secant gives none: its material's as the element matrix takes it (an
// expression at the element's temperature), or 1 for a linear anisotropic
// one, whose block's weights carry its tensor.
double linear_permeability(const fem3d_Element* el)
{
    const bool weighed = tensor_material(el) && !el->domain->is_nonlinear();
    return weighed ? 1.0 : fem3d_elementary_matrix::permeability(el);
}

} // namespace

bool distributes_h_oriented_steps(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                  const fem3d_DofList& dofs)
{
    return distributes_h_oriented(sys, mesh, dofs, kTransientHOriented);
}

DistributedHOrientedSteps::DistributedHOrientedSteps(Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                                     bool secant)
    : mesh_(mesh), n_(dofs.num_dofs), elements_(kept_shapes(mesh)), secant_(secant)
{
    const double scale = mesh->scaling_factor;
    if (secant_)
        for (const fem3d_Element* el : elements_)
            permeability_.push_back(linear_permeability(el) * scale);
    if (const int row = free_constant_row(*mesh, n_); row >= 0)
        constant_.push_back(row);
    const Packer pack = [mesh](fem3d_Element* el, fem_ElementBlock& b) {
        pack_h_oriented(el, *mesh, false, b);
    };
    // Rank 0's matrix is stored symmetric; M alone is only semi-definite.
    system_ = std::make_unique<fem_DistributedSystem>(
        secant_ ? kHOrientedSecantKernel : kHOrientedStepKernel, n_, true, false, true,
        rank_blocks(elements_, pack, true, h_oriented_noun(elements_)));
}

DistributedHOrientedSteps::~DistributedHOrientedSteps() = default;

void DistributedHOrientedSteps::secant_pass(int step, bool static_form)
{
    const double scale = mesh_->scaling_factor;
    HOrientedSecants secants(
        step, static_form,
        {mesh_->points->solution, mesh_->edges->value0, mesh_->edges->solution, scale});
    for (std::size_t e = 0; e < elements_.size(); ++e) {
        fem3d_Element* el = elements_[e];
        const double mu = secants.permeability(el);
        // The element matrix's coefficient: 0 stands for the material's own.
        permeability_.at(e) = (mu != 0.0 ? mu : linear_permeability(el)) * scale;
        secants.print_coefficient(el, permeability_[e]);
    }
    step_.clear();
}

int DistributedHOrientedSteps::solve_static(std::vector<int> held, const double* rhs, double* x)
{
    held.insert(held.end(), constant_.begin(), constant_.end());
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    step_.clear();
    return solve(pass(0.0, 1.0, held), held_at_zero(rhs, n_, held).data(), x);
}

int DistributedHOrientedSteps::solve_step(double theta, double dt, const double* rhs, double* x)
{
    const std::vector<double> step{theta, 1.0 / dt};
    const std::vector<double> b = held_at_zero(rhs, n_, constant_);
    if (step == step_)
        return checked_solution(system_->substitute(b.data(), x), n_, x);
    step_.clear();
    const int status = solve(pass(theta, 1.0 / dt, constant_), b.data(), x);
    if (status == 0)
        step_ = step;
    return status;
}

void DistributedHOrientedSteps::mass_product(const double* x, double* y)
{
    system_->assemble_vectors(pass(0.0, 1.0, {}), x, nullptr, y);
}

std::vector<double> DistributedHOrientedSteps::pass(double alpha, double beta,
                                                    const std::vector<int>& held) const
{
    std::vector<double> values{alpha, beta, static_cast<double>(elements_.size())};
    values.insert(values.end(), permeability_.begin(), permeability_.end());
    values.insert(values.end(), held.begin(), held.end());
    return values;
}

int DistributedHOrientedSteps::solve(const std::vector<double>& pass, const double* rhs, double* x)
{
    return checked_solution(system_->solve(pass, rhs, x), n_, x);
}

} // namespace voluna::detail
