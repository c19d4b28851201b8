// The solid kernels of the 3-D vector solves on single blocks held by
// the last rank: the curl-curl and the Newton passes of the vector
// kernel, the solid conductors' blocks, an anisotropic brick's metrics
// weighed as its element matrix weighs them, and the steps' kernel with a
// winding's row and its Newton steps. Each block's entries are
// hand-computed; a block that does not fit fails the holder's assembly
// with the reason.
#include "mesh_reading.h"
#include "spoilt_blocks.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_elementary_matrix.h"
#include "fem_DistributedSystem.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"
#include "yExceptionLib.h"

#include "formulations/distributed/distributed_blocks.h"
#include "formulations/distributed/distributed_solids.h"
#include "formulations/distributed/distributed_solves.h"

#include <gtest/gtest.h>

#include "both_roads.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

// The solid vector kernel on a unit brick held by the last rank, mu L =
// 1/2: its first edge (along x from corner 0, (1 - y)(1 - z) x) unknown 0,
// the other eleven fixed at 1. Its curl (0, -(1 - y), 1 - z) integrates
// |curl|^2 to 2/3, so 4/3 on the diagonal; the twelve unit values are the
// constant field (1, 1, 1), whose curl is 0, so the fixed edges lift
// -(0 - 4/3) = 4/3 into row 0. A block that does not fit fails the holder's
// assembly.
TEST(DistributedSolves, SolidVectorKernelFormsAUnitBricksCurlCurl)
{
    constexpr int kOrder = 1;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    fem_ElementBlock b;
    b.ints = {8, 0};
    b.ints.insert(b.ints.end(), 11, -1);
    b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}; // corners 0, 1, 3 and 4
    b.reals.insert(b.reals.end(), 12, 1.0);         // the edges' factors
    b.reals.push_back(0.0);                         // edge 0's value (an unknown)
    b.reals.insert(b.reals.end(), 11, 1.0);         // the fixed edges' values
    b.reals.push_back(0.5);
    voluna_test::expect_refusals(
        voluna::detail::kSolidVectorKernel, kOrder, b,
        {{"no permeability", 36, 0.0, {}, "permeability coefficient 0"},
         {"a factor not finite", 12, std::nan(""), {}, "not finite"},
         {"a real short", 99, 0.0, {}, "do not fit", true},
         {"an element of five corners", 99, 0.0, {}, "an element of 5 corners", false, 5}});
    fem_DistributedSystem brick(voluna::detail::kSolidVectorKernel, kOrder, true, false, false,
                                voluna_test::held_by_last(b));
    const std::vector<double> x = {1.0};
    std::vector<double> product(kOrder), rhs(kOrder);
    brick.assemble_vectors({}, x.data(), rhs.data(), product.data());
    EXPECT_NEAR(product[0], 4.0 / 3.0, 1e-14);
    EXPECT_NEAR(rhs[0], 4.0 / 3.0, 1e-14);
}

