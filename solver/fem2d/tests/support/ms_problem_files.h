// Magnetostatic problems as run files: a triangle mesh written as .prbmsh
// (coordinates in the problem's unit) and the problem JSON beside it.
// Meshes: an n x m structured rectangle and the cross-section of a coaxial
// cable meshed in concentric rings of spacing h (ring k at radius k h with
// about 2 pi k points), so that the inner conductor's rim r = a and the
// outer rim r = b are rings. Header-only: the coax benchmark's generator
// uses it too.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ms_files {

struct Triangle {
    int a, b, c;     // counter-clockwise
    int domain;      // 1-based domain id
    int ref[3] = {}; // panels of the edges a-b, c-a, b-c (0: none)
};

struct Mesh {
    std::vector<std::array<double, 2>> nodes;
    std::vector<Triangle> triangles;
};

// The .prbmsh file; a file that cannot be written throws std::runtime_error.
inline void write_prbmsh(const std::string& path, const Mesh& mesh)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    std::fprintf(f, "PRBMSH v1.0\nNode  {%zu}\n", mesh.nodes.size());
    for (std::size_t i = 0; i < mesh.nodes.size(); ++i)
        std::fprintf(f, "  %zu  %1.16e  %1.16e  %1.16e\n", i, mesh.nodes[i][0], mesh.nodes[i][1],
                     0.0);
    std::fprintf(f, "Element  {%zu}\n", mesh.triangles.size());
    for (std::size_t e = 0; e < mesh.triangles.size(); ++e) {
        const Triangle& t = mesh.triangles[e];
        std::fprintf(f, "  %zu TRI3LIN     %d   %d  %d   %d    %d    %d    %d\n", e, t.domain, t.a,
                     t.b, t.c, t.ref[0], t.ref[1], t.ref[2]);
    }
    if (std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
}

inline void write_text(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
}

// Panels of the rectangle's sides.
inline constexpr int kBottom = 1;
inline constexpr int kRight = 2;
inline constexpr int kTop = 3;
inline constexpr int kLeft = 4;

// [0, w] x [0, h] in nx x ny cells, each split along its rising diagonal;
// domain_of maps a triangle's centroid to its domain id.
inline Mesh rectangle(
    int nx, int ny, double w, double h,
    const std::function<int(double, double)>& domain_of = [](double, double) { return 1; })
{
    Mesh m;
    const int side = nx + 1;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            m.nodes.push_back({w * i / nx, h * j / ny});
    auto centre = [&](int a, int b, int c, int coordinate) {
        return (m.nodes[a][coordinate] + m.nodes[b][coordinate] + m.nodes[c][coordinate]) / 3.0;
    };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int a = j * side + i, b = a + 1, c = a + side + 1, d = a + side;
            Triangle lower{a, b, c, domain_of(centre(a, b, c, 0), centre(a, b, c, 1))};
            lower.ref[0] = j == 0 ? kBottom : 0;
            lower.ref[2] = i == nx - 1 ? kRight : 0;
            Triangle upper{a, c, d, domain_of(centre(a, c, d, 0), centre(a, c, d, 1))};
            upper.ref[1] = i == 0 ? kLeft : 0;
            upper.ref[2] = j == ny - 1 ? kTop : 0;
            m.triangles.push_back(lower);
            m.triangles.push_back(upper);
        }
    return m;
}

// Panel of the right half of paired_halves' bottom side.
inline constexpr int kBottomRight = 5;

// [-1, 1] x [0, 1] (mm) in nx x ny cells (nx even), the bottom side in two
// halves to pair through the centre: [-1, 0] keeps kBottom, [0, 1] has
// kBottomRight.
inline Mesh paired_halves(int nx, int ny)
{
    Mesh m = rectangle(nx, ny, 2.0, 1.0);
    for (auto& node : m.nodes)
        node[0] -= 1.0;
    for (Triangle& t : m.triangles) {
        const double cx = (m.nodes[t.a][0] + m.nodes[t.b][0] + m.nodes[t.c][0]) / 3.0;
        for (int& ref : t.ref)
            if (ref == kBottom && cx > 0.0)
                ref = kBottomRight;
    }
    return m;
}

// The half model of paired_halves with A fixed on the left and
// right sides, the top natural, the bottom halves paired with sign (1
// periodic, -1 anti-periodic).
inline std::string half_model_json(double a_left, double a_right, int sign)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "half model", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 3, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "left", "v_type": "scalar const", "value": )"
      << a_left << R"(}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "right", "v_type": "scalar const", "value": )"
      << a_right << R"(}},
      {"matching_boundary": {"name": "bottom", "master": 1, "slave": )"
      << kBottomRight << R"(, "sign": )" << sign << R"(}}]}
  }
}
)";
    return s.str();
}

// Panel of the coax's outer rim.
inline constexpr int kOuterRim = 1;

