// Cubic and linear splines. The cubic kind solves for the second-order
// coefficients c (half the second derivative at each knot) with a banded
// system whose end rows carry the boundary conditions; it is factored by LU
// without pivoting, which these diagonally dominant rows allow.
#include "spline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace curva {

namespace {

// Builds a piecewise polynomial through given points, then evaluates it, differentiates it and
// finds where it takes a value. On piece i the curve is y[i] + b[i] h + c[i] h^2 + d[i] h^3 with h
// = t - x[i]. Boundary conditions have to be stored before set_points, which chooses the routine
// that fills b, c and d; make_monotonic may then alter b and have c and d derived again. Beyond
// the end knots the curve continues as a quadratic, with c_left on the left and the last b and c
// on the right.
constexpr const char* kLengthMismatch = "Error: spline points: %zu x values but %zu y values\n";
constexpr const char* kTooFewPoints = "Error: spline points: %zu points are too few for kind %d\n";
constexpr const char* kUnknownKind = "Error: spline kind %d is unknown\n";

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// 2^-52, the gap between 1 and the next double; solve_cubic scales its rounding bounds by it.
constexpr double kEps = 0x1p-52;
constexpr double kSlopeFloor = 1e-8; // Newton steps skip flatter derivatives

// Square matrix kept as bands: upper_[k][i] holds (i, i + k) for k = 0 .. ku,
// lower_[k][i] holds (i, i - k) for k = 1 .. kl; lower_[0] keeps the
// reciprocals of the diagonal as it was before the decomposition.
class BandMatrix {
public:
    // Entries start at zero, so a caller sets just the nonzero ones.
    BandMatrix(std::size_t dim, std::size_t ku, std::size_t kl)
        : dim_(dim), ku_(ku), kl_(kl), upper_(ku + 1, std::vector<double>(dim, 0.0)),
          lower_(kl + 1, std::vector<double>(dim, 0.0))
    {
    }

    // The pair (i, j) must lie within the bands, since the index is not checked. The diagonal is
    // found in upper_[0], which leaves lower_[0] free for the reciprocals.
    double& operator()(std::size_t i, std::size_t j)
    {
        return j >= i ? upper_[j - i][i] : lower_[i - j][i];
    }

    void lu_decompose();
    std::vector<double> lu_solve(const std::vector<double>& rhs);

private:
    // Column range of row i inside the bands. The comparison keeps the unsigned subtraction from
    // wrapping in the top rows.
    std::size_t first_col(std::size_t i) const { return i > kl_ ? i - kl_ : 0; }
    std::size_t last_col(std::size_t i) const { return std::min(dim_ - 1, i + ku_); }

