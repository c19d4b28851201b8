// Piecewise polynomial through a table of points: linear, cubic spline with
// chosen end conditions, or cubic Hermite with slopes from neighbouring
// points. On piece i (x[i] <= t <= x[i+1], h = t - x[i]) the curve is
// y[i] + b[i] h + c[i] h^2 + d[i] h^3; outside the knots it continues as a
// parabola (a line when its second-order coefficient is 0).
#pragma once

#include <vector>

namespace curva {

class spline {
public:
    enum spline_type { linear = 10, cubic = 30, cubic_hermite = 31 };
    enum bd_type { first_derivative = 1, second_derivative = 2, not_a_knot = 3 };

    spline();
    // Stores the end conditions, builds the curve through (x, y) and, when
    // asked, corrects it to keep monotonic stretches monotonic.
    spline(const std::vector<double>& x, const std::vector<double>& y, spline_type kind = cubic,
           bool make_monotonic = false, bd_type left = second_derivative, double left_value = 0.0,
           bd_type right = second_derivative, double right_value = 0.0);

    // End conditions for the next set_points; the values are the prescribed
    // first or second derivatives.
    void set_boundary(bd_type left, double left_value, bd_type right, double right_value);
    // Builds all coefficients. x must increase strictly; at least two points
    // for `linear`, three for the cubic kinds. Invalid input prints an
    // "Error: " line and keeps the previous curve.
    void set_points(const std::vector<double>& x, const std::vector<double>& y,
                    spline_type kind = cubic);
    // Limits the slopes so that monotonic data give monotonic pieces; true
    // when a coefficient changed (every piece is then a Hermite piece).
    bool make_monotonic();

    // Value and derivatives; NaN on a spline without points.
    double operator()(double t) const;
    double deriv(int order, double t) const;
    // Every t with curve(t) = value, ascending; with ignore_extrapolation
    // only those in [x_min, x_max).
    std::vector<double> solve(double value, bool ignore_extrapolation = true) const;

    // Real roots of a + b t, of a + b t + c t^2 and, ascending, of
    // a + b t + c t^2 + d t^3, each polished by `newton_steps` Newton steps.
    static std::vector<double> solve_linear(double a, double b);
    static std::vector<double> solve_quadratic(double a, double b, double c, int newton_steps = 0);
    static std::vector<double> solve_cubic(double a, double b, double c, double d,
                                           int newton_steps = 0);
    static double get_eps();

    std::vector<double> get_x() const;
    std::vector<double> get_y() const;
    double get_x_min() const;
    double get_x_max() const;

protected:
    std::vector<double> x, y;
    std::vector<double> b, c, d; // coefficients of h, h^2, h^3 per knot
    double c_left;               // coefficient of h^2 left of the first knot
    spline_type type;
    bd_type left_bc, right_bc;
    double left_value, right_value;
    bool monotonic;

    // Derives c and d of every piece from the slopes b.
    void set_coeffs_from_b();
    // Index of the last knot not greater than t; 0 left of all knots.
    std::size_t find_closest(double t) const;

private:
    void build_linear();
    void build_cubic();
    void build_cubic_hermite();
    void set_c_left();
};

} // namespace curva
