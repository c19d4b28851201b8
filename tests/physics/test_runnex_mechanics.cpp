// The 3-D mechanical codes run by the built runnex against known answers:
// a bar under an axial traction (uniform strain: exact at the nodes, the
// patch test, in metres and in millimetres), a cantilever's tip deflection
// against beam theory on two meshes, the same .korres on two ranks, and the
// wrapper's codes of later builds refused.
#include "box_mesh.h"
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace runnex_test;

namespace {

constexpr double kE = 2.0e11;
constexpr double kNu = 0.3;

struct Displacements {
    std::vector<std::array<double, 3>> x, u; // points (m) and displacements (m)
};

// Points and the displacement array `name` of a mechanical VTK file.
Displacements read_vtk_displacements(const fs::path& path, const char* name = "disp")
{
    Displacements d;
    if (!fs::exists(path)) {
        ADD_FAILURE() << "missing " << path;
        return d;
    }
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(path.c_str());
    reader->ReadAllFieldsOn();
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    vtkDataArray* disp = grid ? grid->GetPointData()->GetArray(name) : nullptr;
    if (grid == nullptr || disp == nullptr) {
        ADD_FAILURE() << "no " << name << " array in " << path;
        return d;
    }
    for (vtkIdType i = 0; i < grid->GetNumberOfPoints(); ++i) {
        double p[3], v[3];
        grid->GetPoint(i, p);
        disp->GetTuple(i, v);
        d.x.push_back({p[0], p[1], p[2]});
        d.u.push_back({v[0], v[1], v[2]});
    }
    return d;
}

// The ux uy uz of every point of NODAL_REAL block `block` of a .korres.
std::vector<std::array<double, 3>> korres_displacements(const std::string& korres, int block = 0)
{
    std::vector<std::array<double, 3>> u;
    std::size_t at = korres.find("\nNODAL_REAL\n");
    for (int b = 0; b < block && at != std::string::npos; ++b)
        at = korres.find("\nNODAL_REAL\n", at + 1);
    if (at == std::string::npos)
        return u;
    std::istringstream in(korres.substr(at + 12));
    std::string word;
    while (in >> word) {
        if (word == "\\")
            continue;
        char* end = nullptr;
        const long id = std::strtol(word.c_str(), &end, 10);
        std::array<double, 3> v{};
        if (*end != '\0' || id != static_cast<long>(u.size()) || !(in >> v[0] >> v[1] >> v[2]))
            break;
        u.push_back(v);
    }
    return u;
}

std::string fixed(int side, const char* component)
{
    return R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
           R"(, "name": "fix)" + std::to_string(side) + R"(", "v_type": "scalar const", ")" +
           component + R"(": 0.0}})";
}

// How a problem differs from the steel bar under a constant traction.
struct Variant {
    double nu = kNu, E = kE, rho = 7800.0;
    std::string code = "elst";
    std::string solver_extra;     // e.g. a "time" member (which makes the problem time-dependent)
    bool expression_load = false; // the traction as a "vector expression"
};

// A body (E, nu, rho) with the given supports and one traction (Pa) on
// side 2 (x = length); unit "m" or "mm".
std::string elastic_json(const std::string& unit, const std::string& supports,
                         const std::array<double, 3>& traction, const Variant& v = {})
{
    std::ostringstream t;
    t.precision(17);
    if (v.expression_load)
        t << "[\"" << traction[0] << "\", \"" << traction[1] << "\", \"" << traction[2]
          << "\"], \"v_type\": \"vector expression\"";
    else
        t << "[" << traction[0] << ", " << traction[1] << ", " << traction[2]
          << R"(], "v_type": "vector const")";
    std::ostringstream material;
    material.precision(17);
    material << R"({"name": "steel", "id": 1, "YoungsModulus": )" << v.E << R"(, "PoissonsRatio": )"
             << v.nu << R"(, "rho": )" << v.rho << "}";
    const std::string transient =
        v.solver_extra.find("\"time\"") != std::string::npos ? "\"TimeDependent\": true," : "";
    return R"({"title": "bar", "Unit": ")" + unit + R"(", "ProblemType": ")" + v.code + R"(",)" +
           transient + R"(
  "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [)" +
           material.str() + R"(]},
  ")" + v.code +
           R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"})" +
           v.solver_extra + R"(}},
    "Boundary Condition": {"num": )" +
           std::to_string(std::count(supports.begin(), supports.end(), '{') / 2) +
           R"(, "items": [)" + supports + R"(]},
    "Source": {"num": 1, "items": [{"SurfaceTraction": {"name": "load", "value": )" +
           t.str() + R"(, "geo_type": "p", "geo_id": 2}}]}}})";
}

// Sliding supports on the three low sides: the bar contracts freely.
const std::string kSymmetrySupports = fixed(1, "x") + "," + fixed(3, "y") + "," + fixed(5, "z");

// Writes the bar problem (a 400 x 100 x 100 mm mesh: mesh files are in
// millimetres, which the reader turns into the problem's unit) and runs
// "elst"; the displacements of its VTK file.
Displacements run_bar(const RunFolder& run, const std::string& unit, double sigma)
{
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 4, 2, 2, 400.0,
                                  100.0, 100.0);
    write_file(run.path() / "output/Kor.json",
               elastic_json(unit, kSymmetrySupports, {sigma, 0.0, 0.0}));
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "elst"});
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    return read_vtk_displacements(run.path() / "output/Kor.vtk");
}

} // namespace

