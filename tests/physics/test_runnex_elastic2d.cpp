// 2-D "elst" in both forms through the built runnex: the displacements'
// energy bounds the exact strain energy from below and the stress
// function's from above. A steel plate pulled uniformly (both exact, in
// plane stress and plane strain) and a column under its weight (both off,
// on either side, closing in as the mesh is refined); the same energies on
// two ranks, where the dual says it runs on rank 0; a dual run's record,
// which holds no displacements, answers none; uniform stresses loaded
// through each side, supported on rollers whose corner holds both.
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace runnex_test;

namespace {

constexpr double kE = 2.0e11;
constexpr const char* kRankZeroNote =
    "Note: the iterative solvers run on rank 0 alone; the other 1 processes wait.";

// The number after "<key>" in out (the first), -1 when absent.
double number_after(const std::string& out, const std::string& key)
{
    const std::size_t at = out.find(key);
    return at == std::string::npos ? -1.0 : std::strtod(out.c_str() + at + key.size(), nullptr);
}

// The primal (" energy in steel = ") and dual (" energy in steel (id:1) = ")
// energies a run prints, J per metre of depth.
struct Energies {
    double primal, dual;
};
Energies printed_energies(const std::string& out)
{
    return {number_after(out, " energy in steel = "),
            number_after(out, " energy in steel (id:1) = ")};
}

// A steel body in millimetres (E = 200 GPa, nu), the formulation and its
// extra keys, supports and sources as JSON items.
std::string steel_json(double nu, const std::string& formulation, const std::string& supports,
                       int n_supports, const std::string& sources, int n_sources)
{
    std::ostringstream material;
    material.precision(17);
    material << R"({"name": "steel", "id": 1, "YoungsModulus": )" << kE << R"(, "PoissonsRatio": )"
             << nu << "}";
    return R"({"title": "plate", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "steel", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [)" +
           material.str() + R"(]},
  "ProblemType": "elst",
  "elst": {"Problem Description": {"Formulation": {)" +
           formulation + R"(}, "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": )" +
           std::to_string(n_sources) + R"(, "items": [)" + sources + R"(]},
    "Boundary Condition": {"num": )" +
           std::to_string(n_supports) + R"(, "items": [)" + supports + "]}}}";
}

std::string support(int side, const std::string& components)
{
    return R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
           R"(, "name": "s)" + std::to_string(side) + R"(", "v_type": "scalar const", )" +
           components + "}}";
}

// The 20 x 10 mm plate on rollers (x = 0 and y = 0) pulled by 100 MPa on x = 20 mm.
void write_plate(const RunFolder& run, int nx, int ny, double nu, const std::string& formulation)
{
    write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(nx, ny, 20.0, 10.0));
    write_file(
        run.path() / "output/Kor.json",
        steel_json(
            nu, formulation, support(1, R"("y": 0.0)") + ", " + support(4, R"("x": 0.0)"), 2,
            R"({"SurfaceTraction": {"name": "pull", "value": [1e8, 0.0], "v_type": "vector const", "geo_type": "p", "geo_id": 2}})",
            1));
}

// The 10 x 20 mm column (nu = 0) clamped at its base, under 1e9 N/m^3.
constexpr double kWeight = 1e9, kWidth = 0.01, kHeight = 0.02;
void write_column(const RunFolder& run, int nx, const std::string& formulation)
{
    write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(nx, 2 * nx, 10.0, 20.0));
    write_file(
        run.path() / "output/Kor.json",
        steel_json(
            0.0, formulation, support(1, R"("x": 0.0, "y": 0.0)"), 1,
            R"({"Force": {"name": "weight", "value": [0.0, -1e9], "v_type": "vector const", "geo_type": "d", "geo_id": 1}})",
            1));
}

} // namespace

// Uniform tension sigma = 100 MPa stores sigma^2 / (2 E) per volume in plane
// stress, (1 - nu^2) sigma^2 / (2 E) in plane strain (the lateral stress nu
// sigma does no work): 5 J/m and 4.55 J/m over 200 mm^2. Linear
// displacements and a quadratic stress function hold it exactly on every
// mesh, so both forms give it to the printed seven digits.
TEST(RunnexElasticDual, PlateInTensionIsExactInBothForms)
{
    const double nu = 0.3;
    const struct {
        const char* name;
        const char* formulation;
        double exact;
    } cases[] = {
        {"plane stress", R"("type": "both")", 5.0},
        {"plane strain", R"("type": "both", "plane strain": true)", 5.0 * (1.0 - nu * nu)},
    };
    for (const auto& c : cases)
        for (const int nx : {4, 8}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << nx << " cells along");
            RunFolder run;
            write_plate(run, nx, nx / 2, nu, c.formulation);
            const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "elst"});
            ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
            const Energies e = printed_energies(o.out);
            EXPECT_NEAR(e.primal, c.exact, 1e-6 * c.exact) << o.out;
            EXPECT_NEAR(e.dual, c.exact, 1e-6 * c.exact) << o.out;
            EXPECT_TRUE(fs::exists(run.path() / "output/Kor_dual_solution"));
        }
}

