// The reduced-order model against snapshot families whose content is known:
// a square whose boundary values are swept has A = a_b (1 - y) + a_t y at
// every node, so sweeping one side gives a one-mode family and sweeping
// both a two-mode one; the basis must restore every snapshot exactly.
#include "support/ms_problem_files.h"
#include "support/read_problem.h"
#include "support/swept_square.h"

#include "DigitalTwinRM.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_MOR.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Param.h"
#include "fem_Table.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using swept_square::sweep_item;
using cplx = std::complex<double>;

// A path that can't be opened yields an empty string rather than an error, so a missing output
// file shows up as a failed text comparison in the test.
std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A square run whose parameters drive the top side's value (the first
// parameter, or the only one) and the bottom side's (the second).
class SweptSquare : public ms_files::ReadProblem {
public:
    // The sides are bound only in the body because sys belongs to the ReadProblem base, which must
    // first have read the problem from the mesh and the JSON.
    explicit SweptSquare(const std::string& json)
        : ReadProblem(ms_files::rectangle(4, 4, 1.0, 1.0), json)
    {
        swept_square::bind_sides(*sys);
    }

    // Leaves one solution per sample in sys->solution_list, which the model and snapshots() then
    // read. It returns void because ASSERT_EQ needs that, and a failed assertion ends this helper
    // but not the test that called it.
    void full_sweep()
    {
        fem2d_MagnetoStatic m;
        testing::internal::CaptureStdout();
        ASSERT_EQ(m.parametric_analysis(sys.get(), mesh.get()), 0);
        testing::internal::GetCapturedStdout();
    }

    // The basis of a model built from the full sweep, with its output.
    std::string build(fem2d_MOR& model)
    {
        // The snapshots must already be in the solution list, so full_sweep() comes first. The
        // captured text is handed back for tests that check the printed report.
        testing::internal::CaptureStdout();
        model.generate_reduction_model();
        return testing::internal::GetCapturedStdout();
    }

    // The pointers are borrowed from the solution list and hold only while it does. Callers take
    // the row from each solution's sample field, not from its position here.
    std::vector<const fem2d_Solution*> snapshots() const
    {
        std::vector<const fem2d_Solution*> out;
        for (const fem2d_Solution* s = sys->solution_list->first; s; s = s->next)
            out.push_back(s);
        return out;
    }

    // Coordinates of a snapshot in an orthonormal basis.
    std::vector<double> project(const fem2d_MOR& model, const fem2d_Solution& s) const
    {
        // Each coordinate is c_j = sum of b_j[dof] * A[point]. The basis is indexed by degree of
        // freedom and the snapshot by point id, so the mesh points link the two. Points with a
        // negative number have no basis entry and are skipped. The sum is a true coordinate only
        // while the modes are orthonormal.
        std::vector<double> c(static_cast<std::size_t>(model.num_basis), 0.0);
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (p->current_dof_number[0] >= 0)
                for (int j = 0; j < model.num_basis; ++j)
                    c[static_cast<std::size_t>(j)] +=
                        model.real_basis[j][p->current_dof_number[0]] * s.nodal_values[p->id];
        return c;
    }

    // max |restored - snapshot| / max |snapshot| over the numbered points.
    double restore_error(fem2d_MOR& model, int row, const fem2d_Solution& s) const
    {
        // The restored vector is in degree-of-freedom order, so its length is num_dofs and it is
        // compared through the same point-to-number mapping as in project().
        std::vector<double> x(static_cast<std::size_t>(model.num_dofs));
        model.restore_solution(row, x.data());
        double worst = 0.0, scale = 0.0;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
            const int d = p->current_dof_number[0];
            if (d < 0)
                continue;
            worst =
                std::max(worst, std::fabs(x[static_cast<std::size_t>(d)] - s.nodal_values[p->id]));
            scale = std::max(scale, std::fabs(s.nodal_values[p->id]));
        }
        // The snapshot needs a non-zero value at some numbered point, otherwise the quotient is
        // not finite and a check against a small bound fails.
        return worst / scale;
    }

    // Plain unweighted inner product of modes a and b: close to 1 for a == b and to 0 otherwise
    // when the basis is orthonormal.
    double dot(const fem2d_MOR& model, int a, int b) const
    {
        double sum = 0.0;
        for (int i = 0; i < model.num_dofs; ++i)
            sum += model.real_basis[a][i] * model.real_basis[b][i];
        return sum;
    }
};

