// runnex 2d on requests at a phase of the time-harmonic eddy currents
// ("qms"): a source of phase p is J cos(omega t + p), the phasor J e^(jp)
// under the time factor e^(j omega t), and a request's "phase" theta shows
// the field at omega t = theta, Re(X e^(j theta)). Two coils in a 10 x 10 mm
// box (A = 0 on its walls) beside a copper plate whose eddy currents make
// the field complex, so that an instant is not the phasor's real part up to
// a sign; and a current sheet of a closed-form field, tabulated at phases.
// The phased runs also run under `mpirun -n 2` with the one-rank answer.
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include "ms_problem_files.h"

#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace runnex_test;

namespace {

constexpr double kDensity = 1e9; // A/m^2: forces and energies of several digits in "%f" tables
constexpr int kCoil = 2, kSecondCoil = 3;

// Air with the coils (2 and 3, y in [4, 6] mm, x in [2, 4] and [6, 8]) and
// the plate (4, y in [1, 2] mm) on a 20 x 20 grid of the box.
int box_domain(double x, double y)
{
    if (y > 4.0 && y < 6.0 && x > 2.0 && x < 4.0)
        return kCoil;
    if (y > 4.0 && y < 6.0 && x > 6.0 && x < 8.0)
        return kSecondCoil;
    return y > 1.0 && y < 2.0 ? 4 : 1;
}

struct Coil {
    int domain;
    double phase; // degrees
};

// The box's "qms" problem at 50 Hz with the coils' current densities, or
// with a sweep of the frequency over 50 and 500 Hz (parameter 1).
std::string box_json(const std::vector<Coil>& coils, bool sweep)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "coils", "version": "v1.1", "Unit": "mm", "ProblemType": "qms",
  "Frequency": )"
      << (sweep ? R"({"param": 1},
  "Parametric": {"num": 1, "items": [{"name": "f", "id": 1, "range": [50, 500], "num_samples": 2,
    "sampling_type": "equal-spaced"}]})"
                : "50.0")
      << R"(,
  "Domain": {"num": 4, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "coil", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": 3, "name": "second coil", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "plate", "materialID": 2, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0},
    {"name": "copper", "id": 2, "mu_r": 1.0, "sigma": 5.8e7}]},
  "qms": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 4, "items": [)";
    for (int side = 1; side <= 4; ++side)
        s << (side > 1 ? ", " : "") << R"({"Dirichlet": {"geo_type": "p", "geo_id": )" << side
          << R"(, "name": "wall", "v_type": "scalar const", "value": 0.0}})";
    s << R"(]},
    "Source": {"num": )"
      << coils.size() << R"(, "items": [)";
    for (std::size_t i = 0; i < coils.size(); ++i)
        s << (i ? ", " : "") << R"({"CurrentDensity": {"name": "J)" << i << R"(", "value": )"
          << kDensity << R"(, "phase": )" << coils[i].phase
          << R"(, "v_type": "scalar const", "geo_type": "d", "geo_id": )" << coils[i].domain
          << "}}";
    s << "]}}}\n";
    return s.str();
}

void write_box(const RunFolder& run, const std::vector<Coil>& coils, bool sweep,
               const std::string& requests)
{
    ms_files::write_prbmsh((run.path() / "output/Kor.prbmsh").string(),
                           ms_files::rectangle(20, 20, 10.0, 10.0, box_domain));
    write_file(run.path() / "output/Kor.json", box_json(coils, sweep));
    write_file(run.path() / "output/postprocessing.json", requests);
}

std::vector<double> a_field(const RunFolder& run, int entry)
{
    return vtk_point_scalars(
        read_file(run.path() / ("output/Kor_A_Field_POST" + std::to_string(entry) + "_0.vtk")),
        "A_Field");
}

// max |a - sign b| over max |b|.
double spread(const std::vector<double>& a, const std::vector<double>& b, double sign)
{
    double worst = 0.0, largest = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        worst = std::max(worst, std::fabs(a[i] - sign * b[i]));
        largest = std::max(largest, std::fabs(b[i]));
    }
    return largest > 0.0 ? worst / largest : 1.0;
}

