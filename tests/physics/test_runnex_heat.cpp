// The 3-D heat codes run by the built runnex against closed forms: a slab
// between two temperatures (linear, exact at the nodes), a slab with a
// volume source cooled by convection on both faces, a slab whose faces are
// suddenly heated (its Fourier series, first order in the time step) and a
// plate that radiates the flux it receives, an insulated slab warmed by a
// source from its initial value; the same .korres on two ranks;
// the temperature served by the post-processing.
#include "box_mesh.h"
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace runnex_test;

namespace {

// A condition of one value on side, named prefix and its side.
std::string side_value(const char* kind, const char* prefix, int side, double value)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({")" << kind << R"(": {"geo_type": "p", "geo_id": )" << side << R"(, "name": ")"
      << prefix << side << R"(", "v_type": "scalar const", "value": )" << value << "}}";
    return s.str();
}

std::string dirichlet(int side, double value)
{
    return side_value("Dirichlet", "t", side, value);
}

std::string convection(int side, double h, double ambient)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"Mixed": {"geo_type": "p", "geo_id": )" << side << R"(, "name": "c)" << side
      << R"(", "v_type": "scalar const", "Mix:Neumann": )" << h << R"(, "Mix:Dirichlet": )"
      << ambient << "}}";
    return s.str();
}

std::string radiation(int side, double emissivity, double ambient)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"Radiation": {"geo_type": "p", "geo_id": )" << side << R"(, "name": "r)" << side
      << R"(", "v_type": "scalar const", "Radiation:Neumann": )" << emissivity
      << R"(, "Radiation:Dirichlet": )" << ambient << "}}";
    return s.str();
}

// A heat impedance z on side (its facet terms (A / z) / 12, A in the
// mesh's units).
std::string impedance(int side, double z)
{
    return side_value("impedence", "z", side, z);
}

