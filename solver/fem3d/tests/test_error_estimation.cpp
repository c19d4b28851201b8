// Element error indicators on box meshes against fields of known behaviour:
// a uniform field, which both element spaces hold exactly, gives zero; a
// smooth field's total falls with h at second order; the indicators of a
// point source just outside a corner peak at that corner. Also the
// selection and phase rules, the file layout and the refusals.
#include "assembly_fixture.h"
#include "temp_folder.h"

#include "Fem3d_Sys.h"
#include "fem3d_Basis.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_ErrorEstimation.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Potential = std::function<double(double, double, double)>;
using VectorField = std::function<void(double, double, double, double*)>;

// A box of n^3 cubes of side 2 mesh units in total, 1 cm per unit, one
// domain "core" of material "Oil", with the reference tables.
struct Box {
    // The member order matters: domain is initialised by calling add_domain on box, so box must be
    // declared, and thus constructed, before it. The same holds for dir and case_name, which is
    // built from the folder's path.
    voluna_test::BoxProblem box;
    fem3d_Domain& domain;
    ombrelix_test::TempFolder dir;
    std::string case_name = (dir.path() / "case").string();

    // The box measures 2 units of 0.01 m whatever n is, so its volume stays (0.02 m)^3 = 8e-6 m^3
    // and n changes only the element size. At n = 2 there are 8 cubes and the tests count 48
    // elements, six tetrahedra to a cube.
    Box(int n, int problem_type) : box(n, 2.0, 0.01, problem_type), domain(box.add_domain(1))
    {
        box.sys.tetra_table = new fem3d_Basis;
        box.sys.prism_table = new fem3d_Prism_Basis;
        box.sys.hexa_table = new fem3d_Hexa_Basis;
        domain.set_name("core");
        box.material_of(domain).set_name("Oil");
    }
    Fem3d_Mesh& mesh() { return *box.mesh; }

    // Nodal values of phi (SI coordinates, volts).
    void set_nodal(const Potential& phi, double* out)
    {
        // Point coordinates are in mesh units while phi expects metres. Values are stored by point
        // id, not by list position, so out must reach the largest point id.
        const double s = mesh().scaling_factor;
        for (const fem3d_Point* p = mesh().points->head; p; p = p->next)
            out[p->id] = phi(s * p->x, s * p->y, s * p->z);
    }
    // Line integrals of a field along the edges by a 5-point Gauss rule.
    void set_edges(const VectorField& field, double* out)
    {
        // Nodes and weights belong to the interval [-1, 1], where the weights sum to 2; the
        // factors 0.5 below move them to t in [0, 1]. Five points are exact up to degree 9, so the
        // fields used here, at most quadratic along an edge, are integrated to rounding.
        static const double xg[5] = {-0.9061798459386640, -0.5384693101056831, 0.0,
                                     0.5384693101056831, 0.9061798459386640};
        static const double wg[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                     0.4786286704993665, 0.2369268850561891};
        const double s = mesh().scaling_factor;
        for (const fem3d_Edge* e = mesh().edges->head; e; e = e->next) {
            const double a[3] = {s * e->p[0]->x, s * e->p[0]->y, s * e->p[0]->z};
            // The vector from p[0] to p[1] is deliberately not normalised: its length supplies the
            // line element of the integral, and its direction fixes the sign of the edge value.
            const double d[3] = {s * (e->p[1]->x - e->p[0]->x), s * (e->p[1]->y - e->p[0]->y),
                                 s * (e->p[1]->z - e->p[0]->z)};
            double sum = 0.0;
            for (int g = 0; g < 5; ++g) {
                const double t = 0.5 * (1.0 + xg[g]);
                double v[3];
                field(a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2], v);
                // For the uniform field (30, 60, -10) on an edge d = (0.01, 0, 0) every sample
                // contributes 0.5 * w * 0.3, and the halved weights sum to 1, so the edge value is
                // 0.3 V.
                sum += 0.5 * wg[g] * (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]);
            }
            out[e->id] = sum;
        }
    }
};

