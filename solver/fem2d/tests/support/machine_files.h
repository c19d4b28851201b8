// Moving-part models as run files: a polar mesh about the origin over a
// sector (or the full circle) with a rotor disc (domain 1), a band ring of
// one or more layers (domain 2) and stationary air (domain 3), out to a
// circle or, through an O-grid, to a square box; and a mover strip in a
// periodic channel for the translations. Header-only: the benchmark's
// generator uses it too.
//
// References: 10 the rotor's rim (rotor | band), 11 the sector side at the
// first angle (master), 12 the side at the last angle (slave), 1 the outer
// circle, 2 and 4 the box's right and left sides, 3 its top and bottom.
#pragma once

#include "ms_problem_files.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace machine_files {

using ms_files::Mesh;
using ms_files::Triangle;

inline constexpr int kRotor = 1;
inline constexpr int kBand = 2;
inline constexpr int kAir = 3;
inline constexpr int kRim = 10;
inline constexpr int kMasterSide = 11;
inline constexpr int kSlaveSide = 12;
inline constexpr int kOuterCircle = 1;
inline constexpr int kBoxRight = 2;
inline constexpr int kBoxTop = 3;
inline constexpr int kBoxLeft = 4;

struct Sector {
    double first_angle = 0.0; // degrees
    double span = 45.0;       // degrees; 360 closes the circle (no sides)
    int n_theta = 45;         // angular steps over the span
    double rotor_radius = 10.0;
    int rotor_rings = 5;
    double band_width = 0.5;
    int band_layers = 1;
    double air_radius = 20.0; // the polar part ends here
    int air_rings = 5;
    double box = 0.0; // > 0: half-width of the square box around the circle
    int box_rings = 0;
    int band_rim = 0; // > 0: the reference of the band's outer rim (band | air)
};

// The point of the box [-w, w]^2 on the ray at angle t (radians).
inline std::array<double, 2> on_box(double t, double w)
{
    const double c = std::cos(t), s = std::sin(t);
    const double k = w / std::max(std::fabs(c), std::fabs(s));
    return {k * c, k * s};
}