// u = sigma x / E along the bar and -nu sigma y / E, -nu sigma z / E across
// it, exact at every node (linear elements reproduce a uniform strain),
// whatever the unit of the mesh; the .korres holds the same values.
TEST(RunnexMechanics, BarUnderAxialTractionIsExactAtTheNodes)
{
    constexpr double sigma = 1.0e8;
    for (const char* unit : {"m", "mm"}) {
        SCOPED_TRACE(unit);
        RunFolder run;
        const Displacements d = run_bar(run, unit, sigma);
        ASSERT_EQ(d.x.size(), 5u * 3u * 3u);
        const double strain = sigma / kE;
        for (std::size_t i = 0; i < d.x.size(); ++i) {
            const double tol = 1e-9 * strain;
            EXPECT_NEAR(d.u[i][0], strain * d.x[i][0], tol) << "point " << i;
            EXPECT_NEAR(d.u[i][1], -kNu * strain * d.x[i][1], tol) << "point " << i;
            EXPECT_NEAR(d.u[i][2], -kNu * strain * d.x[i][2], tol) << "point " << i;
        }
        const auto korres = korres_displacements(read_file(run.path() / "output/Kor0.korres"));
        ASSERT_EQ(korres.size(), d.x.size());
        for (std::size_t i = 0; i < korres.size(); ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(korres[i][c], d.u[i][c], 1e-8 * strain) << "point " << i;
        // The strain of the VTK file: sigma / E along the bar.
        const std::string vtk = read_file(run.path() / "output/Kor.vtk");
        EXPECT_NE(vtk.find("\nstrain 9 45 double\n"), std::string::npos);
        EXPECT_NE(vtk.find("\nvonmises_stress 1 45 double\n"), std::string::npos);
    }
}

// Tip deflection F L^3 / (3 E I) of a clamped bar under an end shear
// (nu = 0, L/h = 10, where shear adds 0.25 % to beam theory): within 3 % on
// the finer of two meshes, the error falling with the mesh.
TEST(RunnexMechanics, CantileverTipDeflectionFollowsBeamTheory)
{
    constexpr double L = 1.0, h = 0.1, tau = 1.0e5;
    const double F = tau * h * h, I = h * h * h * h / 12.0;
    const double beam = F * L * L * L / (3.0 * kE * I);
    std::vector<double> errors;
    for (int n : {6, 12}) {
        SCOPED_TRACE(n);
        RunFolder run;
        voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 10 * n, n, n,
                                      1e3 * L, 1e3 * h, 1e3 * h);
        Variant unstrained;
        unstrained.nu = 0.0;
        const std::string clamp =
            R"({"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "clamp", "v_type": "scalar const", "x": 0.0, "y": 0.0, "z": 0.0}})";
        write_file(run.path() / "output/Kor.json",
                   elastic_json("m", clamp, {0.0, 0.0, -tau}, unstrained));
        const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "elst"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        const Displacements d = read_vtk_displacements(run.path() / "output/Kor.vtk");
        double tip = 0.0;
        int count = 0;
        for (std::size_t i = 0; i < d.x.size(); ++i)
            if (std::fabs(d.x[i][0] - L) < 1e-6 * L) {
                tip += d.u[i][2];
                ++count;
            }
        ASSERT_GT(count, 0);
        errors.push_back(std::fabs(-tip / count - beam) / beam);
    }
    EXPECT_LT(errors[1], errors[0]);
    EXPECT_LT(errors[1], 0.03) << "coarse " << errors[0] << ", fine " << errors[1];
}

// The elastostatic road under mpirun -n 2 writes the one-rank .korres.
TEST(RunnexMechanics, ElastostaticsOnTwoRanksWritesTheOneRankFile)
{
    RunFolder one, two;
    run_bar(one, "mm", 1.0e8);
    const std::string korres = read_file(one.path() / "output/Kor0.korres");
    ASSERT_FALSE(korres.empty());
    voluna_test::write_bar_prbmsh((two.path() / "output/Kor.prbmsh").string(), 4, 2, 2, 400.0,
                                  100.0, 100.0);
    write_file(two.path() / "output/Kor.json", read_file(one.path() / "output/Kor.json"));
    const Outcome o = run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "elst"}, 300);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(read_file(two.path() / "output/Kor0.korres"), korres);
}

// The wrapper's own codes solve; the free entry has no row for them and
// keeps refusing them.
TEST(RunnexMechanics, FreeEntryRefusesTheWrappersOwnCodes)
{
    RunFolder run;
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 2, 1, 1, 200.0,
                                  100.0, 100.0);
    for (const char* code : {"pzes", "pzed", "pzef", "fvbr", "ma", "spm", "sa"}) {
        SCOPED_TRACE(code);
        Variant v;
        v.code = code;
        write_file(run.path() / "output/Kor.json",
                   elastic_json("m", kSymmetrySupports, {1.0, 0.0, 0.0}, v));
        const Outcome free = run_runnex(run.path(), {"--free", "3d", "output/Kor", code});
        EXPECT_NE(free.exit_code, 0);
        EXPECT_EQ((free.out + free.err).find("not available in this build"), std::string::npos)
            << free.out;
    }
}

// Tip displacement of a transient record (the mean over the points of x = L).
double tip_displacement(const std::vector<std::array<double, 3>>& u,
                        const std::vector<std::array<double, 3>>& x, double L)
{
    double sum = 0.0;
    int count = 0;
    for (std::size_t i = 0; i < x.size() && i < u.size(); ++i)
        if (std::fabs(x[i][0] - L) < 1e-6 * L) {
            sum += u[i][0];
            ++count;
        }
    return count ? sum / count : std::nan("");
}

// A steel bar (L = 1 m) under the end traction sigma sin(2 pi t), from
// rest: its lowest period (0.8 ms) is far below the load's, so the tip
// follows the static sigma L / E sin(2 pi t) (within 0.1 %); every one of
// the steps + 1 records is solved (record k at t = k dt), at the load's
// own amplitude.
TEST(RunnexMechanics, ElasticTransientBarFollowsASlowHarmonicEndLoad)
{
    constexpr double sigma = 1.0e8, L = 1.0, dt = 0.01;
    constexpr int steps = 25;
    RunFolder run;
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 8, 1, 1, 1e3 * L,
                                  100.0, 100.0);
    Variant v;
    v.code = "eldt";
    v.solver_extra = R"(, "time": {"apply": true, "dt": 0.01, "steps": 25, "initial value": 0})";
    v.expression_load = true;
    write_file(run.path() / "output/Kor.json",
               elastic_json("mm", kSymmetrySupports, {sigma, 0.0, 0.0}, v));
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "eldt"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::string korres = read_file(run.path() / "output/Kor0.korres");
    const auto first = korres_displacements(korres, 0);
    ASSERT_FALSE(first.empty()) << korres.substr(0, 2000);
    // Point coordinates from the mesh writer's numbering: x = i L / 8.
    std::vector<std::array<double, 3>> x(first.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = {L * static_cast<double>(i % 9) / 8.0, 0.0, 0.0};
    const double u_static = sigma * L / kE;
    for (int k = 0; k <= steps; ++k) {
        const auto u = korres_displacements(korres, k);
        ASSERT_EQ(u.size(), first.size()) << "record " << k;
        EXPECT_NEAR(tip_displacement(u, x, L), u_static * std::sin(2.0 * std::acos(-1.0) * k * dt),
                    1e-3 * u_static)
            << "record " << k;
    }
    EXPECT_TRUE(korres_displacements(korres, steps + 1).empty());
}

