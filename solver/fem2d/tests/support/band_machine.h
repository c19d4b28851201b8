// The right half plane of a magnet turning inside a moving band in a
// uniform field B0 along y, for the band-turning runs' tests. With mu_r 1
// everywhere the magnet (magnetisation M along x at angle 0) feels
// T = pi a^2 M B0 cos(theta) per metre at rotor angle theta; the half
// model holds half of it.
#pragma once

#include "support/machine_files.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace band_machine {

inline constexpr double kMu0 = 4e-7 * std::numbers::pi; // H/m
inline constexpr double kRadius = 0.01;                 // m, the magnet
inline constexpr double kB0 = 0.5;                      // T, along y
inline constexpr double kM = 0.2 * kB0 / kMu0;          // A/m, along x at angle 0
inline constexpr double kBox = 0.04;                    // m, half-width of the box

inline double exact_torque(double degrees)
{
    return std::numbers::pi * kRadius * kRadius * kM * kB0 *
           std::cos(degrees * std::numbers::pi / 180.0);
}

// The right half plane of a magnet (domain 1) turning inside a band ring
// (2) in stationary air (3), in a box with A = -B0 x on its right side; the
// two halves of the diameter on the y axis an anti-periodic pair, so the
// model holds half the magnet and half its torque. Mesh numbers in mm,
// "Unit" m.
inline std::string band_machine_json()
{
    char text[4096];
    std::snprintf(text, sizeof text, R"({
  "title": "magnet turning in a field", "version": "v1.1", "Unit": "m", "nr_sym": 2,
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "magnet", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": 2, "name": "band", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "type": "rotation", "num_mov_domains": 1,
    "mov_domains": [1], "steps_motion": 0,
    "rotation": {"rotation_angle": 0.0, "initial_angle": 0.0, "direction": [0, 0, 1]}}]},
  "Parametric": {"num": 2, "items": [
    {"name": "theta", "id": 1, "range": [0, 60], "num_samples": 3, "sampling_type": "equal-spaced"},
    {"name": "pass", "id": 2, "range": [0, 1], "num_samples": 2, "sampling_type": "equal-spaced"}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct"}},
    "Source": {"num": 1, "items": [
      {"PermanentMagnet": {"name": "magnet", "value": [%.17g, 0.0], "v_type": "vector const",
                           "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 2, "items": [
      {"matching_boundary": {"name": "diameter", "master": %d, "slave": %d, "sign": -1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "right", "v_type": "scalar const", "value": %.17g}}]}
  }
}
)",
                  kM, machine_files::kMasterSide, machine_files::kSlaveSide,
                  machine_files::kBoxRight, -kB0 * kBox);
    return text;
}

inline machine_files::Sector band_half_plane()
{
    machine_files::Sector g;
    g.first_angle = -90.0;
    g.span = 180.0;
    g.n_theta = 180;
    g.rotor_radius = kRadius * 1e3;
    g.rotor_rings = 10;
    g.band_width = 0.5;
    g.air_radius = 20.0;
    g.air_rings = 6;
    g.box = kBox * 1e3;
    g.box_rings = 6;
    return g;
}

} // namespace band_machine