// Rows of the model from the snapshots' own coordinates (what an exact
// reduced solve writes), the model's rows allocated over the same samples.
void fill_rows_from_snapshots(SweptSquare& run, fem2d_MOR& model)
{
    // Allocation has to come before the copy below, which writes into the rows it creates. It may
    // be done once per model, since a second call throws.
    testing::internal::CaptureStdout();
    model.allocate_reduced_solution_labels(run.sys->parameters);
    testing::internal::GetCapturedStdout();
    for (const fem2d_Solution* s : run.snapshots()) {
        const std::vector<double> c = run.project(model, *s);
        // Rows are keyed by sample number, the same index later given to restore_solution(). With
        // an empty basis c is empty and nothing is copied.
        std::copy(c.begin(), c.end(), model.real_coords[s->sample]);
    }
}

} // namespace

TEST(ReducedModel, OneSweptSourceGivesOneModeThatRestoresEverySnapshot)
{
    // A = v y: the three snapshots are multiples of one field, whose single
    // mode carries the whole sum and must be kept.
    SweptSquare run(swept_square::problem(sweep_item("top", 1, 1.0, 3.0, 3), 1));
    run.full_sweep();
    fem2d_MOR model(run.sys.get(), run.mesh.get(), false);
    const std::string out = run.build(model);
    // An assertion rather than an expectation, because dot() below reads mode 0 and would index
    // past an empty basis.
    ASSERT_EQ(model.num_basis, 1) << out;
    EXPECT_NE(out.find("number of basis: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("The POD basis are saved successfully!\n"), std::string::npos);
    // Timings differ from run to run, so only their form is matched: digits, a point and exactly
    // three decimals.
    for (const char* stage :
         {"matrix matrix production", "svd", "select basis", "save basis 1", "save basis 2"})
        EXPECT_TRUE(std::regex_search(
            out, std::regex(std::string("Time used in ") + stage + ": [0-9]+\\.[0-9]{3}\n")))
            << stage;
    EXPECT_NEAR(run.dot(model, 0, 0), 1.0, 1e-12);

    fill_rows_from_snapshots(run, model);
    for (const fem2d_Solution* s : run.snapshots())
        EXPECT_LT(run.restore_error(model, s->sample, *s), 1e-10) << "sample " << s->sample;
}

TEST(ReducedModel, TwoIndependentSourcesGiveTwoOrthonormalModesLargestFirst)
{
    // Top swept over 3 values, bottom over 2: the snapshots span the two
    // fields y and 1 - y; the rows run in odometer order, top fastest.
    SweptSquare run(swept_square::problem(
        sweep_item("top", 1, 1.0, 3.0, 3) + ", " + sweep_item("bottom", 2, -1.0, 2.0, 2), 2));
    run.full_sweep();
    fem2d_MOR model(run.sys.get(), run.mesh.get(), false);
    run.build(model);
    ASSERT_EQ(model.num_basis, 2);
    EXPECT_NEAR(run.dot(model, 0, 0), 1.0, 1e-12);
    EXPECT_NEAR(run.dot(model, 1, 1), 1.0, 1e-12);
    EXPECT_NEAR(run.dot(model, 0, 1), 0.0, 1e-12);

    // The squared coordinates summed over the snapshots measure how much of the family each mode
    // carries, so the comparison below checks that the larger one comes first.
    double content[2] = {0.0, 0.0};
    for (const fem2d_Solution* s : run.snapshots()) {
        const std::vector<double> c = run.project(model, *s);
        content[0] += c[0] * c[0];
        content[1] += c[1] * c[1];
    }
    EXPECT_GT(content[0], content[1]);

    // The rows are allocated here directly, not through fill_rows_from_snapshots(), because the
    // printed labels are checked as well.
    testing::internal::CaptureStdout();
    model.allocate_reduced_solution_labels(run.sys->parameters);
    const std::string labels_out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(model.num_samples, 6);
    ASSERT_EQ(model.num_params, 2);
    // Row j holds top + 3 * bottom. Row 4, for example, is 1 + 3 * 1, which gives the labels {1,
    // 1}.
    const unsigned expected[6][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
    for (int j = 0; j < 6; ++j)
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(model.labels[j][k], expected[j][k]) << j << ", " << k;
            const std::string line = "labels[" + std::to_string(j) + "][" + std::to_string(k) +
                                     "]: " + std::to_string(expected[j][k]) + "\n";
            EXPECT_NE(labels_out.find(line), std::string::npos) << line;
        }
    for (const fem2d_Solution* s : run.snapshots()) {
        const std::vector<double> c = run.project(model, *s);
        std::copy(c.begin(), c.end(), model.real_coords[s->sample]);
        EXPECT_LT(run.restore_error(model, s->sample, *s), 1e-10) << "sample " << s->sample;
    }

    // Row 4 is (top sample 1, bottom sample 1) = (2, 2).
    testing::internal::CaptureStdout();
    model.update_params(4, run.sys->parameters);
    const std::string params_out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(params_out, "top (1): 2.000000\nbottom (1): 2.000000\n");
    EXPECT_EQ(model.param_values, (std::vector<double>{2.0, 2.0}));
    // The new values must also reach the boundary conditions, not just param_values. Both
    // parameters are 2 in this row, so the check doesn't depend on which swept side heads the
    // list.
    EXPECT_EQ(run.sys->bndcd_list->dirichlet_head->value_, 2.0);

    // Six samples give rows 0 to 5, so 6 is the first row out of range.
    EXPECT_THROW(model.update_params(6, run.sys->parameters), yException2D);
    EXPECT_THROW(model.allocate_reduced_solution_labels(run.sys->parameters), yException2D);
}

TEST(ReducedModel, ZeroSnapshotsGiveAnEmptyBasisAndAHeaderOnlyFile)
{
    // Both samples set the top side to 0, so no snapshot has content from which a mode could be
    // formed.
    SweptSquare run(swept_square::problem(sweep_item("top", 1, 0.0, 0.0, 2), 1));
    run.full_sweep();
    fem2d_MOR model(run.sys.get(), run.mesh.get(), false);
    const std::string out = run.build(model);
    EXPECT_EQ(model.num_basis, 0);
    EXPECT_NE(out.find("number of basis: 0\n"), std::string::npos) << out;
    const std::string file = read_text(run.base + ".morbs");
    char counts[64];
    // The number of unknowns is still written when there are no modes, so the middle count comes
    // from the model and the file ends after the counts.
    std::snprintf(counts, sizeof counts, "%5d  %5d  %5d\n\n", 0, model.num_dofs, 0);
    EXPECT_EQ(file, std::string("Basis File VERSION {V1.030000}\n\n") + counts);
    // An empty basis restores zero fields.
    fill_rows_from_snapshots(run, model);
    // The vector is prefilled with 7 so that an entry restore_solution() failed to write would be
    // noticed.
    std::vector<double> x(static_cast<std::size_t>(model.num_dofs), 7.0);
    model.restore_solution(1, x.data());
    for (const double v : x)
        EXPECT_EQ(v, 0.0);
}

// The basis is set by hand and no sweep is run, because save_basis() is tested here on its own.
TEST(ReducedModel, BasisFileContinuesEveryFifthValueOverTheWholeFile)
{
    SweptSquare run(swept_square::problem(sweep_item("top", 1, 1.0, 2.0, 2), 1));
    fem2d_MOR model(run.sys.get(), run.mesh.get(), false);
    model.num_dofs = 3;
    model.num_basis = 2;
    model.real_basis = new double* [2] {
        new double[3]{1, 2, 3}, new double[3]
        {
            4, 5, 6
        }
    };
    // The count of values runs on from one mode to the next. Mode 0 uses three, so the fifth value
    // is the second one of mode 1, and the backslash with its line break follows 5. A count
    // restarted for each mode would never reach five here.
    EXPECT_EQ(model.save_basis(), 0);
    EXPECT_EQ(read_text(run.base + ".morbs"),
              "Basis File VERSION {V1.030000}\n\n"
              "    2      3      0\n\n"
              "0 \n 1.00000000e+00  2.00000000e+00  3.00000000e+00 \n"
              "1 \n 4.00000000e+00  5.00000000e+00 \\\n 6.00000000e+00 \n");
}

TEST(ReducedModel, EvaluateFieldInterpolatesBetweenTheRowsOfOneParameter)
{
    SweptSquare run(swept_square::problem(sweep_item("f", 1, 0.0, 2.0, 3), 1));
    fem2d_MOR model(run.sys.get(), run.mesh.get(), false);
    // The flag, sizes and mode are in place before the rows are allocated, and the coordinates are
    // then written to complex_coords instead of real_coords.
    model.is_complex = true;
    model.num_dofs = 2;
    model.num_basis = 1;
    model.complex_basis = new cplx* [1] {
        new cplx[2]
        {
            cplx(1, 0), cplx(0, 2)
        }
    };
    model.allocate_reduced_solution_labels(run.sys->parameters);
    ASSERT_EQ(model.num_samples, 3);
    for (int r = 0; r < 3; ++r)
        model.complex_coords[r][0] = cplx(10.0 * (r + 1), 0.0); // samples 0, 1, 2

    // Inside the range the coordinate is linear between rows: p = 0.5 lies halfway between 10 and
    // 20 and gives 15, so the mode (1, 2j) yields the field (15, 30j). Values outside are held at
    // the end rows: -3 gives 10 and 7 gives 30. At p = 2 there is no row to the right.
    const struct {
        double p;
        double coordinate;
    } cases[] = {{0.5, 15.0}, {1.0, 20.0}, {-3.0, 10.0}, {2.0, 30.0}, {7.0, 30.0}};
    for (const auto& c : cases) {
        cplx out[2];
        double p = c.p;
        model.evaluate_field(&p, 1, out);
        EXPECT_NEAR(std::abs(out[0] - cplx(c.coordinate, 0)), 0.0, 1e-12) << c.p;
        EXPECT_NEAR(std::abs(out[1] - cplx(0, 2 * c.coordinate)), 0.0, 1e-12) << c.p;
    }
    // Two values for a model of one parameter must be refused before anything is written; the 9 +
    // 9j placed in out shows whether it was touched.
    double two[2] = {0.5, 0.5};
    cplx out[2] = {cplx(9, 9), cplx(9, 9)};
    try {
        model.evaluate_field(two, 2, out);
        ADD_FAILURE() << "no throw";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.code, 1053001);
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.message, "the number of parameters does not match!");
    }
    EXPECT_EQ(out[0], cplx(9, 9));
}

