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

constexpr double kTol = 1e-14;  // closed-form rationals summed from a few exact terms

TEST(TetraBasis, TellingEntries)
{
    auto t = std::make_unique<fem3d_Basis>();
    t->set_integration(2);
    const double ee[3][3] = {{1.0 / 20, 1.0 / 40, 1.0 / 40}, {1.0 / 40, 1.0 / 60, 1.0 / 60}, {1.0 / 40, 1.0 / 60, 1.0 / 60}};
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d)
            EXPECT_NEAR(t->edge_edge[0][0][c][d], ee[c][d], kTol);
    const double edge_int[3] = {1.0 / 12, 1.0 / 24, 1.0 / 24};
    const double grad2_int[3] = {0.0, -1.0 / 24, -1.0 / 24};
    const double face_int[3] = {-1.0 / 12, -1.0 / 12, 1.0 / 4};
    const double curl2_int[3] = {1.0 / 12, -1.0 / 24, 0.0};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(t->edge_int[0][c], edge_int[c], kTol);
        EXPECT_NEAR(t->grad2_int[0][c], grad2_int[c], kTol);
        EXPECT_NEAR(t->face_int[0][c], face_int[c], kTol);
        EXPECT_NEAR(t->curl2_int[0][c], curl2_int[c], kTol);
    }
    const double curl_edge[6] = {0.0, -1.0 / 12, 1.0 / 12, -1.0 / 12, 1.0 / 12, 1.0 / 6};
    const double face_edge[6] = {0.0, 0.0, 1.0 / 12, 0.0, 1.0 / 12, 1.0 / 12};
    for (int j = 0; j < 6; ++j) {
        EXPECT_NEAR(t->curl_edge[0][j], curl_edge[j], kTol) << j;
        EXPECT_NEAR(t->face_edge[0][j], face_edge[j], kTol) << j;
        EXPECT_NEAR(t->node2_int[j], 1.0 / 120, kTol);
    }
    const double face_grad[4] = {-1.0 / 12, -1.0 / 12, -1.0 / 12, 1.0 / 4};
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(t->face_grad[0][j], face_grad[j], kTol);
    const double ff[3][3] = {{1.0 / 15, 1.0 / 30, -2.0 / 15}, {1.0 / 30, 1.0 / 15, -2.0 / 15}, {-2.0 / 15, -2.0 / 15, 2.0 / 5}};
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d)
            EXPECT_NEAR(t->face_face[0][0][c][d], ff[c][d], kTol);
}

}  // namespace