// A column clamped at its base under its weight rho g, nu = 0: s22 = -rho g
// (H - y) alone, U = (rho g)^2 W H^3 / (6 E) = 1/15 J/m. The primal energy
// lies below, the dual above (its stresses balance the weight exactly), and
// both gaps shrink by about 4 per halving of the cells (3 leaves room).
TEST(RunnexElasticDual, ColumnUnderItsWeightIsBracketedAndBothFormsConverge)
{
    const double exact = kWeight * kWeight * kWidth * kHeight * kHeight * kHeight / (6.0 * kE);
    double gap[2] = {0.0, 0.0};
    for (const int nx : {2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << nx << " x " << 2 * nx << " cells");
        RunFolder run;
        write_column(run, nx, R"("type": "both")");
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "elst"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        const Energies e = printed_energies(o.out);
        EXPECT_LT(e.primal, exact);
        EXPECT_GT(e.dual, exact);
        const double now[2] = {exact - e.primal, e.dual - exact};
        for (int f = 0; f < 2; ++f) {
            if (gap[f] > 0.0) {
                EXPECT_LT(now[f], gap[f] / 3.0) << (f == 0 ? "primal" : "dual");
            }
            gap[f] = now[f];
        }
    }
}

// Under mpirun -n 2 the primal solve is shared and the dual's iterative solve
// runs on rank 0 alone, which the run says; both energies are the one-rank
// run's to the printed digits.
TEST(RunnexElasticDual, TwoRanksGiveTheOneRankEnergies)
{
    RunFolder one, two;
    write_column(one, 4, R"("type": "both")");
    write_column(two, 4, R"("type": "both")");
    const Outcome alone = run_runnex(one.path(), {"2d", "output/Kor", "elst"});
    const Outcome shared = run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", "elst"}, 300);
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    EXPECT_EQ(alone.out.find(kRankZeroNote), std::string::npos);
    EXPECT_NE(shared.out.find(kRankZeroNote), std::string::npos) << shared.out;
    const Energies a = printed_energies(alone.out), s = printed_energies(shared.out);
    EXPECT_NEAR(s.primal, a.primal, 1e-6 * a.primal);
    EXPECT_EQ(s.dual, a.dual);
    EXPECT_EQ(read_file(two.path() / "output/Kor_dual_solution"),
              read_file(one.path() / "output/Kor_dual_solution"));
}

// A dual run prints its energy and keeps its stress function in its own
// file: the record holds no displacements, so the displacement fields and
// the energy of the post-processing are refused by name (exit 6) rather than
// answered as zeros; "both" answers them from its primal record.
TEST(RunnexElasticDual, DualRecordAnswersNoDisplacements)
{
    const struct {
        const char* request;
        const char* name;
    } requests[] = {
        {R"({"postprocessing_1": {"type": "Field", "Field": {"name": "Displacement_Field"}}})",
         "Displacement_Field"},
        {R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})",
         "energy"},
    };
    for (const auto& r : requests)
        for (const char* formulation : {R"("type": "dual")", R"("type": "both")"}) {
            SCOPED_TRACE(std::string(r.name) + " " + formulation);
            const bool dual = std::string(formulation).find("dual") != std::string::npos;
            RunFolder run;
            write_plate(run, 4, 2, 0.3, formulation);
            write_file(run.path() / "output/postprocessing.json", r.request);
            const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "elst"});
            EXPECT_NEAR(printed_energies(o.out).dual, 5.0, 5e-6) << o.out;
            const std::string refusal = std::string("Error: ") + r.name +
                                        " is not answered in the dual formulation of plane "
                                        "elasticity: its record holds no displacements";
            if (dual) {
                EXPECT_EQ(o.exit_code, 6) << o.out << o.err;
                EXPECT_NE(o.out.find(refusal), std::string::npos) << o.out;
                continue;
            }
            EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
            EXPECT_EQ(o.out.find(refusal), std::string::npos) << o.out;
        }
}