TEST(ReducedModel, TwinTimeDomainFieldIsTheRealPartOfThePhasorAtTheInstant)
{
    SweptSquare run(swept_square::problem(sweep_item("f", 1, 0.0, 2.0, 3), 1));
    Fem2d_Mesh& mesh = *run.mesh;
    // Every point gets a number, boundary points included, so the loop below can compare the field
    // over the whole mesh.
    int n = 0;
    for (fem2d_Point* p = mesh.points->head; p; p = p->next)
        p->dof_numbers[0] = n++;
    fem2d_Solution record;
    record.solution_vector_allocation(run.mesh.get(), 3, nullptr); // complex arrays on the mesh

    // One complex mode b_i = (i + 1)(1 + 0.5j), coordinates 1, 2, 3 at the
    // samples 0, 1, 2 of the swept parameter.
    fem2d_MOR model(run.sys.get(), run.mesh.get(), false);
    model.is_complex = true;
    model.num_dofs = n;
    model.num_basis = 1;
    model.complex_basis = new cplx* [1] { new cplx[static_cast<std::size_t>(n)] };
    for (int i = 0; i < n; ++i)
        model.complex_basis[0][i] = cplx(i + 1.0, 0.5 * (i + 1.0));
    testing::internal::CaptureStdout();
    model.allocate_reduced_solution_labels(run.sys->parameters);
    testing::internal::GetCapturedStdout();
    for (int r = 0; r < 3; ++r)
        model.complex_coords[r][0] = cplx(r + 1.0, 0.0);

    DigitalTwinRM twin;
    twin.frequency = 50.0;
    twin.reduced_model = &model;
    fem2d_MapSolution map(run.sys.get(), run.mesh.get());
    // At 50 Hz, t = 1/400 turns the phasor by pi/4 and t = 1/200 by pi/2. For p = 0.5 the
    // coordinate is 1.5, so at point number 0 and t = 1/200 the result is 1.5 * (1 + 0.5j) * j =
    // -0.75 + 1.5j.
    const struct {
        double p, t, coordinate;
    } cases[] = {
        {1.0, 0.0, 2.0}, {1.0, 1.0 / 400.0, 2.0}, {0.5, 1.0 / 200.0, 1.5}, {2.0, 0.0123, 3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "p " << c.p << ", t " << c.t);
        twin.generate_time_domain_solution(c.p, c.t, &record, &map);
        const double phi = 2.0 * M_PI * 50.0 * c.t;
        // The instant is also left in the system as a phase angle in radians.
        EXPECT_DOUBLE_EQ(run.sys->phase, phi);
        for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
            const int i = p->dof_numbers[0];
            const cplx z = c.coordinate * model.complex_basis[0][i] * std::polar(1.0, phi);
            // The tolerance scales with |z| rather than with the part compared, since either part
            // may pass near zero as the phasor turns.
            EXPECT_NEAR(record.nodal_values[p->id], z.real(), 1e-12 * std::abs(z))
                << "point " << p->id;
            EXPECT_NEAR(record.nodal_values_imag[p->id], z.imag(), 1e-12 * std::abs(z))
                << "point " << p->id;
        }
    }

    // A twin with no reduced model set must throw rather than evaluate.
    DigitalTwinRM bare;
    EXPECT_THROW(bare.generate_time_domain_solution(1.0, 0.0, &record, &map), yException2D);
    model.num_params = 2; // a model of two parameters refuses one value
    try {
        twin.generate_time_domain_solution(1.0, 0.0, &record, &map);
        ADD_FAILURE() << "no throw";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.code, 1053001);
    }
    // The count is put back so that the model is destroyed with the value its rows were allocated
    // for.
    model.num_params = 1;
}

