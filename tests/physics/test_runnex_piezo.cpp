// The piezoelectric codes run by the built runnex against closed forms on
// a plate poled through its thickness (the kernel's coupling e = 155 C/m^2
// between the thickness strain and field, permittivity 9 F/m): a voltage
// across it, an open circuit under a pressed top, grounded faces under a
// traction; the harmonic form at frequency 0 and the transient form under
// the 20 kHz sine against the static one; two ranks.
#include "box_mesh.h"
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace runnex_test;

namespace {

constexpr double kE = 1.0e11, kNu = 0.3, kRho = 7500.0;
constexpr double kCoupling = 155.0, kPermittivity = 9.0;
constexpr double kSide = 1e-3, kThickness = 1e-4; // m

struct PlateField {
    std::vector<std::array<double, 3>> x, u; // m, m
    std::vector<double> volt;                // V
};

PlateField read_plate(const fs::path& path)
{
    PlateField d;
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(path.c_str());
    reader->ReadAllFieldsOn();
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    vtkDataArray* disp = grid ? grid->GetPointData()->GetArray("disp") : nullptr;
    vtkDataArray* volt = grid ? grid->GetPointData()->GetArray("volt") : nullptr;
    if (!fs::exists(path) || disp == nullptr || volt == nullptr) {
        ADD_FAILURE() << "no disp and volt arrays in " << path;
        return d;
    }
    for (vtkIdType i = 0; i < grid->GetNumberOfPoints(); ++i) {
        double p[3], v[3];
        grid->GetPoint(i, p);
        disp->GetTuple(i, v);
        d.x.push_back({p[0], p[1], p[2]});
        d.u.push_back({v[0], v[1], v[2]});
        d.volt.push_back(volt->GetTuple1(i));
    }
    return d;
}

std::string condition(int side, const std::string& components)
{
    return R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
           R"(, "name": "side)" + std::to_string(side) + R"(", "v_type": "scalar const", )" +
           components + "}}";
}

struct Problem {
    std::string code = "pzes";
    std::string unit = "mm";
    std::vector<std::string> conditions;
    double traction = 0.0;    // Pa along z on the top (side 6)
    std::string solver_extra; // "Frequency", "time"
};

std::string piezo_json(const Problem& p)
{
    std::string items;
    for (const std::string& c : p.conditions)
        items += (items.empty() ? "" : ",") + c;
    std::ostringstream source;
    source.precision(17);
    if (p.traction != 0.0)
        source
            << R"("Source": {"num": 1, "items": [{"SurfaceTraction": {"name": "load", "value": [0, 0, )"
            << p.traction << R"(], "v_type": "vector const", "geo_type": "p", "geo_id": 6}}]})";
    else
        source << R"("Source": {"num": 0, "items": []})";
    const std::string transient =
        p.solver_extra.find("\"time\"") != std::string::npos ? "\"TimeDependent\": true," : "";
    std::ostringstream material;
    material.precision(17);
    material << R"({"name": "ceramic", "id": 1, "YoungsModulus": )" << kE
             << R"(, "PoissonsRatio": )" << kNu << R"(, "rho": )" << kRho << "}";
    return R"({"title": "plate", "Unit": ")" + p.unit + R"(", "ProblemType": ")" + p.code +
           R"(",)" + transient + R"(
  "Domain": {"num": 1, "items": [{"id": 1, "name": "plate", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [)" +
           material.str() + R"(]},
  ")" + p.code +
           R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"})" +
           p.solver_extra + R"(}},
    "Boundary Condition": {"num": )" +
           std::to_string(p.conditions.size()) + R"(, "items": [)" + items + R"(]},
    )" + source.str() +
           "}}";
}

// Sliding supports on x = 0, y = 0 and z = 0 (the plate expands freely),
// the bottom grounded.
std::vector<std::string> supports(const std::string& bottom_extra = R"(, "e": 0.0)")
{
    return {condition(1, R"("x": 0.0)"), condition(3, R"("y": 0.0)"),
            condition(5, R"("z": 0.0)" + bottom_extra)};
}

// The plate (4 x 4 x 2 bricks over 1 x 1 x 0.1 mm) and the problem, run.
Outcome run_plate(const RunFolder& run, const Problem& p,
                  const std::vector<std::string>& extra_args = {})
{
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 4, 4, 2, 1e3 * kSide,
                                  1e3 * kSide, 1e3 * kThickness);
    write_file(run.path() / "output/Kor.json", piezo_json(p));
    std::vector<std::string> args = extra_args;
    for (const char* a : {"--quiet", "3d", "output/Kor"})
        args.push_back(a);
    args.push_back(p.code);
    return run_runnex(run.path(), args);
}

// A uniform thickness strain eps with its lateral contraction -nu eps and
// the potential phi = field z, exact at every node (linear elements hold
// both), within the VTK file's printed precision (seven digits).
void expect_uniform_state(const PlateField& d, double eps, double field)
{
    ASSERT_EQ(d.x.size(), 5u * 5u * 3u);
    // The potential's scale: the applied one, or the one the strain builds
    // in an open circuit.
    const double u_scale = std::fabs(eps) * kSide;
    const double v_scale =
        std::max(std::fabs(field), kCoupling * std::fabs(eps) / kPermittivity) * kThickness;
    for (std::size_t i = 0; i < d.x.size(); ++i) {
        EXPECT_NEAR(d.u[i][2], eps * d.x[i][2], 1e-6 * u_scale) << "point " << i;
        EXPECT_NEAR(d.u[i][0], -kNu * eps * d.x[i][0], 1e-6 * u_scale) << "point " << i;
        EXPECT_NEAR(d.u[i][1], -kNu * eps * d.x[i][1], 1e-6 * u_scale) << "point " << i;
        EXPECT_NEAR(d.volt[i], field * d.x[i][2], 1e-6 * v_scale) << "point " << i;
    }
}

Problem voltage_problem(const std::string& code, double volts)
{
    Problem p;
    p.code = code;
    p.conditions = supports();
    p.conditions.push_back(condition(6, R"("e": )" + std::to_string(volts)));
    return p;
}

} // namespace