    std::size_t dim_, ku_, kl_;
    std::vector<std::vector<double>> upper_, lower_;
};

// Scales every row to a unit diagonal, then eliminates below the diagonal,
// keeping the multipliers in place of the eliminated entries.
void BandMatrix::lu_decompose()
{
    for (std::size_t i = 0; i < dim_; ++i) {
        // Taken before the loop below, which overwrites the diagonal. It is also saved, because
        // lu_solve must scale the right-hand side by the same factor.
        const double inv_diag = 1.0 / (*this)(i, i);
        lower_[0][i] = inv_diag;
        for (std::size_t j = first_col(i); j <= last_col(i); ++j)
            (*this)(i, j) *= inv_diag;
        (*this)(i, i) = 1.0;
    }
    for (std::size_t k = 0; k < dim_; ++k) {
        const std::size_t last_row = std::min(dim_ - 1, k + kl_);
        // Rows further down have no entry in column k, so elimination stops after kl_ rows and
        // creates nothing outside the bands.
        for (std::size_t i = k + 1; i <= last_row; ++i) {
            const double f = (*this)(i, k) / (*this)(k, k);
            (*this)(i, k) = f;
            for (std::size_t j = k + 1; j <= last_col(k); ++j)
                (*this)(i, j) -= f * (*this)(k, j);
        }
    }
}

// Needs lu_decompose to have run first. Forward substitution through the multipliers gives z, back
// substitution through the upper bands gives the solution; the factors are not changed, so further
// right-hand sides can be solved.
std::vector<double> BandMatrix::lu_solve(const std::vector<double>& rhs)
{
    std::vector<double> z(dim_);
    for (std::size_t i = 0; i < dim_; ++i) {
        double sum = 0.0;
        for (std::size_t j = first_col(i); j < i; ++j)
            sum += (*this)(i, j) * z[j];
        z[i] = rhs[i] * lower_[0][i] - sum;
    }
    std::vector<double> sol(dim_);
    // The decrement sits in the test so that the unsigned index can reach row 0 and still end the
    // loop.
    for (std::size_t i = dim_; i-- > 0;) {
        double sum = 0.0;
        for (std::size_t j = i + 1; j <= last_col(i); ++j)
            sum += (*this)(i, j) * sol[j];
        sol[i] = (z[i] - sum) / (*this)(i, i);
    }
    return sol;
}

// Secant slope of piece i. It needs i + 1 to be a valid index and the two x values to differ, as
// it divides by their distance.
double slope(const std::vector<double>& x, const std::vector<double>& y, std::size_t i)
{
    return (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
}

// The cubic builders read x[2] and x[n - 3], hence three points; a line needs two.
std::size_t min_points(spline::spline_type kind)
{
    return kind == spline::linear ? 2 : 3;
}

bool known_kind(spline::spline_type kind)
{
    return kind == spline::linear || kind == spline::cubic || kind == spline::cubic_hermite;
}

// Refines each root of a + b t + c t^2 + d t^3 in place. For t^2 - 2 and t = 1.5, one step gives
// 1.5 - 0.25 / 3 = 1.41667.
void newton_polish(std::vector<double>& roots, int steps, double a, double b, double c, double d)
{
    for (double& t : roots) {
        for (int k = 0; k < steps; ++k) {
            const double f_prime = (3.0 * d * t + 2.0 * c) * t + b;
            // At a multiple root the derivative vanishes as well, and dividing by it could throw
            // the root far away.
            if (std::fabs(f_prime) <= kSlopeFloor)
                continue;
            t -= (((d * t + c) * t + b) * t + a) / f_prime;
        }
    }
}

} // namespace

spline::spline()
    : c_left(0.0), type(cubic), left_bc(second_derivative), right_bc(second_derivative),
      left_value(0.0), right_value(0.0), monotonic(false)
{
}

spline::spline(const std::vector<double>& x_, const std::vector<double>& y_, spline_type kind,
               bool make_monotonic_, bd_type left, double left_value_, bd_type right,
               double right_value_)
    : spline()
{
    // Must come before set_points, whose builders read the boundary conditions.
    set_boundary(left, left_value_, right, right_value_);
    set_points(x_, y_, kind);
    if (make_monotonic_)
        make_monotonic();
}

// Stores the conditions without rebuilding anything, so b, c and d follow them at the next
// set_points.
void spline::set_boundary(bd_type left, double left_value_, bd_type right, double right_value_)
{
    left_bc = left;
    right_bc = right;
    left_value = left_value_;
    right_value = right_value_;
}

void spline::set_points(const std::vector<double>& x_, const std::vector<double>& y_,
                        spline_type kind)
{
    // The three checks come before any member is written, so refused input leaves the earlier
    // curve as it was.
    if (!known_kind(kind)) {
        std::printf(kUnknownKind, static_cast<int>(kind));
        return;
    }
    if (x_.size() != y_.size()) {
        std::printf(kLengthMismatch, x_.size(), y_.size());
        return;
    }
    if (x_.size() < min_points(kind)) {
        std::printf(kTooFewPoints, x_.size(), static_cast<int>(kind));
        return;
    }
    type = kind;
    monotonic = false;
    x = x_;
    y = y_;
    const std::size_t n = x.size();
    // Zeroed anew each time: build_linear relies on c and d being 0, and no entry of a former
    // curve survives.
    b.assign(n, 0.0);
    c.assign(n, 0.0);
    d.assign(n, 0.0);
    if (kind == linear)
        build_linear();
    else if (kind == cubic)
        build_cubic();
    else
        build_cubic_hermite();
    set_c_left();
}

void spline::build_linear()
{
    const std::size_t n = x.size();
    for (std::size_t i = 0; i + 1 < n; ++i)
        b[i] = slope(x, y, i);
    // The last knot starts no piece; its slope repeats the last piece's, so extrapolation carries
    // the line on.
    b[n - 1] = b[n - 2];
}

void spline::build_cubic()
{
    const std::size_t n = x.size();
    // A not-a-knot row reaches two columns from the diagonal, the others one, so the extra band is
    // paid for just where it is used.
    BandMatrix A(n, left_bc == not_a_knot ? 2 : 1, right_bc == not_a_knot ? 2 : 1);
    std::vector<double> rhs(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
        // Equal first derivatives on both sides of knot i. For points (0, 0), (1, 1), (2, 0) with
        // zero second derivatives at the ends, the row reads c0/3 + 4 c1/3 + c2/3 = -2, so c1 =
        // -1.5.
        A(i, i - 1) = h0 / 3.0;
        A(i, i) = 2.0 * (h0 + h1) / 3.0;
        A(i, i + 1) = h1 / 3.0;
        rhs[i] = slope(x, y, i) - slope(x, y, i - 1);
    }
    const double h_first = x[1] - x[0], h_second = x[2] - x[1];
    if (left_bc == second_derivative) {
        // The second derivative at a knot is 2c, hence the factor 2.
        A(0, 0) = 2.0;
        rhs[0] = left_value;
    } else if (left_bc == first_derivative) {
        // Comes from setting b[0] = slope - (2 c[0] + c[1]) h / 3 equal to left_value.
        A(0, 0) = 2.0 * h_first;
        A(0, 1) = h_first;
        rhs[0] = 3.0 * (slope(x, y, 0) - left_value);
    } else if (left_bc == not_a_knot) {
        // States d[0] = d[1], that is (c[1] - c[0]) / h_first = (c[2] - c[1]) / h_second,
        // multiplied out; the right side stays 0.
        A(0, 0) = -h_second;
        A(0, 1) = h_first + h_second;
        A(0, 2) = -h_first;
    }
    const double h_last = x[n - 1] - x[n - 2], h_before = x[n - 2] - x[n - 3];
    if (right_bc == second_derivative) {
        A(n - 1, n - 1) = 2.0;
        rhs[n - 1] = right_value;
    } else if (right_bc == first_derivative) {
        A(n - 1, n - 1) = 2.0 * h_last;
        A(n - 1, n - 2) = h_last;
        rhs[n - 1] = 3.0 * (right_value - slope(x, y, n - 2));
    } else if (right_bc == not_a_knot) {
        A(n - 1, n - 3) = -h_last;
        A(n - 1, n - 2) = h_before + h_last;
        A(n - 1, n - 1) = -h_before;
    }
    A.lu_decompose();
    c = A.lu_solve(rhs);

    // With c known, d follows from its change over the piece and b from meeting the next point. In
    // the example above, piece 0 gets d = -0.5 and b = 1.5, and 1.5 - 0.5 = 1 is reached at h = 1.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double h = x[i + 1] - x[i];
        d[i] = (c[i + 1] - c[i]) / (3.0 * h);
        b[i] = slope(x, y, i) - (2.0 * c[i] + c[i + 1]) * h / 3.0;
    }
    d[n - 1] = 0.0;
    // Derivative of the last piece at its right end, so that the extrapolation joins without a
    // kink.
    b[n - 1] = (3.0 * d[n - 2] * h_last + 2.0 * c[n - 2]) * h_last + b[n - 2];
    // Extrapolates as a straight line. It has to wait until d[n - 2] and b[n - 2] have been
    // computed from the solved c[n - 1].
    if (right_bc == first_derivative)
        c[n - 1] = 0.0;
}