// The solid vector kernel's Newton layout on the last rank: the unit
// brick (element 0, mu L = 1/2 from the pass) with its first edge unknown
// 0, the rest fixed, and a unit tetrahedron (element 1) whose first edge
// is unknown 0 too. With the brick alone at the edge values 2, 1, ..., 1
// (the constant unit field plus edge 0's function): K_00 = 4/3, the fixed
// edges' lift 4/3 and, in a Newton pass, the residual -(K a)_0 = -4/3. A
// tetrahedron's Newton coefficient c2 adds (c2 / V) (K a)_0^2 (V = 1/6)
// to its entry, (K a)_0 read off the Newton pass's residual; a brick's c2
// is refused, as are bad pass values and blocks.
TEST(DistributedSolves, SolidVectorKernelFormsTheNewtonPassesOfABrickAndATetrahedron)
{
    constexpr int kOrder = 1;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    // Element 0, the brick, on edges 0 to 11; element 1, the tetrahedron, on edges 12 to 17.
    const auto elements = [](bool tetrahedron) {
        fem_ElementBlock b;
        b.ints = {8, 0};
        b.ints.insert(b.ints.end(), 11, -1);
        for (int id = 0; id < 12; ++id)
            b.ints.push_back(id);
        b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        b.reals.insert(b.reals.end(), 24, 1.0); // the edges' factors and local signs
        if (tetrahedron) {
            b.ints.insert(b.ints.end(), {4, 0, -1, -1, -1, -1, -1});
            for (int id = 12; id < 18; ++id)
                b.ints.push_back(id);
            b.reals.insert(b.reals.end(), {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
            b.reals.insert(b.reals.end(), 12, 1.0);
        }
        return b;
    };
    const int holder = fem_MpiTeam::world_size() - 1;
    // The holder's block closed by its first element's index, the others' by the count.
    const auto blocks = [&elements, holder](bool tetrahedron, int first) {
        return [&elements, holder, tetrahedron, first](int rank) {
            fem_ElementBlock b = rank == holder ? elements(tetrahedron) : fem_ElementBlock{};
            b.ints.push_back(rank == holder ? first : 2);
            return b;
        };
    };
    // The pass: Newton or not, the coefficients and c2 of both elements, 18 edge values.
    const auto pass = [](bool newton, double c2_brick, double c2_tetrahedron) {
        std::vector<double> p = {newton ? 1.0 : 0.0, 18.0, 2.0, 0.5, 0.25};
        if (newton)
            p.insert(p.end(), {c2_brick, c2_tetrahedron});
        p.push_back(2.0);
        p.insert(p.end(), 11, 1.0);
        p.insert(p.end(), {0.5, 0.2, -0.3, 0.7, 0.1, 0.4});
        return p;
    };
    const double K = 4.0 / 3.0;
    const std::vector<double> x = {1.0};
    {
        fem_DistributedSystem brick(voluna::detail::kSolidVectorKernel, kOrder, true, false, false,
                                    blocks(false, 0));
        for (const bool newton : {false, true}) {
            SCOPED_TRACE(newton ? "a Newton pass" : "a fixed-point pass");
            std::vector<double> product(kOrder), rhs(kOrder);
            brick.assemble_vectors(pass(newton, 0.0, 0.0), x.data(), rhs.data(), product.data());
            EXPECT_NEAR(product[0], K, 1e-14);
            EXPECT_NEAR(rhs[0], newton ? 0.0 : K, 1e-14);
        }
    }
    fem_DistributedSystem both(voluna::detail::kSolidVectorKernel, kOrder, true, false, false,
                               blocks(true, 0));
    std::vector<double> plain(kOrder), fixed_rhs(kOrder), newton_rhs(kOrder), tangent(kOrder);
    both.assemble_vectors(pass(false, 0.0, 0.0), x.data(), fixed_rhs.data(), plain.data());
    both.assemble_vectors(pass(true, 0.0, 3.0), x.data(), newton_rhs.data(), tangent.data());
    const double r = fixed_rhs[0] - newton_rhs[0] - K; // the tetrahedron's (K a)_0
    EXPECT_GT(std::fabs(r), 0.1);
    EXPECT_NEAR(tangent[0] - plain[0], 3.0 * 6.0 * r * r, 1e-12);
    const double nan = std::nan("");
    std::vector<double> short_values = pass(true, 0.0, 0.0);
    short_values[1] = 17.0;
    short_values.pop_back();
    const struct {
        const char* name;
        bool tetrahedron;
        int first;
        std::vector<double> pass;
        int failing; // the rank that fails, -1 any
        const char* message;
    } cases[] = {
        {"a brick's Newton coefficient", false, 0, pass(true, 1.0, 0.0), holder,
         "coefficients 0.5"},
        {"a Newton coefficient not finite", true, 0, pass(true, 0.0, nan), holder,
         "coefficients 0.25"},
        {"an edge past the values", true, 0, short_values, holder, "edge 17 of 17"},
        {"an element past the count", true, 1, pass(false, 0.0, 0.0), holder, "element 2 of 2"},
        {"values that do not fit", true, 0, {1.0, 18.0, 2.0, 0.5}, -1, "do not fit"},
        {"no header", true, 0, {1.0, 18.0}, -1, "no header"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fem_DistributedSystem system(voluna::detail::kSolidVectorKernel, kOrder, true, false, false,
                                     blocks(c.tetrahedron, c.first));
        std::vector<double> product(kOrder);
        try {
            system.assemble_vectors(c.pass, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, c.failing, c.message);
        }
    }
    // A sign that is not finite, a real short and a block without its index.
    fem_ElementBlock spoilt = elements(false);
    spoilt.reals[30] = nan;
    spoilt.ints.push_back(0);
    fem_ElementBlock short_block = elements(false);
    short_block.reals.pop_back();
    short_block.ints.push_back(0);
    const struct {
        const char* name;
        fem_ElementBlock block;
        const char* message;
    } blocks_cases[] = {{"a sign not finite", spoilt, "not finite"},
                        {"a real short", short_block, "do not fit"},
                        {"no index", elements(false), "do not fit"}};
    for (const auto& c : blocks_cases) {
        SCOPED_TRACE(c.name);
        const fem_ElementBlock held = c.block;
        fem_DistributedSystem system(voluna::detail::kSolidVectorKernel, kOrder, true, false, false,
                                     [&held, holder](int rank) {
                                         fem_ElementBlock b =
                                             rank == holder ? held : fem_ElementBlock{};
                                         if (rank != holder)
                                             b.ints.push_back(2);
                                         return b;
                                     });
        std::vector<double> product(kOrder);
        try {
            system.assemble_vectors(pass(false, 0.0, 0.0), x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, holder, c.message);
        }
    }
}

// The conductor kernels on the unit brick held by the last rank, mu L =
// 1/2 and sigma L = 2: its first edge unknown 0 and its first corner's
// scalar potential unknown 1 (N_0 = (1 - x)(1 - y)(1 - z)), the rest
// fixed. K_00 = 4/3 as above; the edge mass sigma int w_0^2 = 2/9, the
// coupling sigma int grad N_0 . w_0 = -2/9 and the nodal stiffness sigma
// int |grad N_0|^2 = 2/3. The eddy kernel at omega 3 forms K + 3j M; the
// step kernel at (alpha, beta, gamma, delta) = (2, 5, 1, 7) forms 2 K +
// 5 M, 7 on the masked corner and the fixed edges' lift 4/3 (the eleven
// unit values of the constant field). The eddy kernel's indexed passes
// take each element's permeability coefficient from the pass values. Bad
// pass values, coefficients and blocks fail the holder's assembly.
TEST(DistributedSolves, SolidConductorKernelsFormAUnitBricksBlocksAndRefuseBadOnes)
{
    using Complex = std::complex<double>;
    constexpr int kOrder = 2;
    const auto brick = [](bool step) {
        fem_ElementBlock b;
        b.ints = {8, 0};
        b.ints.insert(b.ints.end(), 11, -1); // the edges
        b.ints.push_back(1);
        b.ints.insert(b.ints.end(), 7, -1); // the corners
        if (step)
            b.ints.push_back(1); // corner 0's static diagonal
        b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        b.reals.insert(b.reals.end(), 12, 1.0); // the edges' factors
        if (step) {
            b.reals.push_back(0.0);
            b.reals.insert(b.reals.end(), 11, 1.0); // the fixed edges' values
        }
        b.reals.insert(b.reals.end(), {0.5, 2.0, 1.0});
        return b;
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const double K = 4.0 / 3.0, M = 2.0 / 9.0, C = -2.0 / 9.0, S = 2.0 / 3.0;
    {
        fem_ComplexDistributedSystem eddy(voluna::detail::kSolidEddyKernel, kOrder, false, false,
                                          voluna_test::held_by_last(brick(false)));
        const Complex j(0.0, 1.0);
        const Complex expected[2][2] = {{K + 3.0 * j * M, 3.0 * j * C}, {3.0 * j * C, 3.0 * j * S}};
        for (int column = 0; column < 2; ++column) {
            std::vector<Complex> x(kOrder, 0.0), product(kOrder);
            x[column] = 1.0;
            eddy.assemble_vectors({3.0}, x.data(), nullptr, product.data());
            for (int row = 0; row < 2; ++row)
                EXPECT_LT(std::abs(product[row] - expected[row][column]), 1e-14)
                    << row << ", " << column;
        }
    }
    {
        fem_DistributedSystem steps(voluna::detail::kSolidStepKernel, kOrder, false, false, false,
                                    voluna_test::held_by_last(brick(true)));
        const double expected[2][2] = {{2.0 * K + 5.0 * M, 5.0 * C}, {5.0 * C, 5.0 * S + 7.0}};
        for (int column = 0; column < 2; ++column) {
            std::vector<double> x(kOrder, 0.0), rhs(kOrder), product(kOrder);
            x[column] = 1.0;
            steps.assemble_vectors({2.0, 5.0, 1.0, 7.0}, x.data(), rhs.data(), product.data());
            for (int row = 0; row < 2; ++row)
                EXPECT_NEAR(product[row], expected[row][column], 1e-14) << row << ", " << column;
            EXPECT_NEAR(rhs[0], K, 1e-14);
            EXPECT_NEAR(rhs[1], 0.0, 1e-14);
        }
    }
    // The fixed-point passes' indexed blocks: the brick (element 0) closed by
    // its index, the other ranks' blocks by the element count; the pass's
    // coefficient 0.25 in place of the packed 0.5 doubles K.
    const int holder = fem_MpiTeam::world_size() - 1;
    const auto indexed = [&brick, holder](int first) {
        return [&brick, holder, first](int rank) {
            fem_ElementBlock b = rank == holder ? brick(false) : fem_ElementBlock{};
            b.ints.push_back(rank == holder ? first : 1);
            return b;
        };
    };
    {
        fem_ComplexDistributedSystem passes(voluna::detail::kSolidEddyKernel, kOrder, false, false,
                                            indexed(0));
        std::vector<Complex> x = {1.0, 0.0}, product(kOrder);
        passes.assemble_vectors({3.0, 1.0, 0.25}, x.data(), nullptr, product.data());
        EXPECT_LT(std::abs(product[0] - (2.0 * K + 3.0 * Complex(0.0, M))), 1e-14);
        EXPECT_LT(std::abs(product[1] - 3.0 * Complex(0.0, C)), 1e-14);
    }
    const double nan = std::nan("");
    const struct {
        const char* name;
        int first;
        std::vector<double> pass;
        int failing; // the rank that fails, -1 any
        const char* message;
    } passes[] = {
        {"a count that is not the coefficients'", 0, {3.0, 2.0, 0.25}, -1, "3 pass values"},
        {"a negative count", 0, {3.0, -1.0, 0.25}, -1, "3 pass values"},
        {"an element past the count", 1, {3.0, 1.0, 0.25}, holder, "element 1 of 1"},
        {"a coefficient not finite", 0, {3.0, 1.0, nan}, holder, "permeability coefficient"},
        {"no permeability", 0, {3.0, 1.0, 0.0}, holder, "coefficients 0"}};
    for (const auto& c : passes) {
        SCOPED_TRACE(c.name);
        fem_ComplexDistributedSystem system(voluna::detail::kSolidEddyKernel, kOrder, false, false,
                                            indexed(c.first));
        std::vector<Complex> x(kOrder, 1.0), product(kOrder);
        try {
            system.assemble_vectors(c.pass, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, c.failing, c.message);
        }
    }
    voluna_test::expect_refusals<fem_ComplexDistributedSystem>(
        voluna::detail::kSolidEddyKernel, kOrder, brick(false),
        {{"two pass values", 99, 0.0, {3.0, 1.0}, "2 pass values"},
         {"an omega not finite", 99, 0.0, {nan}, "1 pass values"},
         {"no permeability", 24, 0.0, {3.0}, "coefficients 0"},
         {"a negative conductivity", 25, -1.0, {3.0}, "coefficients"},
         {"a factor not finite", 12, nan, {3.0}, "not finite"},
         {"a real short", 99, 0.0, {3.0}, "do not fit", true},
         {"an element of five corners", 99, 0.0, {3.0}, "an element of 5 corners", false, 5}});
    voluna_test::expect_refusals(
        voluna::detail::kSolidStepKernel, kOrder, brick(true),
        {{"three pass values", 99, 0.0, {2.0, 5.0, 1.0}, "3 pass values"},
         {"an edge-mass flag of 2", 38, 2.0, {2.0, 5.0, 1.0, 7.0}, "coefficients"},
         {"a fixed value not finite", 25, nan, {2.0, 5.0, 1.0, 7.0}, "not finite"},
         {"a real short", 99, 0.0, {2.0, 5.0, 1.0, 7.0}, "do not fit", true}});
}

// An anisotropic brick, 2 x 1 x 3 mm off the origin, of an unsymmetric
// permeability tensor and a full conductivity tensor (all of whose entries
// the element matrix takes), its twelve edges unknowns 0 to 11 in their
// local directions and, a conductor, its eight corners 12 to 19: the solid
// kernels' entries from its tensor weights (pack_reluctivity_weights, the
// conductivity's nine entries after the whole tensor's head; the
// coefficients the length scale) are rank 0's
// element matrices, the curl-curl K over J^T R J and the edge mass M, the
// coupling C and the stiffness S over the conductivity's metric: the
// vector kernel's K, the eddy kernel's K + j omega (M, C, S) and the step
// kernel's alpha K + beta (M, C, S). A weight that is not finite fails.
TEST(DistributedSolves, SolidKernelsWeighAnAnisotropicBricksMetricsAsItsElementMatrix)
{
    using Complex = std::complex<double>;
    constexpr int kEdges = 12, kOrder = 20;
    static constexpr double kScale = 1e-3;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    auto mesh = voluna_test::read_prbmsh_text(
        "Version {2}\nNode {8}\n0 0.5 -1 2\n1 2.5 -1 2\n2 2.5 0 2\n3 0.5 0 2\n"
        "4 0.5 -1 5\n5 2.5 -1 5\n6 2.5 0 5\n7 0.5 0 5\n"
        "Element {1}\n 0 HEXLIN 1 0 1 2 3 4 5 6 7 1 2 3 4 5 6 8 8 8 8 8 8 8 8 8 8 8 8\n");
    fem3d_Element* el = mesh->elements->head;
    fem_Material material{3};
    material.set_anisotropic();
    const double mu[3][3] = {{2.0, 0.5, -0.3}, {0.25, 3.0, 0.4}, {-0.6, 0.8, 5.0}};
    const double sigma[3][3] = {{1e6, 2e5, 1e5}, {2e5, 3e6, -4e5}, {1e5, -4e5, 5e5}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            material.set_permeability(mu[i][j] * 4e-7 * std::numbers::pi, i, j);
            material.set_conduc(sigma[i][j], i, j);
        }
    fem3d_Domain domain;
    domain.set_material(&material);
    el->domain = &domain;
    // Rank 0's element matrices with the tables its e-oriented assembly fills.
    fem3d_Hexa_Basis table;
    table.set_integration(2);
    double values[kOrder][kOrder] = {}, K[kEdges][kEdges], M[kEdges][kEdges], C[8][kEdges], S[8][8];
    double* rows[kOrder];
    for (int i = 0; i < kOrder; ++i)
        rows[i] = values[i];
    {
        fem3d_elementary_matrix em(2, el, 0.0, rows, kScale, 2);
        em.element_kind = 2;
        em.hexa_basis = &table;
        em.one_form_stiffness_matrix();
        for (int i = 0; i < kEdges; ++i)
            std::copy(values[i], values[i] + kEdges, K[i]);
    }
    {
        fem3d_elementary_matrix em(1, el, 0.0, rows, kScale, 1);
        em.element_kind = 2;
        em.hexa_basis = &table;
        em.one_form_mass_matrix();
        for (int i = 0; i < kEdges; ++i)
            std::copy(values[i], values[i] + kEdges, M[i]);
        em.nodal_one_form_coupling_matrix();
        for (int q = 0; q < 8; ++q)
            std::copy(values[q], values[q] + kEdges, C[q]);
        em.nodal_stiffness_matrix();
        for (int q = 0; q < 8; ++q)
            std::copy(values[q], values[q] + 8, S[q]);
    }
    // The brick's blocks: the vector kernel's, the eddy kernel's and the step kernel's.
    const auto block = [el](int layout) {
        fem_ElementBlock b;
        b.ints.push_back(layout == 0 ? -8 : -(8 + 16)); // the conductor kernels' whole-tensor head
        for (int k = 0; k < kEdges; ++k)
            b.ints.push_back(k);
        if (layout > 0)
            for (int q = 0; q < 8; ++q)
                b.ints.push_back(kEdges + q);
        if (layout == 2)
            b.ints.push_back(0); // no static diagonals
        voluna::detail::pack_corners(el, b.reals);
        b.reals.insert(b.reals.end(), kEdges, 1.0); // the factors
        if (layout != 1)
            b.reals.insert(b.reals.end(), kEdges, 0.0); // the fixed values
        if (layout == 0) {
            b.reals.push_back(kScale);
            voluna::detail::pack_reluctivity_weights(el, b.reals);
        } else {
            b.reals.insert(b.reals.end(), {kScale, kScale, 1.0});
            voluna::detail::pack_reluctivity_weights(el, b.reals);
            voluna::detail::pack_tensor(el, 1, true, 0.0, b.reals);
        }
        return b;
    };
    // Row i of rank 0's matrices in the kernels' numbering: the edges' K
    // and their conductor blocks (M, C^T; C, S).
    const auto stiffness = [&](int i, int j) { return i < kEdges && j < kEdges ? K[i][j] : 0.0; };
    const auto conductor = [&](int i, int j) {
        if (i < kEdges)
            return j < kEdges ? M[i][j] : C[j - kEdges][i];
        return j < kEdges ? C[i - kEdges][j] : S[i - kEdges][j - kEdges];
    };
    const auto expect_columns = [&](auto&& column_of, auto&& expected, int order,
                                    const char* kernel) {
        SCOPED_TRACE(kernel);
        double largest = 0.0;
        for (int i = 0; i < order; ++i)
            for (int j = 0; j < order; ++j)
                largest = std::max(largest, std::abs(expected(i, j)));
        for (int j = 0; j < order; ++j) {
            const auto product = column_of(j);
            for (int i = 0; i < order; ++i)
                EXPECT_LT(std::abs(product[static_cast<std::size_t>(i)] - expected(i, j)),
                          1e-12 * largest)
                    << i << ", " << j;
        }
    };
    fem_DistributedSystem vector(voluna::detail::kSolidVectorKernel, kEdges, false, false, false,
                                 voluna_test::held_by_last(block(0)));
    expect_columns(
        [&](int j) {
            std::vector<double> x(kEdges, 0.0), product(kEdges);
            x[static_cast<std::size_t>(j)] = 1.0;
            vector.assemble_vectors({}, x.data(), nullptr, product.data());
            return product;
        },
        stiffness, kEdges, "the vector kernel");
    const double omega = 2.0 * std::numbers::pi * 50.0;
    fem_ComplexDistributedSystem eddy(voluna::detail::kSolidEddyKernel, kOrder, false, false,
                                      voluna_test::held_by_last(block(1)));
    expect_columns(
        [&](int j) {
            std::vector<Complex> x(kOrder, 0.0), product(kOrder);
            x[static_cast<std::size_t>(j)] = 1.0;
            eddy.assemble_vectors({omega}, x.data(), nullptr, product.data());
            return product;
        },
        [&](int i, int j) { return Complex(stiffness(i, j), omega * conductor(i, j)); }, kOrder,
        "the eddy kernel");
    const double alpha = 0.5, beta = 100.0;
    fem_DistributedSystem steps(voluna::detail::kSolidStepKernel, kOrder, false, false, false,
                                voluna_test::held_by_last(block(2)));
    expect_columns(
        [&](int j) {
            std::vector<double> x(kOrder, 0.0), product(kOrder);
            x[static_cast<std::size_t>(j)] = 1.0;
            steps.assemble_vectors({alpha, beta, 1.0, 0.0}, x.data(), nullptr, product.data());
            return product;
        },
        [&](int i, int j) { return alpha * stiffness(i, j) + beta * conductor(i, j); }, kOrder,
        "the step kernel");
    const double nan = std::nan("");
    const std::size_t weights = 12 + 2 * kEdges + 1; // the vector block's first weight
    voluna_test::expect_refusals(
        voluna::detail::kSolidVectorKernel, kEdges, block(0),
        {{"a weight not finite", weights + 4, nan, {}, "reluctivity weight"},
         {"a weight short", 99, 0.0, {}, "do not fit", true}});
    voluna_test::expect_refusals<fem_ComplexDistributedSystem>(
        voluna::detail::kSolidEddyKernel, kOrder, block(1),
        {{"a conductivity weight not finite", 12 + kEdges + 3 + 10, nan, {omega}, "not finite"}});
}

// The solid step kernel on a winding's one tetrahedron (its head marked,
// edges 0 to 5, no conductivity, winding row 6) held by the last rank, in
// the step layout and the Newton layout: column 6 is alpha times the field
// rows' coupling and the resistance, row 6 beta times the flux coupling,
// and with x in a Newton pass the right-hand side takes their products
// with it. A marked prism, a row past the system, an entry that is not
// finite and a marked tetrahedron in the eddy kernel's blocks are refused.
TEST(DistributedSolves, SolidStepKernelFormsAWindingsRowAndRefusesBadOnes)
{
    constexpr int kOrder = 7;
    constexpr int kWound = 32; // the winding's mark on a head
    const double entries[13] = {1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6, 0.5};
    // ints: head, edges, points, mask (ids and the first element's index in
    // the Newton layout), row; reals: corners, factors, values (or signs),
    // mu, sigma, the edge-mass flag, the entries.
    const auto winding = [&entries](bool newton, int head, int row, double resistance) {
        fem_ElementBlock b;
        b.ints = {head, 0, 1, 2, 3, 4, 5, -1, -1, -1, -1, 0};
        if (newton)
            b.ints.insert(b.ints.end(), {0, 1, 2, 3, 4, 5});
        b.ints.push_back(row);
        if (newton)
            b.ints.push_back(0);
        b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        b.reals.insert(b.reals.end(), 6, 1.0);
        b.reals.insert(b.reals.end(), 6, newton ? 1.0 : 0.0);
        b.reals.insert(b.reals.end(), {1.0, 0.0, 0.0});
        b.reals.insert(b.reals.end(), entries, entries + 12);
        b.reals.push_back(resistance);
        return b;
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int holder = fem_MpiTeam::world_size() - 1;
    // The other ranks' blocks: none, or in the Newton layout no element
    // closed by the index past the holder's.
    const auto blocks = [holder](fem_ElementBlock b, bool newton = false) {
        return [holder, b, newton](int rank) {
            fem_ElementBlock none;
            if (newton)
                none.ints.push_back(1);
            return rank == holder ? b : none;
        };
    };
    // The Newton layout's pass: alpha 2, beta 3, mu 1, six edge values 0,
    // with x when given.
    const auto newton_pass = [](const std::vector<double>& x) {
        std::vector<double> p = {0.0, 6.0, 1.0, 2.0, 3.0, 0.0, static_cast<double>(x.size()), 1.0};
        p.insert(p.end(), 6, 0.0);
        p.insert(p.end(), x.begin(), x.end());
        return p;
    };
    const std::vector<double> step_pass = {2.0, 3.0, 0.0, 0.0};
    for (const bool newton : {false, true}) {
        SCOPED_TRACE(newton ? "the Newton layout" : "the step layout");
        fem_DistributedSystem sound(voluna::detail::kSolidStepKernel, kOrder, false, false, false,
                                    blocks(winding(newton, 4 + kWound, 6, 0.5), newton));
        const std::vector<double> pass = newton ? newton_pass({}) : step_pass;
        std::vector<double> x(kOrder, 0.0), product(kOrder);
        x[6] = 1.0;
        sound.assemble_vectors(pass, x.data(), nullptr, product.data());
        const std::vector<double> column = {2, 4, 6, 8, 10, 12, 1};
        for (int i = 0; i < kOrder; ++i)
            EXPECT_NEAR(product[i], column[i], 1e-14) << i;
        for (int j = 0; j < 6; ++j) {
            std::fill(x.begin(), x.end(), 0.0);
            x[j] = 1.0;
            sound.assemble_vectors(pass, x.data(), nullptr, product.data());
            EXPECT_NEAR(product[6], -3.0 * (j + 1), 1e-14) << j;
        }
        if (newton) {
            // x = e_6: -(coupling) on the edges' rows, -resistance on the row.
            std::vector<double> at(kOrder, 0.0), rhs(kOrder);
            at[6] = 1.0;
            sound.assemble_vectors(newton_pass(at), at.data(), rhs.data(), product.data());
            const std::vector<double> expected = {-1, -2, -3, -4, -5, -6, -0.5};
            for (int i = 0; i < kOrder; ++i)
                EXPECT_NEAR(rhs[i], expected[i], 1e-14) << i;
        }
    }
    const struct {
        const char* name;
        int kernel;
        int head;
        int row;
        double resistance;
        const char* message;
    } bad[] = {
        {"a marked prism", voluna::detail::kSolidStepKernel, 6 + kWound, 6, 0.5,
         "a winding's element of 9 edges"},
        {"a row past the system", voluna::detail::kSolidStepKernel, 4 + kWound, kOrder, 0.5,
         "unknown 7 of 7"},
        {"a resistance not finite", voluna::detail::kSolidStepKernel, 4 + kWound, 6, std::nan(""),
         "not finite"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        fem_DistributedSystem system(c.kernel, kOrder, false, false, false,
                                     blocks(winding(false, c.head, c.row, c.resistance)));
        std::vector<double> x(kOrder, 1.0), product(kOrder);
        try {
            system.assemble_vectors(step_pass, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, holder, c.message);
        }
    }
    // The eddy kernel's layout holds one edge value set and no mask.
    fem_ElementBlock eddy = winding(false, 4 + kWound, 6, 0.5);
    eddy.ints.erase(eddy.ints.begin() + 11);
    eddy.reals.erase(eddy.reals.begin() + 18, eddy.reals.begin() + 24);
    fem_ComplexDistributedSystem complex(voluna::detail::kSolidEddyKernel, kOrder, false, false,
                                         blocks(eddy));
    std::vector<std::complex<double>> x(kOrder, 1.0), product(kOrder);
    try {
        complex.assemble_vectors({1.0}, x.data(), nullptr, product.data());
        ADD_FAILURE() << "the assembly went through";
    } catch (const yExceptionLib& e) {
        test_support::expect_rank_failure(e, holder,
                                          "a winding's element outside the transient steps");
    }
}

// The solid step kernel's Newton layout on the same brick (element 0, mu
// L = 1/2 from the pass, sigma L = 2; edge 0 unknown 0, corner 0 unknown
// 1), at the edge values 2, 1, ..., 1 and x = (1, 1/2) in the pass: at
// (alpha, beta, delta) = (2, 5, 7) it forms 2 K + 5 M, 5 C and 5 S + 7 on
// the masked corner, and on the right-hand side the fixed edges' lift 4/3,
// in a Newton pass the residual -(K a)_0 = -4/3, and -5 M x (M x = (1/9,
// 1/9)). Without the tangent (alpha 0) the pass holds no elements and the
// product is M x. A brick's Newton coefficient, edges past the values and
// elements past the count are refused.
TEST(DistributedSolves, SolidStepKernelFormsTheNewtonStepsOfAUnitBrick)
{
    constexpr int kOrder = 2;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int holder = fem_MpiTeam::world_size() - 1;
    const auto blocks = [holder](int first) {
        return [holder, first](int rank) {
            fem_ElementBlock b;
            if (rank == holder) {
                b.ints = {8, 0};
                b.ints.insert(b.ints.end(), 11, -1); // the edges
                b.ints.push_back(1);
                b.ints.insert(b.ints.end(), 7, -1); // the corners
                b.ints.push_back(1);                // corner 0's static diagonal
                for (int id = 0; id < 12; ++id)
                    b.ints.push_back(id);
                b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
                b.reals.insert(b.reals.end(), 24, 1.0); // the edges' factors and local signs
                b.reals.insert(b.reals.end(), {0.25, 2.0, 1.0});
            }
            b.ints.push_back(rank == holder ? first : 1);
            return b;
        };
    };
    const auto pass = [](bool newton, double c2, int values) {
        std::vector<double> p = {
            newton ? 1.0 : 0.0, static_cast<double>(values), 1.0, 2.0, 5.0, 7.0, 2.0, 0.5};
        if (newton)
            p.push_back(c2);
        p.push_back(2.0);
        p.insert(p.end(), static_cast<std::size_t>(values - 1), 1.0);
        p.insert(p.end(), {1.0, 0.5});
        return p;
    };
    const double K = 4.0 / 3.0, M = 2.0 / 9.0, C = -2.0 / 9.0, S = 2.0 / 3.0;
    fem_DistributedSystem steps(voluna::detail::kSolidStepKernel, kOrder, false, false, false,
                                blocks(0));
    const double expected[2][2] = {{2.0 * K + 5.0 * M, 5.0 * C}, {5.0 * C, 5.0 * S + 7.0}};
    for (const bool newton : {false, true}) {
        SCOPED_TRACE(newton ? "a Newton pass" : "a fixed-point pass");
        for (int column = 0; column < 2; ++column) {
            std::vector<double> x(kOrder, 0.0), rhs(kOrder), product(kOrder);
            x[column] = 1.0;
            steps.assemble_vectors(pass(newton, 0.0, 12), x.data(), rhs.data(), product.data());
            for (int row = 0; row < 2; ++row)
                EXPECT_NEAR(product[row], expected[row][column], 1e-14) << row << ", " << column;
            EXPECT_NEAR(rhs[0], (newton ? 0.0 : K) - 5.0 / 9.0, 1e-14);
            EXPECT_NEAR(rhs[1], -5.0 / 9.0, 1e-14);
        }
    }
    {
        std::vector<double> x = {1.0, 0.0}, product(kOrder);
        steps.assemble_vectors({0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0}, x.data(), nullptr,
                               product.data());
        EXPECT_NEAR(product[0], M, 1e-14);
        EXPECT_NEAR(product[1], C, 1e-14);
    }
    const struct {
        const char* name;
        int first;
        std::vector<double> pass;
        const char* message;
    } cases[] = {{"a brick's Newton coefficient", 0, pass(true, 1.0, 12), "coefficients 0.5"},
                 {"an edge past the values", 0, pass(true, 0.0, 11), "edge 11 of 11"},
                 {"an element past the count", 1, pass(false, 0.0, 12), "element 1 of 1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fem_DistributedSystem system(voluna::detail::kSolidStepKernel, kOrder, false, false, false,
                                     blocks(c.first));
        std::vector<double> x(kOrder, 1.0), product(kOrder);
        try {
            system.assemble_vectors(c.pass, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, holder, c.message);
        }
    }
}