// A voltage V across the thickness t: phi = V z / t and, the plate free,
// the thickness strain -e V / (E t) with the lateral nu e V / (E t), in
// metres and in millimetres.
TEST(RunnexPiezo, PlateUnderVoltageStrainsThroughItsThickness)
{
    constexpr double V = 100.0;
    for (const char* unit : {"m", "mm"}) {
        SCOPED_TRACE(unit);
        RunFolder run;
        Problem p = voltage_problem("pzes", V);
        p.unit = unit;
        write_file(
            run.path() / "output/postprocessing.json",
            R"({"postprocessing_1": {"type": "Field", "Field": {"name": "von_Mises_Stress"}}})");
        const Outcome o = run_plate(run, p);
        ASSERT_EQ(o.exit_code, 0) << o.out.substr(0, 3000) << o.err;
        expect_uniform_state(read_plate(run.path() / "output/Kor.vtk"),
                             -kCoupling * V / (kE * kThickness), V / kThickness);
        // The elastic stress C eps of that strain is uniaxial, -e V / t.
        auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
        const fs::path field = run.path() / "output/Kor_von_Mises_Stress_POST1_0.vtk";
        ASSERT_TRUE(fs::exists(field));
        reader->SetFileName(field.c_str());
        reader->Update();
        vtkDataArray* mises = reader->GetOutput()->GetPointData()->GetScalars("von_Mises_Stress");
        ASSERT_NE(mises, nullptr);
        for (vtkIdType i = 0; i < mises->GetNumberOfTuples(); ++i)
            EXPECT_NEAR(mises->GetTuple1(i), kCoupling * V / kThickness,
                        1e-6 * kCoupling * V / kThickness)
                << i;
    }
}

// Open circuit: the top pressed down by delta (u_z prescribed, potential
// free), the bottom grounded: no charge leaves the top, so
// e eps - kappa dphi/dz = 0 and phi = e eps z / kappa, eps = -delta / t.
TEST(RunnexPiezo, OpenCircuitPlateUnderPressureBuildsItsVoltage)
{
    constexpr double delta = 1e-7;
    RunFolder run;
    Problem p;
    p.conditions = supports();
    std::ostringstream pressed;
    pressed.precision(17);
    pressed << R"("z": )" << -delta;
    p.conditions.push_back(condition(6, pressed.str()));
    const Outcome o = run_plate(run, p);
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(0, 3000) << o.err;
    const double eps = -delta / kThickness;
    expect_uniform_state(read_plate(run.path() / "output/Kor.vtk"), eps,
                         kCoupling * eps / kPermittivity);
}

