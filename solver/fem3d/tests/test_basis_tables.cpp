// Reference integral tables: the telling entries of each record, sums that
// equal the reference volume, symmetry of the full blocks and which blocks
// each integration kind refreshes.
#include "fem3d_Basis.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Triangle_Basis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

constexpr double kTol = 1e-14; // closed-form rationals summed from a few exact terms

// The expected values can be checked by hand with the linear functions L0 = 1 - x - y - z, L1 = x,
// L2 = y, L3 = z on the unit tetrahedron of volume 1/6.
TEST(TetraBasis, TellingEntries)
{
    auto t = std::make_unique<fem3d_Basis>();
    t->set_integration(2);
    // Edge function 0 is L0 grad L1 - L1 grad L0 = (1 - y - z, x, x). Its first component is L0 +
    // L1, whose square integrates to 1/60 + 1/60 + 2/120 = 1/20.
    const double ee[3][3] = {{1.0 / 20, 1.0 / 40, 1.0 / 40},
                             {1.0 / 40, 1.0 / 60, 1.0 / 60},
                             {1.0 / 40, 1.0 / 60, 1.0 / 60}};
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d)
            EXPECT_NEAR(t->edge_edge[0][0][c][d], ee[c][d], kTol);
    const double edge_int[3] = {1.0 / 12, 1.0 / 24, 1.0 / 24};
    // The gradient of L0 L1 is (L0 - L1, -L1, -L1): the first component cancels and the others
    // give -1/24.
    const double grad2_int[3] = {0.0, -1.0 / 24, -1.0 / 24};
    // These values fit the face function 2(-x, -y, 1 - z), which has unit flux through z = 0; the
    // last one is 2(1/6 - 1/24) = 1/4.
    const double face_int[3] = {-1.0 / 12, -1.0 / 12, 1.0 / 4};
    const double curl2_int[3] = {1.0 / 12, -1.0 / 24, 0.0};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(t->edge_int[0][c], edge_int[c], kTol);
        EXPECT_NEAR(t->grad2_int[0][c], grad2_int[c], kTol);
        EXPECT_NEAR(t->face_int[0][c], face_int[c], kTol);
        EXPECT_NEAR(t->curl2_int[0][c], curl2_int[c], kTol);
    }
    // The curl of edge function 0 is the constant (0, -2, 2). Against its own integral (1/12,
    // 1/24, 1/24) it gives 0, against that of edge 1, (1/24, 1/12, 1/24), it gives -1/12.
    const double curl_edge[6] = {0.0, -1.0 / 12, 1.0 / 12, -1.0 / 12, 1.0 / 12, 1.0 / 6};
    const double face_edge[6] = {0.0, 0.0, 1.0 / 12, 0.0, 1.0 / 12, 1.0 / 12};
    for (int j = 0; j < 6; ++j) {
        EXPECT_NEAR(t->curl_edge[0][j], curl_edge[j], kTol) << j;
        EXPECT_NEAR(t->face_edge[0][j], face_edge[j], kTol) << j;
        EXPECT_NEAR(t->node2_int[j], 1.0 / 120, kTol);
    }
    // The four entries sum to zero because the gradients of the four node functions do.
    const double face_grad[4] = {-1.0 / 12, -1.0 / 12, -1.0 / 12, 1.0 / 4};
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(t->face_grad[0][j], face_grad[j], kTol);
    const double ff[3][3] = {{1.0 / 15, 1.0 / 30, -2.0 / 15},
                             {1.0 / 30, 1.0 / 15, -2.0 / 15},
                             {-2.0 / 15, -2.0 / 15, 2.0 / 5}};
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d)
            EXPECT_NEAR(t->face_face[0][0][c][d], ff[c][d], kTol);
}

TEST(TetraBasis, IntegralsAddUpToTheVolumeAndFullBlocksAreSymmetric)
{
    auto t = std::make_unique<fem3d_Basis>();
    t->set_integration(2);
    double nodes = 0.0, pairs = 0.0;
    for (int i = 0; i < 4; ++i) {
        nodes += t->node_int[i];
        for (int j = 0; j < 4; ++j)
            pairs += t->node_node[i][j];
    }
    // The node functions sum to one, so both their integrals and those of their products must add
    // up to the volume. For the products that is 4/60 + 12/120 = 1/6.
    EXPECT_NEAR(nodes, 1.0 / 6.0, kTol);
    EXPECT_NEAR(pairs, 1.0 / 6.0, kTol);
    EXPECT_NEAR(t->node_node[0][0], 1.0 / 60, kTol);
    EXPECT_NEAR(t->node_node[0][1], 1.0 / 120, kTol);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int c = 0; c < 3; ++c)
                for (int d = 0; d < 3; ++d) {
                    // Exchanging the two functions also exchanges their components, so i with j
                    // and c with d have to be swapped together.
                    EXPECT_NEAR(t->edge_edge[i][j][c][d], t->edge_edge[j][i][d][c], kTol);
                    EXPECT_NEAR(t->grad2_grad2[i][j][c][d], t->grad2_grad2[j][i][d][c], kTol);
                }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            for (int c = 0; c < 3; ++c)
                for (int d = 0; d < 3; ++d) {
                    EXPECT_NEAR(t->curl2_curl2[i][j][c][d], t->curl2_curl2[j][i][d][c], kTol);
                    if (j >= 4) {
                        // Compared exactly, without a tolerance, since an entry that is never
                        // written keeps its initial zero.
                        EXPECT_EQ(t->curl2_face[i][j][c][d], 0.0); // never filled
                    }
                }
}