std::string source(const char* kind, const char* geo_type, int id, double value)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({")" << kind << R"(": {"name": "q", "value": )" << value
      << R"(, "v_type": "scalar const", "geo_type": ")" << geo_type << R"(", "geo_id": )" << id
      << "}}";
    return s.str();
}

std::string joined(const std::vector<std::string>& items)
{
    std::string s;
    for (const std::string& item : items)
        s += (s.empty() ? "" : ",") + item;
    return s;
}

// A heat problem (k, rho, Cp) in millimetres; transient codes take
// {dt, steps, initial temperature}.
std::string heat_json(const std::string& code, double k, const std::vector<std::string>& conditions,
                      const std::vector<std::string>& sources, double dt = 0.0, int steps = 0,
                      double initial = 0.0)
{
    std::ostringstream time;
    time.precision(17);
    const bool transient = steps > 0;
    if (transient)
        time << R"(, "time": {"apply": true, "dt": )" << dt << R"(, "steps": )" << steps
             << R"(, "initial value": )" << initial << "}";
    std::ostringstream material;
    material.precision(17);
    material << R"({"name": "m", "id": 1, "k": )" << k << R"(, "rho": 1000, "Cp": 1000})";
    return R"({"title": "slab", "Unit": "mm", "ProblemType": ")" + code + R"(",)" +
           (transient ? R"("TimeDependent": true,)" : "") + R"(
  "Domain": {"num": 1, "items": [{"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [)" +
           material.str() + R"(]},
  ")" + code +
           R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"})" +
           time.str() + R"(}},
    "Boundary Condition": {"num": )" +
           std::to_string(conditions.size()) + R"(, "items": [)" + joined(conditions) + R"(]},
    "Source": {"num": )" +
           std::to_string(sources.size()) + R"(, "items": [)" + joined(sources) + "]}}}";
}

// Runs code on a slab of nx x 1 x 1 bricks, length mm along x; the
// temperatures of every record of its .korres.
std::vector<std::vector<double>> run_slab(const RunFolder& run, const std::string& json,
                                          const std::string& code, int nx, double length,
                                          double side = 10.0)
{
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), nx, 1, 1, length,
                                  side, side);
    write_file(run.path() / "output/Kor.json", json);
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", code});
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    std::vector<std::vector<double>> records;
    const std::string korres = read_file(run.path() / "output/Kor0.korres");
    for (int b = 0;; ++b) {
        std::vector<double> values = korres_nodal_values(korres, b);
        if (values.empty())
            break;
        records.push_back(std::move(values));
    }
    EXPECT_TRUE(fs::exists(run.path() / "output/Kor.vtk"));
    return records;
}

// x (m) of point id of a slab of nx bricks and length mm.
double x_of(std::size_t id, int nx, double length)
{
    return 1e-3 * length * static_cast<double>(id % static_cast<std::size_t>(nx + 1)) / nx;
}

} // namespace

// 300 K and 400 K on the faces of a 400 mm slab: linear, exact at the nodes.
TEST(RunnexHeat, SlabBetweenTwoTemperaturesIsLinear)
{
    RunFolder run;
    const auto records =
        run_slab(run, heat_json("hcs", 20.0, {dirichlet(1, 300.0), dirichlet(2, 400.0)}, {}), "hcs",
                 8, 400.0);
    ASSERT_EQ(records.size(), 1u);
    for (std::size_t id = 0; id < records[0].size(); ++id)
        EXPECT_NEAR(records[0][id], 300.0 + 100.0 * x_of(id, 8, 400.0) / 0.4, 1e-9) << id;
}

// A slab of half-thickness a with a volume source q, convection h to
// T_amb on both faces: T = T_amb + q a / h + q (a^2 - x^2) / (2 k).
TEST(RunnexHeat, SourceSlabCooledByConvectionFollowsItsClosedForm)
{
    constexpr double a = 0.05, q = 1e6, h = 100.0, k = 20.0, ambient = 300.0;
    RunFolder run;
    const auto records =
        run_slab(run,
                 heat_json("hcs", k, {convection(1, h, ambient), convection(2, h, ambient)},
                           {source("Heat_Source", "d", 1, q)}),
                 "hcs", 20, 2e3 * a);
    ASSERT_EQ(records.size(), 1u);
    for (std::size_t id = 0; id < records[0].size(); ++id) {
        const double x = x_of(id, 20, 2e3 * a) - a;
        const double expected = ambient + q * a / h + q * (a * a - x * x) / (2.0 * k);
        EXPECT_NEAR(records[0][id], expected, 0.005 * (expected - ambient)) << id;
    }
}

// A slab at 300 K whose faces are held at 400 K from t = 0 (alpha = k /
// (rho Cp) = 2e-5 m^2/s, a = 50 mm): its centre at t = 25 s against the
// Fourier series within 1 %, its time-step error halving with the step
// (the three runs' successive changes).
TEST(RunnexHeat, SuddenlyHeatedSlabFollowsItsFourierSeries)
{
    constexpr double a = 0.05, k = 20.0, alpha = 20.0 / 1e6, t = 25.0;
    double theta = 0.0;
    for (int n = 0; n < 50; ++n) {
        const double m = (2 * n + 1) * std::numbers::pi / (2.0 * a);
        theta += 4.0 * (n % 2 ? -1.0 : 1.0) / ((2 * n + 1) * std::numbers::pi) *
                 std::exp(-m * m * alpha * t);
    }
    const double expected = 400.0 - 100.0 * theta;
    std::vector<double> centres;
    for (int steps : {25, 50, 100}) {
        SCOPED_TRACE(steps);
        RunFolder run;
        const auto records =
            run_slab(run,
                     heat_json("hct", k, {dirichlet(1, 400.0), dirichlet(2, 400.0)}, {}, t / steps,
                               steps, 300),
                     "hct", 20, 2e3 * a);
        ASSERT_EQ(records.size(), static_cast<std::size_t>(steps + 1));
        EXPECT_NEAR(records[0][10], 300.0, 1e-9);
        const double centre = records.back()[10]; // x = a
        EXPECT_NEAR(centre, expected, 0.01 * (expected - 300.0));
        centres.push_back(centre);
    }
    // Backward Euler: the change halves with the step.
    EXPECT_NEAR((centres[0] - centres[1]) / (centres[1] - centres[2]), 2.0, 0.2)
        << centres[0] << " " << centres[1] << " " << centres[2];
}

// An insulated slab heated by a uniform source q stays uniform and warms
// by q dt / (rho Cp) = 1 K a step from its "initial value", fractional or
// whole (20.5 K was read as 20 K); two ranks write the one-rank file.
TEST(RunnexHeat, InsulatedSlabWarmsFromItsInitialValue)
{
    constexpr double q = 1e5, dt = 10.0, rho_cp = 1e6;
    constexpr int steps = 3;
    for (const double initial : {20.5, 300.0}) {
        SCOPED_TRACE(initial);
        const std::string json =
            heat_json("hct", 20.0, {}, {source("Heat_Source", "d", 1, q)}, dt, steps, initial);
        RunFolder one;
        const auto records = run_slab(one, json, "hct", 4, 100.0);
        ASSERT_EQ(records.size(), static_cast<std::size_t>(steps + 1));
        for (int b = 0; b <= steps; ++b)
            for (std::size_t id = 0; id < records[b].size(); ++id)
                EXPECT_NEAR(records[b][id], initial + b * q * dt / rho_cp, 1e-8 * initial)
                    << "record " << b << " point " << id;
        RunFolder two;
        voluna_test::write_bar_prbmsh((two.path() / "output/Kor.prbmsh").string(), 4, 1, 1, 100.0,
                                      10.0, 10.0);
        write_file(two.path() / "output/Kor.json", json);
        const Outcome o =
            run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "hct"}, 300);
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        EXPECT_EQ(read_file(two.path() / "output/Kor0.korres"),
                  read_file(one.path() / "output/Kor0.korres"));
    }
}

