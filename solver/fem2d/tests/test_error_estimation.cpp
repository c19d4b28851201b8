// Element error estimates: zero for exactly linear fields (the averaged edge
// fluxes rebuild the field), positive where the field varies, the file
// header and lines, the file names and the skipped nonlinear domains.
#include "fem2d_ErrorEstimation.h"

#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "support/post_fixtures.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

using post_fixtures::rectangle_problem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing output file shows up as a
// failed comparison in the calling test, not as an exception here.
std::string read_all(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One row ties together what must agree for a form: the problem type the mesh is built with, the
// file kind given to the constructor, the element kind given to the estimation, and two_form,
// which picks the method that run() calls.
struct FormCase {
    const char* name;
    int problem_type;
    int file_kind;
    short element_kind;
    bool two_form;
};
const FormCase kForms[] = {{"one-form electrostatic", 0, 7, 0, false},
                           {"two-form magnetostatic", 2, 2, 2, true}};

// Reads what an estimation left on the mesh, so one must have run first. Dividing the largest
// absolute element error by the summed domain energy makes the result independent of the field's
// scale. The energy is also handed back because a zero total would make the ratio meaningless; the
// caller checks that it is positive.
double max_relative_error(const Fem2d_Mesh& mesh, double* total_energy)
{
    double worst = 0.0, energy = 0.0;
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        worst = std::max(worst, std::fabs(t->refine_error));
    for (fem2d_Domain* d = mesh.domains->head; d; d = d->next)
        energy += d->energy;
    *total_energy = energy;
    return worst / energy;
}

// GoogleTest allows one stdout capture at a time, so this must not be called while a capture is
// active. The captured text is dropped.
void run(fem2d_ErrorEstimation& est, const FormCase& c)
{
    testing::internal::CaptureStdout();
    if (c.two_form)
        est.two_form_element_error_estimation(c.element_kind);
    else
        est.one_form_element_error_estimation(c.element_kind);
    testing::internal::GetCapturedStdout();
}

// Binds est to the problem and runs one estimation of the form into its file.
void estimate_into_file(fem2d_ErrorEstimation& est, post_fixtures::Problem& pr, const FormCase& c)
{
    // est keeps plain pointers into pr, so pr has to outlive every use of est.
    est.sys = &pr.sys;
    est.mesh = pr.mesh.get();
    testing::internal::CaptureStdout();
    est.open_error_file();
    // Ends this capture before run() starts its own.
    testing::internal::GetCapturedStdout();
    run(est, c);
    est.close_error_file();
}

TEST(ErrorEstimation, ExactlyLinearFieldHasZeroElementErrors)
{
    ombrelix_test::TempFolder folder;
    for (const FormCase& c : kForms) {
        // The same model numbers are read as metres and then as millimetres; the relative error
        // has to vanish in both.
        for (double unit : {1.0, 1e-3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", unit " << unit);
            auto pr = rectangle_problem(4, 3, 2.0, 1.5, c.problem_type, unit);
            // The gradient is (3, -2) in every triangle, so averaging across a shared edge changes
            // nothing. The constant 1 shifts the nodal values without entering the gradient.
            pr->set_nodal([](double x, double y) { return 3.0 * x - 2.0 * y + 1.0; });
            const std::string base = (folder.path() / "lin").string();
            fem2d_ErrorEstimation est(base.c_str(), c.file_kind);
            estimate_into_file(est, *pr, c);
            double energy = 0.0;
            // Each estimate is a difference of two energies of the element's
            // size; rounding leaves about 1e-15 of them.
            EXPECT_LT(max_relative_error(*pr->mesh, &energy), 1e-12);
            // A solution that was never picked up would have zero errors too; a positive energy
            // rules that out.
            EXPECT_GT(energy, 0.0);
        }
    }
}

// Summed estimate of a mesh: the per-domain sum after one estimation.
double summed_estimate(const FormCase& c, int n, const std::string& base)
{
    auto pr = rectangle_problem(n, n, 1.0, 1.0, c.problem_type);
    // The gradient (2x, 1.5 y^2) changes from triangle to triangle, which gives the averaging
    // something to detect.
    pr->set_nodal([](double x, double y) { return x * x + 0.5 * y * y * y; });
    fem2d_ErrorEstimation est(base.c_str(), c.file_kind);
    estimate_into_file(est, *pr, c);
    double sum = 0.0;
    // Summed with sign, unlike the absolute values in max_relative_error, because the domain's
    // aux_value is compared with the signed sum.
    for (fem2d_Triangle* t = pr->mesh->triangles->head; t; t = t->next)
        sum += t->refine_error;
    EXPECT_NEAR(pr->domain->aux_value, sum, 1e-12 * std::fabs(sum));
    return sum;
}

// The estimate of one triangle is a difference of two energies and may take
// either sign; the summed estimate of a varying field is positive and falls
// with the mesh size (the nodal values are exact, so it is a pure
// interpolation error: O(h^2) in energy).
TEST(ErrorEstimation, NonUniformFieldGivesPositiveEstimatesThatFallWithH)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "quad").string();
    for (const FormCase& c : kForms) {
        SCOPED_TRACE(c.name);
        const double coarse = summed_estimate(c, 6, base);
        const double fine = summed_estimate(c, 12, base);
        EXPECT_GT(coarse, 0.0);
        EXPECT_GT(fine, 0.0);
        // Going from 6 to 12 cells per side halves h, so O(h^2) predicts about a quarter of the
        // coarse sum; asking for less than half leaves room for higher-order terms.
        EXPECT_LT(fine, coarse / 2.0);
    }
}

