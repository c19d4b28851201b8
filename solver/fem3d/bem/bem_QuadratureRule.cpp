// The triangle rules of the boundary-element integrals: the centroid rule,
// the 4-point conical product rule (degree 3), Radon's 7-point rule
// (degree 5) and Dunavant's 13-point (degree 7) and 27-point (degree 11)
// rules. The points and weights are the rules' exact values to double
// precision (solved from the moment equations), not truncated decimals.
#include "bem_QuadratureRule.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kNotImplemented[] = "This quadrature scheme is not implemented now!\n";

// A point given by two reference coordinates; the third barycentric coordinate is 1 - xi - eta.
// The weights of each table sum to 1, so an integral over a triangle is its area times the
// weighted sum of the values.
struct RulePoint {
    double xi, eta, weight;
};

constexpr double kThird = 1.0 / 3.0;

constexpr RulePoint kRule1[] = {{kThird, kThird, 1.0}};

// Swapping xi and eta maps the points onto each other in pairs, but the rule is not symmetric in
// all three corners. The result can therefore depend on which vertex of the triangle comes first.
constexpr RulePoint kRule4[] = {
    {7.5031110222608118e-2, 2.8001991549907407e-1, 1.8195861825602283e-1},
    {1.7855872826361642e-1, 6.6639024601470139e-1, 3.1804138174397717e-1},
    {2.8001991549907407e-1, 7.5031110222608118e-2, 1.8195861825602283e-1},
    {6.6639024601470139e-1, 1.7855872826361642e-1, 3.1804138174397717e-1},
};

// The centroid and two groups of three points, each group sharing one weight: 0.225 + 3 * 0.1324 +
// 3 * 0.1259 = 1 up to rounding.
constexpr RulePoint kRule7[] = {
    {kThird, kThird, 0.225},
    {5.971587178976982e-2, 4.7014206410511509e-1, 1.3239415278850618e-1},
    {4.7014206410511509e-1, 5.971587178976982e-2, 1.3239415278850618e-1},
    {4.7014206410511509e-1, 4.7014206410511509e-1, 1.3239415278850618e-1},
    {7.9742698535308732e-1, 1.0128650732345634e-1, 1.2593918054482715e-1},
    {1.0128650732345634e-1, 7.9742698535308732e-1, 1.2593918054482715e-1},
    {1.0128650732345634e-1, 1.0128650732345634e-1, 1.2593918054482715e-1},
};

// The negative centroid weight belongs to the rule, and the groups make up for it: -0.1496 +
// 0.5268 + 0.1600 + 0.4627 is 1 up to rounding. Code using these weights must not assume that they
// are positive.
constexpr RulePoint kRule13[] = {
    {kThird, kThird, -1.4957004446768175e-1},
    {2.6034596607903983e-1, 2.6034596607903983e-1, 1.7561525743320781e-1},
    {2.6034596607903983e-1, 4.7930806784192035e-1, 1.7561525743320781e-1},
    {4.7930806784192035e-1, 2.6034596607903983e-1, 1.7561525743320781e-1},
    {6.5130102902215812e-2, 6.5130102902215812e-2, 5.3347235608838491e-2},
    {6.5130102902215812e-2, 8.6973979419556838e-1, 5.3347235608838491e-2},
    {8.6973979419556838e-1, 6.5130102902215812e-2, 5.3347235608838491e-2},
    {3.1286549600487386e-1, 6.3844418856980973e-1, 7.711376089025714e-2},
    {6.3844418856980973e-1, 4.8690315425316412e-2, 7.711376089025714e-2},
    {4.8690315425316412e-2, 3.1286549600487386e-1, 7.711376089025714e-2},
    {6.3844418856980973e-1, 3.1286549600487386e-1, 7.711376089025714e-2},
    {3.1286549600487386e-1, 4.8690315425316412e-2, 7.711376089025714e-2},
    {4.8690315425316412e-2, 6.3844418856980973e-1, 7.711376089025714e-2},
};

