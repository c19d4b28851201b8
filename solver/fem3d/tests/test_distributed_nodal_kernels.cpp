// The kernels of the nodal 3-D solves on single blocks held by the last
// rank: the heat steps' (convection, capacity and the radiation's step),
// the solid nodal kernel's on a unit brick (facet terms, the scalar
// passes' coefficients, the radiation's step) with the facets' corner
// cycles, and the tensor kernels' weights. Each block's entries are
// hand-computed; a block that does not fit fails every rank's assembly
// with the reason.
#include "box_mesh.h"
#include "mesh_reading.h"
#include "spoilt_blocks.h"
#include "support/distributed_cases.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem_DistributedSystem.h"
#include "fem_MpiTeam.h"

#include "assembly/detail/facet_weights.h"
#include "formulations/distributed/distributed_solids.h"
#include "formulations/distributed/distributed_solves.h"

#include <gtest/gtest.h>

#include "both_roads.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

using voluna_test::kStefan;

// The point kernels' block of the reference tetrahedron as far as its
// coefficients: unknowns 0 to 3, its corners, unit factors and fixed
// values 0.
fem_ElementBlock reference_point_block()
{
    fem_ElementBlock b;
    b.ints = {0, 1, 2, 3};
    b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};          // the corners
    b.reals.insert(b.reals.end(), {1, 1, 1, 1, 0, 0, 0, 0}); // factors, fixed values
    return b;
}

// The heat steps' block of the reference tetrahedron (unknowns 0 to 3,
// conductivity 1, no source) with convection h A = 24 on the facet of
// corners 1, 2, 3 and a heat capacity whose consistent mass is 2 on the
// diagonal and 1 beside it.
fem_ElementBlock heat_step_tetrahedron()
{
    fem_ElementBlock b = reference_point_block();
    b.reals.insert(b.reals.end(), {1.0, 0.0});                // conductivity, heat density
    b.reals.insert(b.reals.end(), {24.0, 0.0, 1, 2, 3, 0.0}); // the convection facet
    for (int f = 1; f < 4; ++f)
        b.reals.insert(b.reals.end(), {0.0, 0.0, 0, 0, 0, 0.0});
    b.reals.push_back(120.0); // the heat capacity's coefficient (det J = 1)
    return b;
}

} // namespace

// The heat steps' kernel on the rank that holds the one tetrahedron: a K +
// r C + the convection (K = grad l_i . grad l_j / 6: 1/2, -1/6 beside
// vertex 0; the facet's 24 (1/4, 1/24)), each column a product; a pass or
// a block that does not fit fails every rank's assembly with the reason.
TEST(DistributedSolves, HeatStepKernelFormsItsEntriesAndRefusesBadInput)
{
    constexpr int kOrder = 4;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    voluna_test::expect_refusals(
        voluna::detail::kHeatStepKernel, kOrder, heat_step_tetrahedron(),
        {
            {"two pass values", 99, 0.0, {1.0, 1.0}, "three finite pass values"},
            {"a capacity not finite", 46, std::nan(""), {1.0, 1.0, 0.0}, "heat capacity"},
            {"a facet corner past the tetrahedron", 24, 5.0, {1.0, 1.0, 0.0}, "facet corner"},
            {"a facet corner twice", 24, 2.0, {1.0, 1.0, 0.0}, "repeat"},
            {"convection not finite", 22, std::nan(""), {1.0, 1.0, 0.0}, "convection"},
        });
    fem_DistributedSystem sound(voluna::detail::kHeatStepKernel, kOrder, true, false, false,
                                voluna_test::held_by_last(heat_step_tetrahedron()));
    const double third = 1.0 / 6.0;
    const struct {
        std::vector<double> pass, x, expected;
    } products[] = {
        {{1.0, 0.0, 0.0}, {1, 0, 0, 0}, {0.5, -third, -third, -third}},
        {{0.0, 1.0, 0.0}, {1, 0, 0, 0}, {2, 1, 1, 1}},
        {{2.0, 3.0, 0.0},
         {0, 1, 0, 0},
         {-2.0 * third + 3.0, 2.0 * (third + 6.0) + 6.0, 2.0 + 3.0, 2.0 + 3.0}},
    };
    for (const auto& p : products) {
        std::vector<double> product(kOrder);
        sound.assemble_vectors(p.pass, p.x.data(), nullptr, product.data());
        for (int i = 0; i < kOrder; ++i)
            EXPECT_NEAR(product[i], p.expected[i], 1e-14) << i;
    }
}

