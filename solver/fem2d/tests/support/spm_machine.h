// A small surface-magnet machine as run files: one pole pair of an
// 8-pole-pair machine (a 45-degree sector, periodic sides) on the polar
// mesh of machine_files::sector(). Rotor iron (domain 1) carries two
// magnet poles (4: north, 5: south, magnetised along their centre lines);
// the band (2) separates it from a smooth stator of six phase belts
// (6..11: "A", "CC", "B", "AA", "C", "BB", 7.5 degrees each) inside
// stator iron (3, the core-loss region). Iron is linear (mu_r 1000), the
// belts copper (conductors without eddy currents). The
// phase current densities are J = value cos(w t + phase) per ampere, the
// return belts with the opposite sign of the go belts. The problem is in
// millimetres; the file gives the magnetisation in A/m and the current
// densities in A/m^2; with belt_directions each belt's sign is also its
// "direction" (the machine maps replace the values). Header-only: the
// loss-sweep benchmark uses it too.
#pragma once

#include "machine_files.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace spm_machine {

namespace mf = machine_files;

inline constexpr int kRotorIron = 1;
inline constexpr int kBand = 2;
inline constexpr int kStatorIron = 3;
inline constexpr int kNorth = 4;
inline constexpr int kSouth = 5;
inline constexpr int kFirstBelt = 6;
inline constexpr const char* kBeltNames[6] = {"A", "CC", "B", "AA", "C", "BB"};
inline constexpr double kBeltPhases[6] = {0.0, 120.0, -120.0, 0.0, 120.0, -120.0};
// Go belts carry -J, so that the current angles 0 to 90 degrees motor.
inline constexpr double kBeltSigns[6] = {-1.0, 1.0, -1.0, 1.0, -1.0, 1.0};

struct Machine {
    int n_theta = 48;           // angular cells over the 45 degrees (a multiple of 6)
    int rotor_rings = 5;        // rotor radius 10 mm; the outer two rings are magnet
    int air_rings = 5;          // 10.5 mm to 20 mm; the inner two rings are the winding
    double magnetisation = 8e5; // A/m
    int turns = 10;
    double magnet_inner = 6.0;      // mm
    double winding_outer = 14.3;    // mm
    bool phased_belts = true;       // false: steady belt densities (no "phase")
    bool belt_directions = false;   // each belt's sign also as its "direction"
    std::string iron_mu = "1000.0"; // "mu_r" of the iron: a number or a B-H curve object
};

inline mf::Sector sector_of(const Machine& m)
{
    mf::Sector g;
    g.span = 45.0;
    g.n_theta = m.n_theta;
    g.rotor_rings = m.rotor_rings;
    g.air_rings = m.air_rings;
    return g;
}

// The mesh with the machine's regions.
inline ms_files::Mesh mesh(const Machine& m)
{
    ms_files::Mesh mesh = mf::sector(sector_of(m));
    for (ms_files::Triangle& t : mesh.triangles) {
        const auto [r, deg] = mf::centroid_polar(mesh, t);
        if (t.domain == mf::kRotor) {
            t.domain = r < m.magnet_inner ? kRotorIron : (deg < 22.5 ? kNorth : kSouth);
        } else if (t.domain == mf::kAir) {
            int belt = static_cast<int>(deg / 7.5);
            belt = belt < 0 ? 0 : belt > 5 ? 5 : belt;
            t.domain = r < m.winding_outer ? kFirstBelt + belt : kStatorIron;
        }
    }
    return mesh;
}

// The winding's area of one belt in m^2 (the annular sector of the two
// inner air rings, as the mesh's polygon approximates it closely).
inline double belt_area(const Machine& m, const ms_files::Mesh& mesh)
{
    double area = 0.0;
    for (const ms_files::Triangle& t : mesh.triangles)
        if (t.domain == kFirstBelt) {
            const auto& a = mesh.nodes[t.a];
            const auto& b = mesh.nodes[t.b];
            const auto& c = mesh.nodes[t.c];
            area += 0.5 * std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
        }
    (void)m;
    return area * 1e-6; // mm^2 to m^2
}

struct Settings {
    int drive_mode = 1;
    double target_torque = 0.0;
    double target_speed = 3000.0;
    double target_current = 10.0;
    double target_theta = 0.0;
    int motor_mode = 1;
    double k_h = 0.0, k_c = 0.0, k_e = 0.0;
    double resistance = 0.05;
    double length = 0.1; // m
    int sectors = 8;
};

inline std::string belt_phase(const Machine& m, int k)
{
    std::string keys;
    char text[64];
    if (m.phased_belts) {
        std::snprintf(text, sizeof text, R"("phase": %.17g, )", kBeltPhases[k]);
        keys = text;
    }
    if (m.belt_directions) {
        std::snprintf(text, sizeof text, R"("direction": %d, )", static_cast<int>(kBeltSigns[k]));
        keys += text;
    }
    return keys;
}