namespace {

// A traction (Pa, SI) on one side of the 20 x 10 mm plate: 1 bottom, 2
// right, 3 top, 4 left.
struct SideLoad {
    int side;
    double tx, ty;
};

// The plate with the given supports (side, components) and side tractions,
// nu = 0.3, 4 x 2 cells.
void write_loaded_plate(const RunFolder& run, const std::vector<std::pair<int, const char*>>& held,
                        const std::vector<SideLoad>& loads)
{
    std::string supports, sources;
    for (const auto& [side, components] : held)
        supports += (supports.empty() ? "" : ", ") + support(side, components);
    for (const SideLoad& l : loads) {
        std::ostringstream item;
        item.precision(17);
        item << R"({"SurfaceTraction": {"name": "t)" << l.side << R"(", "value": [)" << l.tx << ", "
             << l.ty << R"(], "v_type": "vector const", "geo_type": "p", "geo_id": )" << l.side
             << "}}";
        sources += (sources.empty() ? "" : ", ") + item.str();
    }
    write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(4, 2, 20.0, 10.0));
    write_file(run.path() / "output/Kor.json",
               steel_json(0.3, R"("type": "both")", supports, static_cast<int>(held.size()),
                          sources, static_cast<int>(loads.size())));
}

} // namespace

// Uniform stresses loaded through each side in turn: the traction sigma . n
// on the loaded sides, rollers (or a clamp, for the shear) on the others.
// Linear displacements hold every uniform stress, so the primal energy is
// (sigma : eps) / 2 times the area, 200 mm^2, as the dual's is.
TEST(RunnexElasticDual, UniformStressesThroughEverySideAreExactInBothForms)
{
    const double s = 4e7, nu = 0.3, area = 2e-4;
    const char* x = R"("x": 0.0)";
    const char* y = R"("y": 0.0)";
    const char* xy = R"("x": 0.0, "y": 0.0)";
    const struct {
        const char* name;
        double s11, s22, s12;
        std::vector<std::pair<int, const char*>> held;
        std::vector<SideLoad> loads;
    } cases[] = {
        {"x on the right", s, 0.0, 0.0, {{1, y}, {4, x}}, {{2, s, 0.0}}},
        {"x on the left", s, 0.0, 0.0, {{1, y}, {2, x}}, {{4, -s, 0.0}}},
        {"y on the top", 0.0, s, 0.0, {{1, y}, {4, x}}, {{3, 0.0, s}}},
        {"y on the bottom", 0.0, s, 0.0, {{3, y}, {4, x}}, {{1, 0.0, -s}}},
        {"biaxial", s, -0.5 * s, 0.0, {{1, y}, {4, x}}, {{2, s, 0.0}, {3, 0.0, -0.5 * s}}},
        {"shear", 0.0, 0.0, s, {{1, xy}}, {{2, 0.0, s}, {3, s, 0.0}, {4, 0.0, -s}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double exact = 0.5 * area *
                             (c.s11 * c.s11 + c.s22 * c.s22 - 2.0 * nu * c.s11 * c.s22 +
                              2.0 * (1.0 + nu) * c.s12 * c.s12) /
                             kE;
        RunFolder run;
        write_loaded_plate(run, c.held, c.loads);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "elst"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        const Energies e = printed_energies(o.out);
        EXPECT_NEAR(e.primal, exact, 1e-6 * exact) << o.out;
        EXPECT_NEAR(e.dual, exact, 1e-6 * exact) << o.out;
        EXPECT_NEAR(e.primal, e.dual, 1e-6 * exact);
    }
}

// The plate pulled in y on its top, on the rollers' shared corner: the
// primal energy on two ranks is the one-rank run's, and exact.
TEST(RunnexElasticDual, TwoRanksHoldTheCornerOfBothRollers)
{
    const double exact = 0.5 * 2e-4 * 4e7 * 4e7 / kE;
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two})
        write_loaded_plate(*run, {{1, R"("y": 0.0)"}, {4, R"("x": 0.0)"}}, {{3, 0.0, 4e7}});
    const Outcome alone = run_runnex(one.path(), {"2d", "output/Kor", "elst"});
    const Outcome shared = run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", "elst"}, 300);
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    const Energies a = printed_energies(alone.out), s = printed_energies(shared.out);
    EXPECT_NEAR(a.primal, exact, 1e-6 * exact) << alone.out;
    EXPECT_NEAR(s.primal, a.primal, 1e-6 * a.primal) << shared.out;
}
