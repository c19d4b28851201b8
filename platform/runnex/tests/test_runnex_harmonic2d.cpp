// runnex 2d on requests at a phase of the time-harmonic eddy currents
// ("qms"): a source of phase p is J cos(omega t + p), the phasor J e^(jp)
// under the time factor e^(j omega t), and a request's "phase" theta shows
// the field at omega t = theta, Re(X e^(j theta)). Two coils in a 10 x 10 mm
// box (A = 0 on its walls) beside a copper plate whose eddy currents make
// the field complex, so that an instant is not the phasor's real part up to
// a sign. The phased runs also run under `mpirun -n 2` with the one-rank
// answer.
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include "ms_problem_files.h"

#include <algorithm>
#include <cmath>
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
