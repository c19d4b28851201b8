// Cubic splines through B-H, core-loss and time tables. The second
// derivatives M solve the clamped system
//   h[k-1] M[k-1] + 2 (h[k-1] + h[k]) M[k] + h[k] M[k+1] = 6 (s[k] - s[k-1])
// with s[k] the slope of data segment k, held as a symmetric tridiagonal
// Fem_Matrix and solved by the profile LDLt. The system and the evaluation
// use the segment slopes, so the spline passes through every point with a
// continuous value and slope; slope[] keeps the set-up's slope entries.
// The energy and co-energy densities integrate the curve the solvers read
// from the spline (H = B nu(B), or B(H)), exactly: on each segment the
// integrand is a polynomial of degree at most 4, which three Gauss points
// integrate exactly.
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

// The integral of (upper - upper[0]) d(lower) from lower[0] to at along the
// polyline through the samples (the trapezoid on each segment), continued
// on the line of its last segment: the curve of a spline without
// coefficients.
double polyline_integral(const std::vector<double>& upper, const std::vector<double>& lower,
                         double at)
{
    const std::size_t n = std::min(upper.size(), lower.size());
    auto upper_at = [&](std::size_t i, double t) { // on the line of segment i
        return upper[i] + (upper[i + 1] - upper[i]) * (t - lower[i]) / (lower[i + 1] - lower[i]);
    };
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < n && at > lower[i]; ++i) {
        const double end = i + 2 == n ? at : std::min(at, lower[i + 1]);
        sum += 0.5 * (upper[i] + upper_at(i, end) - 2.0 * upper[0]) * (end - lower[i]);
    }
    return sum;
}

// The curve a spline's arrays hold, read back from its set-up: x = B with
// y = H / B (kind 1), x = H with y = B (set_function of another kind) or
// with y = B / H (the test rules); any other content is read as the
// polyline of its samples.
enum class CurveForm { reluctivity, flux_density, flux_ratio, polyline };

bool ratios_of(const Fem_Spline& s, const std::vector<double>& numerator,
               const std::vector<double>& abscissa)
{
    for (int i = 0; i < s.count; ++i)
        if (s.x[i] != abscissa[i] || (i > 0 && s.y[i] != numerator[i] / abscissa[i]))
            return false;
    return s.y[0] == s.y[1];
}

CurveForm curve_form(const Fem_Spline& s)
{
    const std::size_t n = static_cast<std::size_t>(s.count);
    if (s.second_derivative == nullptr || s.count < 2 || s.h_samples.size() != n ||
        s.b_samples.size() != n)
        return CurveForm::polyline;
    if (ratios_of(s, s.h_samples, s.b_samples))
        return CurveForm::reluctivity;
    if (std::equal(s.h_samples.begin(), s.h_samples.end(), s.x) &&
        std::equal(s.b_samples.begin(), s.b_samples.end(), s.y))
        return CurveForm::flux_density;
    if (ratios_of(s, s.b_samples, s.h_samples))
        return CurveForm::flux_ratio;
    return CurveForm::polyline;
}

// B and H on the curve at the spline's abscissa t, with their derivatives
// in t.
struct CurvePoint {
    double b, h, db, dh;
};

CurvePoint curve_at(const Fem_Spline& s, CurveForm form, double t)
{
    double v = 0.0, d = 0.0;
    s.interpolation(t, &v, &d);
    switch (form) {
    case CurveForm::reluctivity:
        return {t, t * v, 1.0, v + t * d};
    case CurveForm::flux_density:
        return {v, t, d, 1.0};
    default: // flux_ratio
        return {t * v, t, v + t * d, 1.0};
    }
}

// Which density: the energy integrates (H - H0) dB up to a flux density,
// the co-energy (B - B0) dH up to a field strength.
struct Density {
    bool energy;
    double along(const CurvePoint& p) const { return energy ? p.b : p.h; }
    double integrand(const CurvePoint& p, double b0, double h0) const
    {
        return energy ? (p.h - h0) * p.db : (p.b - b0) * p.dh;
    }
};