// The problem JSON; with optimize the "Motor_optimization" block.
inline std::string json(const Machine& m, const ms_files::Mesh& geometry, const Settings& s,
                        bool optimize)
{
    // Source values in SI: A/m^2 per ampere and A/m.
    const double per_ampere = m.turns / belt_area(m, geometry);
    const double magnetisation = m.magnetisation;
    std::string sources;
    char item[512];
    const double deg = std::numbers::pi / 180.0;
    const double north = 11.25 * deg, south = 33.75 * deg;
    std::snprintf(
        item, sizeof item,
        R"({"PermanentMagnet": {"name": "north", "value": [%.17g, %.17g], "v_type": "vector const", "geo_type": "d", "geo_id": %d}},
      {"PermanentMagnet": {"name": "south", "value": [%.17g, %.17g], "v_type": "vector const", "geo_type": "d", "geo_id": %d}})",
        magnetisation * std::cos(north), magnetisation * std::sin(north), kNorth,
        -magnetisation * std::cos(south), -magnetisation * std::sin(south), kSouth);
    sources = item;
    for (int k = 0; k < 6; ++k) {
        std::snprintf(item, sizeof item,
                      R"(,
      {"CurrentDensity": {"name": "%s", "value": %.17g, %s"num_turns": %d, "v_type": "scalar const", "geo_type": "d", "geo_id": %d}})",
                      kBeltNames[k], kBeltSigns[k] * per_ampere, belt_phase(m, k).c_str(), m.turns,
                      kFirstBelt + k);
        sources += item;
    }
    std::string domains;
    const auto domain = [&](int id, const char* name, int material, bool force, bool coreloss) {
        std::snprintf(item, sizeof item,
                      R"(%s
    {"id": %d, "name": "%s", "materialID": %d, "is_force": %s, "is_coreloss": %s, "is_eddycurrent": false})",
                      domains.empty() ? "" : ",", id, name, material, force ? "true" : "false",
                      coreloss ? "true" : "false");
        domains += item;
    };
    domain(kRotorIron, "rotor", 2, true, false);
    domain(kBand, "band", 1, false, false);
    domain(kStatorIron, "stator", 2, false, true);
    domain(kNorth, "north", 1, true, false);
    domain(kSouth, "south", 1, true, false);
    for (int k = 0; k < 6; ++k)
        domain(kFirstBelt + k, kBeltNames[k], 3, false, false);

    std::string motor;
    if (optimize) {
        char block[1024];
        std::snprintf(block, sizeof block, R"(
  "Motor_optimization": {
    "Coe_empirical": {"K_h": %.17g, "K_c": %.17g, "K_e": %.17g},
    "Global parameter": {"motor_length": %.17g, "pole_pair_number": 8, "sector_number": %d,
                         "winding_resistance": %.17g, "half_turn_length": 0.3},
    "working condition": {"Drive_mode": %d, "Motor_mode": %d, "Target_torque": %.17g, "Target_speed": %.17g,
                          "Target_current": %.17g, "Target_thet": %.17g, "Target_frequency": 400}},)",
                      s.k_h, s.k_c, s.k_e, s.length, s.sectors, s.resistance, s.drive_mode,
                      s.motor_mode, s.target_torque, s.target_speed, s.target_current,
                      s.target_theta);
        motor = block;
    }
    char text[8192];
    std::snprintf(text, sizeof text, R"({
  "title": "surface-magnet machine",
  "version": "v1.1",
  "Unit": "mm",
  "TimeDependent": true,%s
  "Domain": {"num": 11, "items": [%s]},
  "Material": {"num": 3, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": %s},
    {"name": "copper", "id": 3, "mu_r": 1.0, "sigma": 5.8e7}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "type": "rotation", "num_mov_domains": 3,
    "mov_domains": [%d, %d, %d], "steps_motion": 4,
    "rotation": {"rotation_angle": 1.8, "initial_angle": 0.0, "direction": [0, 0, 1]}}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct", "direct": {"type": "mumps"},
      "time": {"apply": true, "dt": 1e-4, "steps": 4}}},
    "Source": {"num": 8, "items": [
      %s]},
    "Boundary Condition": {"num": 2, "items": [
      {"matching_boundary": {"name": "sides", "master": %d, "slave": %d, "sign": 1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "outer", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)",
                  motor.c_str(), domains.c_str(), m.iron_mu.c_str(), kRotorIron, kNorth, kSouth,
                  sources.c_str(), mf::kMasterSide, mf::kSlaveSide, mf::kOuterCircle);
    return text;
}

} // namespace spm_machine
