// One physical problem given with "Unit" "m" and with "Unit" "mm": the mesh
// files hold the same millimetre numbers (the reader scales a "m" mesh to
// metres and keeps a "mm" one). Sources and a Dirichlet A are given in SI
// (J in A/m^2, a magnetisation in A/m, A in Wb/m) in every unit.
// Energies, forces, torques, the VTK fields and the wrapper's fields must be
// the same physical numbers; the stored A (.korres) is s A in Wb/m.
#include "support/ms_problem_files.h"
#include "support/read_problem.h"
#include "support/wrapper_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_ElectroStatic.h"
#include "fem2d_Force.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Parser.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMu0 = 4e-7 * std::numbers::pi; // H/m
constexpr double kMillimetre = 1e-3;             // m per mm
constexpr double kEps0 = 8.8541878176e-12;       // F/m, as the solver's permittivity of vacuum
// Both runs solve the same equations scaled by powers of s: the results agree
// to the rounding of a direct solve on a few hundred unknowns.
constexpr double kSame = 1e-9;

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The numbers that follow the first line matching head_pattern and `skip`
// further lines.
std::vector<double> numbers_after(const std::string& text, const std::string& head_pattern,
                                  int skip = 0)
{
    std::vector<double> out;
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(head_pattern)))
        return out;
    std::size_t at = text.find('\n', static_cast<std::size_t>(match.position(0)));
    for (int i = 0; i < skip && at != std::string::npos; ++i)
        at = text.find('\n', at + 1);
    if (at == std::string::npos)
        return out;
    std::istringstream in(text.substr(at + 1));
    double v = 0.0;
    while (in >> v)
        out.push_back(v);
    return out;
}

// A run folder read the way a run reads it, solved by the problem's entry.
class UnitRun : public ms_files::ReadProblem {
public:
    UnitRun(const ms_files::Mesh& mesh_file, const std::string& json) : ReadProblem(mesh_file, json)
    {
        testing::internal::CaptureStdout();
        if (sys->problem_type == 0) {
            fem2d_ElectroStatic es;
            status = es.fem2d_electrostatic(sys.get(), mesh.get(), 0);
        } else {
            fem2d_MagnetoStatic ms;
            status = ms.fem2d_magnetostatic(sys.get(), mesh.get());
        }
        wrapper = std::make_unique<wrapper_fixtures::BorrowingWrapper>(sys.get(), mesh.get());
        KOR::FieldQuantityValue record;
        if (sys->problem_type == 0) {
            wrapper->evaluate_field_edj(solution(), &record, 0, false); // "E_Field"
        } else {
            wrapper->evaluate_field_hb(solution(), &record, 1); // "B_Field"
            KOR::FieldQuantityValue t;
            wrapper->evaluate_torque(solution(), &t, 0, false);
            torque = t.m == 1 && t.n == 1 ? t.values[0] : std::nan("");
            KOR::FieldQuantityValue f;
            wrapper->evaluate_torque(solution(), &f, 2, false);
            force.assign(f.values, f.values + f.m * f.n);
        }
        field.assign(record.values, record.values + record.m * record.n);
        KOR::FieldQuantityValue e;
        wrapper->evaluate_energy(solution(), &e, sys->problem_type == 0 ? 0 : 1, false);
        wrapper_energy = e.m == 1 && e.n == 1 ? e.values[0] : std::nan("");
        testing::internal::GetCapturedStdout();
    }
    ~UnitRun() { wrapper.reset(); }
    fem2d_Solution* solution() const { return sys->solution_list->first; }
    double energy() const
    {
        double sum = 0.0;
        for (const fem2d_Domain* d = mesh->domains->head; d; d = d->next)
            sum += d->energy;
        return sum;
    }
    std::string vtk() const { return read_file(folder.path() / "Kor.vtk"); }
    // The nodal values of the .korres file a run's save writes.
    std::vector<double> korres()
    {
        std::vector<double> values;
        std::istringstream in(korres_text());
        std::string word;
        while (in >> word && word != "NODAL_REAL") {
        }
        int id = 0;
        double v = 0.0;
        while (in >> id >> v) {
            values.push_back(v);
            in >> std::ws;
            if (in.peek() == '\\')
                in.get();
        }
        return values;
    }

