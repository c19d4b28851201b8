// SpreadElastic: the road's checks, the packing, the element kernel every
// rank runs and the solve. A block's ints are, per triangle, the six
// components' equation numbers (< 0 fixed); its reals the corners x0 y0 x1
// y1 x2 y2, the six components' periodic factors and the elasticity matrix
// by rows (21 per triangle), and in the transient's blocks the mass
// coefficient (density times u^3). The pass values are the weights (mass,
// stiffness) of the entries, (0, 1) when empty.
#include "formulations/detail/spread_elastic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem2d_matrix_equation.h"
#include "fem_DistributedSystem.h"
#include "fem_ElementBlocks.h"
#include "fem_Jacobian2.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"

#include "detail/matrix_equation_dofs.h"
#include "detail/owned_matrix.h"
#include "detail/p1_stiffness.h"
#include "detail/spread_solve.h"
#include "magnetic/detail/conductor_blocks.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace planix::formulations {

namespace {

// Unknowns alternate by corner: even local indices are ux, odd ones uy, so index 3 is uy of the
// second corner. The parity test in the kernel relies on this order.
constexpr int kComponents = 6; // ux, uy of each corner
constexpr int kRealsPerTriangle = 6 + kComponents + 9;
constexpr int kRealsPerMassTriangle = kRealsPerTriangle + 1;
constexpr short kDensity = 3; // the material property of the mass
// Consistent mass of a linear triangle, as multiples of the Jacobian determinant, which is twice
// the area. A row sums to 1/12 + 2/24 = 1/6 and the three rows to 1/2, so the entries of one
// component add up to the coefficient times the area.
constexpr double kMassDiagonal = 1.0 / 12.0, kMassOffDiagonal = 1.0 / 24.0;

// B^T E B det / 2 of every triangle into the sink, rows and columns of its
// unknown components only.
class ElasticKernel : public fem_BlockKernel {
public:
    // Keeps no state between calls: what differs between solves comes in through pass, so the same
    // blocks serve any mix of mass and stiffness without being packed again.
    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        const std::size_t count = block.ints.size() / kComponents;
        // The block carries no flag for the mass; its size tells. Two triangles bring 12 ints and
        // 42 reals without mass, 44 with it. An empty block counts as one without mass and must
        // then hold no reals either.
        const bool mass = count > 0 && block.reals.size() == count * kRealsPerMassTriangle;
        const std::size_t reals = mass ? kRealsPerMassTriangle : kRealsPerTriangle;
        if (block.ints.size() != count * kComponents || block.reals.size() != count * reals ||
            (!pass.empty() && pass.size() != 2))
            throw std::runtime_error("elastic block: " + std::to_string(block.ints.size()) +
                                     " ints, " + std::to_string(block.reals.size()) +
                                     " reals and " + std::to_string(pass.size()) +
                                     " pass values do not fit");
        const double wm = pass.empty() ? 0.0 : pass[0];
        const double wk = pass.empty() ? 1.0 : pass[1];
        const int n = sink.order();
        double k[kComponents][kComponents];
        double* const rows[kComponents] = {k[0], k[1], k[2], k[3], k[4], k[5]};
        for (std::size_t e = 0; e < count; ++e) {
            const int* number = &block.ints[kComponents * e];
            const double* c = &block.reals[reals * e];
            const double* factor = c + 6;
            const double* flat = factor + kComponents;
            const double elasticity[3][3] = {{flat[0], flat[1], flat[2]},
                                             {flat[3], flat[4], flat[5]},
                                             {flat[6], flat[7], flat[8]}};
            const fem_Jacobian2 jacobian(c[0], c[1], c[2], c[3], c[4], c[5]);
            double gradient[3][2] = {};
            double strain[3][6];
            planix_detail::p1_elastic_stiffness(jacobian.jinv, jacobian.abs_det, elasticity,
                                                gradient, strain, rows);
            // The consistent mass of each component, the components apart.
            const double m = mass ? c[kRealsPerTriangle] * jacobian.abs_det : 0.0;
            for (int i = 0; i < kComponents; ++i) {
                const int r = number[i];
                // A fixed component has no equation, so its row is skipped here and its column
                // below. What a fixed displacement adds to the other rows therefore has to arrive
                // through the right-hand side.
                if (r < 0 || r >= n)
                    continue;
                for (int j = 0; j < kComponents; ++j) {
                    const int col = number[j];
                    if (col < 0 || col >= n)
                        continue;
                    double v = wk * k[i][j];
                    // Mass couples ux only with ux and uy only with uy. For i = 0, j = 2 (ux of
                    // two corners) the off-diagonal value is added, for i = 0, j = 1 nothing.
                    if (mass && i % 2 == j % 2)
                        v += wm * (i == j ? kMassDiagonal : kMassOffDiagonal) * m;
                    // Both factors apply because a periodic component stands for its factor times
                    // the shared unknown, in the row as in the column. With a factor of -1 a
                    // diagonal entry keeps its sign and a coupling to an ordinary component
                    // changes it. Both halves of the symmetric matrix are handed over.
                    sink.add(r, col, v * factor[i] * factor[j]);
                }
            }
        }
    }
};