inline Mesh sector(const Sector& g)
{
    Mesh m;
    const double deg = std::numbers::pi / 180.0;
    const bool closed = g.span >= 360.0;
    const int per_ring = closed ? g.n_theta : g.n_theta + 1;
    std::vector<double> radii;
    for (int k = 1; k <= g.rotor_rings; ++k)
        radii.push_back(g.rotor_radius * k / g.rotor_rings);
    for (int k = 1; k <= g.band_layers; ++k)
        radii.push_back(g.rotor_radius + g.band_width * k / g.band_layers);
    const double band_outer = g.rotor_radius + g.band_width;
    for (int k = 1; k <= g.air_rings; ++k)
        radii.push_back(band_outer + (g.air_radius - band_outer) * k / g.air_rings);
    const int n_polar = static_cast<int>(radii.size());
    const int n_rings = n_polar + (g.box > 0.0 ? g.box_rings : 0);

    m.nodes.push_back({0.0, 0.0});
    for (int k = 0; k < n_rings; ++k)
        for (int i = 0; i < per_ring; ++i) {
            const double t = (g.first_angle + g.span * i / g.n_theta) * deg;
            if (k < n_polar) {
                m.nodes.push_back({radii[k] * std::cos(t), radii[k] * std::sin(t)});
            } else {
                const double s = static_cast<double>(k - n_polar + 1) / g.box_rings;
                const std::array<double, 2> b = on_box(t, g.box);
                const double c0 = g.air_radius * std::cos(t), c1 = g.air_radius * std::sin(t);
                m.nodes.push_back({(1.0 - s) * c0 + s * b[0], (1.0 - s) * c1 + s * b[1]});
            }
        }
    const auto node = [&](int ring, int i) {
        return 1 + ring * per_ring + (closed ? i % g.n_theta : i);
    };
    const auto domain_of_ring = [&](int ring) {
        return ring < g.rotor_rings ? kRotor : ring < g.rotor_rings + g.band_layers ? kBand : kAir;
    };
    const auto outer_reference = [&](int a, int b) {
        if (g.box <= 0.0)
            return kOuterCircle;
        const double x = 0.5 * (m.nodes[a][0] + m.nodes[b][0]),
                     y = 0.5 * (m.nodes[a][1] + m.nodes[b][1]);
        const double eps = 1e-9 * g.box;
        if (std::fabs(x - g.box) < eps)
            return kBoxRight;
        if (std::fabs(x + g.box) < eps)
            return kBoxLeft;
        return std::fabs(std::fabs(y) - g.box) < eps ? kBoxTop : 0;
    };
    // Centre fan (centre, ring 0 at i, ring 0 at i + 1): sides a-b and c-a
    // are radial, b-c lies on ring 0.
    for (int i = 0; i < g.n_theta; ++i) {
        Triangle t{0, node(0, i), node(0, i + 1), kRotor};
        if (!closed && i == 0)
            t.ref[0] = kMasterSide;
        if (!closed && i + 1 == g.n_theta)
            t.ref[1] = kSlaveSide;
        if (g.rotor_rings == 1)
            t.ref[2] = kRim;
        m.triangles.push_back(t);
    }
    for (int k = 0; k + 1 < n_rings; ++k) {
        const int domain = domain_of_ring(k + 1);
        const bool rim = k + 1 == g.rotor_rings; // ring k is the rotor's rim
        const bool band_rim = g.band_rim > 0 && k + 1 == g.rotor_rings + g.band_layers;
        const bool outer = k + 2 == n_rings;
        for (int i = 0; i < g.n_theta; ++i) {
            const int a = node(k, i), b = node(k, i + 1), c = node(k + 1, i + 1),
                      d = node(k + 1, i);
            Triangle lower{a, b, c, domain}; // a-b inner ring, b-c toward out, c-a diagonal
            Triangle upper{a, c, d, domain}; // a-c diagonal, c-d outer ring, d-a side at i
            if (rim)
                lower.ref[0] = kRim;
            if (band_rim)
                lower.ref[0] = g.band_rim;
            if (outer)
                upper.ref[2] = outer_reference(c, d);
            if (!closed && i == 0)
                upper.ref[1] = kMasterSide; // c-a of (a, c, d) is d-a
            if (!closed && i + 1 == g.n_theta)
                lower.ref[2] = kSlaveSide; // b-c
            m.triangles.push_back(lower);
            m.triangles.push_back(upper);
        }
    }
    return m;
}

// A triangle's centroid in polar form about the origin: radius and angle in
// degrees in (-180, 180], for the generators that assign regions by place.
struct Polar {
    double r, degrees;
};

inline Polar centroid_polar(const Mesh& m, const Triangle& t)
{
    const auto& a = m.nodes[t.a];
    const auto& b = m.nodes[t.b];
    const auto& c = m.nodes[t.c];
    const double x = (a[0] + b[0] + c[0]) / 3.0, y = (a[1] + b[1] + c[1]) / 3.0;
    return {std::hypot(x, y), std::atan2(y, x) * 180.0 / std::numbers::pi};
}

// A rotating magnetostatic model on a sector() mesh, as problem JSON:
// rotor (domain 1, force domain, magnetised (mx, my) A/m in Cartesian
// components), band (2) and air (3), all mu_r 1; the sides paired with
// `sign` (none for a full circle); A = 0 on the outer circle, or, for the
// right half plane in its box, A = -b0 w on the right side (a field b0
// along y; top and bottom natural). The motion
// turns the rotor by `step` degrees per step from `initial` over `steps`
// steps, with mortar_master the rotor and band together on a mortar whose
// master is that reference (the slave side copied from it); "Unit" is "mm"
// or "m" (coordinates are read in mm either way).
struct Rotation {
    const char* unit = "mm";
    double magnetisation[2] = {0.0, 0.0};
    double sign = 1.0;
    bool sides = true;
    double b0 = 0.0;
    double box = 0.0; // model units
    double step = 1.0;
    double initial = 0.0;
    int steps = 0;
    int sectors = 1;
    bool motion = true;    // false: no "Motion" section
    int mortar_master = 0; // > 0: the rotor and band turn on a mortar at this reference
    bool reverse = false;  // the mortar's "reverse" key
    bool box_left = false; // A = b0 w on the box's left side too (the upper half plane)
};

