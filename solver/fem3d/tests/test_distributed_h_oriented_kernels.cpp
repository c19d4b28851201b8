// The h-oriented kernels (complex and real, the steps' and the secant
// passes') on one tetrahedron or brick, sound and malformed, against
// hand-formed blocks.
#include "magnetic_ports.h"

#include "fem_DistributedSystem.h"
#include "fem_MpiTeam.h"
#include "fem_Source.h"
#include "yExceptionLib.h"

#include "formulations/distributed/distributed_h_oriented.h"
#include "formulations/distributed/distributed_solves.h"

#include <gtest/gtest.h>

#include "both_roads.h"

#include <complex>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// One tetrahedron as the h-oriented kernel reads it: the reference corners
// (det J = 1), four point unknowns 0 to 3 (the first one's number given),
// six fixed edges with the first edge's link count, unit signs, no fixed
// values or impressed field, the permeability coefficient and no
// conductivity; with weights (twelve) an anisotropic one's, its mark the
// given one.
fem_ElementBlock h_oriented_tetrahedron(int first_unknown, int links, double mu,
                                        const std::vector<double>& weights = {}, int mark = -1)
{
    fem_ElementBlock b;
    b.ints = {4, first_unknown, 1, 2, 3, -1, -1, -1, -1, -1, -1, links, 0, 0, 0, 0, 0};
    b.ints.push_back(mark >= 0 ? mark : weights.empty() ? 0 : 1);
    b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    b.reals.insert(b.reals.end(), 6, 1.0);
    b.reals.insert(b.reals.end(), 6 + 6 + 4, 0.0);
    b.reals.insert(b.reals.end(), {mu, 0.0});
    b.reals.insert(b.reals.end(), weights.begin(), weights.end());
    return b;
}

// The one-tetrahedron kernel tests' blocks: holder's holds b (its first
// element index 0 appended), the others' no tetrahedron (index 1).
std::function<fem_ElementBlock(int)> held_by(int holder, fem_ElementBlock b)
{
    b.ints.push_back(0);
    return [holder, b](int rank) { return rank == holder ? b : fem_ElementBlock{{1}, {}}; };
}

} // namespace

