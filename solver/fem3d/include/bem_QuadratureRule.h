// A symmetric quadrature rule on the triangle in area coordinates: the
// integral over a facet is its area times the weighted sum at the points.
// The rule owns its four arrays; it is not copied.
#pragma once

#include <cstdint>

class bem_QuadratureRule {
public:
    std::int32_t count = 0;
    double* xi = nullptr;              // area coordinate of the second vertex
    double* eta = nullptr;             // area coordinate of the third vertex
    double* weights = nullptr;         // sum 1
    double* weight_products = nullptr; // count x count, (i, j) at i * count + j

    bem_QuadratureRule() = default;
    bem_QuadratureRule(const bem_QuadratureRule&) = delete;
    bem_QuadratureRule& operator=(const bem_QuadratureRule&) = delete;
    ~bem_QuadratureRule();

    // n = 1, 4, 7, 13 or 27 (exact to degree 1, 3, 5, 7, 11). Any other n
    // prints "This quadrature scheme is not implemented now!" and keeps the rule.
    void set_triangle_rule(int n);
    // Replaces the rule by count points (xi, eta) with weights w.
    void set_points(int count, const double* xi, const double* eta, const double* w);

private:
    void release();
};