// Interior slopes from the parabola through each knot and its neighbours;
// end slopes from the boundary conditions.
void spline::build_cubic_hermite()
{
    const std::size_t n = x.size();
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
        b[i] = (h1 - h0) / (h0 * h1) * y[i] - h1 / ((h0 + h1) * h0) * y[i - 1] +
               h0 / ((h0 + h1) * h1) * y[i + 1];
    }
    const double h0 = x[1] - x[0], h1 = x[2] - x[1];
    // Each case fixes b[0] through a condition on the first piece; the second-derivative case, for
    // instance, solves c[0] = left_value / 2 for b[0].
    if (left_bc == first_derivative)
        b[0] = left_value;
    else if (left_bc == second_derivative)
        b[0] = (3.0 * slope(x, y, 0) - (left_value * h0 / 2.0 + b[1])) / 2.0;
    else if (left_bc == not_a_knot)
        b[0] = (b[1] + b[2] - 2.0 * slope(x, y, 1)) * h0 * h0 / (h1 * h1) + 2.0 * slope(x, y, 0) -
               b[1];

    const double h_last = x[n - 1] - x[n - 2], h_before = x[n - 2] - x[n - 3];
    const double s_last = slope(x, y, n - 2);
    // set_coeffs_from_b fills c for pieces alone, so the c that governs the right extrapolation is
    // set here.
    if (right_bc == first_derivative) {
        b[n - 1] = right_value;
        c[n - 1] = 0.0;
    } else if (right_bc == second_derivative) {
        b[n - 1] = (3.0 * s_last + (right_value * h_last / 2.0 - b[n - 2])) / 2.0;
        c[n - 1] = right_value / 2.0;
    } else if (right_bc == not_a_knot) {
        b[n - 1] = (b[n - 2] + b[n - 3] - 2.0 * slope(x, y, n - 3)) * h_last * h_last /
                       (h_before * h_before) +
                   2.0 * s_last - b[n - 2];
        c[n - 1] = (2.0 * b[n - 1] + b[n - 2]) / h_last - 3.0 * s_last / h_last;
    }
    d[n - 1] = 0.0;
    set_coeffs_from_b();
}