// The largest spread of a column of two tables' rows (each column over its
// own largest value in the second).
double table_spread(const fs::path& a, const fs::path& b)
{
    const std::vector<std::vector<double>> x = table_rows(a), y = table_rows(b);
    if (x.size() != y.size() || x.empty())
        return 1.0;
    double worst = 0.0;
    for (std::size_t c = 0; c < y[0].size(); ++c) {
        std::vector<double> column_x, column_y;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i].size() != y[i].size() || c >= y[i].size())
                return 1.0;
            column_x.push_back(x[i][c]);
            column_y.push_back(y[i][c]);
        }
        worst = std::max(worst, spread(column_x, column_y, 1.0));
    }
    return worst;
}

constexpr const char* kPhasedFields = R"({
  "postprocessing_1": {"type": "Field", "phase": 90, "Field": {"name": "A_Field"}},
  "postprocessing_2": {"type": "Field", "Field": {"name": "A_Field", "phase": 90}},
  "postprocessing_3": {"type": "Field", "phase": -90, "Field": {"name": "A_Field"}},
  "postprocessing_4": {"type": "Field", "phase": 90, "Field": {"name": "A_Field", "phase": 45}},
  "postprocessing_5": {"type": "Field", "Field": {"name": "A_Field"}}})";

} // namespace

// The coil at 90 degrees carries J cos(omega t + 90): minus the phase-0
// coil's field at omega t = 90, that field itself at -90, whether "phase"
// stands beside "type" or in the quantity object (the same file); a
// request without it shows omega t = 0 (Re of j A0 = -Im A0, the phase-0
// coil at 90), not the instant of the request before. (Beside "type" the
// phase was not read, inside 90 showed omega t = -90, and a request without
// it kept the last instant.) Two different phases in one entry are refused,
// that entry writing nothing; the 7 printed digits bound the agreement.
TEST(RunnexHarmonic2d, FieldRequestsShowTheFieldAtOmegaTEqualToTheirPhase)
{
    RunFolder reference, one, two;
    write_box(reference, {{kCoil, 0.0}}, false, R"({
  "postprocessing_1": {"type": "Field", "Field": {"name": "A_Field"}},
  "postprocessing_2": {"type": "Field", "phase": 90, "Field": {"name": "A_Field"}}})");
    write_box(one, {{kCoil, 90.0}}, false, kPhasedFields);
    write_box(two, {{kCoil, 90.0}}, false, kPhasedFields);
    const Outcome r = run_runnex(reference.path(), {"2d", "output/Kor", "qms"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::vector<double> at_0 = a_field(reference, 1), at_90 = a_field(reference, 2);
    ASSERT_FALSE(at_0.empty());
    // The plate's eddy currents turn the field: omega t = 90 is no multiple of omega t = 0.
    ASSERT_GT(std::min(spread(at_90, at_0, 1.0), spread(at_90, at_0, -1.0)), 1e-2);

    const Outcome alone = run_runnex(one.path(), {"2d", "output/Kor", "qms"});
    const Outcome shared = run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", "qms"}, 300);
    for (const auto& [run, o] : {std::pair{&one, &alone}, std::pair{&two, &shared}}) {
        SCOPED_TRACE(run == &one ? "alone" : "two ranks");
        EXPECT_EQ(o->exit_code, 6) << o->out << o->err;
        EXPECT_NE((o->out + o->err)
                      .find(R"(postprocessing.json: "postprocessing_4" gives "phase" 90 beside)"
                            R"( "type" and 45 in "Field")"),
                  std::string::npos)
            << o->out << o->err;
        EXPECT_FALSE(fs::exists(run->path() / "output/Kor_A_Field_POST4_0.vtk"));
        EXPECT_EQ(a_field(*run, 1), a_field(*run, 2));
        struct Case {
            int entry;
            const std::vector<double>* field;
            double sign;
        };
        for (const Case c : {Case{1, &at_0, -1.0}, Case{3, &at_0, 1.0}, Case{5, &at_90, 1.0}}) {
            SCOPED_TRACE(testing::Message() << "postprocessing_" << c.entry);
            const std::vector<double> a = a_field(*run, c.entry);
            ASSERT_EQ(a.size(), c.field->size());
            EXPECT_LT(spread(a, *c.field, c.sign), 1e-6);
        }
    }
}

namespace {

std::string instant_requests(const char* beside, const char* inside)
{
    return std::string(R"({
  "postprocessing_1": {"type": "GlobalQuantity", )") +
           beside + R"("sequence": true,
    "Parameters": {"num": 1, "items": [{"id": 1, "sample_id": [1, 2]}]},
    "GlobalQuantity": {"name": "energy"}},
  "postprocessing_2": {"type": "GlobalQuantity", )" +
           beside + R"("GlobalQuantity": {"name": "Force"}},
  "postprocessing_3": {"type": "Table", "Table": {"name": "energy", )" +
           inside + R"("row_parameter": 1, "num_col": 2,
    "columns": [{"name": "energy"}, {"name": "Force"}]}},
  "postprocessing_4": {"type": "Field", )" +
           beside + R"("Field": {"name": "A_Field"}}})";
}

} // namespace