namespace {

// The solid kernel's block of the unit cube as one brick: unknowns 0 to 7,
// the corners 0, 1, 3 and 4 that span its map, unit factors, fixed values
// 0, conductivity 1, heat density 1 and capacity 1; with a diagonal (three)
// an anisotropic one's, its mark the given one; then its facets with
// terms, each its corner count, its local corners in cyclic order and
// their radiating places (each padded to four), h A L^2, the ambient
// temperature, A / z and the radiation's share.
struct BrickFacet {
    int n;
    int local[4];
    double convection, ambient, admittance;
    double share = 0.0;
    int place[4] = {-1, -1, -1, -1};
};

fem_ElementBlock unit_brick(const std::vector<double>& diagonal = {}, int mark = -1,
                            const std::vector<BrickFacet>& facets = {})
{
    fem_ElementBlock b;
    b.ints = {8, mark >= 0 ? mark : diagonal.empty() ? 0 : 1, 0, 1, 2, 3, 4, 5, 6, 7};
    b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    b.reals.insert(b.reals.end(), 8, 1.0);
    b.reals.insert(b.reals.end(), 8, 0.0);
    b.reals.insert(b.reals.end(), {1.0, 1.0, 1.0});
    b.reals.insert(b.reals.end(), diagonal.begin(), diagonal.end());
    b.ints.push_back(static_cast<int>(facets.size()));
    for (const BrickFacet& f : facets) {
        b.ints.push_back(f.n);
        b.ints.insert(b.ints.end(), f.local, f.local + 4);
        b.ints.insert(b.ints.end(), f.place, f.place + 4);
        b.reals.insert(b.reals.end(), {f.convection, f.ambient, f.admittance, f.share});
    }
    return b;
}

} // namespace