void spline::set_c_left()
{
    // Kept apart from c[0], which the first piece still needs when the left extrapolation is a
    // straight line.
    c_left = left_bc == first_derivative ? 0.0 : c[0];
}

// Derives c and d from the slopes so that each piece meets both its end values and end slopes.
// With y going from 0 to 1 over h = 1 and both slopes 0, c = 3 and d = -2. Entry n - 1 of c and d
// is left as it was.
void spline::set_coeffs_from_b()
{
    const std::size_t n = b.size();
    if (c.size() != n)
        c.resize(n);
    if (d.size() != n)
        d.resize(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double h = x[i + 1] - x[i];
        c[i] = (3.0 * slope(x, y, i) - (2.0 * b[i] + b[i + 1])) / h;
        d[i] = ((b[i + 1] - b[i]) / (3.0 * h) - 2.0 / 3.0 * c[i]) / h;
    }
    if (n > 0)
        set_c_left();
}

// Adjusts slopes in two passes and returns whether any changed. The points stay fixed, but the
// second derivative may then jump at knots.
bool spline::make_monotonic()
{
    const std::size_t n = x.size();
    if (n < 2)
        return false;
    bool changed = false;
    for (std::size_t i = 0; i < n; ++i) {
        // An end knot stands in for its missing neighbour, so the comparison with itself holds and
        // the one real neighbour decides.
        const std::size_t prev = i == 0 ? 0 : i - 1;
        const std::size_t next = i + 1 == n ? n - 1 : i + 1;
        const bool rising = y[prev] <= y[i] && y[i] <= y[next] && b[i] < 0.0;
        const bool falling = y[prev] >= y[i] && y[i] >= y[next] && b[i] > 0.0;
        if (rising || falling) {
            b[i] = 0.0;
            changed = true;
        }
    }
    // Slopes within a circle of radius 3 times the secant keep a Hermite
    // piece monotonic.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double s = slope(x, y, i);
        // Between equal values a monotonic piece has to be constant, which takes zero slopes at
        // both ends.
        if (s == 0.0 && (b[i] != 0.0 || b[i + 1] != 0.0)) {
            b[i] = b[i + 1] = 0.0;
            changed = true;
        } else if ((b[i] >= 0.0 && b[i + 1] >= 0.0 && s > 0.0) ||
                   (b[i] <= 0.0 && b[i + 1] <= 0.0 && s < 0.0)) {
            // With s = 1 and slopes 3 and 4, r = 5 and both are scaled by 0.6 to 1.8 and 2.4.
            // Scaling shrinks slopes, so a piece handled earlier stays within its circle.
            const double r = std::sqrt(b[i] * b[i] + b[i + 1] * b[i + 1]) / std::fabs(s);
            if (r > 3.0) {
                b[i] *= 3.0 / r;
                b[i + 1] *= 3.0 / r;
                changed = true;
            }
        }
    }
    if (changed) {
        set_coeffs_from_b();
        monotonic = true;
    }
    return changed;
}

// Index of the last knot not greater than t, found by binary search, so x must be ascending. Left
// of the first knot it gives 0; at or beyond the last it gives n - 1.
std::size_t spline::find_closest(double t) const
{
    const auto above = std::upper_bound(x.begin(), x.end(), t);
    return above == x.begin() ? 0 : static_cast<std::size_t>(above - x.begin()) - 1;
}