// The coils at 0 and 90 degrees seen at omega t = 45 degrees are the coils
// at 45 and 135 degrees seen at omega t = 0: the energy over both samples of
// a frequency sweep, the force on the first coil, a table of both against
// the frequency and the field agree with theirs. At omega t = -45 (what
// the phase gave before) the second coil's current has the other sign:
// the force on the first coil is +0.450 N instead of -0.159 N for a
// millimetre of depth; and only the first sample of a sequence was turned.
TEST(RunnexHarmonic2d, EnergyForceAndTablesAtAPhaseAreThoseOfTheInstant)
{
    RunFolder reference, one, two;
    write_box(reference, {{kCoil, 45.0}, {kSecondCoil, 135.0}}, true, instant_requests("", ""));
    const std::string phased = instant_requests(R"("phase": 45, )", R"("phase": 45, )");
    write_box(one, {{kCoil, 0.0}, {kSecondCoil, 90.0}}, true, phased);
    write_box(two, {{kCoil, 0.0}, {kSecondCoil, 90.0}}, true, phased);
    for (const RunFolder* run : {&reference, &one}) {
        const Outcome o = run_runnex(run->path(), {"2d", "output/Kor", "qms"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    }
    const Outcome shared = run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", "qms"}, 300);
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    for (const RunFolder* run : {&one, &two}) {
        SCOPED_TRACE(run == &one ? "alone" : "two ranks");
        for (const char* table :
             {"table_energy_POST1.txt", "table_Force_POST2.txt", "table_f_energy_Force.txt"}) {
            SCOPED_TRACE(table);
            // The "%f" table's 6 decimals of a value near 1.
            EXPECT_LT(
                table_spread(run->path() / "output" / table, reference.path() / "output" / table),
                2e-6);
        }
        EXPECT_EQ(table_rows(run->path() / "output/table_energy_POST1.txt").size(), 2u);
        EXPECT_LT(spread(a_field(*run, 4), a_field(reference, 4), 1.0), 1e-6);
    }
}

namespace {

// A current sheet of J0 = 1 A/mm^2 at the phase p = 30 degrees (domain 2, 3
// <= x <= 5 mm) in a 10 x 2 mm box of air, A = 0 on the walls x = 0 and x =
// 10 mm, the bottom and top sides tied periodically: the field is the 1-D
// one of a slab, exact at the nodes of first-order triangles. Statically
// -A'' = mu0 J, so B_y = -alpha left of the sheet, rises by mu0 J0 across
// it and stays right of it, alpha = mu0 J0 c (2 w - x1 - x2) / (2 w) (c the
// sheet's width, w the box's: no flux between the walls). The air is an
// eddy-current domain of 1 S/m (the harmonic solve needs one), whose
// currents change the field by omega mu0 sigma w^2 = 4e-7 at 500 Hz.
constexpr double kMu0 = 1.2566370614359e-6; // H/m, the materials' value
constexpr double kSheetJ = 1e9;             // A/m^2
constexpr double kSheetPhase = 30.0;        // degrees
constexpr double kBoxWidth = 10e-3, kSheetFrom = 3e-3, kSheetTo = 5e-3, kBoxHeight = 2e-3; // m

// The sheet's "qms" problem at 50 and 500 Hz (parameter 1), or its static
// "ms" one (the air not an eddy-current domain).
std::string sheet_json(const std::string& code = "qms")
{
    const bool harmonic = code == "qms";
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "sheet", "version": "v1.1", "Unit": "mm", "ProblemType": ")" << code
      << R"(",)"
      << (harmonic ? R"(
  "Frequency": {"param": 1},
  "Parametric": {"num": 1, "items": [{"name": "f", "id": 1, "range": [50, 500], "num_samples": 2,
    "sampling_type": "equal-spaced"}]},)"
                   : "")
      << R"(
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": )"
      << (harmonic ? "true" : "false") << R"(},
    {"id": 2, "name": "sheet", "materialID": 2, "is_force": true, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "poor conductor", "id": 1, "mu_r": 1.0, "sigma": 1.0},
    {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0}]},
  ")" << code
      << R"(": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 3, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "wall", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "wall", "v_type": "scalar const", "value": 0.0}},
      {"matching_boundary": {"name": "ends", "master": 1, "slave": 3, "sign": 1}}]},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "J", "value": )"
      << kSheetJ;
    if (harmonic)
        s << R"(, "phase": )" << kSheetPhase;
    s << R"(, "v_type": "scalar const", "geo_type": "d", "geo_id": 2}}]}}})";
    return s.str();
}

