// Triangle quadrature rules: every rule integrates each monomial of its
// degree exactly over the reference triangle, a linear field on a physical
// facet is its centroid value times the area, and an unknown size keeps the
// rule it had.
#include "bem_QuadratureRule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

double factorial(int n)
{
    return n <= 1 ? 1.0 : n * factorial(n - 1);
}

// Mean of x^m y^n over the reference triangle: (1/area) * m! n! / (m+n+2)!.
double monomial_mean(int m, int n)
{
    return 2.0 * factorial(m) * factorial(n) / factorial(m + n + 2);
}

double weighted_sum(const bem_QuadratureRule& rule, int m, int n)
{
    double s = 0.0;
    for (int i = 0; i < rule.count; ++i)
        s += rule.weights[i] * std::pow(rule.xi[i], m) * std::pow(rule.eta[i], n);
    return s;
}

TEST(TriangleQuadrature, EveryRuleIsExactToItsDegree)
{
    struct RuleCase {
        int points, degree;
    };
    const RuleCase rules[] = {{1, 1}, {4, 3}, {7, 5}, {13, 7}, {27, 11}};
    for (const RuleCase& r : rules) {
        bem_QuadratureRule rule;
        rule.set_triangle_rule(r.points);
        ASSERT_EQ(rule.count, r.points);
        for (int d = 0; d <= r.degree; ++d)
            for (int m = 0; m <= d; ++m) {
                SCOPED_TRACE(testing::Message()
                             << r.points << " points, x^" << m << " y^" << d - m);
                // Sums of at most 27 terms of size 1: rounding stays near 1e-16.
                EXPECT_NEAR(weighted_sum(rule, m, d - m), monomial_mean(m, d - m), 1e-14);
            }
        // One degree more is not exact: the rule is the one claimed, not a richer one.
        double worst = 0.0;
        for (int m = 0; m <= r.degree + 1; ++m)
            worst = std::fmax(worst, std::fabs(weighted_sum(rule, m, r.degree + 1 - m) -
                                               monomial_mean(m, r.degree + 1 - m)));
        EXPECT_GT(worst, 1e-10) << r.points << " points";
    }
}

TEST(TriangleQuadrature, CentroidRuleOnAPhysicalFacetAndWeightProducts)
{
    bem_QuadratureRule rule;
    rule.set_triangle_rule(1);
    // f = 2 + 3x - y on the facet (1, 0), (4, 0), (1, 2): area 3, centroid (2, 2/3).
    const double p[3][2] = {{1, 0}, {4, 0}, {1, 2}};
    const double area = 3.0;
    const double l2 = rule.xi[0], l3 = rule.eta[0], l1 = 1.0 - l2 - l3;
    const double x = l1 * p[0][0] + l2 * p[1][0] + l3 * p[2][0];
    const double y = l1 * p[0][1] + l2 * p[1][1] + l3 * p[2][1];
    EXPECT_NEAR(area * rule.weights[0] * (2 + 3 * x - y), 3.0 * (2 + 6 - 2.0 / 3), 1e-13);

    rule.set_triangle_rule(7);
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j)
            EXPECT_EQ(rule.weight_products[i * 7 + j], rule.weights[i] * rule.weights[j]);
}

TEST(TriangleQuadrature, UnknownSizeKeepsTheRule)
{
    bem_QuadratureRule empty;
    testing::internal::CaptureStdout();
    empty.set_triangle_rule(5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "This quadrature scheme is not implemented now!\n");
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.weights, nullptr);

    bem_QuadratureRule rule;
    rule.set_triangle_rule(13);
    testing::internal::CaptureStdout();
    rule.set_triangle_rule(3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rule.count, 13);
    EXPECT_NEAR(weighted_sum(rule, 7, 0), monomial_mean(7, 0), 1e-14);
}

} // namespace
