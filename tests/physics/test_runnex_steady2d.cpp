// runnex 2d on the steady currents ("sc") of a 10 x 2 mm copper strip fed
// through its ends: a "Current" terminal drives its current I through the
// model's depth ("thickness" in the problem's unit), so the strip of
// resistance R = L / (sigma w t) loses I^2 R and the terminal stands I R
// above the far end. Every case also runs under `mpirun -n 2` with the
// one-rank answer.
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using namespace runnex_test;

namespace {

constexpr double kSigma = 5.8e7;                 // S/m
constexpr double kLength = 10e-3, kWidth = 2e-3; // m
constexpr int kColumns = 10;                     // grid cells along the strip

std::string current(const char* name, int panel, double amperes)
{
    return std::string(R"({"Current": {"name": ")") + name + R"(", "value": )" +
           std::to_string(amperes) + R"(, "v_type": "scalar const", "geo_type": "p", "geo_id": )" +
           std::to_string(panel) + "}}";
}

std::string fixed(int panel, double volts)
{
    return R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(panel) +
           R"(, "name": "end", "v_type": "scalar const", "value": )" + std::to_string(volts) + "}}";
}

// The strip (panel 4 the left end, 2 the right one) with its boundary
// conditions and sources; head holds further top-level keys.
std::string strip_json(const std::string& head, const std::vector<std::string>& conditions,
                       const std::vector<std::string>& sources)
{
    const auto section = [](const std::vector<std::string>& items) {
        std::string list;
        for (const std::string& item : items)
            list += (list.empty() ? "" : ", ") + item;
        return R"({"num": )" + std::to_string(items.size()) + R"(, "items": [)" + list + "]}";
    };
    return R"({"title": "strip", "version": "v1.1", "Unit": "mm", "ProblemType": "sc",)" + head +
           R"(
  "Domain": {"num": 1, "items": [{"id": 1, "name": "strip", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "sigma": 5.8e7}]},
  "sc": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": )" +
           section(conditions) + R"(,
    "Source": )" +
           section(sources) + "}}\n";
}

constexpr const char* kRequests = R"({
  "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}},
  "postprocessing_2": {"type": "Field", "Field": {"name": "Potential"}}})";

void write_strip(const RunFolder& run, const std::string& json)
{
    write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(kColumns, 2, 10.0, 2.0));
    write_file(run.path() / "output/Kor.json", json);
    write_file(run.path() / "output/postprocessing.json", kRequests);
}

