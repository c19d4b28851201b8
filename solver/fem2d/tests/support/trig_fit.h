// Least-squares fit of samples v(g), g in degrees, by a trigonometric
// polynomial a0 + sum_k (a_k cos kg + b_k sin kg) up to a given harmonic
// (normal equations, eliminated with partial pivoting: well conditioned
// for the few harmonics and spread angles the tests use). Header-only.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace trig_fit {

inline std::vector<double> basis(double g_deg, int harmonics)
{
    const double g = g_deg * std::numbers::pi / 180.0;
    std::vector<double> b{1.0};
    for (int k = 1; k <= harmonics; ++k) {
        b.push_back(std::cos(k * g));
        b.push_back(std::sin(k * g));
    }
    return b;
}

struct Curve {
    int harmonics = 0;
    std::vector<double> c;
    double operator()(double g_deg) const
    {
        const std::vector<double> b = basis(g_deg, harmonics);
        double v = 0.0;
        for (std::size_t k = 0; k < b.size(); ++k)
            v += b[k] * c[k];
        return v;
    }
    // Largest |curve - v| over the samples.
    double misfit(const std::vector<double>& g, const std::vector<double>& v) const
    {
        double worst = 0.0;
        for (std::size_t i = 0; i < g.size(); ++i)
            worst = std::max(worst, std::fabs((*this)(g[i]) - v[i]));
        return worst;
    }
};

inline Curve fit(const std::vector<double>& g, const std::vector<double>& v, int harmonics)
{
    const std::size_t n = 2 * static_cast<std::size_t>(harmonics) + 1;
    std::vector<std::vector<double>> N(n, std::vector<double>(n + 1, 0.0));
    for (std::size_t r = 0; r < g.size(); ++r) {
        const std::vector<double> b = basis(g[r], harmonics);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j)
                N[i][j] += b[i] * b[j];
            N[i][n] += b[i] * v[r];
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t p = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(N[i][k]) > std::fabs(N[p][k]))
                p = i;
        std::swap(N[k], N[p]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const double f = N[i][k] / N[k][k];
            for (std::size_t j = k; j <= n; ++j)
                N[i][j] -= f * N[k][j];
        }
    }
    Curve curve;
    curve.harmonics = harmonics;
    curve.c.assign(n, 0.0);
    for (std::size_t i = n; i-- > 0;) {
        double x = N[i][n];
        for (std::size_t j = i + 1; j < n; ++j)
            x -= N[i][j] * curve.c[j];
        curve.c[i] = x / N[i][i];
    }
    return curve;
}

} // namespace trig_fit