inline std::string rotation_json(const Rotation& r)
{
    std::string bc;
    int n_bc = 0;
    const auto add = [&](const std::string& item) { bc += (n_bc++ ? ",\n      " : "") + item; };
    char text[4096];
    if (r.sides) {
        std::snprintf(
            text, sizeof text,
            R"({"matching_boundary": {"name": "sides", "master": %d, "slave": %d, "sign": %g}})",
            kMasterSide, kSlaveSide, r.sign);
        add(text);
    }
    const auto dirichlet = [&](int panel, const char* name, double value) {
        std::snprintf(
            text, sizeof text,
            R"({"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "%s", "v_type": "scalar const", "value": %.17g}})",
            panel, name, value);
        add(text);
    };
    if (r.mortar_master > 0) {
        std::snprintf(text, sizeof text,
                      R"({"mortar": {"name": "gap", "master": %d, "reverse": %s, "motion": 1}})",
                      r.mortar_master, r.reverse ? "true" : "false");
        add(text);
    }
    if (r.box > 0.0) {
        dirichlet(kBoxRight, "right", -r.b0 * r.box);
        if (r.box_left)
            dirichlet(kBoxLeft, "left", r.b0 * r.box);
    } else {
        dirichlet(kOuterCircle, "outer", 0.0);
    }
    std::string out;
    std::snprintf(text, sizeof text, R"({
  "title": "rotating magnet",
  "version": "v1.1",
  "Unit": "%s",
  "nr_sym": %d,
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "rotor", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": 2, "name": "band", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "Motion": {"num": %d, "items": [{"id": 1, "name": "rotor", "type": "rotation", %s, "steps_motion": %d,
    "rotation": {"rotation_angle": %.17g, "initial_angle": %.17g, "direction": [0, 0, 1]}}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": 1, "items": [
      {"PermanentMagnet": {"name": "magnet", "value": [%.17g, %.17g], "v_type": "vector const",
                           "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": %d, "items": [
      )",
                  r.unit, r.sectors, r.motion ? 1 : 0,
                  r.mortar_master > 0 ? R"("num_mov_domains": 2, "mov_domains": [1, 2])"
                                      : R"("num_mov_domains": 1, "mov_domains": [1])",
                  r.steps, r.step, r.initial, r.magnetisation[0], r.magnetisation[1], n_bc);
    out = text;
    out += bc;
    out += "]}\n  }\n}\n";
    return out;
}

// A magnet turning in a uniform field on a full circle (sector() with
// span 360 and a box): the magnet (domain kRotor, force domain,
// magnetised m A/m along x) and the air ring around it (kBand) move
// together, `step` degrees per position over `steps` positions (no
// "Motion" section when steps < 0), so the reader pairs the ring's outer
// rim with the stationary air (kAir) by its automatic mortar; A = -b0 x on
// the box's left and right sides (a field b0 along y), its top and bottom
// natural. "Unit" is "m": the mesh numbers are millimetres, box_m the
// box's half-width in metres.
struct MortarMachine {
    double magnetisation = 0.0; // A/m
    double b0 = 0.0;            // T
    double box_m = 0.0;
    int steps = 0;
    double step = 1.0;  // degrees
    bool direct = true; // "Solver": direct, else iterative
};

