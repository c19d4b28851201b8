// Motor post-processing on a unit square of four triangles: the left half
// (domain 1) carries the loss flags, the right half (domain 2) none. A
// nodal potential A = -B x gives the uniform |B| = B (mesh unit 1, property
// 1, the conductivity, set to 1), so every loss density has its closed
// form by hand; the flagged half has area 0.5. The VTK cells are written
// with "%e": seven digits.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "KORMotor2D.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr double kCellDigits = 1e-6; // relative, of a "%e" value
constexpr double kh = 0.0234036674983145, ke = 4.90676565925369e-5, ka = 3.43281781418302e-5;
constexpr double kPi = std::numbers::pi;
constexpr short kConductivity = 1;

struct Square {
    ombrelix_test::TempFolder folder;
    std::string case_name = (folder.path() / "Kor").string();
    std::unique_ptr<Fem2d_Mesh> mesh = make_rectangle(2, 1);
    fem_Material material{2};
    Fem2d_Sys sys{0, case_name.c_str()};
    std::vector<double> real, imaginary;

    Square()
    {
        material.set_conduc(1.0);
        set_domain_range(*mesh, 0, 1, 1);
        set_domain_range(*mesh, 2, 3, 2);
        fem2d_DomainList* domains = add_domains(*mesh, {{1, &material}, {2, &material}});
        bind_domains(*mesh);
        fem2d_Domain* left = domains->get_domain_by_id(1);
        left->set_coreloss();
        left->set_PMloss();
        left->set_conductor(true);
        sys.time_step = 0.01;
        std::snprintf(sys.project_folder, sizeof sys.project_folder, "%s/",
                      folder.path().string().c_str());
        real.assign(static_cast<std::size_t>(mesh->points->count), 0.0);
        imaginary = real;
        mesh->points->solution = real.data();
        mesh->points->solution_imag = imaginary.data();
    }
    ~Square() { detach_solution_arrays(*mesh); }

    // A = -b x in the real (and imaginary) nodal arrays.
    void set_field(double b_real, double b_imaginary = 0.0)
    {
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
            real[p->id] = -b_real * p->x;
            imaginary[p->id] = -b_imaginary * p->x;
        }
    }
};

// The cell values after the last "VECTORS" line of a VTK file.
std::vector<double> last_cell_block(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::vector<double> values;
    while (std::getline(in, line)) {
        if (line.rfind("VECTORS", 0) == 0) {
            values.clear();
            continue;
        }
        std::istringstream words(line);
        double x = 0.0, y = 0.0, z = 0.0;
        if (line.rfind("0.0   0.0   ", 0) == 0 && (words >> x >> y >> z))
            values.push_back(z);
    }
    return values;
}

// One evaluation into a fresh VTK file; returns the four cell values.
template <class Evaluate>
std::vector<double> cells_of(Square& s, KORMotor2D& motor, Evaluate evaluate)
{
    motor.open_post_processing_file_vtk(3, 1);
    motor.register_mesh_vtk();
    testing::internal::CaptureStdout();
    evaluate();
    testing::internal::GetCapturedStdout();
    motor.close_field_file();
    (void)s;
    return last_cell_block(motor.file_name);
}

} // namespace

TEST(KORMotor2D, TimeFormsFollowTheFluxHistory)
{
    Square s;
    KORMotor2D motor(&s.sys, s.mesh.get(), s.case_name.c_str());
    motor.initiation_historical_B();
    const double dt = s.sys.time_step;

    // The first evaluation takes the whole |B| as its change over dt; at
    // the peak the hysteresis term vanishes (cos(asin 1) = 0).
    s.set_field(0.8);
    const double r1 = 0.8 / dt;
    const double first = ke * r1 * r1 / (2 * kPi * kPi) + ka * std::pow(r1, 1.5);
    std::vector<double> cells = cells_of(s, motor, [&] { motor.core_loss(kConductivity); });
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_NEAR(cells[0], first, kCellDigits * first);
    EXPECT_NEAR(cells[1], first, kCellDigits * first);
    EXPECT_EQ(cells[2], 0.0); // outside the core-loss domains
    EXPECT_NEAR(motor.total_core_loss, first * 0.5, 1e-9 * first);

    // Half the peak: rate -B/(2 dt), cos(asin(1/2)) = sqrt(3)/2.
    s.set_field(0.4);
    const double r2 = -0.4 / dt;
    const double second = std::fabs(kh * 0.8 * std::sqrt(3.0) / 2 / kPi * r2) +
                          ke * r2 * r2 / (2 * kPi * kPi) + ka * std::pow(std::fabs(r2), 1.5);
    cells = cells_of(s, motor, [&] { motor.core_loss(kConductivity); });
    EXPECT_NEAR(cells[0], second, kCellDigits * second);
    EXPECT_NEAR(motor.total_core_loss, second * 0.5, 1e-9 * second);
    // The triangles accumulate both evaluations.
    EXPECT_NEAR(s.mesh->triangles->head->element_loss, first + second, 1e-9 * first);

    // The magnet loss shares the history: the same field again has no rate.
    cells = cells_of(s, motor, [&] { motor.PM_loss(kConductivity); });
    EXPECT_EQ(cells[0], 0.0);
    EXPECT_EQ(motor.total_pm_loss, 0.0);
    // A new field: (12 / pi) peak cos(theta) |r|, peak 0.8, b = 0.6.
    s.set_field(0.6);
    const double r3 = 0.2 / dt;
    const double igse = 12.0 / kPi * 0.8 * std::cos(std::asin(0.75)) * r3;
    cells = cells_of(s, motor, [&] { motor.PM_loss(kConductivity); });
    EXPECT_NEAR(cells[0], igse, kCellDigits * igse);
    EXPECT_NEAR(motor.total_pm_loss, igse * 0.5, 1e-9 * igse);
}

