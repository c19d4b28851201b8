// Cubic splines through B-H, core-loss and time tables. The second
// derivatives M solve the clamped system
//   h[k-1] M[k-1] + 2 (h[k-1] + h[k]) M[k] + h[k] M[k+1] = 6 (s[k] - s[k-1])
// with s[k] the slope of data segment k, held as a symmetric tridiagonal
// Fem_Matrix and solved by the profile LDLt. The system and the evaluation
// use the segment slopes, so the spline passes through every point with a
// continuous value and slope; slope[] keeps the set-up's slope entries.
#include "Fem_Spline.h"

#include "Fem_Matrix.h"
#include "detail/default_bh_curve.h"
#include "detail/record_errors.h"
#include "detail/record_text.h"
#include "fem_MSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace {

constexpr int kReluctivityKind = 1;      // x = B, y = H / B
constexpr int kBuiltInExtension = 3;     // points added to the default table
constexpr double kExtensionGrowth = 4.0; // each added H step is 4 times the one before

constexpr const char* kTooFewPoints = "A spline needs at least two points, not %d.";
constexpr const char* kMissingArray = "A spline set-up of %d points was given no array.";
constexpr const char* kNotFinite = "Spline point %d gives the non-finite value (%g, %g).";
constexpr const char* kNotIncreasing = "Spline abscissae must increase: point %d at %g follows %g.";
constexpr const char* kNotSetUp = "The spline has no points; set it up first.";
constexpr const char* kNoCoefficients = "The spline has no coefficients; compute them first.";

enum class SlopeRule { segment, knot_average };

// The abscissae and ordinates a set-up interpolates, before they are checked.
struct Points {
    std::vector<double> x, y;
};

// x = first, y = second / first, except y[0] = second[1] / first[1]; with
// swap the roles of the arrays are exchanged (kind 1: H/B over B).
Points ratio_points(int n, const double* first, const double* second, bool swap)
{
    const double* abscissa = swap ? second : first;
    const double* numerator = swap ? first : second;
    Points p{std::vector<double>(abscissa, abscissa + n), std::vector<double>(n)};
    for (int i = 1; i < n; ++i)
        p.y[i] = numerator[i] / abscissa[i];
    p.y[0] = p.y[1];
    return p;
}

Points plain_points(int n, const double* first, const double* second)
{
    return {std::vector<double>(first, first + n), std::vector<double>(second, second + n)};
}

void check_arrays(int n, const double* first, const double* second)
{
    using namespace corvex_detail;
    if (n < 2)
        report_error(kDataErrorType, kDataErrorCode, kTooFewPoints, n);
    if (first == nullptr || second == nullptr)
        report_error(kDataErrorType, kDataErrorCode, kMissingArray, n);
}

void check_points(const Points& p)
{
    using namespace corvex_detail;
    for (std::size_t i = 0; i < p.x.size(); ++i) {
        if (!std::isfinite(p.x[i]) || !std::isfinite(p.y[i]))
            report_error(kDataErrorType, kDataErrorCode, kNotFinite, int(i), p.x[i], p.y[i]);
        if (i > 0 && !(p.x[i] > p.x[i - 1]))
            report_error(kDataErrorType, kDataErrorCode, kNotIncreasing, int(i), p.x[i],
                         p.x[i - 1]);
    }
}

double* new_array(const std::vector<double>& values)
{
    double* array = new double[values.size()];
    std::copy(values.begin(), values.end(), array);
    return array;
}

// Slope entries: [0] the first segment's slope, [j] for 1 <= j <= n - 2 the
// slope of segment j, or the mean of the two segment slopes meeting at point j.
std::vector<double> slope_entries(const Points& p, SlopeRule rule)
{
    const std::size_t n = p.x.size();
    std::vector<double> segment(n - 1);
    for (std::size_t j = 0; j + 1 < n; ++j)
        segment[j] = (p.y[j + 1] - p.y[j]) / (p.x[j + 1] - p.x[j]);
    std::vector<double> entries(segment);
    if (rule == SlopeRule::knot_average) {
        for (std::size_t j = 1; j + 1 < n; ++j)
            entries[j] = 0.5 * (segment[j - 1] + segment[j]);
    }
    return entries;
}

// Two arrays of the same sum: (upper - lower0) * d(lower) over the segments
// of lower up to at, each full segment with its upper-end value, the partial
// segment and the continuation beyond the last sample with the value
// interpolated (or extended) linearly at at.
double right_end_integral(const std::vector<double>& upper, const std::vector<double>& lower,
                          double at)
{
    const std::size_t n = std::min(upper.size(), lower.size());
    auto upper_at = [&](std::size_t i) { // on the line of segment i
        return upper[i] + (upper[i + 1] - upper[i]) * (at - lower[i]) / (lower[i + 1] - lower[i]);
    };
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (lower[i] < at && at <= lower[i + 1])
            sum += (upper_at(i) - upper[0]) * (at - lower[i]);
        else if (at > lower[i + 1])
            sum += (upper[i + 1] - upper[0]) * (lower[i + 1] - lower[i]);
    }
    if (at > lower[n - 1])
        sum += (upper_at(n - 2) - upper[0]) * (at - lower[n - 1]);
    return sum;
}