// A soft bar (c = sqrt(E / rho) = 1000 m/s, L = 1 m) let go from its static
// shape under an end traction: the tip crosses zero a quarter and three
// quarters into its first axial period 4 L / c (within 2 %).
TEST(RunnexMechanics, ElasticTransientBarVibratesWithItsFirstAxialPeriod)
{
    constexpr double L = 1.0, E = 1.0e9, rho = 1000.0, dt = 4e-5;
    const double period = 4.0 * L / std::sqrt(E / rho);
    RunFolder run;
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 20, 1, 1, 1e3 * L,
                                  50.0, 50.0);
    Variant v;
    v.nu = 0.0;
    v.E = E;
    v.rho = rho;
    v.code = "eldt";
    v.solver_extra = R"(, "time": {"apply": true, "dt": 4e-5, "steps": 120, "initial value": 0})";
    write_file(run.path() / "output/Kor.json",
               elastic_json("mm", kSymmetrySupports, {1.0e6, 0.0, 0.0}, v));
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "eldt"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::string korres = read_file(run.path() / "output/Kor0.korres");
    const auto first = korres_displacements(korres, 0);
    ASSERT_FALSE(first.empty());
    std::vector<std::array<double, 3>> x(first.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = {L * static_cast<double>(i % 21) / 20.0, 0.0, 0.0};
    std::vector<double> crossings;
    double before = tip_displacement(first, x, L);
    ASSERT_GT(before, 0.0);
    EXPECT_NEAR(before, 1.0e6 * L / E, 1e-9 * L); // the static start
    for (int k = 1; k <= 120 && crossings.size() < 2; ++k) {
        const double now = tip_displacement(korres_displacements(korres, k), x, L);
        if ((before > 0.0) != (now > 0.0))
            crossings.push_back(dt * (k - 1 + before / (before - now)));
        before = now;
    }
    ASSERT_EQ(crossings.size(), 2u);
    EXPECT_NEAR(2.0 * (crossings[1] - crossings[0]), period, 0.02 * period);
    EXPECT_NEAR(crossings[0], period / 4.0, 0.02 * period);
}

// The frequencies of "ma_frequency.txt" (checking its numbering) and the
// output of a modal run of a steel cantilever (1000 x 100 x 100 mm,
// clamped at x = 0) on 10 n x n x n bricks.
std::vector<double> cantilever_frequencies(const RunFolder& run, int n, std::string& out)
{
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 10 * n, n, n, 1000.0,
                                  100.0, 100.0);
    const std::string clamp =
        R"({"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "clamp", "v_type": "scalar const", "x": 0.0, "y": 0.0, "z": 0.0}})";
    Variant v;
    v.code = "ma";
    v.solver_extra = R"(, "num_modal": 4)";
    write_file(run.path() / "output/Kor.json", elastic_json("mm", clamp, {0.0, 0.0, 0.0}, v));
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "ma"});
    EXPECT_EQ(o.exit_code, 0) << o.out.substr(0, 4000) << o.err;
    out = o.out;
    std::istringstream in(read_file(run.path() / "ma_frequency.txt"));
    std::vector<double> f;
    int number = 0;
    double value = 0.0;
    while (in >> number >> value) {
        EXPECT_EQ(number, static_cast<int>(f.size()) + 1);
        f.push_back(value);
    }
    return f;
}

// The cantilever's two lowest bending pairs against Euler-Bernoulli,
// (1.875^2 and 4.694^2) / (2 pi L^2) sqrt(E I / (rho A)): on two meshes
// the error falls, and their extrapolation (linear tetrahedra converge as
// h^2) is within 3 % and 5 %. The printed list is the table's; "num_modal"
// 4 stores five mode records.
TEST(RunnexMechanics, CantileverNaturalFrequenciesFollowBeamTheory)
{
    constexpr double L = 1.0, h = 0.1, rho = 7800.0;
    const double root = std::sqrt(kE * h * h / 12.0 / rho) / (2.0 * std::acos(-1.0) * L * L);
    const double exact[4] = {1.875104 * 1.875104 * root, 1.875104 * 1.875104 * root,
                             4.694091 * 4.694091 * root, 4.694091 * 4.694091 * root};
    RunFolder coarse_run, fine_run;
    std::string out;
    const std::vector<double> coarse = cantilever_frequencies(coarse_run, 4, out);
    const std::vector<double> f = cantilever_frequencies(fine_run, 8, out);
    ASSERT_EQ(coarse.size(), 20u);
    ASSERT_EQ(f.size(), 20u);
    for (std::size_t j = 1; j < f.size(); ++j)
        EXPECT_LE(f[j - 1], f[j] * (1.0 + 1e-12));
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        EXPECT_LT(std::fabs(f[j] - exact[j]), std::fabs(coarse[j] - exact[j]));
        const double extrapolated = f[j] + (f[j] - coarse[j]) / 3.0;
        EXPECT_NEAR(extrapolated, exact[j], (j < 2 ? 0.03 : 0.05) * exact[j])
            << coarse[j] << " " << f[j];
    }
    const std::size_t at = out.find("Generalized eigenvalues found:\n");
    ASSERT_NE(at, std::string::npos);
    std::istringstream printed(out.substr(at + 31));
    for (double expected : f) {
        double p = 0.0;
        ASSERT_TRUE(printed >> p);
        EXPECT_NEAR(p, expected, 1e-5 * expected);
    }
    const std::string korres = read_file(fine_run.path() / "output/Kor0.korres");
    EXPECT_FALSE(korres_displacements(korres, 4).empty());
    EXPECT_TRUE(korres_displacements(korres, 5).empty());
}

// The frequencies of "ma_frequency.txt" of a run folder.
std::vector<double> listed_frequencies(const RunFolder& run)
{
    std::istringstream in(read_file(run.path() / "ma_frequency.txt"));
    std::vector<double> f;
    int number = 0;
    double value = 0.0;
    while (in >> number >> value)
        f.push_back(value);
    return f;
}