// Both faces grounded, a traction sigma on the top: no field, so the
// plate strains as an elastic one, sigma / E (a traction loads the solve).
TEST(RunnexPiezo, GroundedPlateUnderTractionStrainsElastically)
{
    constexpr double sigma = 1.0e6;
    RunFolder run;
    Problem p;
    p.conditions = supports();
    p.conditions.push_back(condition(6, R"("e": 0.0)"));
    p.traction = sigma;
    const Outcome o = run_plate(run, p);
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(0, 3000) << o.err;
    expect_uniform_state(read_plate(run.path() / "output/Kor.vtk"), sigma / kE, 0.0);
}

// The harmonic form at frequency 0 is the static solve; at 1 Hz (the
// plate's lowest mode is near 2 MHz) it differs by (f / f1)^2, below 1e-9.
TEST(RunnexPiezo, HarmonicFormMeetsTheStaticOneAtLowFrequency)
{
    constexpr double V = 100.0;
    for (const char* frequency : {"0", "1"}) {
        SCOPED_TRACE(frequency);
        RunFolder run;
        Problem p = voltage_problem("pzef", V);
        p.solver_extra = std::string(R"(, "Frequency": )") + frequency;
        const Outcome o = run_plate(run, p);
        ASSERT_EQ(o.exit_code, 0) << o.out.substr(0, 3000) << o.err;
        expect_uniform_state(read_plate(run.path() / "output/Kor.vtk"),
                             -kCoupling * V / (kE * kThickness), V / kThickness);
    }
}

// Under V sin(2 pi 20 kHz t) from rest the plate (lowest mode near 2 MHz,
// so the free vibration the start excites is about 1 % of the static
// response) follows the static state times the sine: the top's thickness
// displacement within 2 % of its amplitude at every step and the potential
// exact; record 0 holds the static amplitude, step k writes <case>_<k>.vtk
// and the run ends with <case>.vtk of the last step.
TEST(RunnexPiezo, TransientFormFollowsTheStaticOneUnderTheSine)
{
    constexpr double V = 100.0, dt = 1e-6;
    constexpr int steps = 60;
    const double omega = 2.0 * std::acos(-1.0) * 20000.0;
    RunFolder run;
    Problem p = voltage_problem("pzed", V);
    p.solver_extra = R"(, "time": {"apply": true, "dt": 1e-6, "steps": 60, "initial value": 0})";
    const Outcome o = run_plate(run, p);
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(0, 3000) << o.err;
    const double top = -kCoupling * V / kE; // eps t: the static top displacement
    const auto top_mean = [](const PlateField& d) {
        double sum = 0.0;
        int count = 0;
        for (std::size_t i = 0; i < d.x.size(); ++i)
            if (std::fabs(d.x[i][2] - kThickness) < 1e-6 * kThickness) {
                sum += d.u[i][2];
                ++count;
            }
        return count ? sum / count : std::nan("");
    };
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE(k);
        const PlateField d = read_plate(run.path() / ("output/Kor_" + std::to_string(k) + ".vtk"));
        const double s = std::sin(omega * k * dt);
        EXPECT_NEAR(top_mean(d), top * s, 0.02 * std::fabs(top));
        for (std::size_t i = 0; i < d.x.size(); ++i)
            if (std::fabs(d.x[i][2] - kThickness) < 1e-6 * kThickness) {
                ASSERT_NEAR(d.volt[i], V * s, 1e-6 * V);
            }
    }
    EXPECT_FALSE(fs::exists(run.path() / ("output/Kor_" + std::to_string(steps + 1) + ".vtk")));
    EXPECT_EQ(read_file(run.path() / "output/Kor.vtk"),
              read_file(run.path() / ("output/Kor_" + std::to_string(steps) + ".vtk")));
    const std::string korres = read_file(run.path() / "output/Kor0.korres");
    EXPECT_EQ(count_of(korres, "\nLABEL "), static_cast<std::size_t>(steps + 1));
}

// The static road under mpirun -n 2 writes the one-rank .korres.
TEST(RunnexPiezo, StaticPlateOnTwoRanksWritesTheOneRankFile)
{
    RunFolder one, two;
    const Problem p = voltage_problem("pzes", 100.0);
    ASSERT_EQ(run_plate(one, p).exit_code, 0);
    const std::string korres = read_file(one.path() / "output/Kor0.korres");
    ASSERT_FALSE(korres.empty());
    voluna_test::write_bar_prbmsh((two.path() / "output/Kor.prbmsh").string(), 4, 4, 2, 1e3 * kSide,
                                  1e3 * kSide, 1e3 * kThickness);
    write_file(two.path() / "output/Kor.json", piezo_json(p));
    const Outcome o = run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "pzes"}, 300);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(read_file(two.path() / "output/Kor0.korres"), korres);
}
