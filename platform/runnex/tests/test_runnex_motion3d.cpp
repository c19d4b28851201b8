// 3-D magnetostatic motion through runnex: a magnet (r < 0.25) in a moving
// air sleeve turns in 30-degree slip-boundary steps inside a stator of air
// with an iron quarter at its rim. The run steps its own positions (no
// parameter sweep of the angle), one torque per position, and two ranks
// give the one-rank torques; a remeshed motion without a geometry model to
// remesh is refused.
#include "cylinder_mesh.h"
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace runnex_test;

namespace {

constexpr double kMagnetisation = 8.0e5;

void write_rotor(const RunFolder& run, int steps, const char* stepping)
{
    std::vector<double> phi;
    for (int j = 0; j < 12; ++j)
        phi.push_back(j * std::numbers::pi / 6.0);
    voluna_test::write_cylinder_prbmsh(
        (run.path() / "output" / "Kor.prbmsh").string(), {0.0, 0.25, 0.5, 0.75, 1.0}, phi, {0.0, 0.5, 1.0},
        [](int i, int j, int) { return i == 1 ? 4 : i < 1 ? 2 : i == 3 && 4 * j < 12 ? 3 : 1; },
        [](int, int, int, int) { return 0; }, [](int i) { return i == 2 ? 20 : 0; });
    write_file(run.path() / "output" / "Kor.json", R"({"title": "rotor", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 4, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "magnet", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": 3, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "sleeve", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": 20.0}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "num_mov_domains": 2, "mov_domains": [2, 4],
    "type": "rotation", "steps_motion": )" + std::to_string(steps) + R"(, )" + stepping + R"(: true,
    "rotation": {"rotation_angle": 30, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 3, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "rim", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [)" +
                                                        std::to_string(kMagnetisation) +
                                                        R"(, 0, 0], "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})");
}

std::vector<double> torques(const std::string& printed)
{
    std::vector<double> t;
    for (std::size_t at = printed.find(" torque = "); at != std::string::npos; at = printed.find(" torque = ", at + 1))
        t.push_back(std::stod(printed.substr(at + 10)));
    return t;
}

}  // namespace

TEST(RunnexMotion3d, SlipStepsGiveOneTorquePerPositionOnOneAndTwoRanks)
{
    RunFolder one;
    write_rotor(one, 3, R"("slip_boundary")");
    const Outcome o = run_runnex(one.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(o.out.size() > 4000 ? o.out.size() - 4000 : 0) << o.err;
    const std::vector<double> t = torques(o.out);
    ASSERT_EQ(t.size(), 4u) << o.err;
    EXPECT_GT(std::fabs(t[0]), 0.0);
    EXPECT_GT(std::fabs(t[1] - t[0]), 1e-3 * std::fabs(t[0]));  // the iron quarter
    EXPECT_NE(o.out.find("The solving process is done."), std::string::npos);

    RunFolder two;
    write_rotor(two, 3, R"("slip_boundary")");
    const Outcome o2 = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", "ms"}, 300);
    ASSERT_EQ(o2.exit_code, 0) << o2.err;
    const std::vector<double> t2 = torques(o2.out);
    ASSERT_EQ(t2.size(), t.size());
    for (std::size_t k = 0; k < t.size(); ++k)
        EXPECT_NEAR(t2[k], t[k], 1e-5 * std::fabs(t[k])) << "position " << k;
}

// Without --geometry there is no model to remesh: the first call into it
// refuses before any solve, and the run fails.
TEST(RunnexMotion3d, RemeshedStepsWithoutAGeometryModelAreRefused)
{
    RunFolder run;
    write_rotor(run, 2, R"("remesh")");
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "ms"});
    EXPECT_EQ(o.exit_code, 3) << o.err;
    EXPECT_NE(o.err.find("type 11 code 25: Geometry model: reordering the mesh by region needs a current mesh"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(torques(o.out).size(), 0u);
}