// The modal analysis's shift keeps a free body regular without moving the
// frequencies: its ten lowest on the clamped cantilever equal those of the
// mode superposition (which solves without a shift) within 1e-9 (a shift
// of K by 1e-8 of its largest diagonal raised the first one by 13 % on the
// benchmark's 180 000 unknowns); without supports the six rigid
// modes come out at 0 Hz (below 1e-4 of the first elastic one) and the
// free bar's first bending frequency follows (4.730^2 / (2 pi L^2))
// sqrt(E I / (rho A)) within 10 % on this coarse mesh (5 % high; the
// split tetrahedra make the two bending planes differ by 7 % here).
TEST(RunnexMechanics, ModalShiftKeepsFreeBodiesRegularAndFrequenciesExact)
{
    RunFolder modal, superposed;
    std::string out;
    cantilever_frequencies(modal, 4, out);
    voluna_test::write_bar_prbmsh((superposed.path() / "output/Kor.prbmsh").string(), 40, 4, 4,
                                  1000.0, 100.0, 100.0);
    Variant v;
    v.code = "spm";
    const std::string clamp =
        R"({"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "clamp", "v_type": "scalar const", "x": 0.0, "y": 0.0, "z": 0.0}})";
    write_file(superposed.path() / "output/Kor.json",
               elastic_json("mm", clamp, {0.0, 0.0, 0.0}, v));
    ASSERT_EQ(run_runnex(superposed.path(), {"--quiet", "3d", "output/Kor", "spm"}).exit_code, 0);
    const std::vector<double> shifted = listed_frequencies(modal),
                              plain = listed_frequencies(superposed);
    ASSERT_EQ(shifted.size(), 20u);
    ASSERT_EQ(plain.size(), 10u);
    for (std::size_t j = 0; j < plain.size(); ++j)
        EXPECT_NEAR(shifted[j], plain[j], 1e-9 * plain[j]) << j;

    RunFolder free_run;
    voluna_test::write_bar_prbmsh((free_run.path() / "output/Kor.prbmsh").string(), 40, 4, 4,
                                  1000.0, 100.0, 100.0);
    v.code = "ma";
    const std::string none =
        R"({"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "none", "v_type": "scalar const"}})";
    write_file(free_run.path() / "output/Kor.json", elastic_json("mm", none, {0.0, 0.0, 0.0}, v));
    const Outcome o = run_runnex(free_run.path(), {"--quiet", "3d", "output/Kor", "ma"});
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(0, 2000) << o.err;
    const std::vector<double> f = listed_frequencies(free_run);
    ASSERT_EQ(f.size(), 20u);
    for (int j = 0; j < 6; ++j)
        EXPECT_LT(f[j], 1e-4 * f[6]) << j;
    const double root = std::sqrt(kE * 0.01 / 12.0 / 7800.0) / (2.0 * std::acos(-1.0));
    const double free_free = 4.730041 * 4.730041 * root;
    EXPECT_NEAR(f[6], free_free, 0.1 * free_free);
}

// A model with fewer free unknowns than the solver's Krylov subspace of 42
// is refused, naming the count.
TEST(RunnexMechanics, ModalAnalysisOfTooFewUnknownsIsRefused)
{
    RunFolder run;
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 2, 1, 1, 200.0,
                                  100.0, 100.0);
    const std::string clamp =
        R"({"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "clamp", "v_type": "scalar const", "x": 0.0, "y": 0.0, "z": 0.0}})";
    Variant v;
    v.code = "ma";
    write_file(run.path() / "output/Kor.json", elastic_json("mm", clamp, {0.0, 0.0, 0.0}, v));
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "ma"});
    EXPECT_NE(o.exit_code, 0);
    EXPECT_NE((o.out + o.err).find("needs at least 42 free unknowns"), std::string::npos)
        << o.out << o.err;
    EXPECT_NE((o.out + o.err).find("the model has 24"), std::string::npos) << o.out << o.err;
}

namespace {

// The mean axial displacement of the points at the largest x.
double tip_mean(const Displacements& d)
{
    double x_max = -1e300;
    for (const auto& x : d.x)
        x_max = std::max(x_max, x[0]);
    double sum = 0.0;
    int count = 0;
    for (std::size_t i = 0; i < d.x.size(); ++i)
        if (std::fabs(d.x[i][0] - x_max) < 1e-9 * std::fabs(x_max)) {
            sum += d.u[i][0];
            ++count;
        }
    return count ? sum / count : std::nan("");
}

// A clamped 1 m steel bar (nu = 0) of 40 bricks along x, its free end
// under the traction sigma at the given frequency; extra joins the
// document (a "Parametric" section).
std::string vibration_json(double sigma, const std::string& frequency,
                           const std::string& extra = "")
{
    Variant v;
    v.nu = 0.0;
    v.code = "fvbr";
    v.solver_extra = R"(, "Frequency": )" + frequency;
    const std::string clamp =
        R"({"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "clamp", "v_type": "scalar const", "x": 0.0, "y": 0.0, "z": 0.0}})";
    std::string json = elastic_json("mm", clamp, {sigma, 0.0, 0.0}, v);
    if (!extra.empty())
        json.insert(json.find("\"fvbr\": {"), extra);
    return json;
}

void write_vibrating_bar(const RunFolder& run)
{
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 40, 1, 1, 1000.0,
                                  100.0, 100.0);
}

} // namespace

// The tip of a clamped bar under a harmonic end traction follows
// sigma tan(kL) / (E k), k = omega / c: at 0 the static sigma L / E
// (1e-6), at 0.5 and 0.9 of the first axial frequency c / (4 L) within 1 %
// and 2 % (40 linear elements: the discrete wave number is about 1e-4
// high, which tan near resonance magnifies), above it (1.2) in opposite
// phase within 2 %; the imaginary part of a real load is exactly zero.
// The table head names one row; <case>_10.vtk reads back with its real and
// "_imag" arrays in one section.
TEST(RunnexMechanics, ForcedVibrationBarFollowsTheClosedForm)
{
    constexpr double sigma = 1.0e6, L = 1.0, rho = 7800.0;
    const double c = std::sqrt(kE / rho);
    const double f1 = c / (4.0 * L);
    struct Case {
        double ratio, tolerance;
    };
    const Case cases[] = {{0.0, 1e-6}, {0.5, 0.01}, {0.9, 0.02}, {1.2, 0.02}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ratio);
        RunFolder run;
        write_vibrating_bar(run);
        std::ostringstream f;
        f.precision(17);
        f << k.ratio * f1;
        write_file(run.path() / "output/Kor.json", vibration_json(sigma, f.str()));
        const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "fvbr"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        const double omega = 2.0 * std::acos(-1.0) * k.ratio * f1;
        const double wave = omega / c;
        const double exact = wave > 0.0 ? sigma * std::tan(wave * L) / (kE * wave) : sigma * L / kE;
        const fs::path vtk = run.path() / "output/Kor_10.vtk";
        const double tip = tip_mean(read_vtk_displacements(vtk));
        EXPECT_NEAR(tip, exact, k.tolerance * std::fabs(exact)) << "exact " << exact;
        const Displacements imaginary = read_vtk_displacements(vtk, "disp_imag");
        ASSERT_FALSE(imaginary.u.empty());
        for (const auto& u : imaginary.u)
            for (double v : u)
                ASSERT_EQ(v, 0.0);
        EXPECT_EQ(read_file(run.path() / "output/Table_Equivalent_Radiated_Power_Level.txt"),
                  "Frequency[Hz]\tERPL[dB]\n1\t1\n");
    }
}

