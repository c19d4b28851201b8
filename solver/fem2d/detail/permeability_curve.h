// The permeability over |H| of a nonlinear material, read from the curve the
// vector-potential road uses: the material's first B-H spline, nu = H/B over
// B. H(B) = nu(B) B is inverted for the B of a given H, so that both roads
// see one constitutive law; then mu = B/H = 1/nu(B) and
// dmu/dH = -nu'(B) / (nu^2 (nu + B nu')), from dH/dB = nu + B nu'.
#pragma once

class Fem_Spline;

namespace planix_detail {

struct Permeability {
    double mu;     // B/H, H/m
    double dmu_dh; // H/m per A/m; 0 where H(B) does not rise
};

// h in A/m (its sign is ignored). A curve whose H(B) never reaches h, or a
// non-finite h, throws yException2D (1, 1) naming the value.
Permeability permeability_at(const Fem_Spline& nu_over_b, double h);

} // namespace planix_detail
