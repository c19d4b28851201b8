// DistributedSteps: rank 0's packing and the element kernel every rank
// runs. A block's ints are, per triangle, three equation numbers (< 0
// fixed), then the block's first triangle; its reals, per triangle, the
// corners x0 y0 x1 y1 x2 y2, the three periodic factors, the three fixed
// values, the stiffness scale s (K = s times the P1 point stiffness) and
// the mass coefficient c (M = c det int N_i N_j over the reference
// triangle, 0 outside the eddy-current regions). The pass values are
// (alpha, beta, gamma): the matrix alpha K + beta M and the right-hand
// side -gamma K(:, fixed) A_fixed. Every pass emits the same entries, so
// one analysis serves the static level, the steps and the products.
#include "magnetic/detail/distributed_steps.h"
#include "magnetic/detail/distributed_triangles.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_DofList.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem2d_matrix_equation.h"
#include "fem_DistributedSystem.h"
#include "fem_ElementBlocks.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"
#include "ySolveFailure.h"

#include "detail/matrix_equation_dofs.h"
#include "detail/p1_stiffness.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/transient_steps.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace planix::magnetic {

namespace {

constexpr int kKernel = 2002;        // this kernel's number among the libraries'
constexpr short kReluctivity = 2;    // the material property of the vector form
constexpr short kConductivity = 1;   // the property of the eddy-current mass
constexpr double kTinyReluctivity = 1e-12; // as the assembly's: a smaller nu takes the material's
constexpr int kIntsPerTriangle = 3;
constexpr int kRealsPerTriangle = 14;
constexpr int kPassValues = 3;
// int N_i N_j over the reference triangle (area 1/2).
constexpr double kMassDiagonal = 1.0 / 12.0, kMassOffDiagonal = 1.0 / 24.0;
constexpr const char* kSolvePhase = "the linear solve";
constexpr const char* kSolutionPhase = "the solution of the linear solve";
constexpr const char* kSpreadNote = "Note: the %d ranks assemble their own blocks of the %d triangles.\n";

class StepKernel : public fem_BlockKernel {
public:
    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        const std::size_t count = block.reals.size() / kRealsPerTriangle;
        if (pass.size() != kPassValues || block.reals.size() != count * kRealsPerTriangle ||
            block.ints.size() != count * kIntsPerTriangle + 1)
            throw std::runtime_error("transient block: " + std::to_string(pass.size()) + " pass values, " +
                                     std::to_string(block.ints.size()) + " ints and " +
                                     std::to_string(block.reals.size()) + " reals do not fit");
        const double alpha = pass[0], beta = pass[1], gamma = pass[2];
        const int n = sink.order();
        for (std::size_t e = 0; e < count; ++e) {
            const int* number = &block.ints[kIntsPerTriangle * e];
            const double* corner = &block.reals[kRealsPerTriangle * e];
            const double* factor = corner + 6;
            const double* known = corner + 9;
            double k[3][3], m[3][3];
            matrices(corner, corner[12], corner[13], k, m);
            for (int p = 0; p < 3; ++p) {
                const int r = number[p];
                if (r < 0 || r >= n)
                    continue;
                for (int q = 0; q < 3; ++q) {
                    const int c = number[q];
                    const double fpq = factor[p] * factor[q];
                    if (c >= 0 && c < n)
                        sink.add(r, c, (alpha * k[p][q] + beta * m[p][q]) * fpq);
                    else if (c < 0 && gamma != 0.0)
                        sink.add_rhs(r, -gamma * k[p][q] * fpq * known[q]);
                }
            }
        }
    }

private:
    // The P1 point stiffness with scale s, as the element matrix forms it,
    // and the consistent mass with coefficient c.
    static void matrices(const double* c, double s, double mass, double k[3][3], double m[3][3])
    {
        const double det = planix_detail::p1_corner_stiffness(c, s, k);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i][j] = (i == j ? kMassDiagonal : kMassOffDiagonal) * det * mass;
    }
};

const StepKernel kernel;
const bool registered = (fem_DistributedSystem::register_kernel(kKernel, &kernel), true);

// 1 / (c u) of the element matrix's reluctivity form, c = 1 / nu of the
// triangle or (nu about 0) the material's own.
double stiffness_scale(const fem2d_Triangle* t, double unit)
{
    const double c = std::abs(t->nu) < kTinyReluctivity ? t->domain->material->get_material(kReluctivity)
                                                         : 1.0 / t->nu;
    return 1.0 / (c * unit);
}

// The coefficient of the eddy-current mass as the assembly's element
// matrix takes it (conductivity and length unit), 0 outside the conductors.
double mass_coefficient(fem2d_Triangle* t, fem2d_matrix_equation& equation)
{
    if (!t->domain->is_eddycurrent())
        return 0.0;
    const fem2d_elementary_matrix elm(kConductivity, t, equation.basis, 0.0, equation.length_unit, 1,
                                      equation.elm_mtx);
    return elm.factor;
}