// The h-oriented kernel on the rank that holds the one tetrahedron: a sound
// block forms j omega times the point stiffness (|grad l_0|^2 / 6 = 1/2 on
// the diagonal, grad l_0 . grad l_1 / 6 = -1/6 beside it) with the held
// row's unit diagonal and without its row and column, an anisotropic one's
// weighed by its permeability's diagonal (2, 1, 1: grad l_0 . D grad l_0 /
// 6 = 2/3, -1/3 towards corner 1 along x); a block that does not fit fails
// every rank's assembly with the rank and the reason.
TEST(DistributedSolves, HOrientedKernelFormsThePointStiffnessAndRefusesBadBlocks)
{
    constexpr int kOrder = 4;
    const std::vector<double> pass = {2.0, 1.0, 3.0}; // omega, one tetrahedron, row 3 held
    struct Case {
        const char* name;
        int first_unknown, links;
        double mu, held;
        bool cut; // the last real dropped
        const char* message;
    } cases[] = {
        {"an unknown past the system", kOrder, 0, 1.0, 3.0, false, "unknown 4 of 4"},
        {"more links than the block holds", 0, 100, 1.0, 3.0, false, "an edge of 100 links"},
        {"a permeability not finite", 0, 0, std::nan(""), 3.0, false, "not finite"},
        {"no permeability", 0, 0, 0.0, 3.0, false, "coefficients 0"},
        {"a held row past the system", 0, 0, 1.0, 4.0, false, "held row 4"},
        {"a real short", 0, 0, 1.0, 3.0, true, "do not fit"},
        {"a tensor mark of 2", 0, 0, 1.0, 3.0, false, "a tensor mark 2"},
        {"a tensor's weights short", 0, 0, 1.0, 3.0, true, "do not fit"},
        {"an element of five corners", 0, 0, 1.0, 3.0, false, "an element of 5 corners"},
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int holder = fem_MpiTeam::world_size() - 1;
    const auto blocks = [holder](fem_ElementBlock b) { return held_by(holder, std::move(b)); };
    using Complex = std::complex<double>;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        std::vector<double> weights;
        if (name.find("tensor") != std::string::npos)
            weights.assign(12, 1.0);
        fem_ElementBlock b = h_oriented_tetrahedron(c.first_unknown, c.links, c.mu, weights,
                                                    name == "a tensor mark of 2" ? 2 : -1);
        if (c.cut)
            b.reals.pop_back();
        if (name == "an element of five corners")
            b.ints[0] = 5;
        fem_ComplexDistributedSystem system(voluna::detail::kHOrientedKernel, kOrder, true, false,
                                            blocks(b));
        std::vector<Complex> x(kOrder, 1.0), product(kOrder);
        try {
            system.assemble_vectors({pass[0], pass[1], c.held}, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, holder, c.message);
        }
    }
    fem_ComplexDistributedSystem sound(voluna::detail::kHOrientedKernel, kOrder, true, false,
                                       blocks(h_oriented_tetrahedron(0, 0, 1.0)));
    struct Product {
        std::vector<Complex> x, expected;
    } products[] = {
        {{1.0, 0.0, 0.0, 0.0},
         {Complex(0.0, 1.0), Complex(0.0, -1.0 / 3.0), Complex(0.0, -1.0 / 3.0), 0.0}},
        {{0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 1.0}},
    };
    for (const Product& p : products) {
        std::vector<Complex> product(kOrder);
        sound.assemble_vectors(pass, p.x.data(), nullptr, product.data());
        for (int i = 0; i < kOrder; ++i) {
            EXPECT_NEAR(product[i].real(), p.expected[i].real(), 1e-15) << i;
            EXPECT_NEAR(product[i].imag(), p.expected[i].imag(), 1e-15) << i;
        }
    }
    std::vector<double> weights = {2.0, 1.0, 1.0};
    weights.insert(weights.end(), 9, 0.0);
    fem_ComplexDistributedSystem tensor(voluna::detail::kHOrientedKernel, kOrder, true, false,
                                        blocks(h_oriented_tetrahedron(0, 0, 1.0, weights)));
    const std::vector<Complex> e0 = {1.0, 0.0, 0.0, 0.0};
    const std::vector<Complex> expected = {Complex(0.0, 4.0 / 3.0), Complex(0.0, -2.0 / 3.0),
                                           Complex(0.0, -1.0 / 3.0), 0.0};
    std::vector<Complex> product(kOrder);
    tensor.assemble_vectors(pass, e0.data(), nullptr, product.data());
    for (int i = 0; i < kOrder; ++i) {
        EXPECT_NEAR(product[i].real(), expected[i].real(), 1e-15) << i;
        EXPECT_NEAR(product[i].imag(), expected[i].imag(), 1e-15) << i;
    }
}

// The h-oriented kernel on a unit brick held by the last rank: its eight
// points unknowns 0 to 7, its first edge (along x from corner 0) unknown 8,
// the others fixed at 0; mu 1, sigma 1/2, omega 2. The trilinear point
// stiffness has 1/3 on the diagonal, 0 along an edge and -1/12 across a
// face or the body; the edge function (1 - y)(1 - z) x has the mass
// 1/9 against itself, the couplings -+1/9 with the gradients of the
// corners on its edge (x = 0, 1), -+1/18 with those beside it in y or z
// and -+1/36 with those across, and |curl|^2 = (1 - y)^2 + (1 - z)^2
// integrates to 2/3, so 4/3 over sigma. The steps' kernel weighs the
// curl-curl by alpha (5) and the rest by beta (3): 5 (4/3) + 3 / 9 = 7 on
// the edge's diagonal.
TEST(DistributedSolves, HOrientedKernelsFormAUnitBricksBlocks)
{
    constexpr int kOrder = 9;
    const std::vector<double> pass = {2.0, 1.0}; // omega, one element, no held rows
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    fem_ElementBlock b;
    b.ints = {8, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    b.ints.insert(b.ints.end(), 11, -1);             // the other edges fixed
    b.ints.insert(b.ints.end(), 12 + 1, 0);          // no links, isotropic
    b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};  // corners 0, 1, 3 and 4
    b.reals.insert(b.reals.end(), 12, 1.0);          // the edges' signs
    b.reals.insert(b.reals.end(), 12 + 12 + 8, 0.0); // fixed values, impressed field
    b.reals.insert(b.reals.end(), {1.0, 0.5});
    using Complex = std::complex<double>;
    fem_ComplexDistributedSystem brick(voluna::detail::kHOrientedKernel, kOrder, true, false,
                                       held_by(fem_MpiTeam::world_size() - 1, b));
    const auto product_of = [&](int unknown) {
        std::vector<Complex> x(kOrder, 0.0), y(kOrder);
        x[static_cast<std::size_t>(unknown)] = 1.0;
        brick.assemble_vectors(pass, x.data(), nullptr, y.data());
        return y;
    };
    const Complex j(0.0, 1.0);
    const std::vector<Complex> corner = {2.0 * j / 3.0, 0.0,      -j / 6.0, 0.0,           0.0,
                                         -j / 6.0,      -j / 6.0, -j / 6.0, -2.0 * j / 9.0};
    const std::vector<Complex> edge = {-2.0 * j / 9.0, 2.0 * j / 9.0, j / 9.0,
                                       -j / 9.0,       -j / 9.0,      j / 9.0,
                                       j / 18.0,       -j / 18.0,     4.0 / 3.0 + 2.0 * j / 9.0};
    for (const auto& [unknown, expected] : {std::pair{0, corner}, std::pair{8, edge}}) {
        SCOPED_TRACE(unknown);
        const std::vector<Complex> y = product_of(unknown);
        for (int i = 0; i < kOrder; ++i) {
            EXPECT_NEAR(y[i].real(), expected[i].real(), 1e-14) << i;
            EXPECT_NEAR(y[i].imag(), expected[i].imag(), 1e-14) << i;
        }
    }
    fem_DistributedSystem steps(voluna::detail::kHOrientedStepKernel, kOrder, true, false, false,
                                held_by(fem_MpiTeam::world_size() - 1, b));
    std::vector<double> x(kOrder, 0.0), y(kOrder);
    x[8] = 1.0;
    steps.assemble_vectors({5.0, 3.0, 1.0}, x.data(), nullptr, y.data());
    const std::vector<double> stepped = {-1.0 / 3.0, 1.0 / 3.0,   1.0 / 6.0,
                                         -1.0 / 6.0, -1.0 / 6.0,  1.0 / 6.0,
                                         1.0 / 12.0, -1.0 / 12.0, 7.0};
    for (int i = 0; i < kOrder; ++i)
        EXPECT_NEAR(y[i], stepped[i], 1e-14) << i;
}