// The static B_y (T) at x (m).
double sheet_field(double x)
{
    const double c = kSheetTo - kSheetFrom;
    const double alpha =
        kMu0 * kSheetJ * c * (2 * kBoxWidth - kSheetFrom - kSheetTo) / (2 * kBoxWidth);
    return -alpha + kMu0 * kSheetJ * std::clamp(x - kSheetFrom, 0.0, c);
}

// The static force on the sheet per metre of depth, -J0 c h mean(B_y).
double sheet_force()
{
    const double c = kSheetTo - kSheetFrom;
    return -kSheetJ * c * kBoxHeight * (sheet_field(kSheetFrom) + sheet_field(kSheetTo)) / 2;
}

// The static energy per metre of depth of the first-order field, h / (2
// mu0) times the integral of B_y^2: constant in the airs, linear across the
// sheet less its cells' own spread. The nodal A is exact, so each cell of
// the sheet holds the mean field of its width dx, which misses (mu0 J0
// dx)^2 / 12 of the mean square (0.5 % of the energy on the 0.5 mm cells).
double sheet_energy()
{
    const double c = kSheetTo - kSheetFrom, dx = kBoxWidth / 20;
    const double left = sheet_field(0.0), right = sheet_field(kBoxWidth);
    const double slope = kMu0 * kSheetJ;
    const double square = left * left * kSheetFrom + right * right * (kBoxWidth - kSheetTo) +
                          c * (left * left + left * right + right * right) / 3 -
                          c * slope * slope * dx * dx / 12;
    return kBoxHeight / (2 * kMu0) * square;
}

// Probe points (mm): in both airs and at a cell's centre line in the
// sheet, where the cell's constant field is the linear field's value.
constexpr double kProbes[][2] = {{0.25, 0.8}, {4.25, 0.8}, {8.75, 1.3}};