// Checks the points and, only when they hold, replaces the spline's set-up
// with them and with the input arrays; earlier coefficients are dropped.
void install(Fem_Spline& s, int n, const double* first, const double* second, const Points& p,
             SlopeRule rule)
{
    check_points(p);
    const std::vector<double> entries = slope_entries(p, rule);
    std::vector<double> h(first, first + n);
    std::vector<double> b(second, second + n);
    std::unique_ptr<double[]> new_x(new_array(p.x));
    std::unique_ptr<double[]> new_y(new_array(p.y));
    std::unique_ptr<double[]> new_slope(new_array(entries));

    delete[] s.x;
    delete[] s.y;
    delete[] s.slope;
    delete[] s.second_derivative;
    s.count = n;
    s.x = new_x.release();
    s.y = new_y.release();
    s.slope = new_slope.release();
    s.second_derivative = nullptr;
    s.end_slope_first = entries.front();
    s.end_slope_last = (p.y[n - 1] - p.y[n - 2]) / (p.x[n - 1] - p.x[n - 2]);
    s.h_samples.swap(h);
    s.b_samples.swap(b);
}

// Releases a matrix's pattern and first set when it goes out of scope.
struct MatrixArrays {
    Fem_Matrix matrix;
    MatrixArrays() = default;
    MatrixArrays(const MatrixArrays&) = delete;
    MatrixArrays& operator=(const MatrixArrays&) = delete;
    ~MatrixArrays() { matrix.matrix_clear(); }
};

} // namespace

Fem_Spline::Fem_Spline()
    : count(0), x(nullptr), y(nullptr), slope(nullptr), second_derivative(nullptr),
      end_slope_first(0.0), end_slope_last(0.0), index(0)
{
}

Fem_Spline::Fem_Spline(const Fem_Spline& other)
    : count(other.count), x(corvex_detail::copied_values(other.x, other.count)),
      y(corvex_detail::copied_values(other.y, other.count)),
      slope(corvex_detail::copied_values(other.slope, std::max(other.count - 1, 0))),
      second_derivative(corvex_detail::copied_values(other.second_derivative, other.count)),
      end_slope_first(other.end_slope_first), end_slope_last(other.end_slope_last),
      index(other.index), b_samples(other.b_samples), h_samples(other.h_samples)
{
}

Fem_Spline::~Fem_Spline()
{
    delete[] x;
    delete[] y;
    delete[] slope;
    delete[] second_derivative;
}

Fem_Spline& Fem_Spline::operator=(const Fem_Spline& other)
{
    if (this != &other) {
        Fem_Spline copy(other);
        std::swap(count, copy.count);
        std::swap(x, copy.x);
        std::swap(y, copy.y);
        std::swap(slope, copy.slope);
        std::swap(second_derivative, copy.second_derivative);
        std::swap(end_slope_first, copy.end_slope_first);
        std::swap(end_slope_last, copy.end_slope_last);
        std::swap(index, copy.index);
        b_samples.swap(copy.b_samples);
        h_samples.swap(copy.h_samples);
    }
    return *this;
}

void Fem_Spline::set_function(int n, const double* first, const double* second, int kind)
{
    check_arrays(n, first, second);
    if (kind == kReluctivityKind)
        install(*this, n, first, second, ratio_points(n, first, second, true), SlopeRule::segment);
    else
        install(*this, n, first, second, plain_points(n, first, second), SlopeRule::knot_average);
}

void Fem_Spline::set_function_test(int n, const double* first, const double* second, int kind)
{
    check_arrays(n, first, second);
    const bool reluctivity = kind == kReluctivityKind;
    install(*this, n, first, second, ratio_points(n, first, second, reluctivity),
            SlopeRule::segment);
}

void Fem_Spline::set_function(int kind)
{
    using namespace corvex_detail;
    constexpr int n = kDefaultBhCount + kBuiltInExtension;
    double h[n];
    double b[n];
    std::copy(kDefaultH, kDefaultH + kDefaultBhCount, h);
    std::copy(kDefaultB, kDefaultB + kDefaultBhCount, b);
    const int last = kDefaultBhCount - 1;
    for (int k = kDefaultBhCount; k < n; ++k) {
        h[k] = h[k - 1] + kExtensionGrowth * (h[k - 1] - h[k - 2]);
        b[k] = b[last] + mu0 * (h[k] - h[last]);
    }
    const bool reluctivity = kind == kReluctivityKind;
    install(*this, n, h, b, ratio_points(n, h, b, reluctivity), SlopeRule::segment);
}

