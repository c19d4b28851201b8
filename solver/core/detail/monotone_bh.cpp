// Monotone B-H splines: see the header. The monotone cubic is Hermite on
// each segment with the Fritsch-Butland slopes (a weighted harmonic mean of
// the neighbouring secants, 0 at a local extremum), which keep it monotone
// wherever the data are.
#include "detail/monotone_bh.h"

#include "Fem_Spline.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kReluctivityKind = 1;
constexpr int kSamplesPerSegment = 64;   // H(B) checked at this many steps per segment
constexpr double kFallTolerance = 1e-12; // relative: a fall of rounding size is no fall
constexpr int kFirstInsertions = 3;      // points inserted per falling segment, doubled ...
constexpr int kMostInsertions = 63;      // ... up to this many

double h_of(const Fem_Spline& s, double b)
{
    double nu = 0.0;
    s.interpolation(b, &nu, nullptr);
    return b * nu;
}

bool falls_between(const Fem_Spline& s, double b0, double b1)
{
    double previous = h_of(s, b0);
    for (int k = 1; k <= kSamplesPerSegment; ++k) {
        const double b = k == kSamplesPerSegment ? b1 : b0 + (b1 - b0) * k / kSamplesPerSegment;
        const double h = h_of(s, b);
        if (h < previous - kFallTolerance * std::max(std::fabs(h), std::fabs(previous)))
            return true;
        previous = h;
    }
    return false;
}

// Fritsch-Butland slopes dH/dB at the table points.
std::vector<double> monotone_slopes(int n, const double* h, const double* b)
{
    std::vector<double> secant(static_cast<std::size_t>(n - 1)), m(static_cast<std::size_t>(n));
    for (int i = 0; i + 1 < n; ++i)
        secant[i] = (h[i + 1] - h[i]) / (b[i + 1] - b[i]);
    m[0] = secant[0];
    m[n - 1] = secant[n - 2];
    for (int i = 1; i + 1 < n; ++i) {
        const double d0 = secant[i - 1], d1 = secant[i];
        if (d0 * d1 <= 0.0) {
            m[i] = 0.0;
            continue;
        }
        const double w0 = 2.0 * (b[i + 1] - b[i]) + (b[i] - b[i - 1]);
        const double w1 = (b[i + 1] - b[i]) + 2.0 * (b[i] - b[i - 1]);
        m[i] = (w0 + w1) / (w0 / d0 + w1 / d1);
    }
    return m;
}

// H at fraction t of segment g of the monotone Hermite cubic.
double hermite(const double* h, const double* b, const std::vector<double>& m, int g, double t)
{
    const double w = b[g + 1] - b[g];
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * h[g] + (t3 - 2 * t2 + t) * w * m[g] +
           (-2 * t3 + 3 * t2) * h[g + 1] + (t3 - t2) * w * m[g + 1];
}

void build(Fem_Spline& s, const std::vector<double>& h, const std::vector<double>& b)
{
    s.set_function(static_cast<int>(h.size()), h.data(), b.data(), kReluctivityKind);
    s.compute_coefficient();
}

} // namespace

namespace corvex_detail {

std::vector<int> falling_segments(const Fem_Spline& s)
{
    std::vector<int> falling;
    for (int g = 0; g + 1 < s.count; ++g)
        if (falls_between(s, s.x[g], s.x[g + 1]))
            falling.push_back(g);
    return falling;
}

std::vector<int> make_monotone_bh_spline(Fem_Spline& s, int n, const double* h, const double* b)
{
    // Only a table whose H rises has a rising interpolant.
    for (int i = 0; i + 1 < n; ++i)
        if (!(h[i + 1] > h[i]))
            return {};
    const std::vector<int> falling = falling_segments(s);
    if (falling.empty())
        return falling;
    const std::vector<double> m = monotone_slopes(n, h, b);
    for (int inserted = kFirstInsertions; inserted <= kMostInsertions;
         inserted = 2 * inserted + 1) {
        std::vector<double> hs, bs;
        for (int g = 0; g < n; ++g) {
            hs.push_back(h[g]);
            bs.push_back(b[g]);
            if (g + 1 == n || !std::binary_search(falling.begin(), falling.end(), g))
                continue;
            for (int k = 1; k <= inserted; ++k) {
                const double t = static_cast<double>(k) / (inserted + 1);
                hs.push_back(hermite(h, b, m, g, t));
                bs.push_back(b[g] + t * (b[g + 1] - b[g]));
            }
        }
        build(s, hs, bs);
        bool rises = true;
        for (const int g : falling)
            rises = rises && !falls_between(s, b[g], b[g + 1]);
        if (rises)
            break;
    }
    return falling;
}

} // namespace corvex_detail