// The body must handle its own exceptions: one that escaped would skip the call that ends the
// capture.
std::string capture(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// The element lines of an error file: id -> indicator (the four columns
// must agree).
std::map<int, double> indicators(const std::string& path)
{
    std::ifstream in(path);
    std::map<int, double> out;
    std::string line;
    // Heading lines need no special case. "TimeSteps 1" fails at the integer id, and a step line
    // such as "2 5.000000e+01" runs out of numbers after the first value. A file that cannot be
    // opened yields an empty map, which the tests catch by checking the size.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int id = 0;
        double v[4];
        if ((words >> id >> v[0] >> v[1] >> v[2] >> v[3]) && v[0] == v[1] && v[0] == v[3])
            out[id] = v[0];
    }
    return out;
}

struct Estimate {
    std::map<int, double> element;
    double total_percent = 0.0; // 100 * sum of differences / energy
    double energy = 0.0;
    std::string printed;
};

// The caller has to keep the arguments consistent: type picks the file suffix and quantity,
// two_form picks the estimator, and k picks the material property. In these tests k = 0 goes with
// the permittivity, 1 with the conductivity and 2 with the permeability. The step is fixed at 1
// and the time or frequency value at 0.
Estimate run(Box& b, int type, short k, bool two_form)
{
    Estimate out;
    fem3d_ErrorEstimation est(b.case_name.c_str(), type);
    out.printed = capture([&] {
        // The file has to be open before the estimate, which otherwise throws, and closed before
        // indicators() reads it back, so that buffered lines have reached the disk.
        est.open_error_file();
        est.sys = &b.box.sys;
        est.mesh = &b.mesh();
        if (two_form)
            est.two_form_element_error_estimation(k, 1, 0.0);
        else
            est.one_form_element_error_estimation(k, 1, 0.0);
        est.close_error_file();
    });
    out.element = indicators(est.file_name);
    out.energy = b.domain.energy;
    // The totals are left on the domain by the estimator. The zero test avoids 0/0 when the chosen
    // phase holds no field, as in the real step of the conductor test.
    out.total_percent = b.domain.energy != 0.0 ? 100.0 * b.domain.aux_value / b.domain.energy : 0.0;
    return out;
}

// An empty map also returns 0, so a test for tiny indicators has to assert the number of elements
// first.
double largest_magnitude(const std::map<int, double>& m)
{
    double v = 0.0;
    for (const auto& [id, x] : m)
        v = std::max(v, std::fabs(x));
    return v;
}

TEST(ErrorEstimation, UniformFieldsGiveZeroIndicators)
{
    Box b(2, 0);
    fem_Material& m = b.box.material_of(b.domain);
    m.set_permit(3.0);
    // E = -grad phi + uniform edge part: exact in the element spaces.
    b.set_nodal([](double x, double y, double z) { return 120.0 * x - 40.0 * y + 250.0 * z; },
                b.box.nodal.data());
    b.set_edges([](double, double, double, double* v) { v[0] = 30.0, v[1] = 60.0, v[2] = -10.0; },
                b.box.edge.data());
    const Estimate one = run(b, 1, 0, false);
    ASSERT_EQ(one.element.size(), 48u);
    EXPECT_LT(largest_magnitude(one.element), 1e-12);
    const double eps = m.get_material(short{0});
    // The edge field adds to the gradient of phi component by component: 120 + 30 = 150, -40 + 60
    // = 20 and 250 - 10 = 240, so e2 = 80500 V^2/m^2.
    const double e2 = 150.0 * 150.0 + 20.0 * 20.0 + 240.0 * 240.0;
    EXPECT_NEAR(one.energy, 0.5 * eps * e2 * std::pow(0.02, 3), 1e-10 * one.energy);
    EXPECT_LT(std::fabs(one.total_percent), 1e-10);

    // B = curl (B0 x r / 2) = B0 (edge values), energy B0^2 V / (2 mu).
    m.set_permeability(4.0);
    // The nodal values of the first half are cleared so that the second run is driven by the edge
    // values alone.
    std::fill(b.box.nodal.begin(), b.box.nodal.end(), 0.0);
    const double b0[3] = {0.3, -0.2, 1.1};
    b.set_edges(
        [&](double x, double y, double z, double* v) {
            v[0] = 0.5 * (b0[1] * z - b0[2] * y), v[1] = 0.5 * (b0[2] * x - b0[0] * z),
            v[2] = 0.5 * (b0[0] * y - b0[1] * x);
        },
        b.box.edge.data());
    const Estimate two = run(b, 2, 2, true);
    ASSERT_EQ(two.element.size(), 48u);
    EXPECT_LT(largest_magnitude(two.element), 1e-12);
    const double mu = m.get_material(short{2});
    // The squares of b0 are 0.09, 0.04 and 1.21, so B^2 = 1.34 T^2 over the same 8e-6 m^3.
    EXPECT_NEAR(two.energy, (0.09 + 0.04 + 1.21) / (2.0 * mu) * std::pow(0.02, 3),
                1e-10 * two.energy);
    EXPECT_LT(std::fabs(two.total_percent), 1e-10);
}