double spline::operator()(double t) const
{
    if (x.empty())
        return kNaN;
    const std::size_t n = x.size();
    const std::size_t i = find_closest(t);
    const double h = t - x[i];
    // Here h is negative and counted from x[0]. At exactly x[n - 1] neither test applies and h = 0
    // yields y[n - 1].
    if (t < x[0])
        return (c_left * h + b[0]) * h + y[0];
    if (t > x[n - 1])
        return (c[n - 1] * h + b[n - 1]) * h + y[n - 1];
    return ((d[i] * h + c[i]) * h + b[i]) * h + y[i];
}

double spline::deriv(int order, double t) const
{
    if (x.empty())
        return kNaN;
    const std::size_t n = x.size();
    const std::size_t i = find_closest(t);
    const double h = t - x[i];
    // The extrapolated parts are quadratics, so their third derivative is 0. Orders other than 1
    // to 3, 0 included, give 0 everywhere.
    if (t < x[0] || t > x[n - 1]) {
        const double c2 = t < x[0] ? c_left : c[n - 1];
        const double b1 = t < x[0] ? b[0] : b[n - 1];
        if (order == 1)
            return 2.0 * c2 * h + b1;
        return order == 2 ? 2.0 * c2 : 0.0;
    }
    switch (order) {
    case 1:
        return (3.0 * d[i] * h + 2.0 * c[i]) * h + b[i];
    case 2:
        return 6.0 * d[i] * h + 2.0 * c[i];
    case 3:
        return 6.0 * d[i];
    default:
        return 0.0;
    }
}

// A root at a knot may come out of both neighbouring pieces; the second
// copy, within a few ulps of the knot, replaces the first.
std::vector<double> spline::solve(double value, bool ignore_extrapolation) const
{
    std::vector<double> roots;
    if (x.empty())
        return roots;
    const std::size_t n = x.size();
    // Solves the left extrapolation, then each piece, then the right one, which yields the roots
    // from left to right. The strict test leaves a root at x[0] itself to the first piece.
    if (!ignore_extrapolation) {
        for (const double h : solve_cubic(y[0] - value, b[0], c_left, 0.0, 1))
            if (h < 0.0)
                roots.push_back(x[0] + h);
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Lets a root that rounding has put just left of the knot still count. The first piece has
        // no left neighbour and needs no such margin.
        const double tol = i > 0 ? std::min(1.0, x[i] - x[i - 1]) * 0x1p-43 : 0.0;
        const double piece = x[i + 1] - x[i];
        for (const double h : solve_cubic(y[i] - value, b[i], c[i], d[i], 1)) {
            // Pieces are half-open: a root at the right end belongs to the next piece, and one at
            // the last knot to the right extrapolation, which accepts h = 0.
            if (!(-tol <= h && h < piece))
                continue;
            const double t = x[i] + h;
            if (!roots.empty() && t < roots.back() + tol)
                roots.back() = t;
            else
                roots.push_back(t);
        }
    }
    if (!ignore_extrapolation) {
        for (const double h : solve_cubic(y[n - 1] - value, b[n - 1], c[n - 1], 0.0, 1))
            if (h >= 0.0)
                roots.push_back(x[n - 1] + h);
    }
    return roots;
}

// Root of a + b_ t. When both are zero every t solves it and 0 stands for them all, so solve
// reports a flat piece lying at the value by its left knot.
std::vector<double> spline::solve_linear(double a, double b_)
{
    if (std::isnan(a) || std::isnan(b_))
        return {};
    if (b_ == 0.0)
        return a == 0.0 ? std::vector<double>{0.0} : std::vector<double>{};
    return {-a / b_};
}

// Roots -p -+ sqrt(q) of t^2 + 2p t + a/c; q within rounding of 0 counts as
// a double root.
std::vector<double> spline::solve_quadratic(double a, double b_, double c_, int newton_steps)
{
    if (c_ == 0.0)
        return solve_linear(a, b_);
    const double p = b_ / (2.0 * c_);
    const double q = p * p - a / c_;
    std::vector<double> roots;
    // Without this bound, rounding could turn a touching point into two close roots or none. A q
    // clearly below 0 leaves the list empty.
    if (std::fabs(q) <= (3.0 * std::fabs(a / c_) + 6.0 * p * p + std::fabs(q)) * 0x1p-53)
        roots = {-p};
    else if (q >= 0.0)
        roots = {-p - std::sqrt(q), -p + std::sqrt(q)};
    newton_polish(roots, newton_steps, a, b_, c_, 0.0);
    return roots;
}