    std::unique_ptr<wrapper_fixtures::BorrowingWrapper> wrapper;
    int status = -1;
    double torque = 0.0;
    double wrapper_energy = 0.0;
    std::vector<double> force;
    std::vector<double> field;
};

// A square of side 1 mm, A fixed on the bottom and the top, the sides free;
// domain 2 (where domain_of says so) may carry a source.
std::string ms_json(const char* unit, double a_bottom, double a_top, const std::string& source)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "square", "version": "v1.1", "Unit": ")" << unit << R"(",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "inner", "materialID": 2, "is_force": true, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "inner", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct"}},
)" << (source.empty() ? "" : R"(    "Source": {"num": 1, "items": [)" + source + "]},\n")
      << R"(    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "value": )"
      << a_bottom << R"(}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": )"
      << a_top << R"(}}]}
  }
}
)";
    return s.str();
}

// A plate capacitor filling the square: V on the top, 0 on the bottom.
std::string es_json(const char* unit, double volts)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "capacitor", "version": "v1.1", "Unit": ")" << unit << R"(",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "lower", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "upper", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "dielectric", "id": 1, "eps_r": 4.0}]},
  "ProblemType": "es",
  "es": {
    "Problem Description": {"Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "ground", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "plate", "v_type": "scalar const", "value": )"
      << volts << R"(}}]}
  }
}
)";
    return s.str();
}

std::string current_density(double J)
{
    char text[256];
    std::snprintf(
        text, sizeof text,
        R"({"CurrentDensity": {"name": "J", "value": %.17g, "v_type": "scalar const", "geo_type": "d", "geo_id": 2}})",
        J);
    return text;
}

std::string magnetisation(double mx, double my)
{
    char text[256];
    std::snprintf(
        text, sizeof text,
        R"({"PermanentMagnet": {"name": "pm", "value": [%.17g, %.17g], "v_type": "vector const", "geo_type": "d", "geo_id": 2}})",
        mx, my);
    return text;
}

struct InvarianceCase {
    const char* name;
    std::function<int(double, double)> domain_of; // in the file's numbers (mm)
    std::function<std::string(const char* unit)> json;
    double energy; // J/m in closed form where P1 is exact (a linear potential), else 0
};

double worst_difference(const std::vector<double>& a, const std::vector<double>& b, double scale)
{
    EXPECT_EQ(a.size(), b.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]) / scale);
    return worst;
}

double largest(const std::vector<double>& v)
{
    double m = 0.0;
    for (const double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

// A conductor slab across the 10 mm square (y from 4.5 to 5.5 mm, region 2)
// carrying J (A/m^2), in the uniform field B0 along x that A = 0 on the
// bottom and A = B0 H on the top impose (A in Wb/m).
std::string slab_json(const char* unit, double J, double a_top)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "slab", "version": "v1.1", "Unit": ")" << unit << R"(",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "slab", "materialID": 1, "is_force": true, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct"}},
    "Source": {"num": 1, "items": [)"
      << current_density(J) << R"(]},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": )"
      << a_top << R"(}}]}
  }
}
)";
    return s.str();
}

} // namespace