struct Packed {
    std::vector<int> ints;
    std::vector<double> reals;
};

// Every included triangle packed once, in mesh order.
Packed pack_all(const std::vector<fem2d_Triangle*>& triangles, fem2d_matrix_equation& equation)
{
    Packed all;
    all.ints.reserve(triangles.size() * kIntsPerTriangle);
    all.reals.reserve(triangles.size() * kRealsPerTriangle);
    const planix_detail::GatherOptions options{0, 0, true, equation.nodal_solution, nullptr};
    planix_detail::LocalDofs local;
    for (fem2d_Triangle* t : triangles) {
        planix_detail::gather_local_dofs(t, options, local);
        all.ints.insert(all.ints.end(), local.number, local.number + 3);
        for (const fem2d_Point* p : t->points) {
            all.reals.push_back(p->x);
            all.reals.push_back(p->y);
        }
        all.reals.insert(all.reals.end(), local.factor, local.factor + 3);
        all.reals.insert(all.reals.end(), local.known, local.known + 3);
        all.reals.push_back(stiffness_scale(t, equation.length_unit));
        all.reals.push_back(mass_coefficient(t, equation));
    }
    return all;
}

fem_ElementBlock block_of(const Packed& all, int first, int end)
{
    fem_ElementBlock b;
    b.ints.assign(all.ints.begin() + static_cast<std::ptrdiff_t>(first) * kIntsPerTriangle,
                  all.ints.begin() + static_cast<std::ptrdiff_t>(end) * kIntsPerTriangle);
    b.ints.push_back(first);
    b.reals.assign(all.reals.begin() + static_cast<std::ptrdiff_t>(first) * kRealsPerTriangle,
                   all.reals.begin() + static_cast<std::ptrdiff_t>(end) * kRealsPerTriangle);
    return b;
}

}  // namespace

bool DistributedSteps::applies(const Fem2d_Sys& sys, const Fem2d_Mesh& mesh, const fem2d_DofList& list)
{
    if (!sys.use_direct_solver || sys.solver_method != 0 || sys.axisymmetric || sys.lorentz_motion ||
        has_driven_conductors(&sys))
        return false;
    const int included = isotropic_nodal_triangles(mesh);
    return included >= 0 && fem_DistributedSystem::distributes(list.num_dofs(), included);
}

DistributedSteps::DistributedSteps(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                                   fem2d_matrix_equation& equation, bool verbose)
    : n_(list.num_dofs())
{
    std::vector<fem2d_Triangle*> triangles;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (!t->excluded)
            triangles.push_back(t);
    const Packed all = pack_all(triangles, equation);
    const int ranks = fem_MpiTeam::world_size();
    const fem_ElementBlocks blocks(static_cast<int>(triangles.size()), ranks);
    std::printf(kSpreadNote, ranks, static_cast<int>(triangles.size()));
    system_ = std::make_unique<fem_DistributedSystem>(
        kKernel, n_, sys->sys_option != 0, false, verbose,
        [&](int rank) { return block_of(all, blocks.first(rank), blocks.end(rank)); });
}

DistributedSteps::~DistributedSteps() = default;

void DistributedSteps::lift(double* out)
{
    system_->assemble_vectors({1.0, 0.0, 1.0}, nullptr, out, nullptr);
}

void DistributedSteps::conductivity_product(const double* x, double* y)
{
    system_->assemble_vectors({0.0, 1.0, 0.0}, x, nullptr, y);
}

void DistributedSteps::solve_static(const double* rhs, double* x)
{
    step_.clear();
    solve({1.0, 0.0, 0.0}, rhs, x);
}

void DistributedSteps::solve_step(double theta, double dt, const double* rhs, double* x)
{
    const std::vector<double> step{theta, 1.0 / dt};
    if (step == step_) {
        const int status = system_->substitute(rhs, x);
        if (status != 0)
            throw ySolveFailure(kSolvePhase, "status " + std::to_string(status), status);
        ydetail::require_finite(x, n_, kSolutionPhase);
        return;
    }
    step_.clear();
    solve({theta, 1.0 / dt, 0.0}, rhs, x);
    step_ = step;
}

void DistributedSteps::solve(const std::vector<double>& pass, const double* rhs, double* x)
{
    const int status = system_->solve(pass, rhs, x);
    if (status != 0)
        throw ySolveFailure(kSolvePhase, "status " + std::to_string(status), status);
    ydetail::require_finite(x, n_, kSolutionPhase);
}

}  // namespace planix::magnetic