namespace {

// Z = 1 + 2x + 0.3y + 0.1xy on the grid x in {0, 1, 2}, y in {0, 10}:
// bilinear, so the interpolation is exact in every cell.
double bilinear(double x, double y)
{
    // At (0.5, 5) this is 1 + 1 + 1.5 + 0.25 = 3.75.
    return 1 + 2 * x + 0.3 * y + 0.1 * x * y;
}

// Writes a header line, the row count and then the rows with x running fastest within each y.
void write_force_table(const std::filesystem::path& path)
{
    std::ofstream out(path);
    out << "x y z\n6\n";
    for (const double y : {0.0, 10.0})
        for (const double x : {0.0, 1.0, 2.0})
            out << x << ' ' << y << ' ' << bilinear(x, y) << '\n';
}

} // namespace

TEST(ReducedModel, ForceTableInterpolationInsideOnLinesAndClampedOutside)
{
    SweptSquare run(swept_square::problem(sweep_item("f", 1, 0.0, 2.0, 3), 1));
    fem2d_MOR model(run.sys.get(), run.mesh.get(), false);
    EXPECT_EQ(model.intepolation2(1.0, 1.0), 0.0); // no table

    // The file must exist in the run folder before the load. With a null argument the loader finds
    // it there under exactly this name.
    write_force_table(run.folder.path() / "force_tabel.txt");
    model.load_table_torque_multicol(nullptr);
    ASSERT_NE(model.force_table, nullptr);
    ASSERT_EQ(model.force_table->rows, 6);
    // Outside the grid each coordinate is clamped by itself. (3, 4) is read at (2, 4), giving 1 +
    // 4 + 1.2 + 0.8 = 7, and (0.25, 40) at (0.25, 10), giving 4.75. Points on the last lines have
    // no cell beyond them and must use the one before.
    const struct {
        double x, y, expected;
    } cases[] = {
        {0.5, 5.0, bilinear(0.5, 5.0)},     // inside
        {1.0, 2.5, bilinear(1.0, 2.5)},     // inner grid line
        {2.0, 10.0, bilinear(2.0, 10.0)},   // last lines in x and y
        {1.5, 10.0, bilinear(1.5, 10.0)},   // last line in y
        {3.0, 4.0, bilinear(2.0, 4.0)},     // right of the grid: its edge
        {-1.0, -5.0, bilinear(0.0, 0.0)},   // below both: the corner
        {0.25, 40.0, bilinear(0.25, 10.0)}, // above in y
    };
    for (const auto& c : cases) {
        const double v = model.intepolation2(c.x, c.y);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_NEAR(v, c.expected, 1e-12) << c.x << ", " << c.y;
    }
}

