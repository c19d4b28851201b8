// The wrapper's reduced runs on kept problems: the sample rows each
// problem type refines to, the rows' fields against the closed form of a
// swept square (A = a_b (1 - y) + a_t y, two POD modes), the time-torque
// file of the transient, the refusals, and the parameter-quantity table.
#include "support/ms_problem_files.h"
#include "support/read_problem.h"
#include "support/swept_square.h"

#include "CFem2dRunWrapper.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_MOR.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Param.h"
#include "fem_Table.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string, so a missing result shows up as a failed
// content check and not as an exception.
std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The search moves on by one character, so overlapping matches count: "aa" is found twice in
// "aaa".
int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A problem read from files and handed to a wrapper, which keeps it.
struct KeptRun {
    ms_files::ReadProblem files;
    CFem2dRunWrapper wrapper;
    std::string folder;

    KeptRun(const ms_files::Mesh& mesh, const std::string& json) : files(mesh, json)
    {
        // Must be read before the next line, since release() leaves files.sys null.
        folder = files.sys->project_folder;
        // Ownership passes to the wrapper here; files no longer deletes the system or the mesh.
        wrapper.system = files.sys.release();
        wrapper.mesh = files.mesh.release();
    }
    Fem2d_Sys& sys() { return *wrapper.system; }
};

// The square with "top" (and "bottom" when both) swept.
std::string square_problem(bool both)
{
    // "top" is swept from 1 to 3 with 3 samples and "bottom" from -1 to 2 with 2, so the full
    // sweep has 3 or 6 rows and the refined one 30 or 600.
    std::string items = swept_square::sweep_item("top", 1, 1.0, 3.0, 3);
    if (both)
        items += ", " + swept_square::sweep_item("bottom", 2, -1.0, 2.0, 2);
    return swept_square::problem(items, both ? 2 : 1);
}

// The full sweep and a model of its basis.
std::unique_ptr<fem2d_MOR> square_model(KeptRun& run)
{
    // The order matters: the sides are bound to the parameters, the full sweep is solved on them,
    // and the model then builds its basis from the solutions of that sweep.
    swept_square::bind_sides(run.sys());
    fem2d_MagnetoStatic full;
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(full.parametric_analysis(run.wrapper.system, run.wrapper.mesh), 0);
    auto model = std::make_unique<fem2d_MOR>(run.wrapper.system, run.wrapper.mesh, false);
    model->generate_reduction_model();
    return model;
}

} // namespace