constexpr int kMaxRootSteps = 200;       // bracket doublings, then Newton and bisection steps
constexpr double kRootTolerance = 4e-16; // relative, on the abscissa

constexpr const char* kUnreachable = "The spline's curve does not reach %g.";

// The abscissa t >= x[0] at which the curve's coordinate reaches target,
// which lies above its value at x[0]: the curve is taken as rising.
double abscissa_of(const Fem_Spline& s, CurveForm form, const Density& density, double target)
{
    const int n = s.count;
    double lo = s.x[0], hi = s.x[n - 1];
    for (int i = 1; i < n; ++i)
        if (density.along(curve_at(s, form, s.x[i])) >= target) {
            lo = s.x[i - 1];
            hi = s.x[i];
            break;
        }
    for (int k = 0; density.along(curve_at(s, form, hi)) < target; ++k) {
        if (k == kMaxRootSteps || !std::isfinite(hi))
            corvex_detail::report_error(corvex_detail::kDataErrorType,
                                        corvex_detail::kDataErrorCode, kUnreachable, target);
        lo = hi;
        hi += hi - s.x[0];
    }
    double t = 0.5 * (lo + hi);
    for (int k = 0; k < kMaxRootSteps; ++k) {
        const CurvePoint p = curve_at(s, form, t);
        const double f = density.along(p) - target;
        if (f == 0.0)
            break;
        (f < 0.0 ? lo : hi) = t;
        const double slope = density.energy ? p.db : p.dh;
        const double newton = slope > 0.0 ? t - f / slope : lo;
        const double next = newton > lo && newton < hi ? newton : 0.5 * (lo + hi);
        const double scale = std::max(std::fabs(lo), std::fabs(hi));
        const bool settled =
            std::fabs(next - t) <= kRootTolerance * scale || hi - lo <= kRootTolerance * scale;
        t = next;
        if (settled)
            break;
    }
    return t;
}

// The three-point Gauss rule on [a, b]: exact for the integrand's degree 4.
double gauss_integral(const Fem_Spline& s, CurveForm form, const Density& density, double a,
                      double b)
{
    static constexpr double kNode = 0.77459666924148338; // sqrt(3 / 5)
    static constexpr double kNodes[3] = {-kNode, 0.0, kNode};
    static constexpr double kWeights[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
    const double mid = 0.5 * (a + b), half = 0.5 * (b - a);
    const double b0 = s.b_samples.front(), h0 = s.h_samples.front();
    double sum = 0.0;
    for (int k = 0; k < 3; ++k)
        sum += kWeights[k] * density.integrand(curve_at(s, form, mid + half * kNodes[k]), b0, h0);
    return half * sum;
}

// The density up to value (a flux density for the energy, a field strength
// for the co-energy) along the spline's curve from its first point, 0 at or
// below the first sample: the segments one by one, then the continuation.
double curve_integral(const Fem_Spline& s, CurveForm form, const Density& density, double value)
{
    const double start = density.energy ? s.b_samples.front() : s.h_samples.front();
    if (!(value > start))
        return 0.0;
    const bool direct = (form == CurveForm::reluctivity) == density.energy;
    const double end = direct ? value : abscissa_of(s, form, density, value);
    const int n = s.count;
    double sum = 0.0;
    for (int i = 0; i + 1 < n && end > s.x[i]; ++i)
        sum += gauss_integral(s, form, density, s.x[i], std::min(end, s.x[i + 1]));
    if (end > s.x[n - 1])
        sum += gauss_integral(s, form, density, s.x[n - 1], end);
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
    const CurveForm form = curve_form(*this);
    if (form == CurveForm::polyline)
        return polyline_integral(h_samples, b_samples, b);
    return curve_integral(*this, form, Density{true}, b);
}

double Fem_Spline::HB_integration(double h) const
{
    if (b_samples.size() < 2)
        corvex_detail::report_error(corvex_detail::kDataErrorType, corvex_detail::kDataErrorCode,
                                    "%s", kNotSetUp);
    const CurveForm form = curve_form(*this);
    if (form == CurveForm::polyline)
        return polyline_integral(b_samples, h_samples, h);
    return curve_integral(*this, form, Density{false}, h);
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