TEST(ReducedModel, TableReadersRefuseWhatTheyCannotHold)
{
    SweptSquare run(swept_square::problem(sweep_item("f", 1, 0.0, 2.0, 3), 1));
    fem2d_MOR model(run.sys.get(), run.mesh.get(), false);
    EXPECT_THROW(model.load_table_torque(nullptr), yException2D); // no file

    const std::filesystem::path torque = run.folder.path() / "table_velocity_torque_pod.txt";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // loader opens the file. Each later write replaces the whole content.
    std::ofstream(torque) << "v T\n32768\n0 1\n";
    EXPECT_THROW(model.load_table_torque(nullptr), yException2D);
    EXPECT_EQ(model.torque_table, nullptr);

    // A short line keeps its row (zeros); reading stops after the count.
    std::ofstream(torque) << "v T\n3\n0 1\n5\n2 3\n4 5\n";
    // The line "5" lacks its second value, so row 1 is all zeros and even its x is not 5. "2 3" is
    // still row 2, and "4 5" lies beyond the count of 3 and is ignored.
    model.load_table_torque(nullptr);
    ASSERT_NE(model.torque_table, nullptr);
    ASSERT_EQ(model.torque_table->count, 3);
    EXPECT_EQ(model.torque_table->y[0], 1.0);
    EXPECT_EQ(model.torque_table->x[1], 0.0);
    EXPECT_EQ(model.torque_table->y[2], 3.0);

    // The word in place of a number makes the load throw, and a failed load must not disturb the
    // table already held.
    std::ofstream(torque) << "v T\n1\n0 one\n";
    EXPECT_THROW(model.load_table_torque(nullptr), yException2D);
    EXPECT_EQ(model.torque_table->count, 3); // the earlier table stays
}

TEST(ReducedModel, SnapshotFileHoldsOneLinePerNumberedPoint)
{
    SweptSquare run(swept_square::problem(sweep_item("top", 1, 1.0, 2.0, 2), 1));
    run.full_sweep();
    fem2d_MOR model(run.sys.get(), run.mesh.get(), false);
    // Each line holds one point's values across the snapshots in list order, so the second column
    // belongs to the top value 2 and is twice the first.
    model.write_solution_array_tofile(run.sys->solution_list);
    std::istringstream in(read_text(run.folder.path() / "snapshots.txt"));
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        std::istringstream values(line);
        double a = 0.0, b = 0.0;
        ASSERT_TRUE(values >> a >> b) << line;
        EXPECT_NEAR(b, 2 * a, 1e-12); // A = v y for v = 1 and 2
    }
    // Counts the points that carry an unknown, adding each comparison as 0 or 1. Equality with the
    // line count shows that points without a number were left out of the file.
    int numbered = 0;
    for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
        numbered += p->current_dof_number[0] >= 0;
    EXPECT_EQ(lines, numbered);
}