// The solid kernel on the unit brick: the trilinear stiffness (1/3 on the
// diagonal, 0 along an edge, -1/12 across a face or the body; of a tensor
// diagonal D, sum over the axes of D_a times the axis's 1-D stiffness (1
// where two corners agree, -1 where they differ) times the others' 1-D
// masses), the consistent capacity (per axis 1/3 where two corners agree,
// 1/6 where they differ) and the load 1/8 a corner; a facet's convection
// and impedance on three of its corners as a triangle's weights, the
// convection's ambient load a third of h A T_a a corner; a block or a pass
// that does not fit fails every rank's assembly with the reason.
TEST(DistributedSolves, SolidNodalKernelFormsABricksEntriesAndRefusesBadInput)
{
    constexpr int kOrder = 8;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    voluna_test::expect_refusals(
        voluna::detail::kSolidNodalKernel, kOrder, unit_brick(),
        {
            {"two pass values", 99, 0.0, {1.0, 1.0}, "none or three finite pass values"},
            {"a flat brick", 11, 0.0, {}, "a flat hexahedron"},
            {"a capacity not finite", 30, std::nan(""), {}, "coefficients"},
            {"a real cut", 99, 0.0, {}, "do not fit whole elements", true},
            {"five corners", 99, 0.0, {}, "an element of 5 corners", false, 5},
        });
    voluna_test::expect_refusals(voluna::detail::kSolidNodalKernel, kOrder,
                                 unit_brick({1.0, 1.0, 1.0}, 3),
                                 {{"a tensor mark of 3", 99, 0.0, {}, "a tensor mark 3"}});
    // Mark 2: a whole tensor, nine entries.
    voluna_test::expect_refusals(
        voluna::detail::kSolidNodalKernel, kOrder, unit_brick({1.0, 1.0, 1.0}, 2),
        {{"a whole tensor of three entries", 99, 0.0, {}, "do not fit whole elements"}});
    voluna_test::expect_refusals(
        voluna::detail::kSolidNodalKernel, kOrder, unit_brick({1.0, 1.0, 1.0}),
        {{"a tensor's diagonal cut", 99, 0.0, {}, "do not fit whole elements", true},
         {"a tensor's diagonal not finite", 31, std::nan(""), {}, "coefficients"}});
    // A facet of h A L^2 = 24 into 2 K and of A / z = 12 on corners 0, 1, 2.
    const BrickFacet facet{3, {0, 1, 2, -1}, 24.0, 2.0, 12.0};
    voluna_test::expect_refusals(
        voluna::detail::kSolidNodalKernel, kOrder, unit_brick({}, -1, {facet}),
        {{"a facet term not finite", 31, std::nan(""), {}, "facet terms"},
         {"a facet's reals cut", 99, 0.0, {}, "do not fit whole elements", true}});
    fem_ElementBlock far_point = unit_brick({}, -1, {facet});
    far_point.ints[far_point.ints.size() - 6] = 8; // the third point's index
    fem_ElementBlock pentagon = unit_brick({}, -1, {facet});
    pentagon.ints[pentagon.ints.size() - 9] = 5;
    fem_ElementBlock many = unit_brick();
    many.ints.back() = 7;
    for (const auto& [block, message] :
         {std::pair{far_point, "a facet point 8"}, std::pair{pentagon, "a facet of 5 corners"},
          std::pair{many, "an element of 7 facets with facet terms"}})
        voluna_test::expect_refusals(voluna::detail::kSolidNodalKernel, kOrder, block,
                                     {{message, 99, 0.0, {}, message}});
    fem_DistributedSystem sound(voluna::detail::kSolidNodalKernel, kOrder, true, false, false,
                                voluna_test::held_by_last(unit_brick()));
    const int side[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                            {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    std::vector<double> stiffness(kOrder), capacity(kOrder), load(kOrder);
    for (int i = 0; i < kOrder; ++i) {
        int differ = 0;
        capacity[i] = 1.0;
        for (int a = 0; a < 3; ++a) {
            differ += side[i][a] != side[0][a];
            capacity[i] *= side[i][a] == side[0][a] ? 1.0 / 3.0 : 1.0 / 6.0;
        }
        stiffness[i] = differ == 0 ? 1.0 / 3.0 : differ == 1 ? 0.0 : -1.0 / 12.0;
    }
    const std::vector<double> e0 = {1, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> rhs(kOrder), product(kOrder);
    sound.assemble_vectors({1.0, 0.0, 1.0}, e0.data(), rhs.data(), product.data());
    for (int i = 0; i < kOrder; ++i) {
        EXPECT_NEAR(product[i], stiffness[i], 1e-14) << i;
        EXPECT_NEAR(rhs[i], 1.0 / 8.0, 1e-14) << i;
    }
    sound.assemble_vectors({0.0, 1.0, 0.0}, e0.data(), nullptr, product.data());
    for (int i = 0; i < kOrder; ++i)
        EXPECT_NEAR(product[i], capacity[i], 1e-14) << i;
    fem_DistributedSystem faceted(voluna::detail::kSolidNodalKernel, kOrder, true, false, false,
                                  voluna_test::held_by_last(unit_brick({}, -1, {facet})));
    faceted.assemble_vectors({1.0, 0.0, 1.0}, e0.data(), rhs.data(), product.data());
    // Column 0: 24 / 4 + 2 12 / 12 on the diagonal, 24 / 24 + 12 / 12 beside it.
    const double terms[8] = {6.0 + 2.0, 2.0, 2.0, 0, 0, 0, 0, 0};
    for (int i = 0; i < kOrder; ++i) {
        EXPECT_NEAR(product[i], stiffness[i] + terms[i], 1e-13) << i;
        EXPECT_NEAR(rhs[i], 1.0 / 8.0 + (i < 3 ? 24.0 / 3.0 * 2.0 : 0.0), 1e-13) << i;
    }
    // The bottom face whole (corners 0, 1, 2, 3 in cyclic order) of h A L^2
    // = 72 into 2 K and A / z = 36: the convection's 13, 2 along a side and
    // 1 across, the impedance's 4, 2 and 1; the ambient load 72 / 4 x 2 a
    // corner.
    fem_DistributedSystem quadrilateral(
        voluna::detail::kSolidNodalKernel, kOrder, true, false, false,
        voluna_test::held_by_last(unit_brick({}, -1, {{4, {0, 1, 2, 3}, 72.0, 2.0, 36.0}})));
    quadrilateral.assemble_vectors({1.0, 0.0, 1.0}, e0.data(), rhs.data(), product.data());
    const double quad_terms[8] = {13.0 + 4.0, 2.0 + 2.0, 1.0 + 1.0, 2.0 + 2.0, 0, 0, 0, 0};
    for (int i = 0; i < kOrder; ++i) {
        EXPECT_NEAR(product[i], stiffness[i] + quad_terms[i], 1e-13) << i;
        EXPECT_NEAR(rhs[i], 1.0 / 8.0 + (i < 4 ? 72.0 / 4.0 * 2.0 : 0.0), 1e-13) << i;
    }
    const double d[3] = {2.0, 1.0, 0.5};
    fem_DistributedSystem tensor(voluna::detail::kSolidNodalKernel, kOrder, true, false, false,
                                 voluna_test::held_by_last(unit_brick({d[0], d[1], d[2]})));
    tensor.assemble_vectors({1.0, 0.0, 1.0}, e0.data(), nullptr, product.data());
    for (int i = 0; i < kOrder; ++i) {
        double expected = 0.0;
        for (int a = 0; a < 3; ++a) {
            double term = d[a] * (side[i][a] == side[0][a] ? 1.0 : -1.0);
            for (int b = 0; b < 3; ++b)
                if (b != a)
                    term *= side[i][b] == side[0][b] ? 1.0 / 3.0 : 1.0 / 6.0;
            expected += term;
        }
        EXPECT_NEAR(product[i], expected, 1e-14) << i;
    }
}

// The solid kernel of the magnetic scalar potential's passes on the unit
// brick (its block closed by its first element's index, 0): the pass's
// coefficient 2 in place of the packed 1 doubles the stiffness; the first
// pass lifts and loads as the plain kernel, a later one neither. A pass
// that does not fit its blocks, a coefficient that is not positive, an
// element past the pass's count and a block without its index fail every
// rank's assembly with the reason.
TEST(DistributedSolves, SolidNodalKernelTakesTheScalarPassesCoefficients)
{
    constexpr int kOrder = 8;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int kernel = voluna::detail::kSolidScalarPassKernel;
    fem_ElementBlock indexed = unit_brick();
    indexed.ints.push_back(0);
    fem_ElementBlock past = indexed;
    past.ints.back() = 1;
    voluna_test::expect_refusals(
        kernel, kOrder, indexed,
        {
            {"the plain kernel's pass",
             99,
             0.0,
             {1.0, 0.0, 1.0},
             "pass values of the scalar passes"},
            {"two coefficients for one element",
             99,
             0.0,
             {0.0, 1.0, 2.0, 2.0},
             "pass values of the scalar passes"},
            {"a pass neither first nor later",
             99,
             0.0,
             {0.5, 1.0, 2.0},
             "pass values of the scalar passes"},
            {"a coefficient of 0", 99, 0.0, {0.0, 1.0, 0.0}, "a pass coefficient"},
            {"a coefficient not finite", 99, 0.0, {0.0, 1.0, std::nan("")}, "a pass coefficient"},
        });
    voluna_test::expect_refusals(kernel, kOrder, past,
                                 {{"element 1 of 1", 99, 0.0, {0.0, 1.0, 2.0}, "element 1 of 1"}});
    fem_ElementBlock unindexed = indexed;
    unindexed.ints.back() = -1;
    voluna_test::expect_refusals(
        kernel, kOrder, unindexed,
        {{"no index", 99, 0.0, {0.0, 1.0, 2.0}, "without its first element's index"}});
    fem_DistributedSystem plain(voluna::detail::kSolidNodalKernel, kOrder, true, false, false,
                                voluna_test::held_by_last(unit_brick()));
    fem_DistributedSystem passes(kernel, kOrder, true, false, false,
                                 voluna_test::held_by_last(indexed));
    const std::vector<double> e0 = {1, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> rhs(kOrder), product(kOrder), first_rhs(kOrder), first(kOrder),
        later_rhs(kOrder), later(kOrder);
    plain.assemble_vectors({}, e0.data(), rhs.data(), product.data());
    passes.assemble_vectors({0.0, 1.0, 2.0}, e0.data(), first_rhs.data(), first.data());
    passes.assemble_vectors({1.0, 1.0, 2.0}, e0.data(), later_rhs.data(), later.data());
    for (int i = 0; i < kOrder; ++i) {
        EXPECT_NEAR(first[i], 2.0 * product[i], 1e-14) << i;
        EXPECT_NEAR(later[i], 2.0 * product[i], 1e-14) << i;
        EXPECT_NEAR(first_rhs[i], rhs[i], 1e-14) << i;
        EXPECT_NEAR(rhs[i], 1.0 / 8.0, 1e-14) << i;
        EXPECT_EQ(later_rhs[i], 0.0) << i;
    }
}

// A quadrilateral facet's corners come out in cyclic order whichever way
// its points run: a skewed parallelogram whose short diagonal is shorter
// than its sides, its points given around it and crossed both ways.
TEST(DistributedSolves, FacetCycleRunsAroundAQuadrilateral)
{
    fem3d_Point corner[4];
    const double xy[4][2] = {{0.0, 0.0}, {1.0, 0.0}, {1.9, 0.5}, {0.9, 0.5}}; // around it
    for (int k = 0; k < 4; ++k) {
        corner[k].x = xy[k][0];
        corner[k].y = xy[k][1];
        corner[k].z = 0.25;
    }
    const int orders[3][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 1, 3}};
    for (const auto& order : orders) {
        fem3d_Point* points[4];
        for (int k = 0; k < 4; ++k)
            points[k] = &corner[order[k]];
        fem3d_Facet facet;
        facet.n_points = 4;
        facet.points = points;
        const voluna::detail::FacetCycle cycle = voluna::detail::facet_cycle(facet);
        ASSERT_EQ(cycle.n, 4);
        for (int a = 0; a < 4; ++a) {
            const int here = order[cycle.point[a]], next = order[cycle.point[(a + 1) % 4]];
            EXPECT_EQ((here - next + 4) % 2, 1)
                << "corners " << here << " and " << next << " are not a side";
        }
    }
    fem3d_Point* three[3] = {&corner[0], &corner[1], &corner[2]};
    fem3d_Facet triangle;
    triangle.points = three;
    const voluna::detail::FacetCycle cycle = voluna::detail::facet_cycle(triangle);
    EXPECT_EQ(cycle.n, 3);
    EXPECT_EQ(cycle.point[2], 2);
}

// On the facets the mesh reader builds for prisms and bricks (a prism's
// sides keep their points as two edges, crossed) every quadrilateral, a
// rectangle, has a cycle that runs along its sides: the square of each
// diagonal is the sum of the squares of the two sides it spans.
TEST(DistributedSolves, FacetCycleRunsAroundTheReadersQuadrilaterals)
{
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind == 1 ? "prisms" : "bricks");
        const std::unique_ptr<Fem3d_Mesh> mesh =
            voluna_test::read_prbmsh_text(voluna_test::solid_layers_prbmsh_text(
                kind, 2, 2.0, [](int, int, int) { return 1; }, true));
        int quadrilaterals = 0;
        for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
            for (int f = 0; f < el->n_facets && el->facets; ++f) {
                const fem3d_Facet* facet = el->facets[f];
                if (!facet || facet->n_points != 4)
                    continue;
                ++quadrilaterals;
                const voluna::detail::FacetCycle cycle = voluna::detail::facet_cycle(*facet);
                ASSERT_EQ(cycle.n, 4);
                const auto square = [](const fem3d_Point* p, const fem3d_Point* q) {
                    return (q->x - p->x) * (q->x - p->x) + (q->y - p->y) * (q->y - p->y) +
                           (q->z - p->z) * (q->z - p->z);
                };
                for (int a = 0; a < 4; ++a) {
                    const fem3d_Point* p = facet->points[cycle.point[a]];
                    const fem3d_Point* q = facet->points[cycle.point[(a + 1) % 4]];
                    const fem3d_Point* r = facet->points[cycle.point[(a + 2) % 4]];
                    EXPECT_NEAR(square(p, r), square(p, q) + square(q, r), 1e-12);
                }
            }
        EXPECT_GT(quadrilaterals, 0);
    }
}

// The solid kernel's radiation: a brick's facet radiating on corners 0,
// 1, 2 with sigma share = 1 at the places 0, 2, 1 of the pass's
// temperatures (1, 3, 2 K into 1 K) adds 4 T^3 to their diagonals and 3
// T^4 + T_amb^4 to their right-hand sides, unweighted; a pass of the three
// weights alone adds none. Spoilt places, shares, temperatures and
// ambients are refused.
TEST(DistributedSolves, SolidNodalKernelAddsTheRadiationsStep)
{
    constexpr int kOrder = 8;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const double nan = std::nan("");
    BrickFacet radiating{3, {0, 1, 2, -1}, 0.0, 0.0, 0.0, 1.0 / kStefan, {0, 2, 1, -1}};
    const std::vector<double> pass = {2.0, 0.0, 0.5, 1.0, 1.0, 3.0, 2.0};
    voluna_test::expect_refusals(voluna::detail::kSolidNodalKernel, kOrder,
                                 unit_brick({}, -1, {radiating}),
                                 {
                                     {"a share not finite", 34, nan, pass, "facet terms"},
                                     {"a temperature not finite",
                                      99,
                                      0.0,
                                      {2.0, 0.0, 0.5, 1.0, 1.0, nan, 2.0},
                                      "radiating temperature"},
                                     {"an ambient not finite",
                                      99,
                                      0.0,
                                      {2.0, 0.0, 0.5, nan, 1.0, 3.0, 2.0},
                                      "radiation into"},
                                     {"too few temperatures",
                                      99,
                                      0.0,
                                      {2.0, 0.0, 0.5, 1.0, 1.0, 3.0},
                                      "radiating place 2 of 2"},
                                 });
    BrickFacet unplaced = radiating;
    unplaced.place[1] = -1;
    voluna_test::expect_refusals(
        voluna::detail::kSolidNodalKernel, kOrder, unit_brick({}, -1, {unplaced}),
        {{"a radiating point without its place", 99, 0.0, pass, "radiating place -1"}});
    fem_DistributedSystem sound(voluna::detail::kSolidNodalKernel, kOrder, true, false, false,
                                voluna_test::held_by_last(unit_brick({}, -1, {radiating})));
    // The stiffness (times 2) takes a constant to 0, the load 1/8 a corner (times 0.5).
    const std::vector<double> ones(kOrder, 1.0);
    const struct {
        std::vector<double> pass, product, rhs;
    } cases[] = {
        {pass,
         {4, 32, 108, 0, 0, 0, 0, 0},
         {4.0625, 49.0625, 244.0625, 0.0625, 0.0625, 0.0625, 0.0625, 0.0625}},
        {{2.0, 0.0, 0.5}, {0, 0, 0, 0, 0, 0, 0, 0}, std::vector<double>(kOrder, 0.0625)},
    };
    for (const auto& c : cases) {
        std::vector<double> product(kOrder), rhs(kOrder);
        sound.assemble_vectors(c.pass, ones.data(), rhs.data(), product.data());
        for (int i = 0; i < kOrder; ++i) {
            EXPECT_NEAR(product[i], c.product[i], 1e-12) << i;
            EXPECT_NEAR(rhs[i], c.rhs[i], 1e-12) << i;
        }
    }
}

namespace {

// The heat steps' radiating block: the same tetrahedron, its facet of
// corners 1, 2, 3 also radiating with sigma share = 1, the corners at the
// places 0, 2, 1 of the pass's temperatures.
fem_ElementBlock radiating_step_tetrahedron()
{
    fem_ElementBlock b = reference_point_block();
    b.reals.insert(b.reals.end(), {1.0, 0.0});
    b.reals.insert(b.reals.end(),
                   {24.0, 0.0, 1, 2, 3, 0.0, 1.0 / kStefan, 0, 2, 1}); // reals 22 to 31
    for (int f = 1; f < 4; ++f)
        b.reals.insert(b.reals.end(), {0.0, 0.0, 0, 0, 0, 0.0, 0.0, -1, -1, -1});
    b.reals.push_back(120.0);
    return b;
}

} // namespace

// The radiating layout adds 4 T^3 to a radiating corner's diagonal and 3
// T^4 + T_amb^4 to its right-hand side, T its place's pass temperature
// (corners 1, 2, 3 at 1, 2, 3 K into 1 K), unweighted by the pass's a, r,
// g; without those values the pass is a plain step's. Spoilt places,
// shares and temperatures are refused.
TEST(DistributedSolves, RadiatingHeatStepKernelAddsTheRadiationsStep)
{
    constexpr int kOrder = 4;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const double nan = std::nan("");
    const std::vector<double> radiating = {0.0, 0.0, 0.0, 1.0, 1.0, 3.0, 2.0};
    voluna_test::expect_refusals(
        voluna::detail::kRadiatingHeatStepKernel, kOrder, radiating_step_tetrahedron(),
        {
            {"a place past the temperatures", 29, 3.0, radiating, "radiating place"},
            {"a place between two", 30, 0.5, radiating, "radiating place"},
            {"a share not finite", 28, nan, radiating, "radiation share"},
            {"a temperature not finite",
             999,
             0.0,
             {0.0, 0.0, 0.0, 1.0, 1.0, nan, 2.0},
             "radiating temperature"},
            {"an ambient not finite", 999, 0.0, {0.0, 0.0, 0.0, nan}, "radiation into"},
            {"two pass values", 999, 0.0, {1.0, 1.0}, "three finite pass values"},
        });
    fem_DistributedSystem sound(voluna::detail::kRadiatingHeatStepKernel, kOrder, true, false,
                                false, voluna_test::held_by_last(radiating_step_tetrahedron()));
    const double sixth = 1.0 / 6.0;
    const struct {
        std::vector<double> pass, x, product, rhs;
    } cases[] = {
        {radiating, {1, 1, 1, 1}, {0, 4, 32, 108}, {0, 4, 49, 244}},
        {{1.0, 0.0, 0.0, 1.0, 1.0, 3.0, 2.0},
         {0, 0, 1, 0},
         {-sixth, 1, sixth + 6 + 32, 1},
         {0, 4, 49, 244}},
        {{1.0, 0.0, 0.0}, {0, 0, 1, 0}, {-sixth, 1, sixth + 6, 1}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<double> product(kOrder), rhs(kOrder);
        sound.assemble_vectors(c.pass, c.x.data(), rhs.data(), product.data());
        for (int i = 0; i < kOrder; ++i) {
            EXPECT_NEAR(product[i], c.product[i], 1e-12) << i;
            EXPECT_NEAR(rhs[i], c.rhs[i], 1e-12) << i;
        }
    }
}

namespace {

// The reference tetrahedron on the tensor kernels, held by the last rank:
// its four corners unknowns 0 to 3, the coefficient 1 and the diagonal
// 1, 2, 3 (the scalar kernel's twin); its six edges unknowns 0 to 5, the
// coefficient 1 and the identity's reluctivity weights (the vector
// kernel's).
fem_ElementBlock tensor_tetrahedron()
{
    fem_ElementBlock b = reference_point_block();
    b.reals.insert(b.reals.end(), {1.0, 0.0, 1.0, 2.0, 3.0}); // coefficient, density, diagonal
    return b;
}

fem_ElementBlock tensor_edge_tetrahedron()
{
    fem_ElementBlock b;
    b.ints = {0, 1, 2, 3, 4, 5};
    b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    b.reals.insert(b.reals.end(), 6, 1.0);         // edge signs
    b.reals.insert(b.reals.end(), 6, 0.0);         // fixed values
    b.reals.insert(b.reals.end(), {1.0, 1.0});     // coefficient, orientation
    b.reals.insert(b.reals.end(), 4 + 3 + 3, 0.0); // fluxes, magnetisation, field
    b.reals.insert(b.reals.end(),
                   {1, 0, 0, 0, 1, 0, 0, 0, 1}); // reluctivity weights (reals 36 to 44)
    return b;
}

} // namespace

// The tensor's diagonal weighs the gradients: column 0 of K on the
// reference tetrahedron is (1 + 2 + 3, -1, -2, -3) / 6. A diagonal entry or
// a reluctivity weight that is not finite fails every rank's assembly with
// the reason.
TEST(DistributedSolves, TensorKernelsWeighTheGradientsAndRefuseBadWeights)
{
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const double nan = std::nan("");
    voluna_test::expect_refusals(voluna::detail::kTensorKernel, 4, tensor_tetrahedron(),
                                 {{"a diagonal entry not finite", 23, nan, {}, "tensor"}});
    voluna_test::expect_refusals(voluna::detail::kTensorVectorKernel, 6, tensor_edge_tetrahedron(),
                                 {{"a weight not finite", 40, nan, {}, "reluctivity weight"}});
    fem_DistributedSystem sound(voluna::detail::kTensorKernel, 4, true, false, false,
                                voluna_test::held_by_last(tensor_tetrahedron()));
    const std::vector<double> x = {1, 0, 0, 0},
                              expected = {1.0, -1.0 / 6.0, -2.0 / 6.0, -3.0 / 6.0};
    std::vector<double> product(4);
    sound.assemble_vectors({}, x.data(), nullptr, product.data());
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(product[i], expected[i], 1e-15) << i;
}