// Which blocks a kind refreshes: fill with one kind, then see what another
// kind leaves untouched.
TEST(TetraBasis, EachKindRefreshesItsOwnBlocks)
{
    auto t = std::make_unique<fem3d_Basis>();
    t->set_integration(1);
    // The zero checks after a first call rely on a new object starting with zeroed tables, so a
    // nonzero entry means the kind wrote it.
    EXPECT_EQ(t->node_node[0][0], 0.0);
    EXPECT_EQ(t->facet_node_factor[0], 0.0);
    EXPECT_NE(t->curl2_int[0][0], 0.0);
    t->set_integration(0);
    // On a triangle the mean of one vertex function is 1/3 and the mean of the product of two
    // different ones is 1/12.
    EXPECT_NEAR(t->facet_node_factor[0], 1.0 / 3.0, kTol);
    EXPECT_NEAR(t->facet_pair_factor[2], 1.0 / 12.0, kTol);
    // The copy is taken after kinds 1 and 0 have both run. Comparing raw bytes covers every table
    // at once: running kind 1 again must reproduce its own entries bit for bit and leave the rest
    // alone.
    auto before = std::make_unique<fem3d_Basis>(*t);
    t->set_integration(1); // kind 1 after kind 0 keeps the kind-0 blocks
    EXPECT_EQ(std::memcmp(t.get(), before.get(), sizeof *t), 0);
    auto combined = std::make_unique<fem3d_Basis>();
    combined->set_integration(4);
    EXPECT_EQ(combined->node_int[0], 0.0);
    EXPECT_NE(combined->grad2_grad2[0][0][0][0], 0.0);
    auto untouched = std::make_unique<fem3d_Basis>();
    // Kind 5 is accepted without an exception and writes nothing, so the object still equals a new
    // one.
    untouched->set_integration(5);
    const auto zero = std::make_unique<fem3d_Basis>();
    EXPECT_EQ(std::memcmp(untouched.get(), zero.get(), sizeof *zero), 0);
}

// The values belong to a prism of unit height over the unit triangle, volume 1/2. Node function 0
// is (1 - x - y)(1 - z), so the first entry of gg is 1/2 * 1/3 = 1/6.
TEST(PrismBasis, TellingEntries)
{
    auto p = std::make_unique<fem3d_Prism_Basis>();
    p->set_integration(2);
    const double gg[3][3] = {
        {1.0 / 6, 1.0 / 6, 1.0 / 12}, {1.0 / 6, 1.0 / 6, 1.0 / 12}, {1.0 / 12, 1.0 / 12, 1.0 / 12}};
    // Horizontal edge function 0 is (1 - y, x, 0)(1 - z); lacking a z component, it leaves the
    // last row and column zero.
    const double ee[3][3] = {{1.0 / 12, 1.0 / 24, 0.0}, {1.0 / 24, 1.0 / 36, 0.0}, {0.0, 0.0, 0.0}};
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d) {
            EXPECT_NEAR(p->grad_grad[0][0][c][d], gg[c][d], kTol);
            EXPECT_NEAR(p->edge_edge[0][0][c][d], ee[c][d], kTol);
            EXPECT_NEAR(p->face_face[0][0][c][d], c == 2 && d == 2 ? 2.0 / 3.0 : 0.0, kTol);
        }
    // Edge 6 is vertical, with the function (0, 0, 1 - x - y), so it couples to edge 0 only
    // through component 2. The first value is 1/8 over the triangle times 1/2 over the height.
    EXPECT_NEAR(p->edge_edge[0][6][0][2], 1.0 / 16, kTol);
    EXPECT_NEAR(p->edge_edge[0][6][1][2], 1.0 / 48, kTol);
    EXPECT_NEAR(p->edge_edge[6][0][2][0], 1.0 / 16, kTol);
    const double curl_edge[9] = {0,         -1.0 / 12, -1.0 / 12, 0,      -1.0 / 12,
                                 -1.0 / 12, 1.0 / 6,   1.0 / 6,   1.0 / 6};
    for (int j = 0; j < 9; ++j)
        EXPECT_NEAR(p->curl_edge[0][j], curl_edge[j], kTol) << j;
    EXPECT_NEAR(p->edge_int[0][0], 1.0 / 6, kTol);
    EXPECT_NEAR(p->edge_int[0][1], 1.0 / 12, kTol);
    // Kind 3 fills nothing here, although the hexahedron and triangle tables below are filled with
    // it.
    auto untouched = std::make_unique<fem3d_Prism_Basis>();
    untouched->set_integration(3);
    EXPECT_EQ(untouched->grad_grad[0][0][0][0], 0.0);
}