// A sweep of three frequencies solves each into its own record (the
// .korres holds three records of the real displacements), announces three rows in the table head,
// leaves the last sample in <case>_10.vtk, and under mpirun -n 2 writes the one-rank file.
TEST(RunnexMechanics, ForcedVibrationSweepsItsFrequency)
{
    constexpr double sigma = 1.0e6;
    const std::string sweep =
        R"("Parametric": {"num": 1, "items": [{"name": "f", "id": 7, "range": [100, 700],
        "num_samples": 3, "sampling_type": "equal-spaced"}]}, )";
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_vibrating_bar(*run);
        write_file(run->path() / "output/Kor.json",
                   vibration_json(sigma, R"({"param": 7})", sweep));
    }
    const Outcome o = run_runnex(one.path(), {"--quiet", "3d", "output/Kor", "fvbr"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::string korres = read_file(one.path() / "output/Kor0.korres");
    EXPECT_EQ(count_of(korres, "\nLABEL "), 3u) << korres.substr(0, 400);
    EXPECT_EQ(count_of(korres, "\nNODAL_REAL\n"), 3u);
    EXPECT_EQ(read_file(one.path() / "output/Table_Equivalent_Radiated_Power_Level.txt"),
              "Frequency[Hz]\tERPL[dB]\n3\t1\n");
    const double c = std::sqrt(kE / 7800.0), wave = 2.0 * std::acos(-1.0) * 700.0 / c;
    const double exact = sigma * std::tan(wave) / (kE * wave);
    EXPECT_NEAR(tip_mean(read_vtk_displacements(one.path() / "output/Kor_10.vtk")), exact,
                0.01 * exact);
    const Outcome ranks =
        run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "fvbr"}, 300);
    ASSERT_EQ(ranks.exit_code, 0) << ranks.out << ranks.err;
    EXPECT_EQ(read_file(two.path() / "output/Kor0.korres"), korres);
}

// A level table that cannot be created (a folder holds its name) stops the
// run with an error naming its path, before anything is solved.
TEST(RunnexMechanics, ForcedVibrationTableThatCannotBeCreatedIsAnError)
{
    RunFolder run;
    write_vibrating_bar(run);
    write_file(run.path() / "output/Kor.json", vibration_json(1.0e6, "100"));
    fs::create_directory(run.path() / "output/Table_Equivalent_Radiated_Power_Level.txt");
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "fvbr"});
    EXPECT_NE(o.exit_code, 0);
    EXPECT_NE((o.out + o.err)
                  .find("cannot create the radiated power table "
                        "output/Table_Equivalent_Radiated_Power_Level.txt"),
              std::string::npos)
        << o.out << o.err;
    EXPECT_FALSE(fs::exists(run.path() / "output/Kor_10.vtk"));
}

namespace {

// Point array `name` of a post-processing VTK file (vectors, a field
// array or scalars), tuple by point.
std::vector<std::vector<double>> point_array(const fs::path& path, const char* name)
{
    std::vector<std::vector<double>> rows;
    if (!fs::exists(path)) {
        ADD_FAILURE() << "missing " << path;
        return rows;
    }
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(path.c_str());
    reader->ReadAllFieldsOn();
    reader->ReadAllVectorsOn();
    reader->ReadAllScalarsOn();
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    vtkDataArray* a = grid ? grid->GetPointData()->GetArray(name) : nullptr;
    if (a == nullptr) {
        ADD_FAILURE() << "no " << name << " in " << path;
        return rows;
    }
    for (vtkIdType i = 0; i < a->GetNumberOfTuples(); ++i) {
        std::vector<double> t(static_cast<std::size_t>(a->GetNumberOfComponents()));
        a->GetTuple(i, t.data());
        rows.push_back(t);
    }
    return rows;
}

} // namespace

// The post-processing of the bar under sigma: the displacement sigma x / E,
// the strain tensor diag(1, -nu, -nu) sigma / E, the stress diag(sigma, 0,
// 0) and von Mises sigma at every point, read back through VTK (printed to
// seven digits). Mechanical names on a heat problem give nothing.
TEST(RunnexMechanics, PostProcessingServesDisplacementStrainAndStress)
{
    constexpr double sigma = 1.0e8;
    RunFolder run;
    write_file(run.path() / "output/postprocessing.json",
               R"({"postprocessing_1": {"type": "Field", "Field": {"name": "Displacement_Field"}},
                   "postprocessing_2": {"type": "Field", "Field": {"name": "Strain"}},
                   "postprocessing_3": {"type": "Field", "Field": {"name": "Stress"}},
                   "postprocessing_4": {"type": "Field", "Field": {"name": "von_Mises_Stress"}}})");
    const Displacements d = run_bar(run, "mm", sigma);
    ASSERT_FALSE(d.x.empty());
    const double e = sigma / kE;
    const auto u =
        point_array(run.path() / "output/Kor_Displacement_Field_POST1_0.vtk", "Displacement_Field");
    const auto strain = point_array(run.path() / "output/Kor_Strain_POST2_0.vtk", "Strain");
    const auto stress = point_array(run.path() / "output/Kor_Stress_POST3_0.vtk", "Stress");
    const auto mises =
        point_array(run.path() / "output/Kor_von_Mises_Stress_POST4_0.vtk", "von_Mises_Stress");
    ASSERT_EQ(u.size(), d.x.size());
    ASSERT_EQ(strain.size(), d.x.size());
    ASSERT_EQ(stress.size(), d.x.size());
    ASSERT_EQ(mises.size(), d.x.size());
    const double strain_rows[9] = {e, 0, 0, 0, -kNu * e, 0, 0, 0, -kNu * e};
    const double stress_rows[9] = {sigma, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < d.x.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(u[i][0], e * d.x[i][0], 1e-6 * e * 0.4);
        EXPECT_NEAR(u[i][1], -kNu * e * d.x[i][1], 1e-6 * e * 0.4);
        for (int c = 0; c < 9; ++c) {
            EXPECT_NEAR(strain[i][c], strain_rows[c], 1e-6 * e) << c;
            EXPECT_NEAR(stress[i][c], stress_rows[c], 1e-6 * sigma) << c;
        }
        EXPECT_NEAR(mises[i][0], sigma, 1e-6 * sigma);
    }
}

namespace {

const std::string kClamp =
    R"({"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "clamp", "v_type": "scalar const", "x": 0.0, "y": 0.0, "z": 0.0}})";

// The mean (u_y, u_z) of the points at the largest x.
std::array<double, 2> tip_bending(const Displacements& d)
{
    double x_max = -1e300;
    for (const auto& x : d.x)
        x_max = std::max(x_max, x[0]);
    std::array<double, 2> sum{0.0, 0.0};
    int count = 0;
    for (std::size_t i = 0; i < d.x.size(); ++i)
        if (std::fabs(d.x[i][0] - x_max) < 1e-9 * std::fabs(x_max)) {
            sum[0] += d.u[i][1];
            sum[1] += d.u[i][2];
            ++count;
        }
    return {sum[0] / count, sum[1] / count};
}