void Fem_Spline::compute_coefficient()
{
    MatrixArrays system;
    build_matrix(&system.matrix);
    MatrixArrays profile;
    system.matrix.matrix_to_profile(&profile.matrix);
    auto m = std::make_unique<double[]>(count);
    fem_MSolver solver;
    solver.LDLt(&profile.matrix, m.get());
    delete[] second_derivative;
    second_derivative = m.release();
}

void Fem_Spline::build_matrix(Fem_Matrix* A) const
{
    if (count < 2 || x == nullptr)
        corvex_detail::report_error(corvex_detail::kDataErrorType, corvex_detail::kDataErrorCode,
                                    "%s", kNotSetUp);
    const int n = count;
    A->initiation(n, n - 1);
    for (int r = 0; r <= n; ++r)
        A->row_start[r] = std::min(r, n - 1);
    for (int r = 0; r + 1 < n; ++r)
        A->col_index[r] = r + 1;

    auto h = [&](int k) { return x[k + 1] - x[k]; };
    auto s = [&](int k) { return (y[k + 1] - y[k]) / h(k); };
    A->mat_store(0, 0, 2.0 * h(0), 0.0);
    A->mat_store(0, 1, h(0), 0.0);
    A->rhs[0] = 6.0 * (s(0) - end_slope_first);
    for (int k = 1; k + 1 < n; ++k) {
        A->mat_store(k, k, 2.0 * (x[k + 1] - x[k - 1]), 0.0);
        A->mat_store(k, k + 1, h(k), 0.0);
        A->rhs[k] = 6.0 * (s(k) - s(k - 1));
    }
    A->mat_store(n - 1, n - 1, 2.0 * h(n - 2), 0.0);
    A->rhs[n - 1] = 6.0 * (end_slope_last - s(n - 2));
}

void Fem_Spline::interpolation(double at, double* value, double* derivative) const
{
    if (second_derivative == nullptr)
        corvex_detail::report_error(corvex_detail::kDataErrorType, corvex_detail::kDataErrorCode,
                                    "%s", kNoCoefficients);
    const int n = count;
    double v = std::numeric_limits<double>::quiet_NaN();
    double d = v;
    if (at <= x[0]) {
        d = interpolation_first();
        v = y[0] - (x[0] - at) * d;
    } else if (at >= x[n - 1]) {
        d = interpolation_last();
        v = y[n - 1] + (at - x[n - 1]) * d;
    } else if (!std::isnan(at)) {
        const int g = int(std::upper_bound(x, x + n, at) - x) - 1; // x[g] <= at < x[g + 1]
        const double h = x[g + 1] - x[g];
        const double* M = second_derivative;
        const double c1 = (y[g + 1] - y[g]) / h - (2.0 * M[g] + M[g + 1]) * h / 6.0;
        const double c3 = (M[g + 1] - M[g]) / (6.0 * h);
        const double u = at - x[g];
        v = y[g] + u * (c1 + u * (0.5 * M[g] + u * c3));
        d = c1 + u * (M[g] + 3.0 * c3 * u);
    }
    if (value != nullptr)
        *value = v;
    if (derivative != nullptr)
        *derivative = d;
}

double Fem_Spline::interpolation_first() const
{
    if (second_derivative == nullptr)
        corvex_detail::report_error(corvex_detail::kDataErrorType, corvex_detail::kDataErrorCode,
                                    "%s", kNoCoefficients);
    const double h = x[1] - x[0];
    const double* M = second_derivative;
    return (y[1] - y[0]) / h - (2.0 * M[0] + M[1]) * h / 6.0;
}

double Fem_Spline::interpolation_last() const
{
    if (second_derivative == nullptr)
        corvex_detail::report_error(corvex_detail::kDataErrorType, corvex_detail::kDataErrorCode,
                                    "%s", kNoCoefficients);
    const int n = count;
    const double h = x[n - 1] - x[n - 2];
    const double* M = second_derivative;
    return (y[n - 1] - y[n - 2]) / h + h * (M[n - 2] / 6.0 + M[n - 1] / 3.0);
}

double Fem_Spline::BH_integration(double b) const
{
    if (h_samples.size() < 2)
        corvex_detail::report_error(corvex_detail::kDataErrorType, corvex_detail::kDataErrorCode,
                                    "%s", kNotSetUp);
    return right_end_integral(h_samples, b_samples, b);
}

double Fem_Spline::HB_integration(double h) const
{
    if (b_samples.size() < 2)
        corvex_detail::report_error(corvex_detail::kDataErrorType, corvex_detail::kDataErrorCode,
                                    "%s", kNotSetUp);
    return right_end_integral(b_samples, h_samples, h);
}

double Fem_Spline::valueB(int i) const
{
    corvex_detail::check_index(i, int(b_samples.size()), "the B samples of spline", nullptr);
    return b_samples[i];
}

double Fem_Spline::valueH(int i) const
{
    corvex_detail::check_index(i, int(h_samples.size()), "the H samples of spline", nullptr);
    return h_samples[i];
}