namespace {

// One tetrahedron (unknowns 0 to 3) on a real h-oriented kernel, held by
// the last rank: its refusals, its products and its lift.
struct OneTetrahedron {
    static constexpr int kOrder = 4;
    static constexpr std::size_t kPointKnown =
        12 + 6 + 6 + 6; // the first point's fixed value among the reals
    int kernel;
    int holder = fem_MpiTeam::world_size() - 1;

    fem_DistributedSystem system(fem_ElementBlock b) const
    {
        return fem_DistributedSystem(kernel, kOrder, true, false, false,
                                     held_by(holder, std::move(b)));
    }
    // The pass fails every rank's assembly with message (block: the
    // holder's tetrahedron is at fault, not the pass every rank reads).
    void expect_refused(const std::vector<double>& pass, int first_unknown, bool block,
                        const char* message) const
    {
        fem_DistributedSystem bad = system(h_oriented_tetrahedron(first_unknown, 0, 1.0));
        std::vector<double> x(kOrder, 1.0), product(kOrder);
        try {
            bad.assemble_vectors(pass, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, block ? holder : -1, message);
        }
    }
    // The sound tetrahedron's product with each x.
    void expect_products(
        const std::vector<double>& pass,
        const std::vector<std::pair<std::vector<double>, std::vector<double>>>& products) const
    {
        fem_DistributedSystem sound = system(h_oriented_tetrahedron(0, 0, 1.0));
        for (const auto& [x, expected] : products) {
            std::vector<double> product(kOrder);
            sound.assemble_vectors(pass, x.data(), nullptr, product.data());
            for (int i = 0; i < kOrder; ++i)
                EXPECT_NEAR(product[i], expected[i], 1e-15) << i;
        }
    }
    // Point 0 fixed at 2: the right-hand side its lift gives.
    void expect_lift(const std::vector<double>& pass, const std::vector<double>& expected) const
    {
        fem_ElementBlock fixed = h_oriented_tetrahedron(-1, 0, 1.0);
        fixed.reals[kPointKnown] = 2.0;
        fem_DistributedSystem lifted = system(fixed);
        std::vector<double> rhs(kOrder);
        lifted.assemble_vectors(pass, nullptr, rhs.data(), nullptr);
        for (int i = 0; i < kOrder; ++i)
            EXPECT_NEAR(rhs[i], expected[i], 1e-15) << i;
    }
};

} // namespace