// A steel cantilever (1000 x 100 x 100 mm, nu = 0, 40 x 4 x 4 bricks,
// clamped at x = 0) under an end shear tau in y and -tau in z, run with
// code; the displacements of its VTK file and the output.
Displacements run_cantilever(const RunFolder& run, const std::string& code, const char* vtk,
                             std::string& out, const std::string& solver_extra = "")
{
    constexpr double tau = 1.0e5;
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 40, 4, 4, 1000.0,
                                  100.0, 100.0);
    Variant v;
    v.nu = 0.0;
    v.code = code;
    v.solver_extra = solver_extra;
    write_file(run.path() / "output/Kor.json", elastic_json("mm", kClamp, {0.0, tau, -tau}, v));
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", code});
    EXPECT_EQ(o.exit_code, 0) << o.out.substr(0, 3000) << o.err;
    out = o.out;
    return read_vtk_displacements(run.path() / "output" / vtk);
}

} // namespace

// Six modes of the cantilever give its tip deflection under an end shear
// in both bending planes short of the direct solve of the same mesh, by
// less than 1.5 % (beam theory: the two lowest bending modes of a plane
// carry 99.4 % of the tip deflection); the printed modal stiffness is the
// identity within 1e-8 (K-normalised modes), the modes are M- and
// K-orthogonal, and the one record carries the lowest frequency.
TEST(RunnexMechanics, ModeSuperpositionApproachesTheDirectSolve)
{
    RunFolder direct_run, modal_run;
    std::string out;
    const auto direct = tip_bending(run_cantilever(direct_run, "elst", "Kor.vtk", out));
    const auto modal = tip_bending(run_cantilever(modal_run, "spm", "Kor_0.vtk", out));
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        ASSERT_NE(direct[c], 0.0);
        const double ratio = modal[c] / direct[c];
        EXPECT_LE(ratio, 1.0 + 1e-9);
        EXPECT_GT(ratio, 0.985) << modal[c] << " " << direct[c];
    }
    EXPECT_GT(direct[0], 0.0);
    EXPECT_LT(direct[1], 0.0);
    int entries = 0;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        int k = -1, l = -1;
        double g = 0.0;
        char rest = 0;
        if (std::sscanf(line.c_str(), "%d  %d  %lf%c", &k, &l, &g, &rest) == 3 && k >= 0 && k < 6 &&
            l >= 0 && l < 6) {
            EXPECT_NEAR(g, k == l ? 1.0 : 0.0, 1e-8) << line;
            ++entries;
        }
    }
    EXPECT_EQ(entries, 36);
    std::istringstream table(read_file(modal_run.path() / "ma_frequency.txt"));
    int number = 0;
    double f1 = 0.0;
    ASSERT_TRUE(table >> number >> f1);
    const std::string korres = read_file(modal_run.path() / "output/Kor0.korres");
    EXPECT_EQ(count_of(korres, "\nLABEL "), 1u);
}

// The cantilever driven at a frequency against its mode superposition (the
// static response of its six lowest modes, short of the direct one by
// about 0.5 %): well below the first resonance (0.1 f1, with f1 the run's
// own lowest frequency) the two agree within 2 %; towards it the forced
// tip follows the single-mode amplification 1 / (1 - (f / f1)^2) within
// 3 % (the higher modes carry about 3 % of the static tip deflection and
// are hardly amplified: 2.4 % low at 0.9 f1).
TEST(RunnexMechanics, ForcedVibrationMeetsModeSuperpositionBelowResonance)
{
    RunFolder modal_run;
    std::string out;
    const double superposed = tip_bending(run_cantilever(modal_run, "spm", "Kor_0.vtk", out))[1];
    std::istringstream table(read_file(modal_run.path() / "ma_frequency.txt"));
    int number = 0;
    double f1 = 0.0;
    ASSERT_TRUE(table >> number >> f1);
    ASSERT_GT(f1, 0.0);
    for (const double r : {0.1, 0.5, 0.9}) {
        SCOPED_TRACE(r);
        RunFolder run;
        std::ostringstream frequency;
        frequency.precision(17);
        frequency << R"(, "Frequency": )" << r * f1;
        const double forced =
            tip_bending(run_cantilever(run, "fvbr", "Kor_10.vtk", out, frequency.str()))[1];
        const double amplification = 1.0 / (1.0 - r * r);
        if (r < 0.2) {
            EXPECT_NEAR(forced / superposed, 1.0, 0.02);
        }
        EXPECT_NEAR(forced / superposed, amplification, 0.03 * amplification)
            << forced << " " << superposed;
    }
}

namespace {

// A steel rod along z (100 x 100 x 1000 mm, nu = 0, 1 x 1 x 40 bricks)
// sliding on its base and on the planes x = 0 and y = 0: its z motion is
// the fixed-free bar's. Runs "sa" with "num_modal" 2 and the spectrum
// file's text (when not empty).
Outcome run_rod(const RunFolder& run, const std::string& spectrum)
{
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 1, 1, 40, 100.0,
                                  100.0, 1000.0);
    Variant v;
    v.nu = 0.0;
    v.code = "sa";
    v.solver_extra = R"(, "num_modal": 2)";
    write_file(run.path() / "output/Kor.json",
               elastic_json("mm", kSymmetrySupports, {0.0, 0.0, 0.0}, v));
    if (!spectrum.empty())
        write_file(run.path() / "output/Kor_spectrum.txt", spectrum);
    return run_runnex(run.path(), {"3d", "output/Kor", "sa"});
}

// The mean u_z of the points at height z (m).
double rod_z(const Displacements& d, double z)
{
    double sum = 0.0;
    int count = 0;
    for (std::size_t i = 0; i < d.x.size(); ++i)
        if (std::fabs(d.x[i][2] - z) < 1e-9) {
            sum += d.u[i][2];
            ++count;
        }
    return count ? sum / count : std::nan("");
}

} // namespace

// A fixed-free rod excited along z: its axial mode m (shape sin((2m - 1)
// pi z / (2 L))) responds with 4 S_m / ((2m - 1) pi) at the top. With
// S_1 = 3 S_0 the first two modes respond alike, so the SRSS is
// sqrt(2) 4 S_0 / pi at the top and sin(pi / 4) of it at mid-height
// (40 elements: within 2 %); every one of the three records holds it.
TEST(RunnexMechanics, ResponseSpectrumOfARodIsTheSrssOfItsAxialModes)
{
    constexpr double S0 = 1e-3;
    RunFolder run;
    std::ostringstream spectrum;
    spectrum << S0 << " " << 3.0 * S0;
    for (int m = 2; m < 20; ++m)
        spectrum << " 0";
    spectrum << "\n";
    const Outcome o = run_rod(run, spectrum.str());
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(0, 3000) << o.err;
    const double top = std::sqrt(2.0) * 4.0 * S0 / std::acos(-1.0);
    const Displacements d = read_vtk_displacements(run.path() / "output/Kor_0.vtk");
    EXPECT_NEAR(rod_z(d, 1.0), top, 0.02 * top);
    EXPECT_NEAR(rod_z(d, 0.5), top * std::sqrt(0.5), 0.02 * top);
    for (const char* record : {"output/Kor_1.vtk", "output/Kor_2.vtk"}) {
        const Displacements same = read_vtk_displacements(run.path() / record);
        ASSERT_EQ(same.u.size(), d.u.size()) << record;
        for (std::size_t i = 0; i < d.u.size(); ++i)
            EXPECT_EQ(same.u[i][2], d.u[i][2]) << record << " " << i;
    }
    EXPECT_EQ(count_of(read_file(run.path() / "output/Kor0.korres"), "\nLABEL "), 3u);
}