// Smooth fields of second degree: the total relative difference falls as
// h^2 (within a band) over three meshes, for both estimators.
TEST(ErrorEstimation, SmoothFieldTotalFallsWithRefinement)
{
    // The gradient of this potential varies linearly in space, so unlike the uniform case it
    // leaves a difference for the estimator to measure.
    const Potential phi = [](double x, double y, double z) {
        return 1e4 * (x * x - 0.5 * y * y + x * z) + 100.0 * y;
    };
    // The curl is (3x + 6y, 7y, 10(x - z)), again linear in space, so the two-form run is tested
    // on a field of the same smoothness.
    const VectorField a = [](double x, double y, double z, double* v) {
        v[0] = 10.0 * y * z, v[1] = 5.0 * x * x, v[2] = 3.0 * (x + y) * y;
    };
    std::vector<double> one, two;
    // Each mesh halves h, which is why the base-2 logarithm of the ratio of successive totals is
    // directly the order of convergence.
    for (int n : {2, 4, 8}) {
        Box b(n, 0);
        b.box.material_of(b.domain).set_permit(2.0);
        b.box.material_of(b.domain).set_permeability(1.0);
        b.set_nodal(phi, b.box.nodal.data());
        one.push_back(std::fabs(run(b, 1, 0, false).total_percent));
        std::fill(b.box.nodal.begin(), b.box.nodal.end(), 0.0);
        b.set_edges(a, b.box.edge.data());
        two.push_back(std::fabs(run(b, 2, 2, true).total_percent));
    }
    for (const auto* series : {&one, &two}) {
        const std::vector<double>& e = *series;
        // A floor on the coarsest total keeps the rates meaningful; with values near zero the
        // ratios would only compare rounding.
        EXPECT_GT(e[0], 1e-3);
        for (int i = 0; i + 1 < 3; ++i) {
            // A total falling from 4 to 1 percent gives log2(4) = 2. The band 1.3 to 2.5 accepts a
            // reduction by a factor of about 2.5 to 5.7 per halving.
            const double rate = std::log2(e[i] / e[i + 1]);
            EXPECT_GT(rate, 1.3) << i;
            EXPECT_LT(rate, 2.5) << i;
        }
    }
}

// The potential of a point charge just outside the corner (0, 0, 0): the
// largest indicator belongs to an element at that corner.
TEST(ErrorEstimation, IndicatorsPeakWhereTheFieldIsSingular)
{
    Box b(6, 0);
    b.box.material_of(b.domain).set_permit(1.0);
    // The charge lies 1 mm outside on each axis, about 1.73 mm from the corner, while the cubes
    // have sides of 3.3 mm. The potential is therefore finite at every node, about 577 at the
    // corner, yet steep across the first cube.
    const double r0 = -0.001; // m, on the diagonal
    b.set_nodal(
        [&](double x, double y, double z) {
            return 1.0 / std::sqrt((x - r0) * (x - r0) + (y - r0) * (y - r0) + (z - r0) * (z - r0));
        },
        b.box.nodal.data());
    const Estimate e = run(b, 1, 0, false);
    // If all indicators were zero, peak would stay -1, no element would match and the null check
    // below would stop the test.
    int peak = -1;
    double largest = 0.0;
    for (const auto& [id, v] : e.element)
        if (std::fabs(v) > largest)
            largest = std::fabs(v), peak = id;
    const fem3d_Element* el = nullptr;
    for (const fem3d_Element* x = b.mesh().elements->head; x; x = x->next)
        if (x->id == peak)
            el = x;
    ASSERT_NE(el, nullptr);
    bool at_corner = false;
    for (int i = 0; i < el->n_vertices; ++i)
        at_corner = at_corner || (el->vertices[i]->x == 0.0 && el->vertices[i]->y == 0.0 &&
                                  el->vertices[i]->z == 0.0);
    EXPECT_TRUE(at_corner);
    // Far from the corner the indicators are orders of magnitude smaller.
    for (const fem3d_Element* x = b.mesh().elements->head; x; x = x->next)
        if (x->vertices[0]->x > 1.0 && x->vertices[0]->y > 1.0 && x->vertices[0]->z > 1.0) {
            // The vertex bounds above are in mesh units, so 1.0 means 1 cm, half the box. Using
            // at() makes an element without an indicator fail the test instead of counting as
            // zero.
            EXPECT_LT(std::fabs(e.element.at(x->id)), 1e-2 * largest) << x->id;
        }
}