TEST(KORMotor2D, ZeroFluxHasNoHysteresisTerm)
{
    Square s;
    KORMotor2D motor(&s.sys, s.mesh.get(), s.case_name.c_str());
    motor.initiation_historical_B();
    s.set_field(0.0);
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<double> cells = cells_of(s, motor, [&] {
            if (pass == 0)
                motor.core_loss(kConductivity);
            else
                motor.PM_loss(kConductivity);
        });
        ASSERT_EQ(cells.size(), 4u);
        for (const double c : cells)
            EXPECT_EQ(c, 0.0) << "pass " << pass;
    }
    EXPECT_EQ(motor.total_core_loss, 0.0);
    EXPECT_EQ(motor.total_pm_loss, 0.0);
}

TEST(KORMotor2D, FrequencyFormsAndOhmicLoss)
{
    Square s;
    KORMotor2D motor(&s.sys, s.mesh.get(), s.case_name.c_str());
    motor.total_core_loss = -1.0;
    s.set_field(0.3, 0.4); // amplitude 0.5
    const double f = 50.0, b = 0.5;
    const double core = kh * b * b * f + ke * b * b * f * f + ka * std::pow(b * f, 1.5);
    std::vector<double> cells = cells_of(s, motor, [&] { motor.core_loss(kConductivity, f); });
    EXPECT_NEAR(cells[0], core, kCellDigits * core);
    EXPECT_EQ(motor.total_core_loss, -1.0); // the frequency forms store no total
    const double magnet = 12.0 * std::pow(b, 2.55) * std::pow(f, 1.3);
    cells = cells_of(s, motor, [&] { motor.PM_loss(kConductivity, f); });
    EXPECT_NEAR(cells[1], magnet, kCellDigits * magnet);
    EXPECT_EQ(cells[3], 0.0);

    // Ohmic: sigma s (v1^2 + v2^2 + v3^2) / 3 of the vertex values.
    const fem2d_Triangle& t = *s.mesh->triangles->head;
    double squares = 0.0, both = 0.0;
    for (const fem2d_Point* p : t.points) {
        squares += s.real[p->id] * s.real[p->id];
        both += s.real[p->id] * s.real[p->id] + s.imaginary[p->id] * s.imaginary[p->id];
    }
    cells = cells_of(s, motor, [&] { motor.copper_loss(kConductivity); });
    EXPECT_NEAR(cells[0], squares / 3.0, kCellDigits * squares / 3.0);
    const double omega = 2 * kPi * f;
    cells = cells_of(s, motor, [&] { motor.copper_loss(kConductivity, f); });
    EXPECT_NEAR(cells[0], 0.5 * omega * omega * both / 3.0,
                kCellDigits * 0.5 * omega * omega * both / 3.0);
}

TEST(KORMotor2D, FilesAndCopies)
{
    Square s;
    KORMotor2D motor(&s.sys, s.mesh.get(), s.case_name.c_str());
    struct Name {
        bool vtk;
        int number, kind;
        const char* suffix;
    };
    const Name names[] = {{false, 0, 3, "_core_loss_0.txt"},
                          {false, 2, 2, "_ohmic_loss_2.txt"},
                          {false, 1, 4, "__1.txt"},
                          {true, 7, 5, "_Total_loss_7.vtk"},
                          {true, 1, 6, "_stator_force_1.vtk"},
                          {true, 1, 0, "__1.vtk"}};
    for (const Name& n : names) {
        if (n.vtk)
            motor.post_processing_file_name_vtk(n.number, n.kind);
        else
            motor.post_processing_file_name_txt(n.number, n.kind);
        EXPECT_EQ(std::string(motor.file_name), s.case_name + n.suffix);
    }

    // Writers need their files; kind 1 writes nothing.
    EXPECT_THROW(motor.write_transient_coreloss_txt(0.0), yException2D);
    EXPECT_THROW(motor.register_mesh_vtk(), yException2D);
    EXPECT_NO_THROW(motor.write_transient_results_txt(1, 0.0));
    motor.open_post_processing_file_txt(3, 0);
    motor.total_core_loss = 2.5;
    motor.write_transient_results_txt(3, 0.125);
    EXPECT_THROW(motor.write_transient_results_txt(2, 0.125), yException2D); // no ohmic-loss file
    motor.close_post_processing_txt_file(3);
    std::ifstream in(s.case_name + "_core_loss_0.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, " 0.125000   2.500000e+00   \n");

    // A copy has its own name and histories and no open file.
    motor.initiation_historical_B();
    motor.peak_B[0] = 0.5;
    KORMotor2D copy(motor);
    EXPECT_NE(copy.file_name, motor.file_name);
    EXPECT_STREQ(copy.file_name, motor.file_name);
    EXPECT_NE(copy.peak_B, motor.peak_B);
    EXPECT_EQ(copy.peak_B[0], 0.5);
    EXPECT_EQ(copy.core_loss_file, nullptr);
}