// A resistor R driven by I: the runs alone in one and on two ranks in two
// lose I^2 R, and their potential at node id is v(id), within the 7
// printed digits of the largest potential.
void expect_driven_resistor(const RunFolder& one, const RunFolder& two, double I, double R,
                            std::size_t nodes, const std::function<double(std::size_t)>& v,
                            double largest)
{
    const Outcome alone = run_runnex(one.path(), {"2d", "output/Kor", "sc"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const Outcome shared = run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", "sc"}, 300);
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    for (const RunFolder* run : {&one, &two}) {
        SCOPED_TRACE(run == &one ? "alone" : "two ranks");
        const double loss =
            last_number(read_file(run->path() / "output/table_Total_OhmLoss_POST1.txt"));
        EXPECT_NEAR(loss, I * I * R, 1e-6 * I * I * R);
        const std::vector<double> u = vtk_point_scalars(
            read_file(run->path() / "output/Kor_Potential_POST2_0.vtk"), "Potential");
        ASSERT_EQ(u.size(), nodes);
        for (std::size_t id = 0; id < u.size(); ++id)
            EXPECT_NEAR(u[id], v(id), 1e-6 * largest) << "node " << id;
    }
}

} // namespace

// Fed 2 A through its right end, the strip held the terminal at 1 V and
// lost 1/R = 1.16e4 W instead of I^2 R = 3.45e-4 W. Now the terminal
// stands at V0 + I R over the left end's V0 and the potential rises
// linearly (exact in P1) along the strip: with the left end grounded or at
// 0.5 V (the field's part from that end is not scaled), between two Current
// terminals, and 5 mm deep. The tables' and the VTK file's 7 digits bound
// the agreement.
TEST(RunnexSteady2d, CurrentTerminalDrivesItsCurrentThroughTheStripOnOneAndTwoRanks)
{
    const double I = 2.0;
    const struct {
        const char* name;
        double depth; // m
        double left;  // V at the left end
        std::string json;
    } cases[] = {
        {"the left end grounded", 1e-3, 0.0, strip_json("", {fixed(4, 0.0)}, {current("I", 2, I)})},
        {"the left end at 0.5 V", 1e-3, 0.5, strip_json("", {fixed(4, 0.5)}, {current("I", 2, I)})},
        {"two Current terminals", 1e-3, 0.0,
         strip_json("", {}, {current("in", 2, I), current("out", 4, -I)})},
        {"5 mm deep", 5e-3, 0.0,
         strip_json(R"( "thickness": 5,)", {fixed(4, 0.0)}, {current("I", 2, I)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double R = kLength / (kSigma * kWidth * c.depth);
        RunFolder one, two;
        write_strip(one, c.json);
        write_strip(two, c.json);
        const auto along = [&](std::size_t id) {
            return c.left + I * R * static_cast<double>(id % (kColumns + 1)) / kColumns;
        };
        expect_driven_resistor(one, two, I, R, (kColumns + 1) * 3, along, c.left + I * R);
    }
}

// A Current terminal that nothing else holds drives no current at any
// potential: the run is refused with the terminal's name (it solved the
// strip at 1 V before), and writes no solution.
TEST(RunnexSteady2d, CurrentTerminalWithoutAReturnIsRefused)
{
    RunFolder run;
    write_strip(run, strip_json("", {}, {current("lone", 2, 2.0)}));
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "sc"});
    EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
    EXPECT_NE((o.out + o.err)
                  .find("the Current terminal lone (2 A) takes no current from its "
                        "potential"),
              std::string::npos)
        << o.out << o.err;
    EXPECT_FALSE(fs::exists(run.path() / "output/Kor0.korres"));
    EXPECT_FALSE(fs::exists(run.path() / "output/table_Total_OhmLoss_POST1.txt"));
}

// The strip's resistor turned about an axis: a copper cylinder of radius
// a = 2 mm and length L = 10 mm, its current along the axis from the
// Current terminal on its top face (panel 3) to the grounded bottom
// (panel 1), R = L / (sigma pi a^2). The terminal stands at I R, and
// "Total_OhmLoss" is the whole cylinder's I^2 R, in a "mm" document: the
// loss summed sigma |E|^2 over the section without the ring 2 pi r (and
// the global value took the millimetre of a planar depth), 8.7e-6 W for
// 5.5e-5 W.
TEST(RunnexSteady2d, AxisymmetricCylinderLosesItsTerminalCurrentOnOneAndTwoRanks)
{
    const double I = 2.0, radius = 2e-3;
    const double R = kLength / (kSigma * std::numbers::pi * radius * radius);
    std::string json = strip_json("", {fixed(1, 0.0)}, {current("I", 3, I)});
    const std::string solver = R"("Problem Description": {)";
    json.insert(json.find(solver) + solver.size(),
                R"("Formulation": {"type": "primal", "axisymmetric": true}, )");
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_file(run->path() / "output/Kor.prbmsh", grid_prbmsh(4, kColumns, 2.0, 10.0));
        write_file(run->path() / "output/Kor.json", json);
        write_file(run->path() / "output/postprocessing.json", kRequests);
    }
    const auto along = [&](std::size_t id) {
        return I * R * static_cast<double>(id / 5) / kColumns;
    };
    expect_driven_resistor(one, two, I, R, 5 * (kColumns + 1), along, I * R);
}

// The element error estimate of a steady current integrates sigma |E|^2 / 2,
// which it printed as the field's "energy" (J); it now prints the loss per
// metre of depth, sigma |E|^2 integrated, I^2 R / t for the strip fed 2 A,
// per domain and in total, and no energy line (the estimate file's ratios
// are those it wrote before). 7 printed digits.
TEST(RunnexSteady2d, ErrorEstimatePrintsTheStripsLossPerMetre)
{
    const double I = 2.0, depth = 1e-3;
    const double per_metre = I * I * kLength / (kSigma * kWidth * depth) / depth;
    RunFolder run;
    write_strip(run, strip_json("", {fixed(4, 0.0)}, {current("I", 2, I)}));
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "sc"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(o.out.find("\n energy = "), std::string::npos) << o.out;
    const std::vector<double> total = printed_after(o.out, "\n loss = ");
    const std::vector<double> domain = printed_after(o.out, "  1 strip copper: loss = ");
    ASSERT_EQ(total.size(), 1u) << o.out;
    ASSERT_EQ(domain.size(), 1u) << o.out;
    EXPECT_NEAR(total[0], per_metre, 1e-6 * per_metre);
    EXPECT_NEAR(domain[0], per_metre, 1e-6 * per_metre);
    EXPECT_NE(o.out.find(" W/m, diff_loss = "), std::string::npos) << o.out;
}
