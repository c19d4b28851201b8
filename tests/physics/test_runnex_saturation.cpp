// runnex on saturable iron in uniform fields, against the energy and
// co-energy of an analytic B-H curve: B(H) = mu0 H + (2 Js / pi)
// atan(H / Hc), tabulated at 61 points (H = 0, then 20 A/m rising by 18 %
// a point to 3.5e5 A/m), whose co-energy C(H) = int_0^H B dH is closed and
// whose energy is H B - C. The upper-end sums of the table that the
// densities took were 8 to 12 % high in the energy at these fields; the
// spline through the table meets the closed forms within 2e-5.
//   - 2-D, "ms": a square of iron between A = 0 and A = B0 w: B = B0 in
//     every triangle; the domain line holds W(B0) times the area per metre.
//   - 3-D, "ms" (vector potential): a copper sheet (x < 1 mm of a 4 mm box)
//     carrying J along z beside iron, natural on x = 0 and on the y faces,
//     n x A = 0 elsewhere: H = J h in the iron whatever its curve (Ampere).
//   - 3-D, "ms" dual (scalar potential): a box of iron with a field
//     intensity source H0 and phi = 0 on its ends: H = H0; the domain line
//     holds the co-energy C(H0) V.
// Each alone and under mpirun -n 2 (rank 0 solves: the same lines).
#include "box_mesh.h"
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace runnex_test;

namespace {

constexpr double kMu0 = 1.25663706212e-6;              // H/m, the materials' value
constexpr double kJs = 1.6, kHc = 300.0;               // T, A/m
constexpr double kFields[] = {100.0, 2000.0, 50000.0}; // A/m: initial, knee, saturation

double curve_b(double h)
{
    return kMu0 * h + 2.0 * kJs / std::numbers::pi * std::atan(h / kHc);
}

double coenergy(double h)
{
    return kMu0 * h * h / 2.0 +
           2.0 * kJs / std::numbers::pi *
               (h * std::atan(h / kHc) - kHc / 2.0 * std::log1p(h * h / (kHc * kHc)));
}

double energy(double h)
{
    return h * curve_b(h) - coenergy(h);
}

// The "mu_r" entry of the tabulated curve.
std::string curve_json()
{
    std::ostringstream h, b;
    h.precision(17);
    b.precision(17);
    h << 0.0;
    b << 0.0;
    for (int i = 1; i <= 60; ++i) {
        const double hi = 20.0 * std::pow(1.18, i - 1);
        h << ", " << hi;
        b << ", " << curve_b(hi);
    }
    return R"({"bh_curve": {"num": 61, "H": [)" + h.str() + R"(], "B": [)" + b.str() + "]}}";
}

std::string dirichlet(int side, double value)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"Dirichlet": {"geo_type": "p", "geo_id": )" << side << R"(, "name": "side)" << side
      << R"(", "v_type": "scalar const", "value": )" << value << "}}";
    return s.str();
}

// The value of the last "<what> = <value>" in out, or NaN.
double last_value(const std::string& out, const std::string& what)
{
    const std::size_t at = out.rfind(what + " = ");
    return at == std::string::npos ? std::nan("") : std::stod(out.substr(at + what.size() + 3));
}

// The square of 10 x 10 mm in 4 x 4 cells (sides 1 to 4 from the bottom),
// A = 0 on the left, A = B0 w on the right.
void write_square_2d(const RunFolder& run, double b0)
{
    write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(4, 4, 10.0, 10.0));
    write_file(run.path() / "output/Kor.json",
               R"({"title": "square", "version": "v1.1", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "iron", "id": 1, "mu_r": )" +
                   curve_json() + R"(}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [)" +
                   dirichlet(4, 0.0) + ", " + dirichlet(2, b0 * 0.01) + "]}}}");
}

constexpr double kBox = 4e-3, kSheet = 1e-3; // m

// The 4 mm box of 4^3 cubes: the sheet x < 1 mm (domain 1, J along z), the
// iron beside it (domain 2).
void write_sheet_3d(const RunFolder& run, double h0)
{
    voluna_test::write_box_domains_prbmsh((run.path() / "output/Kor.prbmsh").string(), 4,
                                          1e3 * kBox,
                                          [](int i, int, int) { return i == 0 ? 1 : 2; });
    std::ostringstream j;
    j.precision(17);
    j << h0 / kSheet;
    write_file(run.path() / "output/Kor.json",
               R"({"title": "sheet", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "sheet", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "slab", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
                                   {"name": "iron", "id": 2, "mu_r": )" +
                   curve_json() + R"(}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 3, "items": [)" +
                   dirichlet(2, 0.0) + ", " + dirichlet(5, 0.0) + ", " + dirichlet(6, 0.0) + R"(]},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "sheet", "value": [0, 0, )" +
                   j.str() + R"(],
      "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]}}})");
}

// The 4 mm box of iron (2^3 cubes) in the scalar potential, H0 along z.
void write_box_dual_3d(const RunFolder& run, double h0)
{
    voluna_test::write_box_prbmsh((run.path() / "output/Kor.prbmsh").string(), 2, 1e3 * kBox);
    std::ostringstream h;
    h.precision(17);
    h << h0;
    write_file(run.path() / "output/Kor.json",
               R"({"title": "box", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "iron", "id": 1, "mu_r": )" +
                   curve_json() + R"(}]},
  "ms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [)" +
                   dirichlet(5, 0.0) + ", " + dirichlet(6, 0.0) + R"(]},
    "Source": {"num": 1, "items": [{"MagneticFieldIntensity": {"name": "h", "value": [0, 0, )" +
                   h.str() + R"(],
      "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]}}})");
}

struct Road {
    const char* name;
    const char* dimension;
    void (*write)(const RunFolder&, double);
    const char* line; // the domain line's key
    double (*density)(double h0);
    double size; // m^2 per metre (2-D) or m^3
};

void write_square_at(const RunFolder& run, double h0)
{
    write_square_2d(run, curve_b(h0));
}

} // namespace

// The domain line of the iron against the closed form, on one and on two
// ranks: within 1e-4 (the spline's 2e-5 against the curve, and the printed
// seven digits); the old sums were 3e-3 (the co-energy at 50 kA/m) to 0.12
// off.
TEST(RunnexSaturation, UniformFieldsInIronStoreTheCurvesEnergyAndCoEnergy)
{
    const Road roads[] = {
        {"2-D energy", "2d", write_square_at, " energy in iron (id:1)", energy, 1e-4},
        {"3-D energy", "3d", write_sheet_3d, "   slab iron: energy", energy,
         (kBox - kSheet) * kBox * kBox},
        {"3-D co-energy", "3d", write_box_dual_3d, "   slab iron: energy", coenergy,
         kBox * kBox * kBox},
    };
    for (const Road& road : roads) {
        for (const double h0 : kFields) {
            SCOPED_TRACE(testing::Message() << road.name << " at H = " << h0 << " A/m");
            const double expected = road.density(h0) * road.size;
            RunFolder one, two;
            road.write(one, h0);
            road.write(two, h0);
            const Outcome alone = run_runnex(one.path(), {road.dimension, "output/Kor", "ms"});
            ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
            EXPECT_NEAR(last_value(alone.out, road.line), expected, 1e-4 * expected) << alone.out;
            const Outcome shared =
                run_runnex_ranks(two.path(), 2, {road.dimension, "output/Kor", "ms"}, 300);
            ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
            EXPECT_NEAR(last_value(shared.out, road.line), expected, 1e-4 * expected) << shared.out;
        }
    }
}