void write_sheet_problem(const RunFolder& run, const std::string& code)
{
    ms_files::write_prbmsh((run.path() / "output/Kor.prbmsh").string(),
                           ms_files::rectangle(20, 2, 10.0, 2.0, [](double x, double) {
                               return x > 3.0 && x < 5.0 ? 2 : 1;
                           }));
    write_file(run.path() / "output/Kor.json", sheet_json(code));
}

void write_sheet(const RunFolder& run, double theta)
{
    write_sheet_problem(run, "qms");
    std::ostringstream probes;
    for (const auto& p : kProbes)
        probes << p[0] << " " << p[1] << "\n";
    write_file(run.path() / "output/middle_line_E_field.txt", probes.str());
    write_file(run.path() / "output/postprocessing.json",
               requests_at_phase(theta, {{"Table", table_quantity(1, {"energy", "Force"})},
                                         {"DataTable", R"({"name": "B_Field"})"},
                                         {"Field", R"({"name": "B_Field"})"}}));
}

// The cells of a 2-D field file: each triangle's corners (mm) and the
// cell vector `name`.
struct Triangles {
    std::vector<std::array<std::array<double, 2>, 3>> corners;
    std::vector<std::array<double, 2>> value;
};

Triangles read_triangles(const fs::path& path, const char* name)
{
    Triangles t;
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    vtkDataArray* values = grid ? grid->GetCellData()->GetVectors(name) : nullptr;
    if (values == nullptr) {
        ADD_FAILURE() << "no " << name << " in " << path;
        return t;
    }
    for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c) {
        std::array<std::array<double, 2>, 3> corners;
        for (int k = 0; k < 3; ++k) {
            double x[3];
            grid->GetCell(c)->GetPoints()->GetPoint(k, x);
            corners[static_cast<std::size_t>(k)] = {x[0], x[1]};
        }
        double v[3];
        values->GetTuple(c, v);
        t.corners.push_back(corners);
        t.value.push_back({v[0], v[1]});
    }
    return t;
}

double cross(const std::array<double, 2>& a, const std::array<double, 2>& b,
             const std::array<double, 2>& p)
{
    return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
}

// The vector of the triangle holding p (mm); none: NaN.
std::array<double, 2> value_at(const Triangles& t, const std::array<double, 2>& p)
{
    for (std::size_t c = 0; c < t.corners.size(); ++c) {
        const auto& k = t.corners[c];
        const double s0 = cross(k[0], k[1], p), s1 = cross(k[1], k[2], p),
                     s2 = cross(k[2], k[0], p);
        if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))
            return t.value[c];
    }
    return {std::nan(""), std::nan("")};
}

// The energy per metre of depth of the cells' field, sum |B|^2 A / (2 mu0).
double cells_energy(const Triangles& t)
{
    double w = 0.0;
    for (std::size_t c = 0; c < t.corners.size(); ++c) {
        const auto& k = t.corners[c];
        const double area = std::fabs(cross(k[0], k[1], k[2])) / 2 * 1e-6;
        w += (t.value[c][0] * t.value[c][0] + t.value[c][1] * t.value[c][1]) * area / (2 * kMu0);
    }
    return w;
}

} // namespace