TEST(ReducedRuns, MagnetostaticRowsAreTenTimesTheSamplesAndExact)
{
    KeptRun run(ms_files::rectangle(4, 4, 1.0, 1.0), square_problem(true));
    testing::internal::CaptureStdout();
    auto model = square_model(run);
    testing::internal::GetCapturedStdout();
    // The solutions are combinations of the two shapes 1 - y and y, so two modes describe the
    // whole sweep and the reduced rows can be compared with the closed form almost to rounding.
    ASSERT_EQ(model->num_basis, 2);
    // Without this flag the reduced run refuses the problem, as RefusalsSolveNothing shows.
    run.sys().parameter_bound = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run.wrapper.runFem2d_reduced(model.get()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // Ten times the samples of each parameter: 3 * 10 for "top" times 2 * 10 for "bottom". It is
    // an ASSERT because rows up to 599 are read below.
    ASSERT_EQ(model->num_samples, 30 * 20);
    EXPECT_EQ(count(out, "Solving with parameters: \n"), 600);

    std::vector<double> x(static_cast<std::size_t>(model->num_dofs));
    const fem_Param& top = *run.sys().parameters[0];
    const fem_Param& bottom = *run.sys().parameters[1];
    // Measured from the points, so the check does not depend on the unit in which the reader
    // stores lengths.
    double side = 0.0; // the square's side in the mesh's length unit
    for (const fem2d_Point* p = run.wrapper.mesh->points->head; p; p = p->next)
        side = std::max(side, p->y);
    // Both ends, the rows on either side of a full turn of 30 samples, and one from the middle.
    for (const int j : {0, 1, 29, 30, 317, 599}) {
        // The labels hold each row's sample index per parameter, so the test does not assume which
        // parameter runs fastest.
        const double t = top.sample(static_cast<int>(model->labels[j][0]));
        const double b = bottom.sample(static_cast<int>(model->labels[j][1]));
        model->restore_solution(j, x.data());
        for (const fem2d_Point* p = run.wrapper.mesh->points->head; p; p = p->next)
            if (const int d = p->current_dof_number[0]; d >= 0) {
                // Points with a negative number carry no unknown and are skipped. Halfway up, with
                // t = 3 and b = -1, the value is -0.5 + 1.5 = 1. The tolerance grows with the
                // boundary values and cannot become zero, since t is at least 1.
                EXPECT_NEAR(x[static_cast<std::size_t>(d)], b * (1 - p->y / side) + t * p->y / side,
                            1e-10 * (std::fabs(t) + std::fabs(b)))
                    << "row " << j;
            }
    }
}

// A refusal returns 0 like a successful run, so the test looks at the printed line and at what is
// left untouched: no labels, and still 3 samples instead of 30.
TEST(ReducedRuns, RefusalsSolveNothing)
{
    const struct {
        int type;
        bool parametric;
        const char* line;
    } cases[] = {{2, false, "Error: only parametric problems are supported.....\n"},
                 {3, false, "Error: only parametric problems are supported.....\n"},
                 {1, true, "Error: Problem type not supported!\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        KeptRun run(ms_files::rectangle(2, 2, 1.0, 1.0), square_problem(false));
        // The type is overwritten on a problem read as magnetostatic, so the choice by type is
        // tested without a file for each type.
        run.sys().problem_type = c.type;
        run.sys().parameter_bound = c.parametric;
        fem2d_MOR model(run.wrapper.system, run.wrapper.mesh, false);
        testing::internal::CaptureStdout();
        EXPECT_EQ(run.wrapper.runFem2d_reduced(&model), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(model.labels, nullptr);
        EXPECT_EQ(run.sys().parameters[0]->num_samples(), 3);
    }
    // A wrapper that was never given a problem has no system, and this case is reported by an
    // exception instead of a printed line.
    CFem2dRunWrapper empty;
    fem2d_MOR model(nullptr, nullptr, false);
    EXPECT_THROW(empty.runFem2d_reduced(&model), yException2D);
}

namespace {

// The slab fills x below kA, and the sheet the kW beyond it.
constexpr double kA = 0.01, kW = 0.0025, kSigma = 1e7; // m, m, S/m

// The slab beside a current sheet, as a time-harmonic ("qms") or transient
// ("qmst") problem with one swept parameter "p" of 5 samples.
std::string slab_json(const char* code)
{
    const bool transient = std::string(code) == "qmst";
    std::ostringstream j;
    // 17 digits are enough to write any double without loss.
    j.precision(17);
    j << R"({"title": "slab", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "sheet", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "metal", "id": 1, "mu_r": 1.0, "sigma": )"
      << kSigma << R"(},
    {"name": "air", "id": 2, "mu_r": 1.0}]},
  "Parametric": {"num": 1, "items": [{"name": "p", "id": 1, "range": [40, 60], "num_samples": 5,
    "sampling_type": "equal-spaced"}]},
  "ProblemType": ")"
      << code << R"(",
  ")" << code
      << R"(": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "Frequency": 50)";
    // The time block is the part that differs besides the code: one step of 1 ms.
    if (transient)
        j << R"(, "time": {"apply": true, "dt": 0.001, "steps": 1})";
    j << R"(}},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "J", "value": 1e6, "v_type": "scalar const",
      "geo_type": "d", "geo_id": 2}}]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "symmetry", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)";
    return j.str();
}

ms_files::Mesh slab_mesh()
{
    // The box is 12.5 by 2.5, so the cells are 2.5 squares: four columns of slab and one of sheet,
    // with the border at 10 on a grid line.
    return ms_files::rectangle(5, 1, (kA + kW) * 1e3, kA / 4 * 1e3,
                               [](double x, double) { return x < kA * 1e3 ? 1 : 2; });
}

} // namespace