// The conductivity takes only conductors of eddy-current domains; the
// one-form totals carry omega^2 on time-harmonic systems, the imaginary
// arrays at step 2; the two-form estimator ignores omega.
TEST(ErrorEstimation, ConductorSelectionPhaseAndOmega)
{
    Box b(2, 3);
    b.box.sys.frequency = 50.0;
    fem_Material& m = b.box.material_of(b.domain);
    m.set_conduc(2.0e6);
    // Even element ids move to the air domain, which gets neither the conductor nor the
    // eddy-current flag, so it must contribute no lines and no energy.
    auto& air = b.box.add_domain(2, [](const fem3d_Element* el) { return el->id % 2 == 0; });
    air.set_name("air");
    b.box.material_of(air).set_name("Air");
    b.domain.set_conductor(true);
    b.domain.set_eddycurrent();
    const Potential phi = [](double x, double y, double z) { return 0.3 * x + 0.1 * y - 0.2 * z; };
    b.set_nodal(phi, b.box.nodal2.data()); // imaginary part only
    // Step 1 reads the real arrays, which are still zero, so this run must give zero energy and
    // print the warning.
    const Estimate real_step = run(b, 7, 1, false);
    EXPECT_EQ(real_step.energy, 0.0);
    EXPECT_NE(real_step.printed.find("Warning: the total energy is zero"), std::string::npos);
    for (const auto& [id, v] : real_step.element)
        EXPECT_EQ(v, 0.0);

    // The estimator is driven by hand here because run() fixes step 1 and value 0, while the
    // imaginary arrays need step 2 and the omega factor needs 50 Hz.
    fem3d_ErrorEstimation est(b.case_name.c_str(), 7);
    const std::string printed = capture([&] {
        est.open_error_file();
        est.sys = &b.box.sys;
        est.mesh = &b.mesh();
        est.one_form_element_error_estimation(1, 2, 50.0);
        est.close_error_file();
    });
    const std::map<int, double> lines = indicators(est.file_name);
    int conducting = 0;
    for (const fem3d_Element* el = b.mesh().elements->head; el; el = el->next) {
        EXPECT_EQ(lines.count(el->id), el->domain == &b.domain ? 1u : 0u) << el->id;
        conducting += el->domain == &b.domain;
    }
    EXPECT_NE(printed.find(" number of elements integrated = " + std::to_string(conducting) + "\n"),
              std::string::npos);
    const double omega = 2.0 * M_PI * 50.0;
    const double sigma = m.get_material(short{1});
    // Each tetrahedron is a sixth of a 1 cm cube; 24 conducting elements, for example, would fill
    // 4e-6 m^3.
    const double volume = conducting * std::pow(0.01, 3) / 6.0;
    EXPECT_NEAR(b.domain.energy, omega * omega * 0.5 * sigma * (0.09 + 0.01 + 0.04) * volume,
                1e-9 * b.domain.energy);
    EXPECT_EQ(air.energy, 0.0);
    char line[160];
    // The expected line is formatted from the domain's own totals, so this checks the label, units
    // and layout; the energy value itself is checked above.
    std::snprintf(
        line, sizeof line, "  1 core Oil: losses= %e W, diff_losses= %e W. %5.2f percent \n",
        b.domain.energy, b.domain.aux_value, 100.0 * b.domain.aux_value / b.domain.energy);
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    std::ifstream in(est.file_name);
    std::string header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test: the element lines that follow are not compared.
    EXPECT_EQ(header.rfind("ElementSolution\nPrbFile " + b.case_name +
                               "\nQuantities 1 OneFormEnergyError\nTimeSteps 1\n2 5.000000e+01\n",
                           0),
              0u);
}