// The reference cube is [-1, 1]^3, not the unit cube. Node function 0 is (1 - x)(1 - y)(1 - z)/8,
// which gives 2 * (8/3)^2 / 64 = 2/9 on the diagonal of gg.
TEST(HexaBasis, TellingEntries)
{
    auto h = std::make_unique<fem3d_Hexa_Basis>();
    h->set_integration(3);
    const double gg[3][3] = {
        {2.0 / 9, 1.0 / 6, 1.0 / 6}, {1.0 / 6, 2.0 / 9, 1.0 / 6}, {1.0 / 6, 1.0 / 6, 2.0 / 9}};
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d)
            EXPECT_NEAR(h->grad_grad[0][0][c][d], gg[c][d], kTol);
    EXPECT_NEAR(h->edge_edge[0][0][0][0], 2.0 / 9, kTol);
    // Edges 0 and 2 are parallel and differ in one transverse factor: the integral of (1 - y)(1 +
    // y) is 4/3 where that of (1 - y)^2 is 8/3, hence half the value above.
    EXPECT_NEAR(h->edge_edge[0][2][0][0], 1.0 / 9, kTol);
    EXPECT_NEAR(h->edge_int[0][0], 1.0, kTol);
    const double curl_edge[12] = {0, -0.125, 0,     -0.125, 0,     -0.125,
                                  0, -0.125, 0.125, 0.125,  0.125, 0.125};
    const double face_grad[8] = {-0.125, 0.125, 0.125, -0.125, -0.125, 0.125, 0.125, -0.125};
    for (int j = 0; j < 12; ++j)
        EXPECT_NEAR(h->curl_edge[0][j], curl_edge[j], kTol) << j;
    for (int j = 0; j < 8; ++j)
        EXPECT_NEAR(h->face_grad[0][j], face_grad[j], kTol) << j;
    auto untouched = std::make_unique<fem3d_Hexa_Basis>();
    untouched->set_integration(4);
    EXPECT_EQ(untouched->grad_grad[0][0][0][0], 0.0);
}

TEST(TriangleBasis, TellingEntries)
{
    auto t = std::make_unique<fem3d_Triangle_Basis>();
    t->set_integration(3);
    // The rows fit the edges 0-1, 0-2 and 1-2, with functions (1 - y, x), (y, 1 - x) and (-y, x).
    const double edge_int[3][2] = {{1.0 / 3, 1.0 / 6}, {1.0 / 6, 1.0 / 3}, {-1.0 / 6, 1.0 / 6}};
    const double grad2_int[3][2] = {{0, -1.0 / 6}, {-1.0 / 6, 0}, {1.0 / 6, 1.0 / 6}};
    double area = 0.0;
    for (int i = 0; i < 3; ++i) {
        area += t->node_int[i];
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(t->edge_int[i][c], edge_int[i][c], kTol);
            EXPECT_NEAR(t->grad2_int[i][c], grad2_int[i][c], kTol);
        }
    }
    EXPECT_NEAR(area, 0.5, kTol);
    EXPECT_NEAR(t->edge_edge[0][0][0][0], 0.25, kTol);
    EXPECT_NEAR(t->edge_edge[0][0][0][1], 0.125, kTol);
    EXPECT_NEAR(t->edge_edge[0][0][1][1], 1.0 / 12, kTol);
    // Here node2 stands for a product of two vertex functions. The integral of L0^a L1^b L2^c is
    // a! b! c! / (a + b + c + 2)!, so L0 * L0 L1 gives 2/120 = 1/60 and L0 L1 L2 gives 1/120.
    EXPECT_NEAR(t->node_node2[0][0], 1.0 / 60, kTol);
    EXPECT_NEAR(t->node_node2[0][1], 1.0 / 60, kTol);
    EXPECT_NEAR(t->node_node2[0][2], 1.0 / 120, kTol);
    // By the same rule the square of L0 L1 gives 4/720, and L0 L1 times L0 L2 gives 2/720.
    EXPECT_NEAR(t->node2_node2[0][0], 1.0 / 180, kTol);
    EXPECT_NEAR(t->node2_node2[0][1], 1.0 / 360, kTol);
}

} // namespace