// One parameter of 5 samples becomes 500 rows, where the magnetostatic run refines by ten per
// parameter.
TEST(ReducedRuns, EddyCurrentRowsAreAHundredTimesTheSamples)
{
    KeptRun run(slab_mesh(), slab_json("qms"));
    ASSERT_EQ(run.sys().problem_type, 3);
    fem_Param& p = *run.sys().parameters[0];
    // Bound by hand instead of by a named boundary: the parameter writes the frequency of the
    // system, so its range of 40 to 60 is the swept frequency.
    p.is_bound = true;
    p.value_ptr = &run.sys().frequency;
    run.sys().parameter_bound = true;
    // The model numbers the unknowns on the arrays a full run leaves.
    run.sys().solution_list->first->solution_vector_allocation(run.wrapper.mesh, 3, nullptr);
    fem2d_MOR model(run.wrapper.system, run.wrapper.mesh, true);
    model.is_complex = true;
    model.num_basis = 1;
    // A one-vector basis made by hand in place of a full sweep. The trailing () sets the entries
    // to zero and the first is then set to 1, which is enough here because the test counts rows
    // and does not check fields.
    model.complex_basis = new std::complex<double>* [1] {
        new std::complex<double>[ static_cast<std::size_t>(model.num_dofs) ]()
    };
    model.complex_basis[0][0] = 1.0;
    testing::internal::CaptureStdout();
    try {
        EXPECT_EQ(run.wrapper.runFem2d_reduced(&model), 0);
    } catch (const yException2D& e) {
        // The capture must be ended before the failure is reported, or its text would be captured
        // too.
        testing::internal::GetCapturedStdout();
        FAIL() << e.message;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(model.num_samples, 500);
    EXPECT_EQ(p.num_samples(), 500);
    EXPECT_EQ(count(out, "---------------------------------\nSolving with parameters: \np ("), 500);
    // The last of the 500 rows is number 499 and lies exactly on the upper end of the range, so
    // the refined samples keep the end point.
    EXPECT_NE(out.find("p (499): 60.000000\n"), std::string::npos);
}

TEST(ReducedRuns, TransientRowsGiveTheTimeTorqueFile)
{
    KeptRun run(slab_mesh(), slab_json("qmst"));
    ASSERT_EQ(run.sys().problem_type, 4);
    run.sys().parameters[0]->is_bound = true;
    run.sys().parameter_bound = true;
    run.sys().current_time = 0.5;
    // Worked out before the run, because the run refines the samples: 10 * 5 = 50 for the one
    // bound parameter. Counting afterwards would multiply by ten again.
    int rows = 1; // every swept parameter ten times as finely sampled
    for (const fem_Param* p : run.sys().parameters)
        if (p->is_bound)
            rows *= 10 * p->num_samples();
    fem2d_MOR model(run.wrapper.system, run.wrapper.mesh, false); // empty basis: zero fields
    testing::internal::CaptureStdout();
    EXPECT_EQ(run.wrapper.runFem2d_reduced(&model), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(model.num_samples, rows);
    // One "time  torque" line per row; the torque of a zero field is 0.
    std::istringstream file(
        read_text(std::filesystem::path(run.folder) / "table_pod_time_torqe.txt"));
    int lines = 0;
    for (std::string line; std::getline(file, line); ++lines) {
        std::istringstream values(line);
        // Started at -1, so a torque of 0 must come from the file.
        double t = -1.0, torque = -1.0;
        ASSERT_TRUE(values >> t >> torque) << line;
        EXPECT_EQ(torque, 0.0);
        // Two numbers of 8 characters, each followed by two blanks, make 20. This fixes the six
        // decimals and the trailing blanks that reading the numbers would not notice.
        EXPECT_EQ(line.size(), std::string("0.000000  0.000000  ").size()) << line;
    }
    EXPECT_EQ(lines, rows);
}

TEST(ReducedRuns, TableOfAQuantityOverTheRows)
{
    KeptRun run(ms_files::rectangle(4, 4, 1.0, 1.0), square_problem(false));
    testing::internal::CaptureStdout();
    auto model = square_model(run);
    run.sys().parameter_bound = true;
    run.wrapper.runFem2d_reduced(model.get());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(model->num_samples, 30);

    KOR::FieldQuantityValue value;
    // "bottom" is not swept in this problem, so the table is refused before any values are stored.
    EXPECT_THROW(run.wrapper.creat_table_mor(model.get(), &value, "bottom", "energy", false, 0),
                 yException2D);
    EXPECT_EQ(value.values, nullptr);

    run.wrapper.creat_table_mor(model.get(), &value, "top", "energy", true, 0);
    // The table is stored by columns: entries 0 to 29 are the parameter values and 30 to 59 the
    // energies. The sizes must hold before it is indexed.
    ASSERT_EQ(value.m, 30);
    ASSERT_EQ(value.n, 2);
    const std::string file =
        read_text(std::filesystem::path(run.folder) / "table_pod_topenergy.txt");
    EXPECT_EQ(file.rfind("top energy \n", 0), 0u) << file;
    // The only line end in the file is the one after the heading.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1);
    // A = v y: the energy of each row's field grows as v^2 (each row's
    // boundary value set before its field is mapped).
    const double per_v2 = value.values[30];
    // Row 0 has v = 1, so its energy is the factor of v squared. It must be positive, as the
    // tolerance below is relative to it.
    ASSERT_GT(per_v2, 0.0);
    for (int i = 0; i < 30; ++i) {
        // The 30 samples run from 1 to 3 with both ends included: i = 0 gives 1 and i = 29 gives
        // 3, where the energy is 9 times that of the first row.
        const double v = 1.0 + 2.0 * i / 29;
        EXPECT_NEAR(value.values[i], v, 1e-12);
        EXPECT_NEAR(value.values[30 + i], per_v2 * v * v, 1e-9 * per_v2 * v * v) << "row " << i;
    }
    ASSERT_NE(model->torque_table, nullptr);
    EXPECT_EQ(model->torque_table->count, 30);
}
