// Core loss of one triangle from the flux density at its centroid: the
// steady-state Steinmetz-type sum, or in time steps a hysteresis term from
// the change of the components against their stored extrema plus eddy and
// excess terms from |dB|/dt. The stored extrema are the triangle's
// aux_doubles (max |Bx|, |By|, |Br|, |Bt| at [2] to [5]).
#include "fem2d_Triangle.h"

#include "fem2d_Domain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kCentroid = 1.0 / 3.0;
constexpr double kExcessDivisor = 8.763363; // excess-loss normalisation of the loss model
constexpr int kLossMaxBx = 2, kLossMaxBy = 3, kLossMaxBr = 4, kLossMaxBt = 5;

struct Flux {
    double x;
    double y;
};

Flux flux_at_centroid(const fem2d_Triangle& t, const double* nodal, const double* edge,
                      double length_scale)
{
    double b[2];
    t.two_form_field(b, kCentroid, kCentroid, nodal, edge);
    const double s = 1.0 / (length_scale * length_scale);
    return {b[0] * s, b[1] * s};
}

double steady_loss(Flux b, double kh, double ke, double ka, double f)
{
    const double bm = std::hypot(b.x, b.y);
    return kh * f * bm * bm + ke * f * f * bm * bm + ka * std::pow(f, 1.5) * std::pow(bm, 1.5);
}

// |kh b_max cos(asin(b / |b_max|)) / pi * db/dt| with the ratio held in
// [-1, 1]; a zero component counts as ratio 0 (also against a zero extremum).
double hysteresis_term(double kh, double b_max, double b, double db_dt)
{
    const double ratio = b == 0.0 ? 0.0 : std::clamp(b / std::abs(b_max), -1.0, 1.0);
    return std::abs(kh * b_max * std::cos(std::asin(ratio)) / std::numbers::pi * db_dt);
}

double eddy_and_excess(Flux b, Flux previous, double ke, double ka, double dt)
{
    const double db_dt = std::hypot(b.x - previous.x, b.y - previous.y) / dt;
    return ke * db_dt * db_dt / (2.0 * std::numbers::pi * std::numbers::pi) +
           ka * std::pow(std::abs(db_dt), 1.5) / kExcessDivisor;
}

bool moves(const fem2d_Triangle& t)
{
    const fem_Domain* region = t.domain;
    return region && region->motion;
}

// Present and previous flux density of a time step; false when there are no
// previous values to compare with.
bool flux_pair(const fem2d_Triangle& t, const double* nodal, const double* edge,
               const double* nodal_prev, const double* edge_prev, double length_scale,
               bool reverse_moving, Flux& b, Flux& previous)
{
    if (!nodal_prev)
        return false;
    b = flux_at_centroid(t, nodal, edge, length_scale);
    if (reverse_moving && moves(t))
        b = {-b.x, -b.y};
    previous = flux_at_centroid(t, nodal_prev, edge_prev, length_scale);
    return true;
}

struct LossFactors {
    double kh, ke, ka;
};

// The common start of the loss evaluations. Without present values nothing
// is done; a steady loss is stored at once. Returns true, with the present
// and previous flux densities, only for a transient step that has both.
bool start_loss(fem2d_Triangle& t, const double* nodal, const double* edge,
                const double* nodal_prev, const double* edge_prev, bool transient,
                double length_scale, LossFactors k, double frequency, bool reverse_moving, Flux& b,
                Flux& previous)
{
    if (!nodal)
        return false;
    if (!transient) {
        t.element_loss = steady_loss(flux_at_centroid(t, nodal, edge, length_scale), k.kh, k.ke,
                                     k.ka, frequency);
        return false;
    }
    return flux_pair(t, nodal, edge, nodal_prev, edge_prev, length_scale, reverse_moving, b,
                     previous);
}

// (radial, tangential) components about the origin at the direction theta.
Flux polar(Flux b, double theta)
{
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    return {b.x * c + b.y * s, -b.x * s + b.y * c};
}

} // namespace

void fem2d_Triangle::evaluate_elementloss(double, double, const double* nodal, const double* edge,
                                          const double* nodal_prev, const double* edge_prev,
                                          bool transient, double length_scale, double kh, double ke,
                                          double ka, double dt, double frequency,
                                          bool reverse_moving)
{
    Flux b, previous;
    if (!start_loss(*this, nodal, edge, nodal_prev, edge_prev, transient, length_scale,
                    {kh, ke, ka}, frequency, reverse_moving, b, previous))
        return;
    element_loss = hysteresis_term(kh, aux_doubles[kLossMaxBx], b.x, (b.x - previous.x) / dt) +
                   hysteresis_term(kh, aux_doubles[kLossMaxBy], b.y, (b.y - previous.y) / dt) +
                   eddy_and_excess(b, previous, ke, ka, dt);
}

void fem2d_Triangle::evaluate_elementloss_Br_Bt(double, double, double x, double y,
                                                const double* nodal, const double* edge,
                                                const double* nodal_prev, const double* edge_prev,
                                                bool transient, double length_scale, double kh,
                                                double ke, double ka, double dt, double frequency,
                                                bool reverse_moving)
{
    Flux b, previous;
    if (!start_loss(*this, nodal, edge, nodal_prev, edge_prev, transient, length_scale,
                    {kh, ke, ka}, frequency, reverse_moving, b, previous))
        return;
    const double theta = (x == 0.0 && y == 0.0) ? 0.0 : std::atan(y / x);
    const Flux bp = polar(b, theta);
    const Flux pp = polar(previous, theta);
    element_loss = hysteresis_term(kh, aux_doubles[kLossMaxBr], bp.x, (bp.x - pp.x) / dt) +
                   hysteresis_term(kh, aux_doubles[kLossMaxBt], bp.y, (bp.y - pp.y) / dt) +
                   eddy_and_excess(b, previous, ke, ka, dt);
}