inline std::string mortar_machine_json(const MortarMachine& m)
{
    char motion[512] = "";
    if (m.steps >= 0)
        std::snprintf(motion, sizeof motion, R"(
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "type": "rotation", "num_mov_domains": 2,
    "mov_domains": [%d, %d], "steps_motion": %d,
    "rotation": {"rotation_angle": %.17g, "initial_angle": 0.0, "direction": [0, 0, 1]}}]},)",
                      kRotor, kBand, m.steps, m.step);
    char text[4096];
    std::snprintf(text, sizeof text, R"({
  "title": "magnet turning in a field", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 3, "items": [
    {"id": %d, "name": "magnet", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": %d, "name": "ring", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},%s
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "%s"}},
    "Source": {"num": 1, "items": [
      {"PermanentMagnet": {"name": "magnet", "value": [%.17g, 0.0], "v_type": "vector const",
                           "geo_type": "d", "geo_id": %d}}]},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "right", "v_type": "scalar const", "value": %.17g}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "left", "v_type": "scalar const", "value": %.17g}}]}
  }
}
)",
                  kRotor, kBand, kAir, motion, m.direct ? "direct" : "iterative", m.magnetisation,
                  kRotor, kBoxRight, -m.b0 * m.box_m, kBoxLeft, m.b0 * m.box_m);
    return text;
}

// A strip periodic along its length: [0, length] x [0, height] in n_x
// columns, the mover (domain kRotor) in the bottom rows, one band layer
// (kBand) above it, air (kAir) up to the top; the ends x = 0 and x = length
// carry kMasterSide and kSlaveSide, the bottom kOuterCircle, the mover's
// top kRim, the top kBoxTop (coordinates are read in mm). along_y turns
// the strip by 90 degrees, (x, y) -> (-y, x), so that it runs along y;
// origin then moves it. The mover's first magnet_columns columns form
// domain kMagnet, and the first tooth_columns columns of the air row above
// the band domain kTooth.
inline constexpr int kMagnet = 4;
inline constexpr int kTooth = 5;

struct Strip {
    double length = 10.0;
    int n_x = 10;
    double mover_height = 1.0;
    int mover_rows = 2;
    double band_width = 0.2;
    double height = 3.0;
    int air_rows = 3;
    bool along_y = false;
    std::array<double, 2> origin{0.0, 0.0};
    int magnet_columns = 0;
    int tooth_columns = 0;
};

inline Mesh strip(const Strip& g)
{
    Mesh m;
    std::vector<double> rows{0.0};
    for (int k = 1; k <= g.mover_rows; ++k)
        rows.push_back(g.mover_height * k / g.mover_rows);
    rows.push_back(g.mover_height + g.band_width);
    const double air_start = rows.back();
    for (int k = 1; k <= g.air_rows; ++k)
        rows.push_back(air_start + (g.height - air_start) * k / g.air_rows);
    for (double y : rows)
        for (int i = 0; i <= g.n_x; ++i) {
            const double x = g.length * i / g.n_x;
            const std::array<double, 2> at =
                g.along_y ? std::array<double, 2>{-y, x} : std::array<double, 2>{x, y};
            m.nodes.push_back({g.origin[0] + at[0], g.origin[1] + at[1]});
        }
    const int n_rows = static_cast<int>(rows.size()) - 1;
    const auto node = [&](int k, int i) { return k * (g.n_x + 1) + i; };
    for (int k = 0; k < n_rows; ++k) {
        const int row_domain = k < g.mover_rows ? kRotor : k == g.mover_rows ? kBand : kAir;
        for (int i = 0; i < g.n_x; ++i) {
            int domain = row_domain;
            if (k < g.mover_rows && i < g.magnet_columns)
                domain = kMagnet;
            if (k == g.mover_rows + 1 && i < g.tooth_columns)
                domain = kTooth;
            const int a = node(k, i), b = node(k, i + 1), c = node(k + 1, i + 1),
                      d = node(k + 1, i);
            Triangle lower{a, b, c, domain}; // a-b bottom, c-a diagonal, b-c end at i + 1
            Triangle upper{a, c, d, domain}; // a-c diagonal, d-a end at i, c-d top
            if (k == 0)
                lower.ref[0] = kOuterCircle;
            if (k + 1 == n_rows)
                upper.ref[2] = kBoxTop;
            if (k == g.mover_rows)
                lower.ref[0] = kRim;
            if (i == 0)
                upper.ref[1] = kMasterSide;
            if (i + 1 == g.n_x)
                lower.ref[2] = kSlaveSide;
            m.triangles.push_back(lower);
            m.triangles.push_back(upper);
        }
    }
    return m;
}