// Three of its points (the orbit with a negative coordinate) lie outside the triangle.
constexpr RulePoint kRule27[] = {
    {3.2364948111275893e-2, 3.2364948111275893e-2, 1.3659731002677862e-2},
    {3.2364948111275893e-2, 9.3527010377744821e-1, 1.3659731002677862e-2},
    {9.3527010377744821e-1, 3.2364948111275893e-2, 1.3659731002677862e-2},
    {1.1935091228258131e-1, 1.1935091228258131e-1, 3.6184540503418079e-2},
    {1.1935091228258131e-1, 7.6129817543483738e-1, 3.6184540503418079e-2},
    {7.6129817543483738e-1, 1.1935091228258131e-1, 3.6184540503418079e-2},
    {5.3461104827075831e-1, 5.3461104827075831e-1, 9.2700632896067605e-4},
    {5.3461104827075831e-1, -6.9222096541516619e-2, 9.2700632896067605e-4},
    {-6.9222096541516619e-2, 5.3461104827075831e-1, 9.2700632896067605e-4},
    {2.0330990043128247e-1, 2.0330990043128247e-1, 5.9322977380774073e-2},
    {2.0330990043128247e-1, 5.9338019913743505e-1, 5.9322977380774073e-2},
    {5.9338019913743505e-1, 2.0330990043128247e-1, 5.9322977380774073e-2},
    {3.9896930296585522e-1, 3.9896930296585522e-1, 7.7149534914813123e-2},
    {3.9896930296585522e-1, 2.0206139406828955e-1, 7.7149534914813123e-2},
    {2.0206139406828955e-1, 3.9896930296585522e-1, 7.7149534914813123e-2},
    {5.9320121342821275e-1, 5.0178138310494665e-2, 5.2337111962204071e-2},
    {5.0178138310494665e-2, 3.5662064826129258e-1, 5.2337111962204071e-2},
    {3.5662064826129258e-1, 5.9320121342821275e-1, 5.2337111962204071e-2},
    {5.9320121342821275e-1, 3.5662064826129258e-1, 5.2337111962204071e-2},
    {5.0178138310494665e-2, 5.9320121342821275e-1, 5.2337111962204071e-2},
    {3.5662064826129258e-1, 5.0178138310494665e-2, 5.2337111962204071e-2},
    {8.0748900315979215e-1, 2.1022016536166297e-2, 2.0707659639140689e-2},
    {2.1022016536166297e-2, 1.7148898030404155e-1, 2.0707659639140689e-2},
    {1.7148898030404155e-1, 8.0748900315979215e-1, 2.0707659639140689e-2},
    {8.0748900315979215e-1, 1.7148898030404155e-1, 2.0707659639140689e-2},
    {2.1022016536166297e-2, 8.0748900315979215e-1, 2.0707659639140689e-2},
    {1.7148898030404155e-1, 2.1022016536166297e-2, 2.0707659639140689e-2},
};

// The count is both the key by which a rule is chosen and the number of entries read from points,
// so it has to equal the length of the array.
struct RuleTable {
    int count;
    const RulePoint* points;
};

constexpr RuleTable kRules[] = {
    {1, kRule1}, {4, kRule4}, {7, kRule7}, {13, kRule13}, {27, kRule27}};

} // namespace

bem_QuadratureRule::~bem_QuadratureRule()
{
    release();
}

// Splits the chosen table into the three separate arrays that set_points takes. A count without a
// table, such as 3, prints the message and leaves the current rule as it was.
void bem_QuadratureRule::set_triangle_rule(int n)
{
    for (const RuleTable& rule : kRules) {
        if (rule.count != n)
            continue;
        // Sized for the largest table; a rule with more than 27 points would need larger buffers
        // here.
        double x[27], y[27], w[27];
        for (int i = 0; i < n; ++i) {
            x[i] = rule.points[i].xi;
            y[i] = rule.points[i].eta;
            w[i] = rule.points[i].weight;
        }
        set_points(n, x, y, w);
        return;
    }
    std::fputs(kNotImplemented, stdout);
}

// Copies the caller's arrays, which must not be this object's own, because release frees those
// first. With n zero or negative the rule ends up empty: null arrays and a count of 0.
void bem_QuadratureRule::set_points(int n, const double* x, const double* y, const double* w)
{
    release();
    if (n <= 0)
        return;
    const auto nn = static_cast<std::size_t>(n);
    xi = new double[nn]();
    eta = new double[nn]();
    weights = new double[nn]();
    weight_products = new double[nn * nn]();
    // Set only after all four allocations. If one of them throws, the count is still 0 and the
    // arrays obtained so far can be freed by release.
    count = n;
    std::memcpy(xi, x, nn * sizeof(double));
    std::memcpy(eta, y, nn * sizeof(double));
    std::memcpy(weights, w, nn * sizeof(double));
    // Tabulates the products for double integrals, row by row. In the 4-point rule, entry 1 * 4 +
    // 2 = 6 holds 0.3180 * 0.1820, about 0.0579.
    for (std::size_t i = 0; i < nn; ++i)
        for (std::size_t j = 0; j < nn; ++j)
            weight_products[i * nn + j] = weights[i] * weights[j];
}

void bem_QuadratureRule::release()
{
    delete[] xi;
    delete[] eta;
    delete[] weights;
    delete[] weight_products;
    // Nulling the pointers makes a repeated call harmless, which matters because both set_points
    // and the destructor come through here.
    xi = eta = weights = weight_products = nullptr;
    count = 0;
}