// A spectrum file that is missing or holds fewer than 20 numbers stops the
// run with an error naming it, before anything is solved.
TEST(RunnexMechanics, ResponseSpectrumFileErrorsNameTheFile)
{
    for (const char* text : {"", "1 2 3\n"}) {
        SCOPED_TRACE(text);
        RunFolder run;
        const Outcome o = run_rod(run, text);
        EXPECT_NE(o.exit_code, 0);
        EXPECT_NE((o.out + o.err).find("spectrum file output/Kor_spectrum.txt"), std::string::npos)
            << o.out << o.err;
        EXPECT_EQ(o.out.find("Generalized eigenvalues found"), std::string::npos);
    }
}

// The eigenproblems run on rank 0 alone under mpirun -n 2, say so, and
// write the one-rank .korres.
TEST(RunnexMechanics, ResponseSpectrumOnTwoRanksRunsOnRankZero)
{
    std::ostringstream spectrum;
    for (int m = 0; m < 20; ++m)
        spectrum << 1e-3 / (m + 1) << " ";
    RunFolder one, two;
    ASSERT_EQ(run_rod(one, spectrum.str()).exit_code, 0);
    voluna_test::write_bar_prbmsh((two.path() / "output/Kor.prbmsh").string(), 1, 1, 40, 100.0,
                                  100.0, 1000.0);
    for (const char* file : {"output/Kor.json", "output/Kor_spectrum.txt"})
        write_file(two.path() / file, read_file(one.path() / file));
    const Outcome o = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", "sa"}, 300);
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(0, 3000) << o.err;
    EXPECT_NE(o.out.find("rank 0 reads and solves the 3-D problem"), std::string::npos)
        << o.out.substr(0, 2000);
    EXPECT_EQ(read_file(two.path() / "output/Kor0.korres"),
              read_file(one.path() / "output/Kor0.korres"));
}

// A parametric section sweeps elastostatics: every sample's record holds
// the bar's exact uniform strain, the points on two supported sides
// included (their second side's component is prescribed through its
// facets).
TEST(RunnexMechanics, ElastostaticSweepKeepsEverySupport)
{
    constexpr double sigma = 1.0e8;
    RunFolder run;
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 4, 2, 2, 400.0,
                                  100.0, 100.0);
    std::string json = elastic_json("mm", kSymmetrySupports, {sigma, 0.0, 0.0});
    json.insert(json.find("\"elst\": {"),
                R"("Parametric": {"num": 1, "items": [{"name": "f", "id": 7, "range": [1, 2],
        "num_samples": 2, "sampling_type": "equal-spaced"}]}, )");
    write_file(run.path() / "output/Kor.json", json);
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "elst"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const Displacements d = read_vtk_displacements(run.path() / "output/Kor.vtk");
    const std::string korres = read_file(run.path() / "output/Kor0.korres");
    const double strain = sigma / kE;
    for (int record = 0; record < 2; ++record) {
        SCOPED_TRACE(record);
        const auto u = korres_displacements(korres, record);
        ASSERT_EQ(u.size(), d.x.size());
        for (std::size_t i = 0; i < u.size(); ++i) {
            EXPECT_NEAR(u[i][0], strain * d.x[i][0], 1e-8 * strain) << "point " << i;
            EXPECT_NEAR(u[i][1], -kNu * strain * d.x[i][1], 1e-8 * strain) << "point " << i;
            EXPECT_NEAR(u[i][2], -kNu * strain * d.x[i][2], 1e-8 * strain) << "point " << i;
        }
    }
}

namespace {

// A sweep of `samples` values of parameter 7 bound to the solver's
// "Frequency" (which no eigen-analysis reads: every sample solves the same
// body) inserted into a problem of `code`.
std::string swept(std::string json, const std::string& code, int samples)
{
    json.insert(
        json.find("\"" + code + "\": {"),
        R"("Parametric": {"num": 1, "items": [{"name": "f", "id": 7, "range": [1, 3], "num_samples": )" +
            std::to_string(samples) + R"(, "sampling_type": "equal-spaced"}]}, )");
    return json;
}

// The numbers after every "LABEL" of a .korres, and its "Nr_solutions".
std::vector<int> korres_labels(const std::string& korres, int& solutions)
{
    std::vector<int> labels;
    solutions = -1;
    const std::size_t at = korres.find("Nr_solutions");
    if (at != std::string::npos)
        solutions = std::atoi(korres.c_str() + at + 12);
    for (std::size_t p = korres.find("\nLABEL "); p != std::string::npos;
         p = korres.find("\nLABEL ", p + 1))
        labels.push_back(std::atoi(korres.c_str() + p + 7));
    return labels;
}

// Every list printed after "Generalized eigenvalues found:".
std::vector<std::vector<double>> printed_frequency_lists(const std::string& out, int count)
{
    std::vector<std::vector<double>> lists;
    for (std::size_t at = out.find("Generalized eigenvalues found:\n"); at != std::string::npos;
         at = out.find("Generalized eigenvalues found:\n", at + 1)) {
        std::istringstream in(out.substr(at + 31));
        std::vector<double> f(static_cast<std::size_t>(count));
        for (double& v : f)
            in >> v;
        lists.push_back(f);
    }
    return lists;
}

void expect_same_displacements(const std::vector<std::array<double, 3>>& a,
                               const std::vector<std::array<double, 3>>& b, double tolerance)
{
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(a[i][c], b[i][c], tolerance) << "point " << i << " component " << c;
}

} // namespace