// Element ids beyond the element count index the arrays by the largest id.
TEST(ErrorEstimation, SparseElementIds)
{
    Box b(2, 0);
    b.box.material_of(b.domain).set_permit(1.0);
    // Id 0 becomes 1000 and id 47 would become 1329, far past an array sized by the 48 elements.
    // Point ids are untouched, so the nodal values still line up.
    for (fem3d_Element* el = b.mesh().elements->head; el; el = el->next)
        el->id = 1000 + 7 * el->id;
    b.set_nodal([](double x, double y, double z) { return x * x + y * z; }, b.box.nodal.data());
    const Estimate e = run(b, 1, 0, false);
    ASSERT_EQ(e.element.size(), 48u);
    EXPECT_EQ(e.element.begin()->first, 1000);
    EXPECT_GT(largest_magnitude(e.element), 0.0);
}

TEST(ErrorEstimation, FileNamesAndRefusals)
{
    Box b(2, 0);
    const struct {
        int type;
        const char* suffix;
        const char* quantity;
    } cases[] = {{1, "_one_form_energy_error", "OneFormEnergyError"},
                 {2, "_two_form_energy_error", "TwoFormEnergyError"},
                 {5, "_h_one_f_energy_error", "OneFormEnergyError"},
                 {6, "_h_two_f_energy_error", "TwoFormEnergyError"},
                 {7, "_e_one_f_energy_error", "OneFormEnergyError"},
                 {8, "_e_two_f_energy_error", "TwoFormEnergyError"}};
    for (const auto& c : cases) {
        // The third argument is the number of steps written to the heading, hence "TimeSteps 3"
        // below; run() leaves it out and its heading says 1.
        fem3d_ErrorEstimation est(b.case_name.c_str(), c.type, 3);
        // Each case has its own suffix, so in the fresh folder its file does not exist yet.
        // Opening it to read must return false and print something, which is why this precedes
        // open_error_file().
        EXPECT_FALSE(capture([&] { EXPECT_FALSE(est.open_error_file_to_read()); }).empty());
        const std::string printed = capture([&] { est.open_error_file(); });
        EXPECT_EQ(printed, std::string(" type = ") + c.suffix + "\n");
        est.close_error_file();
        EXPECT_EQ(est.file_name, b.case_name + c.suffix + ".sol");
        std::ifstream in(est.file_name);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // With no estimate between opening and closing, the whole text is the heading, so equality
        // can be tested instead of a prefix.
        EXPECT_EQ(text, "ElementSolution\nPrbFile " + b.case_name + "\nQuantities 1 " + c.quantity +
                            "\nTimeSteps 3\n");
        capture([&] { EXPECT_TRUE(est.open_error_file_to_read()); });
        EXPECT_EQ(est.file, nullptr);
    }
    // An estimate without its file, and a file that cannot be made.
    fem3d_ErrorEstimation unopened(b.case_name.c_str(), 1);
    // System and mesh are both set, leaving the unopened file as the reason for the throw.
    unopened.sys = &b.box.sys;
    unopened.mesh = &b.mesh();
    EXPECT_THROW(unopened.one_form_element_error_estimation(0), yException3D);
    // The case name is only a file prefix, not a folder, so the path below it has no directory in
    // which a file could be created.
    const std::string missing = b.case_name + "/no/such";
    fem3d_ErrorEstimation nowhere(missing.c_str(), 1);
    bool thrown = false;
    capture([&] {
        // The exception is caught inside the captured body so that the capture still ends
        // normally; the flag carries the result out and proves that the throw happened.
        try {
            nowhere.open_error_file();
        } catch (const yException3D& e) {
            thrown = true;
            EXPECT_EQ(e.type, 10);
            EXPECT_EQ(e.code, 4);
            EXPECT_NE(e.message.find(missing), std::string::npos) << e.message;
        }
    });
    EXPECT_TRUE(thrown);
}

} // namespace
