// A conducting cylinder turning in a uniform field, the known answer of
// the transient motion roads: at a low magnetic Reynolds number
// (mu0 sigma Omega a^2 << 1) it carries J = sigma (v x B) and feels the
// braking torque per length -pi sigma Omega B0^2 a^4 / 4. Here: the torque
// of two solved levels from J and B in the rotor's own frame, and the
// model as problem files, full circle on a mortar or half on a band.
#pragma once

#include "support/machine_files.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Domain.h"
#include "fem2d_Point.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace turning_cylinder {

// Torque per length on the conducting rotor (domain machine_files::kRotor)
// between two levels, in the rotor's own (unturned) frame:
// J = -sigma (A_n - A_{n-1}) / dt at the material points, B from A_n,
// density J (x Bx + y By), by the edge-midpoint rule (exact for the
// quadratic x J). scale turns mesh coordinates into metres.
inline double rotor_torque(const Fem2d_Mesh& mesh, const fem2d_Solution& now,
                           const fem2d_Solution& before, double dt, double scale, double sigma)
{
    double torque = 0.0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (!t->domain || t->domain->id != machine_files::kRotor)
            continue;
        double x[3], y[3], a[3], j[3];
        for (int k = 0; k < 3; ++k) {
            const fem2d_Point* p = t->points[k];
            x[k] = p->x * scale;
            y[k] = p->y * scale;
            a[k] = now.nodal_values[p->id];
            j[k] = -sigma * (a[k] - before.nodal_values[p->id]) / dt;
        }
        const double area2 = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        // grad A of the P1 triangle; B = (dA/dy, -dA/dx).
        const double ax =
            (a[0] * (y[1] - y[2]) + a[1] * (y[2] - y[0]) + a[2] * (y[0] - y[1])) / area2;
        const double ay =
            (a[0] * (x[2] - x[1]) + a[1] * (x[0] - x[2]) + a[2] * (x[1] - x[0])) / area2;
        const double bx = ay, by = -ax;
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            const int l = (k + 1) % 3;
            const double xm = 0.5 * (x[k] + x[l]), ym = 0.5 * (y[k] + y[l]),
                         jm = 0.5 * (j[k] + j[l]);
            sum += jm * (xm * bx + ym * by);
        }
        torque += std::fabs(area2) / 2.0 * sum / 3.0;
    }
    return torque;
}

// The transient ("qmst") on a sector() mesh with a box: the rotor (kRotor,
// conducting, force domain) turns at `degrees_per_second` in a field b0
// along y (A = -b0 x on the box's sides). Full circle: the rotor and the
// air ring around it (kBand) turn on the reader's mortar against the
// stationary air (kAir). Half model (the right half plane): the rotor
// turns in a moving band, the two halves of the diameter an anti-periodic
// pair. "Unit" is "m"; box_m is the box's half-width in metres.
struct Model {
    double sigma = 0.0; // S/m
    double b0 = 0.0;    // T
    double box_m = 0.0;
    double degrees_per_second = 0.0;
    double dt = 0.0; // s
    int steps = 0;
    bool half = false;
    std::string rotor_mu = "1.0"; // a number or a B-H curve object
    double magnetisation = 0.0;   // A/m along the rotor's x axis
    std::string mechanics;        // an "unknown_speed" object: the speed follows the torque
    std::string current;          // a "Current" on the rotor (A, an expression in t), or none
};

inline std::string transient_json(const Model& m)
{
    namespace mf = machine_files;
    char moving[64], conditions[1024];
    if (m.half) {
        std::snprintf(moving, sizeof moving, R"("num_mov_domains": 1, "mov_domains": [%d])",
                      mf::kRotor);
        std::snprintf(conditions, sizeof conditions, R"("num": 2, "items": [
      {"matching_boundary": {"name": "diameter", "master": %d, "slave": %d, "sign": -1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "right", "v_type": "scalar const", "value": %.17g}}])",
                      mf::kMasterSide, mf::kSlaveSide, mf::kBoxRight, -m.b0 * m.box_m);
    } else {
        std::snprintf(moving, sizeof moving, R"("num_mov_domains": 2, "mov_domains": [%d, %d])",
                      mf::kRotor, mf::kBand);
        std::snprintf(conditions, sizeof conditions, R"("num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "right", "v_type": "scalar const", "value": %.17g}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "left", "v_type": "scalar const", "value": %.17g}}])",
                      mf::kBoxRight, -m.b0 * m.box_m, mf::kBoxLeft, m.b0 * m.box_m);
    }
    char source[1024] = "";
    int sources = 0;
    if (m.magnetisation != 0.0) {
        std::snprintf(
            source, sizeof source,
            R"({"PermanentMagnet": {"name": "magnet", "value": [%.17g, 0.0], "v_type": "vector const", "geo_type": "d", "geo_id": %d}})",
            m.magnetisation, mf::kRotor);
        ++sources;
    }
    if (!m.current.empty()) {
        const std::size_t used = std::strlen(source);
        std::snprintf(
            source + used, sizeof source - used,
            R"(%s{"Current": {"name": "rotor", "value": "%s", "v_type": "expression", "geo_type": "d", "geo_id": %d}})",
            used ? ", " : "", m.current.c_str(), mf::kRotor);
        ++sources;
    }
    const std::string mechanics = m.mechanics.empty() ? "" : ", \"unknown_speed\": " + m.mechanics;
    char text[8192];
    std::snprintf(text, sizeof text, R"({
  "title": "cylinder turning in a field", "version": "v1.1", "Unit": "m", "nr_sym": %d,
  "Domain": {"num": 3, "items": [
    {"id": %d, "name": "rotor", "materialID": 2, "is_force": true, "is_eddycurrent": true},
    {"id": %d, "name": "ring", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0},
                                   {"name": "metal", "id": 2, "mu_r": %s, "sigma": %.17g}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "type": "rotation", %s, "steps_motion": %d,
    "rotation": {"speed": %.17g, "initial_angle": 0.0, "direction": [0, 0, 1]%s}}]},
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "time": {"apply": true, "dt": %.17g, "steps": %d}}},
    "Source": {"num": %d, "items": [%s]},
    "Boundary Condition": {%s}
  }
}
)",
                  m.half ? 2 : 1, mf::kRotor, mf::kBand, mf::kAir, m.rotor_mu.c_str(), m.sigma,
                  moving, m.steps, m.degrees_per_second, mechanics.c_str(), m.dt, m.steps, sources,
                  source, conditions);
    return text;
}

} // namespace turning_cylinder