// Disc of radius b = outer_rings h: the rings k h, k = 1 .. outer_rings,
// with max(6, round(2 pi k)) points each, joined ring to ring by walking
// both rings in angle. Triangles inside radius inner_rings h are domain 1
// (the conductor), the others domain 2; the outer rim carries kOuterRim.
inline Mesh coax(int inner_rings, int outer_rings, double h)
{
    Mesh m;
    const double two_pi = 2.0 * std::numbers::pi;
    m.nodes.push_back({0.0, 0.0});
    std::vector<int> first{0}, count{1};
    for (int k = 1; k <= outer_rings; ++k) {
        const int n = std::max(6, static_cast<int>(std::lround(two_pi * k)));
        first.push_back(static_cast<int>(m.nodes.size()));
        count.push_back(n);
        // Alternate rings are turned by half a step, which keeps the
        // triangles between them close to equilateral.
        const double shift = (k % 2) * 0.5;
        for (int i = 0; i < n; ++i) {
            const double angle = two_pi * (i + shift) / n;
            m.nodes.push_back({k * h * std::cos(angle), k * h * std::sin(angle)});
        }
    }
    for (int k = 0; k < outer_rings; ++k) {
        const int domain = k < inner_rings ? 1 : 2;
        const bool rim = k + 1 == outer_rings;
        if (k == 0) {
            for (int i = 0; i < count[1]; ++i) {
                Triangle t{0, first[1] + i, first[1] + (i + 1) % count[1], domain};
                m.triangles.push_back(t);
            }
            continue;
        }
        const int n_in = count[k], n_out = count[k + 1];
        const double shift_in = (k % 2) * 0.5, shift_out = ((k + 1) % 2) * 0.5;
        int i = 0, o = 0;
        while (i < n_in || o < n_out) {
            const double next_in = (i + 1 + shift_in) / n_in;
            const double next_out = (o + 1 + shift_out) / n_out;
            const int in_a = first[k] + i % n_in, out_a = first[k + 1] + o % n_out;
            if (o < n_out && (i >= n_in || next_out <= next_in)) {
                const int out_b = first[k + 1] + (o + 1) % n_out;
                Triangle t{in_a, out_a, out_b, domain};
                if (rim)
                    t.ref[2] = kOuterRim; // edge out_a - out_b
                m.triangles.push_back(t);
                ++o;
            } else {
                const int in_b = first[k] + (i + 1) % n_in;
                m.triangles.push_back(Triangle{in_a, out_a, in_b, domain});
                ++i;
            }
        }
    }
    return m;
}

// Panels of the half disc: its straight side on x = 0 and its rim.
inline constexpr int kAxisSide = 2;

// Half disc x >= 0 of radius outer_rings h: the rings k h with
// max(2, round(pi k)) segments from -90 to +90 degrees, joined ring to
// ring by walking both in angle. Triangles inside radius inner_rings h are
// domain 1, the others domain 2; edges on x = 0 carry kAxisSide, the rim
// kOuterRim.
inline Mesh half_disc(int inner_rings, int outer_rings, double h)
{
    Mesh m;
    const double pi = std::numbers::pi;
    m.nodes.push_back({0.0, 0.0});
    std::vector<int> first{0}, segments{0};
    for (int k = 1; k <= outer_rings; ++k) {
        const int n = std::max(2, static_cast<int>(std::lround(pi * k)));
        first.push_back(static_cast<int>(m.nodes.size()));
        segments.push_back(n);
        for (int i = 0; i <= n; ++i) {
            const double angle = -pi / 2 + pi * i / n;
            const bool on_axis = i == 0 || i == n;
            m.nodes.push_back({on_axis ? 0.0 : k * h * std::cos(angle), k * h * std::sin(angle)});
        }
    }
    for (int k = 0; k < outer_rings; ++k) {
        const int domain = k < inner_rings ? 1 : 2;
        const int n_out = segments[k + 1];
        if (k == 0) {
            for (int o = 0; o < n_out; ++o)
                m.triangles.push_back(Triangle{0, first[1] + o, first[1] + o + 1, domain});
            continue;
        }
        const int n_in = segments[k];
        int i = 0, o = 0;
        while (i < n_in || o < n_out) {
            const int in_a = first[k] + i, out_a = first[k + 1] + o;
            const bool advance_out =
                o < n_out && (i >= n_in || static_cast<double>(o + 1) / n_out <=
                                               static_cast<double>(i + 1) / n_in);
            if (advance_out) {
                m.triangles.push_back(Triangle{in_a, out_a, out_a + 1, domain});
                ++o;
            } else {
                m.triangles.push_back(Triangle{in_a, out_a, in_a + 1, domain});
                ++i;
            }
        }
    }
    const double rim = outer_rings * h;
    auto on_rim = [&](int p) {
        return std::fabs(std::hypot(m.nodes[p][0], m.nodes[p][1]) - rim) < 1e-9 * rim;
    };
    auto on_axis = [&](int p) { return m.nodes[p][0] == 0.0; };
    for (Triangle& t : m.triangles) {
        const int ends[3][2] = {{t.a, t.b}, {t.c, t.a}, {t.b, t.c}};
        for (int e = 0; e < 3; ++e) {
            if (on_axis(ends[e][0]) && on_axis(ends[e][1]))
                t.ref[e] = kAxisSide;
            else if (on_rim(ends[e][0]) && on_rim(ends[e][1]))
                t.ref[e] = kOuterRim;
        }
    }
    return m;
}