TEST(ErrorEstimation, FileHasItsHeaderAndOneLinePerTriangle)
{
    ombrelix_test::TempFolder folder;
    auto pr = rectangle_problem(1, 1, 1.0, 1.0, 0);
    pr->set_nodal([](double x, double y) { return x * y; });
    const std::string base = (folder.path() / "case").string();
    // The 3 comes back in the header as "TimeSteps 3"; the 1 and 2.5 passed to the estimation form
    // the line "1 2.500000e+00".
    fem2d_ErrorEstimation est(base.c_str(), 7, 3);
    est.sys = &pr->sys;
    est.mesh = pr->mesh.get();
    testing::internal::CaptureStdout();
    est.open_error_file();
    est.one_form_element_error_estimation(0, false, 1, 2.5);
    est.close_error_file();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(est.file_name, base + "_e_one_f_energy_error.sol");
    EXPECT_NE(out.find(" type = _e_one_f_energy_error\n"), std::string::npos);
    EXPECT_NE(out.find(" number of elements integrated = 2\n"), std::string::npos);
    std::istringstream text(read_all(est.file_name));
    std::string line;
    // The null entry stands for the PrbFile line, whose text depends on the temporary folder and
    // is built in the loop.
    const char* header[] = {"ElementSolution", nullptr, "Quantities 1 OneFormEnergyError",
                            "TimeSteps 3", "1 2.500000e+00"};
    for (const char* expected : header) {
        ASSERT_TRUE(std::getline(text, line));
        if (expected)
            EXPECT_EQ(line, expected);
        else
            EXPECT_EQ(line, "PrbFile " + base);
    }
    double sum = 0.0;
    // One cell is split into two triangles, so ids 0 and 1 must follow in order, each with four
    // values.
    for (int id = 0; id < 2; ++id) {
        ASSERT_TRUE(std::getline(text, line));
        std::istringstream row(line);
        int read_id = -1;
        double r[4];
        row >> read_id >> r[0] >> r[1] >> r[2] >> r[3];
        EXPECT_EQ(read_id, id);
        EXPECT_EQ(r[0], r[3]);
        sum += r[0];
    }
    EXPECT_FALSE(std::getline(text, line));
    EXPECT_GT(sum, 0.0);
}

TEST(ErrorEstimation, NamesFilesAndRefusesMissingFiles)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "b").string();
    fem2d_ErrorEstimation est(base.c_str(), 8);
    testing::internal::CaptureStdout();
    // A negative step leaves the number out of the name, while 0 counts as a real step and gives
    // "_0".
    est.error_file_name_vtk(-1);
    EXPECT_EQ(est.file_name, base + "_e_two_f_energy_error.vtk");
    est.error_file_name_vtk(0);
    EXPECT_EQ(est.file_name, base + "_e_two_f_energy_error_0.vtk");
    // Nothing has been written under this name, so opening for reading reports false and leaves
    // the file pointer null.
    EXPECT_FALSE(est.open_error_file_to_read());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(est.file, nullptr);
    EXPECT_THROW(est.two_form_element_error_estimation(2), yException2D);

    // The parent folders do not exist, so the file cannot be created.
    const std::string unwritable = (folder.path() / "no" / "such" / "dir").string();
    fem2d_ErrorEstimation bad(unwritable.c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_THROW(bad.open_error_file(), yException2D);
    testing::internal::GetCapturedStdout();
}

TEST(ErrorEstimation, VtkFileHasTheGridOfTheMesh)
{
    ombrelix_test::TempFolder folder;
    auto pr = rectangle_problem(2, 1, 1.0, 1.0, 0);
    const std::string base = (folder.path() / "grid").string();
    fem2d_ErrorEstimation est(base.c_str(), 1);
    est.mesh = pr->mesh.get();
    testing::internal::CaptureStdout();
    est.open_error_file_vtk(3);
    est.register_mesh_vtk();
    est.close_error_file();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" count the triangle number 4\n"), std::string::npos);
    const std::string text = read_all(base + "_one_f_energy_error_3.vtk");
    // 2 x 1 cells have 3 x 2 = 6 points and 4 triangles. The cell list size is 4 x (1 count + 3
    // point ids) = 16, and 5 is VTK's code for a triangle.
    const std::string head = "# vtk DataFile Version 2.0\n" + base +
                             "\nASCII\n\nDATASET UNSTRUCTURED_GRID\nPOINTS 6 double\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("CELLS 4 16\n3   "), std::string::npos);
    EXPECT_NE(text.find("CELL_TYPES  4\n5\n5\n5\n5\n"), std::string::npos);
}

TEST(ErrorEstimation, NonlinearDomainIsSkippedWithAWarning)
{
    ombrelix_test::TempFolder folder;
    auto pr = rectangle_problem(2, 2, 1.0, 1.0, 2);
    // The flag alone is enough: no B-H table is set, and the mesh's only domain is skipped, hence
    // the count of 0 elements below.
    pr->domain->set_nonlinear();
    const std::string base = (folder.path() / "nl").string();
    fem2d_ErrorEstimation est(base.c_str(), 2);
    est.sys = &pr->sys;
    est.mesh = pr->mesh.get();
    testing::internal::CaptureStdout();
    est.open_error_file();
    est.two_form_element_error_estimation(2);
    est.close_error_file();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning: error estimation skips the nonlinear domain 1 (air)"),
              std::string::npos);
    EXPECT_NE(out.find(" number of elements integrated = 0\n"), std::string::npos);
}

} // namespace
