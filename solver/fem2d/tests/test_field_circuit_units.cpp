// The transformer leg described in metres, centimetres and millimetres
// (coordinates scaled, "thickness" in the model's unit, the same physical
// depth) is one physical problem: the port extraction's inductances and
// the coupled circuits' currents must not depend on the description.
#include "support/circuit_fixtures.h"
#include "support/read_problem.h"

#include "Fem2d_Sys.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Description {
    const char* unit;
    double metres_per_unit; // one model length unit in metres
    double depth_m;         // physical depth
};

ms_files::Mesh in_units(ms_files::Mesh mesh, double metres_per_unit)
{
    for (auto& node : mesh.nodes)
        for (double& x : node)
            x /= metres_per_unit;
    return mesh;
}

std::string problem(const Description& d, const std::vector<ms_files::CircuitSpec>& circuits,
                    double dt, int steps)
{
    return ms_files::transformer_json(circuits, dt, steps, d.unit, d.depth_m / d.metres_per_unit);
}

std::vector<std::vector<double>> inductances(const Description& d)
{
    ms_files::ReadProblem pb(in_units(ms_files::transformer_mesh(), d.metres_per_unit),
                             problem(d, {}, 0.0, 0));
    return ms_files::extracted_inductances(pb, ms_files::transformer_windings());
}

// Primary driven by a step voltage, secondary shorted: both currents per
// step. The circuits' resistances, inductances and voltage grow with the
// depth as the field's flux linkages do, so every depth carries the
// currents of 1 m.
std::vector<std::vector<double>> currents(const Description& d)
{
    using namespace ms_files;
    const double k = d.depth_m;
    const std::vector<CircuitSpec> circuits = {
        {"primary", 0.5 * k, 1e-6 * k, 2.0 * k, 90.0, 0.0, 0.0, {kPrimaryGo}, {kPrimaryReturn}},
        {"secondary", 0.2 * k, 1e-6 * k, 0.0, 0.0, 0.0, 0.0, {kSecondaryGo}, {kSecondaryReturn}}};
    ReadProblem pb(in_units(transformer_mesh(), d.metres_per_unit), problem(d, circuits, 2e-6, 12));
    EXPECT_EQ(run_magnetostatic(pb), 0);
    std::vector<std::vector<double>> i;
    for (const fem2d_Solution* s = pb.sys->solution_list->first; s; s = s->next)
        i.push_back({s->circuit_values[0], s->circuit_values[1]});
    return i;
}

void expect_same(const std::vector<std::vector<double>>& got,
                 const std::vector<std::vector<double>>& want)
{
    ASSERT_EQ(got.size(), want.size());
    double scale = 0.0;
    for (const auto& row : want)
        for (double v : row)
            scale = std::max(scale, std::fabs(v));
    ASSERT_GT(scale, 0.0);
    for (std::size_t r = 0; r < want.size(); ++r) {
        ASSERT_EQ(got[r].size(), want[r].size());
        for (std::size_t c = 0; c < want[r].size(); ++c)
            EXPECT_NEAR(got[r][c], want[r][c], 1e-9 * scale) << "row " << r << ", column " << c;
    }
}

} // namespace

TEST(FieldCircuitUnits, InductancesAndCurrentsDoNotDependOnTheLengthUnit)
{
    const Description cases[] = {
        {"mm", 1e-3, 1.0}, {"cm", 1e-2, 1.0}, {"mm", 1e-3, 2.5}, {"m", 1.0, 2.5}};
    const Description one_metre = {"m", 1.0, 1.0};
    const auto L1 = inductances(one_metre);
    const auto i1 = currents(one_metre);
    for (const Description& d : cases) {
        SCOPED_TRACE(testing::Message() << d.unit << ", " << d.depth_m << " m deep");
        const auto L = inductances(d);
        // A linear inductance is proportional to the depth.
        std::vector<std::vector<double>> L_per_metre = L;
        for (auto& row : L_per_metre)
            for (double& v : row)
                v /= d.depth_m;
        expect_same(L_per_metre, L1);
        expect_same(currents(d), i1);
    }
}