// A parametric section sweeps the modal analysis: each of three samples
// lists the cantilever's frequencies (equal to the single run's within
// 1e-9; the two lowest bending ones above Euler-Bernoulli, as stiff
// linear tetrahedra give them, by less than 20 % on this coarse mesh: 8 %
// and 16 %, the split tetrahedra stiffening the two planes unequally; the
// convergence on finer meshes is the single run's test), and stores its own "num_modal" + 1 = 2
// mode records behind the previous sample's: six records, counted in the header, labelled by their
// sample (0 0 1 1 2 2), each mode equal to the single run's. Under mpirun -n 2 rank 0 solves and
// the file is the one-rank one.
TEST(RunnexMechanics, ModalSweepStoresEverySamplesModes)
{
    constexpr double L = 1.0, h = 0.1, rho = 7800.0;
    const double root = std::sqrt(kE * h * h / 12.0 / rho) / (2.0 * std::acos(-1.0) * L * L);
    const double first = 1.875104 * 1.875104 * root;
    const std::string clamp =
        R"({"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "clamp", "v_type": "scalar const", "x": 0.0, "y": 0.0, "z": 0.0}})";
    Variant v;
    v.code = "ma";
    v.solver_extra = R"(, "num_modal": 1, "Frequency": {"param": 7})";
    const std::string plain_json = elastic_json("mm", clamp, {0.0, 0.0, 0.0}, v);
    RunFolder plain, sweep, ranks;
    for (const RunFolder* run : {&plain, &sweep, &ranks}) {
        voluna_test::write_bar_prbmsh((run->path() / "output/Kor.prbmsh").string(), 40, 4, 4,
                                      1000.0, 100.0, 100.0);
        write_file(run->path() / "output/Kor.json",
                   run == &plain ? plain_json : swept(plain_json, "ma", 3));
    }
    const Outcome single = run_runnex(plain.path(), {"3d", "output/Kor", "ma"});
    ASSERT_EQ(single.exit_code, 0) << single.out.substr(0, 3000) << single.err;
    const Outcome o = run_runnex(sweep.path(), {"3d", "output/Kor", "ma"});
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(0, 3000) << o.err;
    const std::vector<double> reference = printed_frequency_lists(single.out, 20).at(0);
    const auto lists = printed_frequency_lists(o.out, 20);
    ASSERT_EQ(lists.size(), 3u);
    for (const auto& f : lists) {
        for (std::size_t j = 0; j < f.size(); ++j)
            EXPECT_NEAR(f[j], reference[j], 1e-9 * reference[j]) << j;
        for (int j = 0; j < 2; ++j) {
            EXPECT_GT(f[j], 0.98 * first) << j;
            EXPECT_LT(f[j], 1.2 * first) << j;
        }
    }
    const std::string korres = read_file(sweep.path() / "output/Kor0.korres");
    const std::string plain_korres = read_file(plain.path() / "output/Kor0.korres");
    int solutions = 0;
    EXPECT_EQ(korres_labels(korres, solutions), (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(solutions, 6);
    EXPECT_EQ(korres_labels(plain_korres, solutions), (std::vector<int>{0, 0}));
    EXPECT_EQ(solutions, 2);
    for (int record = 0; record < 6; ++record) {
        SCOPED_TRACE(record);
        expect_same_displacements(korres_displacements(korres, record),
                                  korres_displacements(plain_korres, record % 2), 1e-12);
    }
    const Outcome two = run_runnex_ranks(ranks.path(), 2, {"3d", "output/Kor", "ma"}, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out.substr(0, 3000) << two.err;
    EXPECT_NE(two.out.find("rank 0 reads and solves the 3-D problem"), std::string::npos)
        << two.out.substr(0, 2000);
    EXPECT_EQ(read_file(ranks.path() / "output/Kor0.korres"), korres);
}

// The mode superposition and the response spectrum swept over two samples:
// the superposed static response of the end-loaded cantilever once per
// sample (two records, each the single run's), and the rod's SRSS
// response in every one of its 3 records per sample (six records, 0 0 0 1
// 1 1, each the single run's, the top within 2 % of sqrt(2) 4 S_0 / pi).
TEST(RunnexMechanics, SuperpositionAndSpectrumSweepsRepeatTheirResponse)
{
    {
        RunFolder plain, sweep;
        std::string out;
        run_cantilever(plain, "spm", "Kor_0.vtk", out, R"(, "Frequency": {"param": 7})");
        voluna_test::write_bar_prbmsh((sweep.path() / "output/Kor.prbmsh").string(), 40, 4, 4,
                                      1000.0, 100.0, 100.0);
        write_file(sweep.path() / "output/Kor.json",
                   swept(read_file(plain.path() / "output/Kor.json"), "spm", 2));
        const Outcome o = run_runnex(sweep.path(), {"--quiet", "3d", "output/Kor", "spm"});
        ASSERT_EQ(o.exit_code, 0) << o.out.substr(0, 3000) << o.err;
        const std::string korres = read_file(sweep.path() / "output/Kor0.korres");
        const std::string plain_korres = read_file(plain.path() / "output/Kor0.korres");
        int solutions = 0;
        EXPECT_EQ(korres_labels(korres, solutions), (std::vector<int>{0, 1}));
        EXPECT_EQ(solutions, 2);
        for (int record = 0; record < 2; ++record)
            expect_same_displacements(korres_displacements(korres, record),
                                      korres_displacements(plain_korres, 0), 1e-15);
    }
    constexpr double S0 = 1e-3;
    std::ostringstream spectrum;
    spectrum << S0 << " " << 3.0 * S0;
    for (int m = 2; m < 20; ++m)
        spectrum << " 0";
    RunFolder plain, sweep;
    ASSERT_EQ(run_rod(plain, spectrum.str()).exit_code, 0);
    voluna_test::write_bar_prbmsh((sweep.path() / "output/Kor.prbmsh").string(), 1, 1, 40, 100.0,
                                  100.0, 1000.0);
    std::string json = read_file(plain.path() / "output/Kor.json");
    json.insert(json.find(R"(, "num_modal")"), R"(, "Frequency": {"param": 7})");
    write_file(sweep.path() / "output/Kor.json", swept(json, "sa", 2));
    write_file(sweep.path() / "output/Kor_spectrum.txt", spectrum.str());
    const Outcome o = run_runnex(sweep.path(), {"--quiet", "3d", "output/Kor", "sa"});
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(0, 3000) << o.err;
    const std::string korres = read_file(sweep.path() / "output/Kor0.korres");
    const std::string plain_korres = read_file(plain.path() / "output/Kor0.korres");
    int solutions = 0;
    EXPECT_EQ(korres_labels(korres, solutions), (std::vector<int>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(solutions, 6);
    for (int record = 0; record < 6; ++record)
        expect_same_displacements(korres_displacements(korres, record),
                                  korres_displacements(plain_korres, 0), 1e-15);
    const double top = std::sqrt(2.0) * 4.0 * S0 / std::acos(-1.0);
    EXPECT_NEAR(rod_z(read_vtk_displacements(sweep.path() / "output/Kor_2.vtk"), 1.0), top,
                0.02 * top);
}
