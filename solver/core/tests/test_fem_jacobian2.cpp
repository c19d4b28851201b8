// Linear triangle Jacobian: known answers on the unit triangle and its
// mirror image, the metric products on a general triangle, and the node-move
// derivative against central finite differences.
#include "fem_Jacobian2.h"
#include "fem_Point2.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Jacobian2, UnitTriangle)
{
    const fem_Point2 a(0, 0.0, 0.0), b(1, 1.0, 0.0), c(2, 0.0, 1.0);
    fem_Jacobian2 jac(a, b, c);
    EXPECT_EQ(jac.det, 1.0);
    EXPECT_EQ(jac.abs_det, 1.0);
    EXPECT_EQ(jac.sign, 1);
    EXPECT_EQ(jac.radius, 1.0);
    const double identity[2][2] = {{1.0, 0.0}, {0.0, 1.0}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(jac.jacobian[i][j], identity[i][j]);
            EXPECT_EQ(jac.jinv[i][j], identity[i][j]);
        }
    jac.vector_edge();
    // Halves of small integers: exact in binary.
    const double edge_vector[6] = {0.5, -0.5, 0.0, 0.5, 0.0, -0.5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(jac.edge_vector[i], edge_vector[i]) << "entry " << i;
    jac.rquadrature();
    EXPECT_NEAR(jac.radius, 1.0 / 3.0, 1e-15); // one rounding in the mean
}

TEST(Jacobian2, ReversedTriangleKeepsOutwardEdgeVectors)
{
    fem_Jacobian2 jac(0.0, 0.0, 0.0, 1.0, 1.0, 0.0);
    EXPECT_EQ(jac.det, -1.0);
    EXPECT_EQ(jac.abs_det, 1.0);
    EXPECT_EQ(jac.sign, -1);
    jac.vector_edge();
    EXPECT_EQ(jac.edge_vector[0], 0.5);
    EXPECT_EQ(jac.edge_vector[3], 0.5);
}

TEST(Jacobian2, DegenerateTriangleHasNegativeSign)
{
    const fem_Jacobian2 jac(0.0, 0.0, 1.0, 1.0, 2.0, 2.0);
    EXPECT_EQ(jac.det, 0.0);
    EXPECT_EQ(jac.abs_det, 0.0);
    EXPECT_EQ(jac.sign, -1);
}

TEST(Jacobian2, ConstructorsAgree)
{
    const fem_Point2 a(4, 0.3, -0.2), b(5, 1.7, 0.4), c(6, 0.6, 1.9);
    const fem_Jacobian2 by_ref(a, b, c);
    const fem_Jacobian2 by_ptr(&a, &b, &c);
    const fem_Jacobian2 by_coor(a.x, a.y, b.x, b.y, c.x, c.y);
    for (const fem_Jacobian2* other : {&by_ptr, &by_coor}) {
        EXPECT_EQ(other->det, by_ref.det);
        EXPECT_EQ(other->sign, by_ref.sign);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                EXPECT_EQ(other->jinv[i][j], by_ref.jinv[i][j]);
    }
    fem_Jacobian2 copy;
    copy = by_ref;
    EXPECT_EQ(copy.det, by_ref.det);
    EXPECT_EQ(copy.x[2], 0.6);
}

TEST(Jacobian2, WeightedProductsOnTheUnitTriangle)
{
    fem_Jacobian2 jac(0.0, 0.0, 1.0, 0.0, 0.0, 1.0);
    jac.j_product_j(2.0, 5.0);
    jac.inv_product_inv(2.0, 5.0);
    // j_product_j weights (a, b) in order; inv_product_inv exchanges them.
    EXPECT_EQ(jac.jt_j[0][0], 2.0);
    EXPECT_EQ(jac.jt_j[1][1], 5.0);
    EXPECT_EQ(jac.jt_j[0][1], 0.0);
    EXPECT_EQ(jac.ji_jit[0][0], 5.0);
    EXPECT_EQ(jac.ji_jit[1][1], 2.0);
    EXPECT_EQ(jac.ji_jit[0][1], 0.0);
}

// On a general triangle the inverse metric inverts the metric, jinv maps
// reference gradients to physical ones, and edge_vector holds
// -(abs_det / 2) grad(phi_i).
TEST(Jacobian2, MetricInverseAndShapeGradientsOnAGeneralTriangle)
{
    fem_Jacobian2 jac(0.3, -0.2, 1.7, 0.4, 0.6, 1.9);
    jac.j_product_j();
    jac.inv_product_inv();
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const double product =
                jac.ji_jit[i][0] * jac.jt_j[0][j] + jac.ji_jit[i][1] * jac.jt_j[1][j];
            EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-14); // rounding of O(1) entries
        }
    // grad(phi) from jinv: phi_2 = xi, phi_3 = eta, phi_1 = 1 - xi - eta.
    const double grad[3][2] = {{-jac.jinv[0][0] - jac.jinv[0][1], -jac.jinv[1][0] - jac.jinv[1][1]},
                               {jac.jinv[0][0], jac.jinv[1][0]},
                               {jac.jinv[0][1], jac.jinv[1][1]}};
    jac.vector_edge();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(jac.edge_vector[i], -0.5 * jac.abs_det * grad[i][0], 1e-14) << "node " << i;
        EXPECT_NEAR(jac.edge_vector[i + 3], -0.5 * jac.abs_det * grad[i][1], 1e-14) << "node " << i;
    }
    jac.rquadrature();
    EXPECT_NEAR(jac.radius, (0.3 + 1.7 + 0.6) / 3.0, 1e-15);
}