// Cardano's and Viete's forms on the monic cubic t^3 + c t^2 + b t + a,
// shifted by -c/3; D within its rounding bound of 0 counts as a multiple root.
std::vector<double> spline::solve_cubic(double a, double b_, double c_, double d_, int newton_steps)
{
    if (d_ == 0.0)
        return solve_quadratic(a, b_, c_, newton_steps);
    // Makes the cubic monic; the later steps, the polishing included, use these divided
    // coefficients.
    if (d_ != 1.0) {
        a /= d_;
        b_ /= d_;
        c_ /= d_;
    }
    // The shift leaves t^3 - 3 Q t - 2 R. For t^3 - 6 t^2 + 11 t - 6, Q = 1/3, R = 0 and D = 1/27,
    // so there are three real roots.
    const double Q = c_ * c_ / 9.0 - b_ / 3.0;
    const double R = -a / 2.0 - c_ * (2.0 * c_ * c_ - 9.0 * b_) / 54.0;
    const double D = Q * Q * Q - R * R;
    const double e = kEps;
    const double g = 2.0 * c_ * c_ - 9.0 * b_;
    const double e_Q = (4.0 * c_ * c_ / 9.0 + std::fabs(b_) + std::fabs(Q)) * e;
    const double e_R = 2.0 * (std::fabs(c_) / 54.0 *
                                  (3.0 * std::fabs(g) * e +
                                   (18.0 * std::fabs(b_) + 6.0 * c_ * c_ + std::fabs(g)) * e) +
                              std::fabs(a) * e / 2.0 + std::fabs(R) * e) +
                       std::fabs(R) * e;
    const double e_D =
        (2.0 * std::fabs(Q) * e + 3.0 * e_Q) * Q * Q + e_R * std::fabs(R) + std::fabs(D) * e;

    std::vector<double> roots;
    if (std::fabs(D) <= e_D) {
        // Q near 0 as well means a triple root; otherwise 2R/Q is the single root and -R/Q the
        // double one, listed once.
        if (std::fabs(Q) <= e_Q)
            roots = {0.0};
        else
            roots = {2.0 * R / Q, -R / Q};
    } else if (D > 0.0) {
        const double sqrt_Q = std::sqrt(Q);
        // D > 0 implies R^2 < Q^3, which keeps the argument within acos's range. In the example
        // theta is pi/6, the shifted roots are 1, 0 and -1, and adding 2 gives 3, 2 and 1.
        const double theta = std::acos(R / (sqrt_Q * Q)) / 3.0;
        constexpr double kTwoThirdsPi = 2.0943951023931953;
        constexpr double kFourThirdsPi = 4.1887902047863905;
        roots = {2.0 * sqrt_Q * std::cos(theta), 2.0 * sqrt_Q * std::cos(theta - kTwoThirdsPi),
                 2.0 * sqrt_Q * std::cos(theta - kFourThirdsPi)};
    } else if (D < 0.0) {
        // Adding magnitudes and restoring the sign of R afterwards avoids cancellation, and S
        // cannot be 0 because -D is positive.
        const double magnitude = std::cbrt(std::sqrt(-D) + std::fabs(R));
        const double S = R < 0.0 ? -magnitude : magnitude;
        roots = {S + Q / S};
    }
    for (double& t : roots)
        t -= c_ / 3.0;
    newton_polish(roots, newton_steps, a, b_, c_, 1.0);
    // With no constant term 0 is an exact root, so the computed root nearest to it is replaced.
    if (a == 0.0 && !roots.empty()) {
        auto smallest = std::min_element(roots.begin(), roots.end(), [](double u, double v) {
            return std::fabs(u) < std::fabs(v);
        });
        *smallest = 0.0;
    }
    // The formulas give no fixed order, while solve relies on ascending roots when it compares
    // with the last one found.
    std::sort(roots.begin(), roots.end());
    return roots;
}

double spline::get_eps()
{
    return kEps;
}

std::vector<double> spline::get_x() const
{
    return x;
}

std::vector<double> spline::get_y() const
{
    return y;
}

double spline::get_x_min() const
{
    return x.empty() ? kNaN : x.front();
}

double spline::get_x_max() const
{
    return x.empty() ? kNaN : x.back();
}

} // namespace curva