// A conductivity tensor, which the heat solvers do not take, or a k of
// another length, is refused at read (exit 3, the material named, nothing
// written) by the steady and the transient code alike, never solved with
// k = 0.
TEST(RunnexHeat, ConductivityTensorIsRefusedAtRead)
{
    for (const char* code : {"hcs", "hct"}) {
        for (const char* k : {"[20, 20, 20]", "[20, 0, 0, 0, 20, 0, 0, 0, 20]", "[20, 20]"}) {
            SCOPED_TRACE(std::string(code) + " k " + k);
            std::string json = heat_json(code, 20.0, {dirichlet(1, 300.0), dirichlet(2, 400.0)}, {},
                                         10.0, std::string(code) == "hct" ? 2 : 0, 300);
            const std::string scalar = R"("k": 20,)";
            json.replace(json.find(scalar), scalar.size(), std::string(R"("k": )") + k + ",");
            RunFolder run;
            voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 4, 1, 1,
                                          100.0, 10.0, 10.0);
            write_file(run.path() / "output/Kor.json", json);
            const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", code});
            EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
            EXPECT_NE(o.err.find("material \"m\": k must be one number"), std::string::npos)
                << o.err;
            EXPECT_FALSE(fs::exists(run.path() / "output/Kor0.korres"));
        }
    }
}

// A thin plate receiving q on one face and radiating from the other
// (emissivity 0.8, ambient 300 K) settles at T^4 = q / (eps sigma) +
// T_amb^4 within 0.5 %.
TEST(RunnexHeat, RadiatingPlateBalancesItsFlux)
{
    constexpr double q = 1000.0, eps = 0.8, ambient = 300.0, sigma = 5.669e-8;
    const double expected = std::pow(q / (eps * sigma) + std::pow(ambient, 4), 0.25);
    RunFolder run;
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 2, 2, 1, 100.0,
                                  100.0, 5.0);
    write_file(run.path() / "output/Kor.json",
               heat_json("hct", 400.0, {radiation(6, eps, ambient)},
                         {source("HeatFlux", "p", 5, q)}, 1e7, 6, 300));
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "hct"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::vector<double> last =
        korres_nodal_values(read_file(run.path() / "output/Kor0.korres"), -1);
    ASSERT_FALSE(last.empty());
    for (std::size_t id = 0; id < last.size(); ++id)
        EXPECT_NEAR(last[id], expected, 0.005 * expected) << id;
}

// The heat roads under mpirun -n 2 write the one-rank .korres.
TEST(RunnexHeat, HeatOnTwoRanksWritesTheOneRankFile)
{
    for (const char* code : {"hcs", "hct"}) {
        SCOPED_TRACE(code);
        RunFolder one, two;
        const std::string json = heat_json(
            code, 20.0, {dirichlet(1, 300.0), convection(2, 50.0, 350.0)},
            {source("Heat_Source", "d", 1, 1e5)}, 10.0, std::string(code) == "hct" ? 3 : 0, 300);
        run_slab(one, json, code, 4, 100.0);
        const std::string korres = read_file(one.path() / "output/Kor0.korres");
        ASSERT_FALSE(korres.empty());
        voluna_test::write_bar_prbmsh((two.path() / "output/Kor.prbmsh").string(), 4, 1, 1, 100.0,
                                      10.0, 10.0);
        write_file(two.path() / "output/Kor.json", json);
        const Outcome o =
            run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", code}, 300);
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        EXPECT_EQ(read_file(two.path() / "output/Kor0.korres"), korres);
    }
}