// Central differences of inv_product_inv() and abs_det for a move of one
// node: d_ji_jit is the derivative times the flag's sign, d_det is minus the
// derivative of abs_det times that sign.
TEST(Jacobian2, NodeMoveDerivativeMatchesFiniteDifferences)
{
    const double xy[3][2] = {{0.3, -0.2}, {1.7, 0.4}, {0.6, 1.9}};
    struct MoveCase {
        int node;
        int flags[2];
        int axis;  // 0 x, 1 y: the axis that moves
        int sigma; // direction along it
    };
    const MoveCase cases[] = {{0, {1, 0}, 0, 1},   {0, {0, 1}, 1, 1},   {1, {1, 0}, 0, 1},
                              {1, {0, 1}, 1, 1},   {2, {1, 0}, 0, 1},   {2, {0, 1}, 1, 1},
                              {1, {-1, 0}, 0, -1}, {2, {5, -3}, 1, -1}, {0, {0, 0}, 0, 0}};
    // h = 1e-6 on O(1) coordinates: truncation ~h^2, rounding ~1e-16 / h.
    const double h = 1e-6, tol = 1e-8;
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "node " << c.node << " flags (" << c.flags[0] << ", " << c.flags[1] << ")");
        auto evaluate = [&](double t, double h_out[2][2], double& abs_det) {
            double p[3][2];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 2; ++j)
                    p[i][j] = xy[i][j] + (i == c.node && j == c.axis ? t : 0.0);
            fem_Jacobian2 moved(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1]);
            moved.inv_product_inv();
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                    h_out[i][j] = moved.ji_jit[i][j];
            abs_det = moved.abs_det;
        };
        double h_plus[2][2], h_minus[2][2], det_plus, det_minus;
        evaluate(h, h_plus, det_plus);
        evaluate(-h, h_minus, det_minus);

        fem_Jacobian2 jac(xy[0][0], xy[0][1], xy[1][0], xy[1][1], xy[2][0], xy[2][1]);
        jac.vector_edge();
        jac.ji_JdJ_ji(c.node, c.flags);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                EXPECT_NEAR(jac.d_ji_jit[i][j], c.sigma * (h_plus[i][j] - h_minus[i][j]) / (2 * h),
                            tol);
        EXPECT_NEAR(jac.d_det, -c.sigma * (det_plus - det_minus) / (2 * h), tol);
    }
}

} // namespace