// A "DataTable" and a "Table" at the request's phase theta show the sheet's
// field at omega t = theta: B cos(theta + p), the sheet's force F cos^2(theta
// + p), and the table's energy is the field's time average, half the static
// field's, at every theta. At theta = 30 the old reading, omega t = -theta,
// gave cos(0) for cos(60 degrees), and at 90 the opposite sign; omega t = 0
// would give cos(30 degrees) at every theta. The field at the nodes is
// exact, so the probes agree with the closed form within the printed 7
// digits (1e-5 of the peak field) and with the file's cells to its digits
// (1e-6); the virtual-work force of the exact nodal field is the closed
// form's within 1e-4 (the tables' "%f" digits of a value near 1000 N/m),
// the energy the first-order field's closed form within 1e-5 (the air's
// eddy currents change it by 1e-6). The energy was half that of the field
// at omega t = theta: 3/8, 1/8 and 1/8 of the static one at 0, 30 and 90
// degrees for 1/2. Alone and on two ranks.
TEST(RunnexHarmonic2d, TablesAtAPhaseShowTheFieldOfThatInstant)
{
    const double peak = std::fabs(sheet_field(0.0));
    for (const double theta : {0.0, 90.0, 30.0}) {
        SCOPED_TRACE(testing::Message() << "phase " << theta);
        const double turn = std::cos((theta + kSheetPhase) * std::numbers::pi / 180.0);
        RunFolder one, two;
        write_sheet(one, theta);
        write_sheet(two, theta);
        const Outcome alone = run_runnex(one.path(), {"2d", "output/Kor", "qms"});
        ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
        const Outcome shared = run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", "qms"}, 300);
        ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
        for (const RunFolder* run : {&one, &two}) {
            SCOPED_TRACE(run == &one ? "alone" : "two ranks");
            const Triangles field =
                read_triangles(run->path() / "output/Kor_B_Field_POST3_0.vtk", "B_Field");
            const std::vector<std::vector<double>> probes =
                table_rows(run->path() / "output/table_B_Field_POST2.txt");
            ASSERT_EQ(probes.size(), std::size(kProbes));
            for (const std::vector<double>& row : probes) {
                ASSERT_EQ(row.size(), 4u);
                SCOPED_TRACE(testing::Message() << "probe at x = " << row[0] << " mm");
                const double by = sheet_field(row[0] * 1e-3) * turn;
                EXPECT_NEAR(row[2], 0.0, 1e-5 * peak);
                EXPECT_NEAR(row[3], by, 1e-5 * peak);
                const std::array<double, 2> cell = value_at(field, {row[0], row[1]});
                EXPECT_NEAR(row[2], cell[0], 1e-6 * peak);
                EXPECT_NEAR(row[3], cell[1], 1e-6 * peak);
            }
            const std::vector<std::vector<double>> rows =
                table_rows(run->path() / "output/table_f_energy_Force.txt");
            ASSERT_EQ(rows.size(), 2u);
            // The field file holds the instant's field, of energy W cos^2(theta + p).
            EXPECT_NEAR(cells_energy(field), sheet_energy() * turn * turn, 1e-5 * sheet_energy());
            for (const std::vector<double>& row : rows) {
                ASSERT_EQ(row.size(), 3u);
                SCOPED_TRACE(testing::Message() << "f = " << row[0] << " Hz");
                EXPECT_NEAR(row[1], sheet_energy() / 2, 1e-5 * sheet_energy());
                EXPECT_NEAR(row[2], sheet_force() * turn * turn, 1e-4 * sheet_force());
            }
        }
        for (const char* table : {"table_B_Field_POST2.txt", "table_f_energy_Force.txt"})
            EXPECT_EQ(read_file(two.path() / "output" / table),
                      read_file(one.path() / "output" / table))
                << table;
    }
}

// The static sheet ("ms") stores the whole energy of its field, the closed
// form of the first-order field within the table's 7 digits and twice the
// harmonic sheet's time average (above): the static road is not averaged.
TEST(RunnexHarmonic2d, StaticSheetStoresTheWholeEnergyOfItsField)
{
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_sheet_problem(*run, "ms");
        write_file(run->path() / "output/postprocessing.json",
                   R"({"postprocessing_1": {"type": "GlobalQuantity",
    "GlobalQuantity": {"name": "energy"}}})");
    }
    const Outcome alone = run_runnex(one.path(), {"2d", "output/Kor", "ms"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const Outcome shared = run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", "ms"}, 300);
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    for (const RunFolder* run : {&one, &two}) {
        SCOPED_TRACE(run == &one ? "alone" : "two ranks");
        // The table holds the modelled depth's value: 1 mm.
        const double energy =
            last_number(read_file(run->path() / "output/table_energy_POST1.txt")) / 1e-3;
        EXPECT_NEAR(energy, sheet_energy(), 1e-6 * sheet_energy());
    }
}