// A transient heat large enough for the ranks to share (a 70 x 24 x 24
// bar, 44 375 points, above the shared size), its end convecting and a side
// of heat impedance: the real runnex on two ranks
// says once that the ranks assemble their own blocks, and every record's
// temperatures are the one-process ones to the file's printed digits (one
// unit of the ninth, 3.3e-9 of 300 K, at most; the in-memory records
// agree to 1e-10 in the Voluna tests).
TEST(RunnexHeat, SharedHeatStepsOnTwoRanksGiveTheOneProcessTemperatures)
{
    const std::string json =
        heat_json("hct", 20.0, {dirichlet(1, 300.0), convection(2, 50.0, 350.0), impedance(3, 2e6)},
                  {source("Heat_Source", "d", 1, 1e5)}, 10.0, 3, 300);
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        voluna_test::write_bar_prbmsh((run->path() / "output/Kor.prbmsh").string(), 70, 24, 24,
                                      100.0, 20.0, 20.0);
        write_file(run->path() / "output/Kor.json", json);
    }
    expect_alone_and_shared(one.path(), two.path(), {"--quiet", "3d", "output/Kor", "hct"}, 600);
    const std::string shared = read_file(two.path() / "output/Kor0.korres");
    const std::string own = read_file(one.path() / "output/Kor0.korres");
    for (int b = 0; b <= 3; ++b) {
        SCOPED_TRACE(b);
        const std::vector<double> expected = korres_nodal_values(own, b),
                                  got = korres_nodal_values(shared, b);
        ASSERT_EQ(got.size(), expected.size());
        ASSERT_FALSE(expected.empty());
        double worst = 0.0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::fabs(got[i] - expected[i]) / std::fabs(expected[i]));
        EXPECT_LT(worst, 1e-8);
    }
    const std::vector<double> last = korres_nodal_values(own, 3);
    EXPECT_GT(*std::max_element(last.begin(), last.end()), 301.0); // the source heats the bar
}

// "Temp" of the slab between 300 K and 400 K: linear and exact at every
// point of its VTK file (printed to seven digits); a mechanical name on a
// heat problem gives nothing. On the dual formulation (nothing is solved)
// the temperature is refused with its line and no file.
TEST(RunnexHeat, PostProcessingServesTheTemperature)
{
    const std::string request =
        R"({"postprocessing_1": {"type": "Field", "Field": {"name": "Temp"}},
        "postprocessing_2": {"type": "Field", "Field": {"name": "Stress"}}})";
    RunFolder run;
    write_file(run.path() / "output/postprocessing.json", request);
    run_slab(run, heat_json("hcs", 20.0, {dirichlet(1, 300.0), dirichlet(2, 400.0)}, {}), "hcs", 8,
             400.0);
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    const fs::path field = run.path() / "output/Kor_Temp_POST1_0.vtk";
    ASSERT_TRUE(fs::exists(field));
    reader->SetFileName(field.c_str());
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    vtkDataArray* t = grid->GetPointData()->GetScalars("Temp");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetNumberOfTuples(), 9 * 4);
    for (vtkIdType i = 0; i < t->GetNumberOfTuples(); ++i)
        EXPECT_NEAR(t->GetTuple1(i), 300.0 + 100.0 * grid->GetPoint(i)[0] / 400.0, 1e-6 * 400.0)
            << i; // mm
    EXPECT_FALSE(fs::exists(run.path() / "output/Kor_Stress_POST2_0.vtk"));

    RunFolder dual;
    write_file(dual.path() / "output/postprocessing.json", request);
    std::string json = heat_json("hcs", 20.0, {dirichlet(1, 300.0), dirichlet(2, 400.0)}, {});
    json.replace(json.find("\"primal\""), 8, "\"dual\"");
    voluna_test::write_bar_prbmsh((dual.path() / "output/Kor.prbmsh").string(), 8, 1, 1, 400.0,
                                  10.0, 10.0);
    write_file(dual.path() / "output/Kor.json", json);
    const Outcome o = run_runnex(dual.path(), {"3d", "output/Kor", "hcs"});
    EXPECT_NE(o.out.find("The potential output is not supported for dual formulation!"),
              std::string::npos)
        << o.out;
    EXPECT_FALSE(fs::exists(dual.path() / "output/Kor_Temp_POST1_0.vtk"));
}