// The real h-oriented kernel of the steps on the rank that holds the one
// tetrahedron: beta times the point stiffness (beta / 2 on the diagonal,
// -beta / 6 beside it; alpha weighs only the curl-curl, which a tetrahedron
// without conductivity lacks), the held row's unit diagonal, and a fixed
// point's value lifted to its neighbours' right-hand side at -beta s x_0; a
// malformed pass or block fails every rank's assembly with the reason.
TEST(DistributedSolves, HOrientedStepKernelFormsBetaTimesThePointStiffnessAndRefusesBadInput)
{
    constexpr int kOrder = OneTetrahedron::kOrder;
    const std::vector<double> pass = {5.0, 3.0, 1.0,
                                      3.0}; // alpha, beta, one tetrahedron, row 3 held
    struct Bad {
        const char* name;
        int first_unknown;
        std::vector<double> pass;
        bool block; // the holder's block is at fault, not the pass every rank reads
        const char* message;
    } bad[] = {
        {"a pass without the tetrahedra's count",
         0,
         {5.0, 3.0},
         false,
         "2 pass values of the h-oriented steps"},
        {"a factor not finite",
         0,
         {5.0, std::nan(""), 1.0},
         false,
         "pass values of the h-oriented steps"},
        {"held rows out of order",
         0,
         {5.0, 3.0, 1.0, 3.0, 2.0},
         false,
         "pass values of the h-oriented steps"},
        {"an unknown past the system", kOrder, pass, true, "unknown 4 of 4"},
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const OneTetrahedron tetrahedron{voluna::detail::kHOrientedStepKernel};
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        tetrahedron.expect_refused(c.pass, c.first_unknown, c.block, c.message);
    }
    tetrahedron.expect_products(pass, {{{1.0, 0.0, 0.0, 0.0}, {1.5, -0.5, -0.5, 0.0}},
                                       {{0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 1.0}}});
    // Point 0 fixed at 2: rows 1 and 2 take -3 (-1/6) 2 = 1; the held row 3 nothing.
    tetrahedron.expect_lift(pass, {0.0, 1.0, 1.0, 0.0});
}

// The h-oriented steps' secant kernel on the rank that holds the one
// tetrahedron: the pass's permeability coefficient (2) in place of the
// block's (1), so beta 2 times the point stiffness (2 beta / 2 on the
// diagonal, -2 beta / 6 beside it), the held row's unit diagonal, a fixed
// point's value lifted at -2 beta s x_0 (the held row taking none); a pass
// short of its coefficients, a coefficient that is not positive and finite
// or held rows out of order fail every rank's assembly with the reason.
// Planted faults: a dropped lift leaves rows 1 and 2 at 0; the held rows
// read from the coefficients' place fail the sound pass.
TEST(DistributedSolves, HOrientedSecantKernelTakesThePassPermeabilityAndRefusesBadInput)
{
    // alpha, beta, one tetrahedron, its coefficient, row 3 held
    const std::vector<double> pass = {5.0, 3.0, 1.0, 2.0, 3.0};
    struct Bad {
        const char* name;
        std::vector<double> pass;
        bool block; // the holder's tetrahedron is at fault, not the pass every rank reads
        const char* message;
    } bad[] = {
        {"a pass short of its tetrahedra's coefficients",
         {5.0, 3.0, 2.0, 2.0},
         false,
         "4 pass values"},
        {"a tetrahedra's count that is not whole",
         {5.0, 3.0, 0.5, 2.0},
         false,
         "pass values of the h-oriented"},
        {"a factor not finite",
         {std::nan(""), 3.0, 1.0, 2.0},
         false,
         "pass values of the h-oriented steps"},
        {"held rows out of order",
         {5.0, 3.0, 1.0, 2.0, 3.0, 2.0},
         false,
         "pass values of the h-oriented steps"},
        {"a coefficient of 0", {5.0, 3.0, 1.0, 0.0}, true, "permeability coefficient 0"},
        {"a negative coefficient", {5.0, 3.0, 1.0, -2.0}, true, "permeability coefficient -2"},
        {"a coefficient not finite",
         {5.0, 3.0, 1.0, std::nan("")},
         true,
         "permeability coefficient nan"},
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const OneTetrahedron tetrahedron{voluna::detail::kHOrientedSecantKernel};
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        tetrahedron.expect_refused(c.pass, 0, c.block, c.message);
    }
    tetrahedron.expect_products(pass, {{{1.0, 0.0, 0.0, 0.0}, {3.0, -1.0, -1.0, 0.0}},
                                       {{0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 1.0}}});
    // Point 0 fixed at 2: rows 1 and 2 take -3 * 2 (-1/6) 2 = 2; the held row 3 nothing.
    tetrahedron.expect_lift(pass, {0.0, 2.0, 2.0, 0.0});
}
