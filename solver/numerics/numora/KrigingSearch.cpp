// Box-constrained pattern search for the Kriging correlation parameters:
// a start inside the box, then a few rounds of an exploratory step (one
// parameter at a time, scaled up or down by its step factor) and a pattern
// move along the ratio of the points before and after it. Only strictly
// smaller objectives are accepted; failed evaluations return +infinity.
#include "Kriging.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

constexpr const char* kBadRegion = "Bad parameter region";
constexpr double kBadObjective = 1e15;

// Moves every step factor one place towards index 0 (the first to the end)
// and raises it to `exponent`.
void rotate_factors(std::vector<double>& factors, double exponent)
{
    if (factors.empty())
        return;
    std::rotate(factors.begin(), factors.begin() + 1, factors.end());
    for (double& D : factors)
        D = std::pow(D, exponent);
}

} // namespace

double Kriging::start(std::vector<double> t0, std::vector<double> lo, std::vector<double> up,
                      const Para& para)
{
    std::vector<double> t = std::move(t0);
    const std::size_t P = t.size();
    std::vector<double> D(P);
    for (std::size_t k = 0; k < P; ++k)
        D[k] = std::pow(2.0, static_cast<double>(k + 1) / static_cast<double>(P + 2));
    for (std::size_t k = 0; k < P; ++k) {
        if (lo.at(k) == up.at(k)) {
            D[k] = 1.0;
            t[k] = up.at(k);
        }
        // Weighted geometric mean of the bounds, 1 to 7 towards the upper.
        if (lo.at(k) > t[k] || t[k] > up.at(k))
            t[k] = std::pow(lo.at(k) * std::pow(up.at(k), 7.0), 1.0 / 8.0);
    }
    freeIndices.clear();
    for (std::size_t k = 0; k < P; ++k)
        if (D[k] != 1.0)
            freeIndices.push_back(static_cast<int>(k));
    const double f = objFunc(t, para);
    stepFactors = std::move(D);
    lower = std::move(lo);
    upper = std::move(up);
    theta = std::move(t);
    return f;
}

double Kriging::boxmin(std::vector<double> t0, std::vector<double> lo, std::vector<double> up,
                       const Para& para)
{
    const std::size_t P = t0.size();
    double f = start(std::move(t0), std::move(lo), std::move(up), para);
    best = current;
    if (std::fabs(f) > kBadObjective) {
        std::cout << kBadRegion << std::endl;
        return -1.0;
    }
    const std::size_t iterations = P <= 2 ? 2 : std::min<std::size_t>(P, 4);
    for (std::size_t it = 0; it < iterations; ++it) {
        const std::vector<double> th = theta;
        f = explore(theta, f, para);
        f = move(th, theta, f, para);
    }
    return 0.0;
}

double Kriging::explore(std::vector<double> t, double f, const Para& para)
{
    for (const int j : freeIndices) {
        std::vector<double> tt = t;
        const double D = stepFactors.at(j);
        const bool at_upper = t.at(j) == upper.at(j);
        const bool at_lower = !at_upper && t[j] == lower.at(j);
        if (at_upper)
            tt[j] = t[j] / std::sqrt(D);
        else if (at_lower)
            tt[j] = t[j] * std::sqrt(D);
        else
            tt[j] = std::min(upper[j], t[j] * D);
        double ff = objFunc(tt, para);
        if (!(ff < f) && !at_upper && !at_lower) {
            tt[j] = std::max(lower[j], t[j] / D);
            ff = objFunc(tt, para);
        }
        if (ff < f) {
            t = std::move(tt);
            f = ff;
            best = current;
        }
    }
    theta = std::move(t);
    return f;
}

double Kriging::move(std::vector<double> th, std::vector<double> t, double f, const Para& para)
{
    const std::size_t P = t.size();
    std::vector<double> v(P);
    bool unchanged = true;
    for (std::size_t k = 0; k < P; ++k) {
        v[k] = t[k] / th.at(k);
        unchanged = unchanged && v[k] == 1.0;
    }
    if (unchanged) {
        rotate_factors(stepFactors, 0.2);
        return f;
    }
    // Each accepted step squares the ratios, so the trials reach a bound
    // (or fail) after a few steps.
    while (true) {
        std::vector<double> tt(P);
        bool on_bound = false;
        for (std::size_t k = 0; k < P; ++k) {
            tt[k] = std::min(upper.at(k), std::max(lower.at(k), t[k] * v[k]));
            on_bound = on_bound || tt[k] == lower[k] || tt[k] == upper[k];
        }
        const double ff = objFunc(tt, para);
        if (!(ff < f))
            break;
        t = std::move(tt);
        f = ff;
        best = current;
        for (double& ratio : v)
            ratio *= ratio;
        if (on_bound)
            break;
    }
    rotate_factors(stepFactors, 0.25);
    theta = std::move(t);
    return f;
}