const ElasticKernel kernel;
// Registration happens during static initialisation, after the kernel above it is constructed, so
// no call to make() is needed for the name to be known. The registry gets a pointer, hence the
// object of static lifetime.
const bool registered = (fem_DistributedSystem::register_kernel(kElasticKernel, &kernel), true);

// Whether t's region takes two components per point and no edge unknowns.
bool elastic_triangle(const fem2d_Triangle* t)
{
    const fem2d_Domain* d = t->domain;
    if (!d || !d->material || d->num_edge_dofs() != 0 || d->num_element_dofs() != kComponents)
        return false;
    for (const fem2d_Point* p : t->points)
        if (p->ndof() != 2)
            return false;
    return true;
}

} // namespace

// Returns null when the road does not apply, and the caller then runs its own assembly, as
// solve_twice does. A single included triangle of another kind rules out the whole mesh, while
// excluded triangles are not looked at.
std::unique_ptr<SpreadElastic> SpreadElastic::make(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                   fem2d_DofList& list, bool with_mass)
{
    int included = 0;
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        if (!elastic_triangle(t))
            return nullptr;
        ++included;
    }
    if (!planix_detail::spreads_direct_solve(*sys, list, included))
        return nullptr;
    return std::unique_ptr<SpreadElastic>(new SpreadElastic(sys, mesh, list, with_mass));
}

SpreadElastic::SpreadElastic(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, bool with_mass)
    : sys_(sys), mesh_(mesh), list_(list)
{
    std::vector<fem2d_Triangle*> triangles;
    // The same filter as in make(), so the triangles packed are exactly those that were checked
    // and counted there.
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (!t->excluded)
            triangles.push_back(t);
    planix_detail::OwnedMatrix none; // the equation's matrix: no pattern
    planix::magnetic::size_rhs_only(none.get(), list, sys);
    fem2d_matrix_equation equation(sys, mesh, none.get(), &list, sys->formulation, true);
    // The length unit enters through the packed coefficients; the corners stay in model units and
    // the kernel knows no unit. With a length unit of 0.001 the elasticity entries are scaled by
    // 1e-6.
    const double u2 = equation.length_unit * equation.length_unit;
    const int ranks = fem_MpiTeam::world_size();
    const fem_ElementBlocks blocks(static_cast<int>(triangles.size()), ranks);
    planix_detail::print_spread_note(ranks, static_cast<int>(triangles.size()));
    // Packs one rank's range of triangles, end excluded. It captures locals of this constructor by
    // reference, so it must not be called once the constructor has returned.
    const auto block_of = [&](int rank) {
        fem_ElementBlock b;
        const int first = blocks.first(rank), end = blocks.end(rank);
        b.ints.reserve(static_cast<std::size_t>(end - first) * kComponents);
        b.reals.reserve(static_cast<std::size_t>(end - first) * kRealsPerTriangle);
        planix_detail::LocalDofs local;
        for (int e = first; e < end; ++e) {
            fem2d_Triangle* t = triangles[static_cast<std::size_t>(e)];
            // The area the element matrices would have stored.
            t->set_area(0.5 * fem_Jacobian2(t->points[0]->x, t->points[0]->y, t->points[1]->x,
                                            t->points[1]->y, t->points[2]->x, t->points[2]->y)
                                  .abs_det);
            equation.nodal_elastic_local_dofs(t, local);
            b.ints.insert(b.ints.end(), local.number, local.number + kComponents);
            // The order of these pushes is the layout assemble() reads by offset: corners at 0,
            // factors at 6, elasticity at 12, mass at 21. A change on one side needs the same
            // change on the other.
            for (const fem2d_Point* p : t->points) {
                b.reals.push_back(p->x);
                b.reals.push_back(p->y);
            }
            b.reals.insert(b.reals.end(), local.factor, local.factor + kComponents);
            fem_Material* m = t->domain->material;
            for (short i = 0; i < 3; ++i)
                for (short j = 0; j < 3; ++j)
                    b.reals.push_back(m->get_material(equation.property, i, j) * u2);
            // Appended last, so the other offsets are the same with and without mass. The
            // elementary matrix is built here just for its factor.
            if (with_mass)
                b.reals.push_back(fem2d_elementary_matrix(kDensity, t, equation.basis, 0.0,
                                                          equation.length_unit, 1, equation.elm_mtx)
                                      .factor);
        }
        return b;
    };
    system_ = std::make_unique<fem_DistributedSystem>(
        kElasticKernel, list.num_dofs(), sys->sys_option != 0, false, sys->verbose, block_of);
}