TEST(UnitInvariance, MetresAndMillimetresGiveTheSamePhysicalResults)
{
    const double B0 = 1.0;            // T, along x
    const double J = 1e7;             // A/m^2
    const double M = 0.1 * B0 / kMu0; // A/m
    const auto middle = [](double x, double y) {
        return std::fabs(x - 0.5) < 0.2 && std::fabs(y - 0.5) < 0.2 ? 2 : 1;
    };
    const auto upper = [](double, double y) { return y > 0.5 ? 2 : 1; };
    const InvarianceCase cases[] = {
        {"uniform field from Dirichlet A", upper,
         [&](const char* unit) { return ms_json(unit, 0.0, B0 * kMillimetre, ""); },
         B0 * B0 / (2 * kMu0) * kMillimetre * kMillimetre},
        {"slab of uniform J", upper,
         [&](const char* unit) { return ms_json(unit, 0.0, 0.0, current_density(J)); }, 0.0},
        {"magnet at 60 degrees in a uniform field", middle,
         [&](const char* unit) {
             const double a = B0 * kMillimetre / 2, c = std::cos(std::numbers::pi / 3),
                          s = std::sin(std::numbers::pi / 3);
             return ms_json(unit, -a, a, magnetisation(M * c, M * s));
         },
         0.0},
        {"current layer in a uniform field", upper,
         [&](const char* unit) { return ms_json(unit, 0.0, B0 * kMillimetre, current_density(J)); },
         0.0},
        {"plate capacitor", upper, [&](const char* unit) { return es_json(unit, 10.0); },
         0.5 * 4.0 * kEps0 * 1e4 * 1e4 * kMillimetre * kMillimetre}, // E = 10 V / 1 mm
    };
    for (const InvarianceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ms_files::Mesh mesh_file = ms_files::rectangle(10, 10, 1.0, 1.0, c.domain_of);
        UnitRun m(mesh_file, c.json("m"));
        UnitRun mm(mesh_file, c.json("mm"));
        ASSERT_EQ(m.status, 0);
        ASSERT_EQ(mm.status, 0);
        ASSERT_DOUBLE_EQ(mm.mesh->unit, kMillimetre);

        // Energy per metre of depth.
        ASSERT_GT(m.energy(), 0.0);
        if (c.energy > 0.0) {
            EXPECT_NEAR(m.energy(), c.energy, kSame * c.energy);
        }
        EXPECT_NEAR(mm.energy(), m.energy(), kSame * m.energy());
        EXPECT_NEAR(m.wrapper_energy, m.energy(), kSame * m.energy());
        EXPECT_NEAR(mm.wrapper_energy, m.energy(), kSame * m.energy());
        // The wrapper's field (B in T or E in V/m) at every point.
        ASSERT_FALSE(m.field.empty());
        EXPECT_LT(worst_difference(m.field, mm.field, largest(m.field)), kSame);
        if (m.sys->problem_type == 2) {
            // The VTK cell flux density in T.
            const auto bm = numbers_after(m.vtk(), "VECTORS +B +double");
            const auto bmm = numbers_after(mm.vtk(), "VECTORS +B +double");
            ASSERT_FALSE(bm.empty());
            EXPECT_LT(worst_difference(bm, bmm, largest(bm)), 1e-6); // printed with %e: 7 digits
            // The VTK nodal potential in Wb/m.
            const auto am = numbers_after(m.vtk(), "SCALARS +A +double", 1);
            const auto amm = numbers_after(mm.vtk(), "SCALARS +A +double", 1);
            ASSERT_FALSE(am.empty());
            EXPECT_LT(worst_difference(am, amm, largest(am)), 1e-6); // %e: 7 digits
            // The torque on the inner domain per metre of depth.
            EXPECT_NEAR(mm.torque, m.torque, kSame * std::max(std::fabs(m.torque), 1e-12));
            // The force on the inner domain per metre of depth.
            ASSERT_EQ(m.force.size(), 2u);
            ASSERT_EQ(mm.force.size(), 2u);
            // The scale of a force here is the energy over the 1 mm model (the
            // magnet's net force is zero to rounding).
            const double force_scale =
                std::max(std::hypot(m.force[0], m.force[1]), m.energy() / kMillimetre);
            EXPECT_LT(worst_difference(m.force, mm.force, force_scale), kSame);
            // The stored potential is s A in the model unit, in .korres as in memory.
            std::vector<double> scaled = m.korres();
            for (double& v : scaled)
                v *= kMillimetre;
            const auto stored = mm.korres();
            EXPECT_LT(worst_difference(scaled, stored, largest(scaled)), 1e-6); // %e: 9 digits
        }
    }
}