// A translating magnetostatic model on a strip() mesh: the mover moves
// along the strip by `step` per step; the ends paired (sign +1), A = 0 at
// the bottom.
inline std::string translation_json(const Strip& g, double step, int steps)
{
    char text[4096];
    std::snprintf(text, sizeof text, R"({
  "title": "translating strip",
  "version": "v1.1",
  "Unit": "m",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "mover", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": 2, "name": "band", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "mover", "type": "translation", "num_mov_domains": 1,
    "mov_domains": [1], "steps_motion": %d,
    "translation": {"step": %.17g, "direction": [%d, %d, 0]}}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"matching_boundary": {"name": "ends", "master": %d, "slave": %d, "sign": 1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "bottom", "v_type": "scalar const", "value": 0}}]}
  }
}
)",
                  steps, step, g.along_y ? 0 : 1, g.along_y ? 1 : 0, kMasterSide, kSlaveSide,
                  kOuterCircle);
    return text;
}

// A conducting cylinder turning in a uniform field: its polar mesh (radius
// in mm) over `span` degrees from `first_angle` with n_theta steps, in a
// box of half-width box_mm: ten rotor rings, a ring of 0.5 mm, air to
// 20 mm, six rings to the box.
inline Sector cylinder_sector(double radius_mm, double box_mm, double span, double first_angle,
                              int n_theta)
{
    Sector g;
    g.first_angle = first_angle;
    g.span = span;
    g.n_theta = n_theta;
    g.rotor_radius = radius_mm;
    g.rotor_rings = 10;
    g.band_width = 0.5;
    g.air_radius = 20.0;
    g.air_rings = 6;
    g.box = box_mm;
    g.box_rings = 6;
    return g;
}

// The steady eddy-current problem ("qms" at frequency 0, "Unit" "m") of
// the cylinder on the right half plane (cylinder_sector over 180 degrees
// from -90, the diameter an anti-periodic pair) whose rotor (kRotor,
// conductivity sigma in S/m, force domain) turns with the velocity term
// in the field b0 along y (A = -b0 box_m on the box's right side);
// motion_keys are the rotor motion's "lorenz" and "rotation" members as
// JSON text.
inline std::string lorenz_cylinder_json(const std::string& motion_keys, double sigma, double b0,
                                        double box_m)
{
    char text[4096];
    std::snprintf(text, sizeof text, R"({
  "title": "cylinder in a field", "version": "v1.1", "Unit": "m", "nr_sym": 2,
  "Domain": {"num": 3, "items": [
    {"id": %d, "name": "rotor", "materialID": 2, "is_force": true, "is_eddycurrent": true},
    {"id": %d, "name": "ring", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0},
                                   {"name": "metal", "id": 2, "mu_r": 1.0, "sigma": %.17g}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "type": "rotation", "num_mov_domains": 1,
    "mov_domains": [%d], %s}]},
  "ProblemType": "qms",
  "qms": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "Frequency": 0.0}},
    "Boundary Condition": {"num": 2, "items": [
      {"matching_boundary": {"name": "diameter", "master": %d, "slave": %d, "sign": -1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "right", "v_type": "scalar const", "value": %.17g}}]}
  }
}
)",
                  kRotor, kBand, kAir, sigma, kRotor, motion_keys.c_str(), kMasterSide, kSlaveSide,
                  kBoxRight, -b0 * box_m);
    return text;
}

} // namespace machine_files