// Defined here, where fem_DistributedSystem is a complete type, which deleting it through the
// unique_ptr requires.
SpreadElastic::~SpreadElastic() = default;

// Assembles the load afresh on each call and returns a copy, because the owned matrix releases its
// own vector on return.
std::vector<double> SpreadElastic::load() const
{
    planix_detail::OwnedMatrix rhs;
    planix::magnetic::size_rhs_only(rhs.get(), list_, sys_);
    fem2d_matrix_equation(sys_, mesh_, rhs.get(), &list_, sys_->formulation, true)
        .nodal_elastic_rhs();
    return std::vector<double>(rhs->rhs, rhs->rhs + list_.num_dofs());
}

// The empty pass means weights 0 and 1, the stiffness alone, even if the blocks carry mass.
void SpreadElastic::solve(double* x)
{
    const std::vector<double> f = load();
    planix_detail::require_spread_solved(system_->solve_once({}, f.data(), x), x, list_.num_dofs());
}

void SpreadElastic::solve_step(double mass, double stiffness, const double* rhs, double* x)
{
    // Equal weights mean the matrix is already factorised, so a substitution is enough.
    // spread_elastic_twice calls with (0, 1) twice: the first call factorises, the second only
    // substitutes. The comparison is exact, so any change of a weight factorises again.
    const bool same = factorised_ && mass == mass_ && stiffness == stiffness_;
    // Cleared before the solve and set again only after the check, so a call that throws leaves no
    // claim to usable factors and the next one factorises.
    factorised_ = false;
    const int status =
        same ? system_->substitute(rhs, x) : system_->solve({mass, stiffness}, rhs, x);
    planix_detail::require_spread_solved(status, x, list_.num_dofs());
    factorised_ = true;
    mass_ = mass;
    stiffness_ = stiffness;
}

// The matrix is real, so the real and imaginary parts are two independent solves with the same
// weights; the second reuses the factors of the first.
void SpreadElastic::solve_phasor(double mass, std::complex<double>* z)
{
    const int n = list_.num_dofs();
    planix_detail::OwnedMatrix rhs;
    planix::magnetic::size_rhs_only(rhs.get(), list_, sys_);
    // Prepares the second right-hand side before the assembly, since the imaginary part is read
    // from rhs2 afterwards.
    rhs->initiation2(n, 0);
    fem2d_matrix_equation(sys_, mesh_, rhs.get(), &list_, sys_->formulation, true)
        .nodal_elastic_rhs();
    std::vector<double> re(static_cast<std::size_t>(n)), im(re);
    solve_step(mass, 1.0, rhs->rhs, re.data());
    solve_step(mass, 1.0, rhs->rhs2, im.data());
    for (int i = 0; i < n; ++i)
        z[i] = {re[static_cast<std::size_t>(i)], im[static_cast<std::size_t>(i)]};
}

void SpreadElastic::stiffness_product(const double* x, double* y)
{
    // Forms y = K x over the unknown components with the mass weighted 0. It goes through the
    // element kernel, not the factors, so it does not depend on an earlier solve_step.
    system_->assemble_vectors({0.0, 1.0}, x, nullptr, y);
}

} // namespace planix::formulations