TEST(UnitInvariance, ConductorInAUniformFieldFeelsIB0PerMetreOfDepth)
{
    // I = J t w = 1e8 A/m^2 x 1 mm x 10 mm = 1000 A per metre of depth, B0 = 1 T:
    // F_y = I B0 = 1000 N/m in every unit. The slab's own field pushes it
    // neither way: it sits midway between the two fixed potentials.
    const double J = 1e8, B0 = 1.0, H = 10.0 * kMillimetre;
    const struct {
        const char* unit;
        double s; // metres per model unit
    } cases[] = {{"m", 1.0}, {"cm", 1e-2}, {"mm", kMillimetre}};
    const auto slab = [](double, double y) { return std::fabs(y - 5.0) < 0.5 ? 2 : 1; };
    const ms_files::Mesh mesh_file = ms_files::rectangle(10, 20, 10.0, 10.0, slab);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        ms_files::ReadProblem run(mesh_file, slab_json(c.unit, J, B0 * H));
        testing::internal::CaptureStdout();
        fem2d_MagnetoStatic ms;
        const int status = ms.fem2d_magnetostatic(run.sys.get(), run.mesh.get());
        fem2d_Force force(run.sys.get(), run.mesh.get());
        force.solution = run.sys->solution_list->first;
        int slab_id[1] = {2};
        force.derivative_of_energy(1, slab_id);
        force.nodal_force_delete();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0);
        ASSERT_DOUBLE_EQ(run.mesh->unit, c.s);
        EXPECT_NEAR(force.force_y, 1000.0, 1e-6 * 1000.0);
    }
}

TEST(UnitInvariance, ChargedLayerBetweenGroundedPlatesHasItsClosedFormPotential)
{
    // rho (C/m^3) in a layer of half thickness a centred in a gap H wide:
    // V(mid) = rho a^2 / (2 eps) + rho a (H / 2 - a) / eps. A "Charge" is the
    // layer's charge per metre of depth, rho times its 10 mm x 2 mm section.
    const double rho = 1e-4, a = 1.0 * kMillimetre, H = 10.0 * kMillimetre;
    const double eps = 4.0 * kEps0;
    const double v_mid = rho * a * a / (2 * eps) + rho * a * (H / 2 - a) / eps;
    const double charge = rho * (10.0 * kMillimetre) * (2 * a);
    const struct {
        const char* kind;
        double value;
    } kinds[] = {{"ChargeDensity", rho}, {"Charge", charge}};
    const struct {
        const char* unit;
        double s; // metres per model unit
    } units[] = {{"m", 1.0}, {"cm", 1e-2}, {"mm", kMillimetre}};
    const auto layer = [](double, double y) { return std::fabs(y - 5.0) < 1.0 ? 2 : 1; };
    // Rows of 0.5 mm: the layer's faces lie on element edges.
    const ms_files::Mesh mesh_file = ms_files::rectangle(4, 20, 10.0, 10.0, layer);
    double reference_energy = 0.0;
    for (const auto& k : kinds)
        for (const auto& u : units) {
            SCOPED_TRACE(std::string(k.kind) + " in " + u.unit);
            UnitRun run(mesh_file, ms_files::charged_layer_json(u.unit, k.kind, k.value));
            ASSERT_EQ(run.status, 0);
            ASSERT_DOUBLE_EQ(run.mesh->unit, u.s);
            // The solution depends on y alone and the right triangles see it as
            // a 1-D P1 problem with an exactly integrated piecewise constant
            // load: its nodal values are exact to the rounding of the solve.
            double peak = 0.0;
            const fem2d_Solution* solution = run.solution();
            for (int i = 0; i < run.mesh->points->count; ++i)
                peak = std::max(peak, solution->nodal_values[i]);
            EXPECT_NEAR(peak, v_mid, 1e-9 * v_mid);
            // Energy per metre of depth: the same in every unit and kind.
            ASSERT_GT(run.energy(), 0.0);
            if (reference_energy == 0.0)
                reference_energy = run.energy();
            EXPECT_NEAR(run.energy(), reference_energy, kSame * reference_energy);
        }
}