// A charged layer (region 2, y from 4 to 6 units) across a 10-unit square
// between two grounded plates (bottom and top), the sides free; kind is the
// source item's ("ChargeDensity", "Charge").
inline std::string charged_layer_json(const char* unit, const char* kind, double value)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "layer", "version": "v1.1", "Unit": ")" << unit << R"(",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "layer", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "dielectric", "id": 1, "eps_r": 4.0}]},
  "ProblemType": "es",
  "es": {
    "Problem Description": {"Solver": {"type": "direct"}},
    "Source": {"num": 1, "items": [{")"
      << kind << R"(": {"name": "q", "value": )" << value
      << R"(, "v_type": "scalar const", "geo_type": "d", "geo_id": 2}}]},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "ground", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "plate", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)";
    return s.str();
}

// The coax problem: unit "mm", air everywhere (the conductor is copper,
// mu_r = 1), current density J (A/m^2) in domain 1, A = 0 on the outer rim.
inline std::string coax_json(double J)
{
    char text[2048];
    std::snprintf(text, sizeof text, R"({
  "title": "coaxial cable",
  "version": "v1.1",
  "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "conductor", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "insulation", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "copper", "id": 1, "mu_r": 1.0},
    {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct"}},
    "Source": {"num": 1, "items": [
      {"CurrentDensity": {"name": "J", "value": %.17g, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "shield", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)",
                  J);
    return text;
}

// A circuit of the field-circuit problems: a series R-L branch driven by
// V sin(2 pi f t + phase) through the conductor domains listed, each with
// direction +1 (pos) or -1 (neg).
struct CircuitSpec {
    const char* name;
    double resistance, inductance, volts, phase_deg, frequency, initial_current;
    std::vector<int> pos, neg;
};

inline std::string id_list(const std::vector<int>& ids)
{
    std::string text = "[";
    for (std::size_t i = 0; i < ids.size(); ++i)
        text += (i ? ", " : "") + std::to_string(ids[i]);
    return text + "]";
}

inline std::string circuits_json(const std::vector<CircuitSpec>& circuits)
{
    std::string text =
        "\"Circuits\": {\"num\": " + std::to_string(circuits.size()) + ", \"items\": [";
    for (std::size_t i = 0; i < circuits.size(); ++i) {
        const CircuitSpec& c = circuits[i];
        char item[1024];
        std::snprintf(
            item, sizeof item,
            "%s\n      {\"RL\": {\"name\": \"%s\", \"resistance\": %.17g, \"inductance\": %.17g, "
            "\"value\": %.17g, \"v_type\": \"scalar const\", \"phase\": %.17g, \"frequency\": "
            "%.17g, "
            "\"initial_current\": %.17g, \"geo_id_pos\": %s, \"geo_id_neg\": %s}}",
            i ? "," : "", c.name, c.resistance, c.inductance, c.volts, c.phase_deg, c.frequency,
            c.initial_current, id_list(c.pos).c_str(), id_list(c.neg).c_str());
        text += item;
    }
    return text + "]}";
}

// Material 2 of the coax: air, or a core on the B-H curve of the (H, B)
// points when they are given.
inline std::string core_material_json(const std::vector<std::array<double, 2>>& bh)
{
    if (bh.empty())
        return R"({"name": "air", "id": 2, "mu_r": 1.0})";
    std::string h = "[", b = "[";
    for (std::size_t i = 0; i < bh.size(); ++i) {
        char point[64];
        std::snprintf(point, sizeof point, "%s%.17g", i ? ", " : "", bh[i][0]);
        h += point;
        std::snprintf(point, sizeof point, "%s%.17g", i ? ", " : "", bh[i][1]);
        b += point;
    }
    return R"({"name": "core", "id": 2, "mu_r": {"bh_curve": {"num": )" +
           std::to_string(bh.size()) + R"(, "H": )" + h + R"(], "B": )" + b + "]}}}";
}

// The coax of coax() with its inner conductor (domain 1) in the circuits
// given, stepped dt for steps, of the thickness given (m), A = 0 on the outer rim;
// materials as in coax_json, or the core (domain 2) on a B-H curve of the
// (H, B) points when given.
inline std::string coax_circuit_json(const std::vector<CircuitSpec>& circuits, double dt, int steps,
                                     const std::vector<std::array<double, 2>>& bh = {},
                                     double thickness = 1.0)
{
    const std::string air = core_material_json(bh);
    char time[256];
    std::snprintf(time, sizeof time, R"("time": {"apply": true, "dt": %.17g, "steps": %d})", dt,
                  steps);
    return std::string(R"({
  "title": "coax with a circuit",
  "version": "v1.1",
  "Unit": "m",
  "thickness": )") +
           std::to_string(thickness) + R"(,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "conductor", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "insulation", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "copper", "id": 1, "mu_r": 1.0},
    )" + air +
           R"(]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct", )" +
           time + R"(}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "shield", "v_type": "scalar const", "value": 0.0}}]},
    )" + circuits_json(circuits) +
           R"(
  }
}
)";
}

} // namespace ms_files
