// The magnetostatic scalar potential ("dual", "both") against known
// answers: a permeable sphere (mu_r 100) in a uniform imposed field has the
// inner flux density 3 mu_r / (mu_r + 2) mu0 H0; the magnetised sphere's
// inner field 2 mu_r mu0 M / (mu_r + 2), and the vector potential of that
// sphere the same energy and field; "both" solves each road as alone; a
// saturable sphere whose curve starts at mu_r 100 gives the
// linear answer at a low field, and at a high one the inner field of the
// curve with the demagnetising factor 1/3; the post-processing's scalar
// potential, H and B.
#include "eddy_sphere.h"
#include "printed_lines.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "FieldQuantityValue.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_Tetra.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kMu0 = 1.2566370614359e-6;

template <class F> std::string printed_by(F&& f)
{
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

std::string dirichlet(int ref, const char* name)
{
    return R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(ref) +
           R"(, "name": ")" + name + R"(", "v_type": "scalar const", "value": 0.0}})";
}

std::string field_source(int domain, double h0)
{
    char v[64];
    std::snprintf(v, sizeof v, "%.17g", h0);
    return R"({"MagneticFieldIntensity": {"name": "h)" + std::to_string(domain) +
           R"(", "value": [0, 0, )" + v +
           R"(], "v_type": "vector const", "geo_type": "d", "geo_id": )" + std::to_string(domain) +
           "}}";
}

// The eighth sphere of permeable_sphere.prbmsh (domain 2; its answers do
// not depend on the size, which "m" makes 0.5 mm) in
// the imposed uniform field H0 along z of both domains; "mu" is the
// sphere's "mu_r" (a number or a B-H curve). The scalar potential's walls
// are z = 0 and z = 5 (phi = 0), the vector potential's the sides (n x A =
// 0): each symmetry plane takes one road's condition and leaves the other
// natural.
std::string sphere_json(const std::string& formulation, const std::string& mu, double h0,
                        bool scalar_walls)
{
    const std::string bcs = scalar_walls ? dirichlet(5, "mid") + ", " + dirichlet(6, "top")
                                         : dirichlet(7, "symmetry") + ", " + dirichlet(8, "far");
    return R"({"title": "sphere", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0},
                                   {"name": "iron", "id": 2, "mu_r": )" +
           mu + R"(}]},
  "ms": {"Problem Description": {"Formulation": ")" +
           formulation + R"(", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [)" +
           bcs + R"(]},
    "Source": {"num": 2, "items": [)" +
           field_source(1, h0) + ", " + field_source(2, h0) + "]}}}";
}

std::string dual_json(const std::string& mu, double h0)
{
    return sphere_json("dual", mu, h0, true);
}

constexpr double kMagnetisation = 8.0e5; // A/m

// The same sphere magnetised along z, no imposed field.
std::string magnet_json(const std::string& formulation, double mu_r, bool scalar_walls)
{
    char mu[32];
    std::snprintf(mu, sizeof mu, "%g", mu_r);
    const std::string json = sphere_json(formulation, mu, 0.0, scalar_walls);
    return json.substr(0, json.find(R"("Source": )")) +
           R"("Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [0, 0, 800000],
            "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})";
}

double curve_b(double h)
{
    return voluna_test::saturable_curve_b(h);
}

std::string bh_curve()
{
    return voluna_test::saturable_curve_json();
}

struct WrapperRun {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper wrapper;
    std::string printed;
    int status = -1;

    WrapperRun(const std::string& json, const std::string& mesh)
    {
        fs::copy_file(std::string(VOLUNA_TEST_DATA) + "/" + mesh, base + ".prbmsh");
        std::ofstream(base + ".json") << json;
        printed = printed_by(
            [&] { status = wrapper.runFem3d(base.c_str(), "ms", nullptr, nullptr, nullptr, -1); });
    }
    fem3d_Solution* record() const { return wrapper.system->solution_list->head; }
    // The post-processing's numbering of the formulations (as read).
    void as_read() const
    {
        Fem3d_Sys& sys = *wrapper.system;
        if (sys.formulation_switched) {
            sys.switched_formu();
            sys.formulation_switched = false;
        }
    }
    double domain_energy_sum() const
    {
        double w = 0.0;
        for (const fem3d_Domain* d = wrapper.mesh->domains->head; d; d = d->next)
            w += d->energy;
        return w;
    }
};

// Volume-weighted mean over the domain-2 elements of the element vectors
// of a record (elements x 3).
std::array<double, 3> inner_mean(const WrapperRun& run, const KOR::FieldQuantityValue& r)
{
    std::array<double, 3> sum{};
    double volume = 0.0;
    for (const fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next) {
        if (el->domain_id != 2)
            continue;
        for (int k = 0; k < 3; ++k)
            sum[k] += r.values[static_cast<long>(k) * r.m + el->id] * el->volume;
        volume += el->volume;
    }
    for (double& c : sum)
        c /= volume;
    return sum;
}

// Mean B (type 1) or H (type 0) of the sphere by the post-processing.
std::array<double, 3> inner_field(WrapperRun& run, int type)
{
    run.as_read();
    KOR::FieldQuantityValue r;
    EXPECT_EQ(run.wrapper.evaluate_field_hb(run.record(), &r, type, 0.0), 0);
    return inner_mean(run, r);
}

// The field's energy in the mesh, B H / 2 over every element by the
// post-processing's B and H (in joules: volumes times s^3).
double field_energy(WrapperRun& run)
{
    run.as_read();
    KOR::FieldQuantityValue h, b;
    EXPECT_EQ(run.wrapper.evaluate_field_hb(run.record(), &h, 0, 0.0), 0);
    EXPECT_EQ(run.wrapper.evaluate_field_hb(run.record(), &b, 1, 0.0), 0);
    const double s = run.wrapper.mesh->scaling_factor;
    double w = 0.0;
    for (const fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next)
        for (int k = 0; k < 3; ++k)
            w += 0.5 * b.values[static_cast<long>(k) * b.m + el->id] *
                 h.values[static_cast<long>(k) * h.m + el->id] * el->volume * s * s * s;
    return w;
}

// Mean B of the sphere from the vector potential's edge values.
double inner_curl_bz(const WrapperRun& run)
{
    double sum = 0.0, volume = 0.0;
    for (fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next) {
        if (el->domain_id != 2)
            continue;
        double b[3];
        el->tetra->curl_field(b, 0.0, 0.0, 0.0, run.wrapper.mesh->edges->solution, nullptr);
        sum += b[2] * el->volume;
        volume += el->volume;
    }
    return sum / volume;
}

constexpr double kH0 = 1000.0; // A/m

// The closed form within 2 % (the faceted sphere of this mesh and its
// plates); no field across z; H is B / mu inside; the .korres is written.
TEST(MagnetostaticScalar, PermeableSphereHasTheClosedFormInnerField)
{
    WrapperRun run(dual_json("100.0", kH0), "permeable_sphere.prbmsh");
    ASSERT_EQ(run.status, 0) << run.printed;
    EXPECT_NE(run.printed.find("ms-end"), std::string::npos);
    const double expected = 3.0 * 100.0 / 102.0 * kMu0 * kH0;
    const std::array<double, 3> b = inner_field(run, 1);
    EXPECT_NEAR(b[2], expected, 0.02 * expected);
    EXPECT_LT(std::hypot(b[0], b[1]), 0.02 * expected);
    const std::array<double, 3> h = inner_field(run, 0);
    EXPECT_NEAR(h[2], expected / (100.0 * kMu0), 0.02 * expected / (100.0 * kMu0));
    EXPECT_TRUE(fs::exists(run.folder.path() / "Kor0.korres"));
}

// The vector potential of the magnetised sphere (mu_r 2) with its own
// walls has the scalar potential's energy within 1 % and its inner field
// within 2 % (the two bound the answer from either side on this mesh; each
// road's far walls stand 10 radii away).
TEST(MagnetostaticScalar, ScalarAndVectorPotentialsOfOneSphereAgree)
{
    WrapperRun dual(magnet_json("dual", 2.0, true), "permeable_sphere.prbmsh");
    ASSERT_EQ(dual.status, 0) << dual.printed;
    const double scalar_energy = dual.domain_energy_sum();
    const double scalar_b = inner_field(dual, 1)[2];
    WrapperRun primal(magnet_json("primal", 2.0, false), "permeable_sphere.prbmsh");
    ASSERT_EQ(primal.status, 0) << primal.printed;
    const double expected = 2.0 * 2.0 * kMu0 * kMagnetisation / 4.0;
    EXPECT_NEAR(scalar_b, expected, 0.03 * expected);
    EXPECT_NEAR(inner_curl_bz(primal), expected, 0.03 * expected);
    EXPECT_NEAR(inner_curl_bz(primal), scalar_b, 0.02 * scalar_b);
    EXPECT_NEAR(primal.domain_energy_sum(), scalar_energy, 0.01 * scalar_energy);
}

// "both" solves the scalar potential and then the vector potential, each
// as alone: the scalar fields of "dual" (shown by the post-processing) and
// the edge values of "primal", with the impressed fields loaded once.
TEST(MagnetostaticScalar, BothSolvesTheScalarThenTheVectorPotential)
{
    WrapperRun dual(dual_json("100.0", kH0), "permeable_sphere.prbmsh");
    WrapperRun primal(sphere_json("primal", "100.0", kH0, true), "permeable_sphere.prbmsh");
    WrapperRun both(sphere_json("both", "100.0", kH0, true), "permeable_sphere.prbmsh");
    ASSERT_EQ(dual.status, 0) << dual.printed;
    ASSERT_EQ(primal.status, 0) << primal.printed;
    ASSERT_EQ(both.status, 0) << both.printed;
    EXPECT_NE(both.printed.find("ms-end"), std::string::npos);
    const int edges = both.wrapper.mesh->edges->count;
    double largest = 0.0, difference = 0.0;
    for (int i = 0; i < edges; ++i) {
        largest = std::max(largest, std::fabs(primal.wrapper.mesh->edges->solution[i]));
        difference = std::max(difference, std::fabs(both.wrapper.mesh->edges->solution[i] -
                                                    primal.wrapper.mesh->edges->solution[i]));
    }
    EXPECT_GT(largest, 0.0);
    EXPECT_LE(difference, 1e-9 * largest);
    const double scalar_b = inner_field(dual, 1)[2];
    EXPECT_NEAR(inner_field(both, 1)[2], scalar_b, 1e-9 * scalar_b);
    // So does its "energy" query.
    KOR::FieldQuantityValue w_dual, w_both;
    dual.wrapper.evaluate_energy(dual.record(), &w_dual, 0, false);
    both.wrapper.evaluate_energy(both.record(), &w_both, 0, false);
    EXPECT_GT(w_dual.values[0], 0.0);
    EXPECT_NEAR(w_both.values[0], w_dual.values[0], 1e-9 * w_dual.values[0]);
}

// B inside a sphere of the curve in the uniform field h0: the inner field
// H solves (2/3) H + B(H) / (3 mu0) = h0 (demagnetising factor 1/3).
double demagnetised_curve_b(double h0)
{
    double lo = 0.0, hi = h0 * 1.5;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (2.0 / 3.0 * mid + curve_b(mid) / (3.0 * kMu0) > h0 ? hi : lo) = mid;
    }
    return curve_b(0.5 * (lo + hi));
}

// A saturable sphere: at 1 A/m the curve's secant is its initial slope and
// the fixed point gives the linear answer (mu_r 100) within 1e-8; at 1 MA/m
// the inner field solves (2/3) H + B(H) / (3 mu0) = H0 (demagnetising factor
// 1/3) within 3 %.
TEST(MagnetostaticScalar, SaturableSphereFollowsItsCurve)
{
    const double low = 1.0;
    WrapperRun linear(dual_json("100.0", low), "permeable_sphere.prbmsh");
    ASSERT_EQ(linear.status, 0) << linear.printed;
    const double linear_b = inner_field(linear, 1)[2];
    WrapperRun weak(dual_json(bh_curve(), low), "permeable_sphere.prbmsh");
    ASSERT_EQ(weak.status, 0) << weak.printed;
    EXPECT_NE(weak.printed.find("Here use fixed-point iteration"), std::string::npos);
    EXPECT_NEAR(inner_field(weak, 1)[2], linear_b, 1e-8 * linear_b);

    const double strong = 1.0e6;
    WrapperRun saturated(dual_json(bh_curve(), strong), "permeable_sphere.prbmsh");
    ASSERT_EQ(saturated.status, 0) << saturated.printed;
    const double expected = demagnetised_curve_b(strong);
    const double b = inner_field(saturated, 1)[2];
    EXPECT_NEAR(b, expected, 0.03 * expected);
    // Far below the linear sphere's 3 mu_r / (mu_r + 2) mu0 H0.
    EXPECT_LT(b, 0.7 * 300.0 / 102.0 * kMu0 * strong);
}

// The saturable sphere with a boundary-element exterior ("fem_bem": the
// eighth sphere in its air shell, eddy_sphere_shell.prbmsh), through the
// post-processing's B, at 1 A/m: the linear FEM-BEM answer within 1 % and
// the closed form within 2 % (measured: 0.4 % off the linear answer). The
// passes relax by half from the first one on, so the fixed point stops
// about 2^-13 short of its potential, which the iron's field (about H0 / 34
// at mu_r 100, the difference of the impressed field and the potential's
// gradient) shows 34 times larger.
TEST(MagnetostaticScalar, SaturableSphereWithABoundaryElementExteriorIsLinearAtALowField)
{
    const std::string shell = "eddy_sphere_shell.prbmsh";
    const double low = 1.0;
    WrapperRun linear(voluna_test::permeable_sphere_fembem_json("100.0", low), shell);
    ASSERT_EQ(linear.status, 0) << linear.printed;
    const double linear_b = inner_field(linear, 1)[2];
    const double closed = 3.0 * 100.0 / 102.0 * kMu0 * low;
    EXPECT_NEAR(linear_b, closed, 0.02 * closed);
    WrapperRun weak(voluna_test::permeable_sphere_fembem_json(bh_curve(), low), shell);
    ASSERT_EQ(weak.status, 0) << weak.printed;
    EXPECT_NE(weak.printed.find("fem_bem nonlinear iteration=2"), std::string::npos);
    EXPECT_NEAR(inner_field(weak, 1)[2], linear_b, 1e-2 * linear_b);
}

// The same sphere at 1 MA/m: the box solve of the same curve and the
// demagnetised curve's field within 3 %, converged (measured: 0.4 % and
// 0.06 %).
TEST(MagnetostaticScalar, SaturableSphereWithABoundaryElementExteriorMeetsTheBoxSolve)
{
    const double strong = 1.0e6;
    WrapperRun box(dual_json(bh_curve(), strong), "permeable_sphere.prbmsh");
    ASSERT_EQ(box.status, 0) << box.printed;
    WrapperRun open(voluna_test::permeable_sphere_fembem_json(bh_curve(), strong),
                    "eddy_sphere_shell.prbmsh");
    ASSERT_EQ(open.status, 0) << open.printed;
    EXPECT_EQ(open.printed.find("Warning:"), std::string::npos) << open.printed;
    const double b = inner_field(open, 1)[2];
    const double b_box = inner_field(box, 1)[2];
    EXPECT_NEAR(b, b_box, 0.03 * b_box);
    const double expected = demagnetised_curve_b(strong);
    EXPECT_NEAR(b, expected, 0.03 * expected);
}

namespace {

// The "error = %e" figures of the multipole road's passes, in order.
std::vector<double> pass_errors(const std::string& printed)
{
    std::vector<double> errors;
    const std::string key = "fem-bem-fmm nonlinear iteration ";
    for (std::size_t at = printed.find(key); at != std::string::npos;
         at = printed.find(key, at + 1)) {
        const std::size_t e = printed.find("error = ", at);
        if (e != std::string::npos)
            errors.push_back(std::stod(printed.substr(e + 8)));
    }
    return errors;
}

} // namespace

// The saturable whole sphere with a multipole exterior ("fem_bem_fmm",
// permeable_sphere_whole.prbmsh) at 1 A/m: the passes after the linear
// solve take the curve's secant, which at this field is its initial slope,
// so the answer is the linear multipole road's within 1e-6 (measured:
// 3e-9) and the closed form's within 2 %.
TEST(MagnetostaticScalar, SaturableSphereWithAMultipoleExteriorIsLinearAtALowField)
{
    const std::string whole = "permeable_sphere_whole.prbmsh";
    const double low = 1.0;
    WrapperRun linear(voluna_test::whole_sphere_fembem_json("fem_bem_fmm", "100.0", low), whole);
    ASSERT_EQ(linear.status, 0) << linear.printed;
    const double linear_b = inner_field(linear, 1)[2];
    WrapperRun weak(voluna_test::whole_sphere_fembem_json("fem_bem_fmm", bh_curve(), low), whole);
    ASSERT_EQ(weak.status, 0) << weak.printed;
    EXPECT_NE(weak.printed.find("fem-bem-fmm nonlinear iteration=2"), std::string::npos)
        << weak.printed;
    EXPECT_EQ(weak.printed.find("Warning:"), std::string::npos) << weak.printed;
    const double b = inner_field(weak, 1)[2];
    EXPECT_NEAR(b, linear_b, 1e-6 * linear_b);
    const double closed = 3.0 * 100.0 / 102.0 * kMu0 * low;
    EXPECT_NEAR(b, closed, 0.02 * closed);
}

// The same sphere at 1 MA/m: the passes converge (after the largest, the
// fixed-point error ||x - y||^2 / ||y||^2 falls at every pass, to below
// the tolerance without a warning; measured: 14 passes), and the inner
// field meets the dense road's on the same mesh within 1 % (measured:
// 3e-5) and the demagnetised curve's within 3 % (0.3 %). At 4 MA/m, deep
// in saturation, the passes stop at the fifteenth with a warning (error
// 7e-6 there).
TEST(MagnetostaticScalar, SaturableSphereWithAMultipoleExteriorMeetsTheDenseRoad)
{
    const std::string whole = "permeable_sphere_whole.prbmsh";
    const double strong = 1.0e6;
    WrapperRun dense(voluna_test::whole_sphere_fembem_json("fem_bem", bh_curve(), strong), whole);
    ASSERT_EQ(dense.status, 0) << dense.printed;
    WrapperRun multipole(voluna_test::whole_sphere_fembem_json("fem_bem_fmm", bh_curve(), strong),
                         whole);
    ASSERT_EQ(multipole.status, 0) << multipole.printed;
    EXPECT_EQ(multipole.printed.find("Warning:"), std::string::npos) << multipole.printed;
    const std::vector<double> errors = pass_errors(multipole.printed);
    ASSERT_GE(errors.size(), 3u) << multipole.printed;
    const auto peak = std::max_element(errors.begin(), errors.end());
    for (auto e = peak + 1; e != errors.end(); ++e)
        EXPECT_LT(*e, *(e - 1)) << "pass " << (e - errors.begin()) + 2;
    EXPECT_LT(errors.back(), 1e-7);
    const double b = inner_field(multipole, 1)[2];
    const double b_dense = inner_field(dense, 1)[2];
    EXPECT_NEAR(b, b_dense, 0.01 * b_dense);
    const double expected = demagnetised_curve_b(strong);
    EXPECT_NEAR(b, expected, 0.03 * expected);
}

TEST(MagnetostaticScalar, SaturableSphereWithAMultipoleExteriorStopsAtItsFifteenthPass)
{
    WrapperRun deep(voluna_test::whole_sphere_fembem_json("fem_bem_fmm", bh_curve(), 4.0e6),
                    "permeable_sphere_whole.prbmsh");
    ASSERT_EQ(deep.status, 0) << deep.printed;
    EXPECT_EQ(pass_errors(deep.printed).size(), 14u) << deep.printed;
    EXPECT_EQ(deep.printed.find("fem-bem-fmm nonlinear iteration=16"), std::string::npos);
    EXPECT_NE(
        deep.printed.find(
            "Warning: the nonlinear multipole FEM-BEM scalar potential stopped after 15 passes"),
        std::string::npos)
        << deep.printed;
}

// Held potentials other than 0 with saturable iron: the later secant
// passes would drop them, so the run refuses.
TEST(MagnetostaticScalar, SaturableIronRefusesHeldPotentialsOtherThanZero)
{
    std::string json = dual_json(bh_curve(), 0.0);
    const std::string top = R"("geo_id": 6, "name": "top", "v_type": "scalar const", "value": 0.0)";
    const std::size_t at = json.find(top);
    ASSERT_NE(at, std::string::npos);
    json.replace(at, top.size(),
                 R"("geo_id": 6, "name": "top", "v_type": "scalar const", "value": 5000.0)");
    try {
        WrapperRun run(json, "permeable_sphere.prbmsh");
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_NE(
            e.message.find("held scalar potentials other than 0: not available in this build"),
            std::string::npos)
            << e.message;
    }
}

// The magnetised sphere of the vector-potential tests (magnet_sphere's
// walls hold the wrong plane for the scalar potential, so the scalar road
// takes permeable_sphere's): B inside 2 mu_r mu0 M / (mu_r + 2).
TEST(MagnetostaticScalar, MagnetisedSphereHasTheUniformInnerField)
{
    for (double mu_r : {1.0, 2.0}) {
        SCOPED_TRACE(mu_r);
        const std::string json = magnet_json("dual", mu_r, true);
        WrapperRun run(json, "permeable_sphere.prbmsh");
        ASSERT_EQ(run.status, 0) << run.printed;
        const double expected = 2.0 * mu_r * kMu0 * kMagnetisation / (mu_r + 2.0);
        const std::array<double, 3> b = inner_field(run, 1);
        EXPECT_NEAR(b[2], expected, 0.03 * expected);
        EXPECT_LT(std::hypot(b[0], b[1]), 0.03 * expected);
    }
}

// The post-processing's scalar potential: a point record (the query keeps
// the values of global quantities only); on the vector potential its error
// (31, 1053009).
TEST(MagnetostaticScalar, PostProcessingServesTheScalarPotential)
{
    for (const bool scalar : {true, false}) {
        SCOPED_TRACE(scalar ? "dual" : "primal");
        WrapperRun run(magnet_json(scalar ? "dual" : "primal", 1.0, scalar),
                       "permeable_sphere.prbmsh");
        ASSERT_EQ(run.status, 0) << run.printed;
        run.as_read();
        KOR::FieldQuantityValue r;
        const auto query = [&] {
            return run.wrapper.getFieldQuantities(run.record(), "Magnetic_Scalar_Potential", &r,
                                                  false, 0.0, 0.0, 0, nullptr, -1, -1);
        };
        if (!scalar) {
            try {
                query();
                ADD_FAILURE() << "no exception";
            } catch (const yException3D& e) {
                EXPECT_EQ(e.type, 31);
                EXPECT_EQ(e.code, 1053009);
            }
            continue;
        }
        ASSERT_EQ(query(), 0);
        EXPECT_EQ(r.m, run.wrapper.mesh->points->count);
        EXPECT_EQ(r.n, 1);
        double largest = 0.0;
        for (int p = 0; p < run.wrapper.mesh->points->count; ++p)
            largest = std::max(largest, std::fabs(run.record()->nodal[p]));
        EXPECT_GT(largest, 0.0);
    }
}

} // namespace

namespace {

// The problem text with its "Unit" "m" replaced by unit (and, with the
// mode 2, the mesh file's numbers taken in that unit as they stand).
std::string in_unit(std::string json, const std::string& unit, bool unscaled = false)
{
    const std::string metres = R"("Unit": "m",)";
    const std::size_t at = json.find(metres);
    EXPECT_NE(at, std::string::npos) << json;
    if (at != std::string::npos)
        json.replace(at, metres.size(),
                     R"("Unit": ")" + unit + "\"," + (unscaled ? R"( "mode": 2,)" : ""));
    return json;
}

std::string flux_density_json(double b0)
{
    std::string json = dual_json("100.0", b0);
    for (std::size_t at = json.find("MagneticFieldIntensity"); at != std::string::npos;
         at = json.find("MagneticFieldIntensity", at))
        json.replace(at, 22, "FluxDensity");
    return json;
}

// The length units the reader tells apart; the mesh file is read in
// millimetres and scaled to each, so each unit solves the same problem.
// With "mode" 2 the file's numbers are taken in the unit as they stand: a
// sphere 1000 times larger in metres, 1000 times smaller in micrometres.
struct UnitRow {
    const char* unit;
    bool unscaled;
    double volume; // the problem's volume against the millimetre reading
};
constexpr UnitRow kUnitRows[] = {
    {"m", false, 1.0},  {"mm", false, 1.0}, {"cm", false, 1.0}, {"um", false, 1.0},
    {"km", false, 1.0}, {"m", true, 1e9},   {"um", true, 1e-9},
};

} // namespace

// The scalar potential in every length unit: the permeable sphere in an
// imposed H, and in the same field imposed as B, has the closed-form inner
// field (2 %); the energies are the metres' (1e-9) times the volume's ratio;
// the magnetised sphere's energy and inner field are the vector
// potential's in the same unit (1 % and 2 %).
TEST(MagnetostaticScalar, EveryLengthUnitGivesTheSameFieldsAndEnergies)
{
    const double expected = 3.0 * 100.0 / 102.0 * kMu0 * kH0;
    double field_energy = 0.0, magnet_energy = 0.0;
    for (const UnitRow& row : kUnitRows) {
        SCOPED_TRACE(std::string(row.unit) + (row.unscaled ? " unscaled" : ""));
        WrapperRun h(in_unit(dual_json("100.0", kH0), row.unit, row.unscaled),
                     "permeable_sphere.prbmsh");
        ASSERT_EQ(h.status, 0) << h.printed;
        const double w = h.domain_energy_sum();
        EXPECT_NEAR(inner_field(h, 1)[2], expected, 0.02 * expected);
        EXPECT_NEAR(inner_field(h, 0)[2], expected / (100.0 * kMu0),
                    0.02 * expected / (100.0 * kMu0));
        WrapperRun b(in_unit(flux_density_json(kMu0 * kH0), row.unit, row.unscaled),
                     "permeable_sphere.prbmsh");
        ASSERT_EQ(b.status, 0) << b.printed;
        EXPECT_NEAR(inner_field(b, 1)[2], expected, 0.02 * expected);
        EXPECT_NEAR(b.domain_energy_sum(), w, 1e-9 * w);

        WrapperRun dual(in_unit(magnet_json("dual", 2.0, true), row.unit, row.unscaled),
                        "permeable_sphere.prbmsh");
        ASSERT_EQ(dual.status, 0) << dual.printed;
        WrapperRun primal(in_unit(magnet_json("primal", 2.0, false), row.unit, row.unscaled),
                          "permeable_sphere.prbmsh");
        ASSERT_EQ(primal.status, 0) << primal.printed;
        const double s = primal.wrapper.mesh->scaling_factor;
        const double scalar_b = inner_field(dual, 1)[2];
        EXPECT_NEAR(inner_curl_bz(primal) / (s * s), scalar_b, 0.02 * scalar_b);
        const double scalar_w = dual.domain_energy_sum();
        EXPECT_NEAR(primal.domain_energy_sum(), scalar_w, 0.01 * scalar_w);
        if (&row == kUnitRows) {
            field_energy = w;
            magnet_energy = scalar_w;
            EXPECT_GT(w, 0.0);
            continue;
        }
        EXPECT_NEAR(w, field_energy * row.volume, 1e-9 * field_energy * row.volume);
        EXPECT_NEAR(scalar_w, magnet_energy * row.volume, 1e-9 * magnet_energy * row.volume);
    }
}

// The saturable sphere at 300 kA/m takes as many relaxed passes in every
// unit and ends at the metres' energy (1e-6) and inner field.
TEST(MagnetostaticScalar, SaturableSpherePassesDoNotDependOnTheLengthUnit)
{
    const std::string pass = "fem nonlinear iteration=";
    int passes = 0;
    double energy = 0.0, field = 0.0;
    for (const UnitRow& row : kUnitRows) {
        if (row.unscaled)
            continue;
        SCOPED_TRACE(row.unit);
        WrapperRun run(in_unit(dual_json(bh_curve(), 3e5), row.unit), "permeable_sphere.prbmsh");
        ASSERT_EQ(run.status, 0) << run.printed;
        const double b = inner_field(run, 1)[2];
        if (&row == kUnitRows) {
            passes = count_of(run.printed, pass);
            energy = run.domain_energy_sum();
            field = b;
            EXPECT_GE(passes, 5) << run.printed;
            EXPECT_NEAR(b, demagnetised_curve_b(3e5), 0.03 * demagnetised_curve_b(3e5));
            continue;
        }
        EXPECT_EQ(count_of(run.printed, pass), passes) << run.printed;
        EXPECT_NEAR(run.domain_energy_sum(), energy, 1e-6 * energy);
        EXPECT_NEAR(b, field, 1e-6 * field);
    }
}

namespace {

// A boundary-element exterior of the permeable sphere: its method, problem
// text, mesh and its pass line.
struct Exterior {
    const char* method;
    std::string json;
    const char* mesh;
    const char* pass;
};

Exterior dense_exterior(const std::string& mu, double h0)
{
    return {"fem_bem", voluna_test::permeable_sphere_fembem_json(mu, h0),
            "eddy_sphere_shell.prbmsh", "\nfem_bem nonlinear iteration="};
}

Exterior multipole_exterior(const std::string& mu, double h0)
{
    return {"fem_bem_fmm", voluna_test::whole_sphere_fembem_json("fem_bem_fmm", mu, h0),
            "permeable_sphere_whole.prbmsh", "\nfem-bem-fmm nonlinear iteration="};
}

// The Krylov steps a run printed ("Number of iterations = n"), -1 without
// such a line.
int krylov_steps(const std::string& printed)
{
    const std::string key = "Number of iterations = ";
    const std::size_t at = printed.rfind(key);
    return at == std::string::npos ? -1 : std::atoi(printed.c_str() + at + key.size());
}

// In every unit and at every size (the sphere 1000 times larger and
// smaller in metres): the closed-form inner field (2 %), the metres' field
// (1e-6), the metres' energy times the volume's ratio (1e-6) and the
// metres' Krylov steps within 2.
void expect_unit_free_exterior(const Exterior& road)
{
    const double expected = 3.0 * 100.0 / 102.0 * kMu0 * kH0;
    double metres = 0.0, energy = 0.0;
    int steps = -1;
    for (const UnitRow& row : kUnitRows) {
        SCOPED_TRACE(std::string(road.method) + " " + row.unit + (row.unscaled ? " unscaled" : ""));
        WrapperRun run(in_unit(road.json, row.unit, row.unscaled), road.mesh);
        ASSERT_EQ(run.status, 0) << run.printed;
        // The sizes a thousand times off the unit's ordinary ones are warned
        // about as such; the solve warns of nothing.
        EXPECT_EQ(count_of(run.printed, "Warning:"),
                  count_of(run.printed, "Warning: the volume mesh spans"))
            << run.printed;
        const double b = inner_field(run, 1)[2];
        const double w = field_energy(run);
        std::printf("%s %s%s: B_z %.9e T, energy %.9e J, %d steps\n", road.method, row.unit,
                    row.unscaled ? " unscaled" : "", b, w, krylov_steps(run.printed));
        EXPECT_NEAR(b, expected, 0.02 * expected);
        if (&row == kUnitRows) {
            metres = b;
            energy = w;
            steps = krylov_steps(run.printed);
            EXPECT_GT(w, 0.0);
            continue;
        }
        EXPECT_NEAR(b, metres, 1e-6 * metres);
        EXPECT_NEAR(w, energy * row.volume, 1e-6 * energy * row.volume);
        if (steps >= 0) {
            EXPECT_NEAR(krylov_steps(run.printed), steps, 2);
        }
    }
}

// The saturable sphere: millimetres take as many passes as metres (at
// least minimum) to the same inner field (1e-6).
void expect_metres_passes(const Exterior& road, int minimum)
{
    WrapperRun metres(road.json, road.mesh);
    ASSERT_EQ(metres.status, 0) << metres.printed;
    WrapperRun millimetres(in_unit(road.json, "mm"), road.mesh);
    ASSERT_EQ(millimetres.status, 0) << millimetres.printed;
    const int passes = count_of(metres.printed, road.pass);
    EXPECT_GE(passes, minimum) << metres.printed;
    EXPECT_EQ(metres.printed.find("Warning:"), std::string::npos) << metres.printed;
    EXPECT_EQ(count_of(millimetres.printed, road.pass), passes) << millimetres.printed;
    const double b = inner_field(metres, 1)[2];
    EXPECT_NEAR(inner_field(millimetres, 1)[2], b, 1e-6 * b);
}

} // namespace

// The boundary-element exteriors in every length unit and at every size:
// the dense road on the eighth sphere in its shell and the multipole road
// on the whole sphere (its field was 9 % high at a radius of 10 m while the
// bordered system's balance row went unscaled; with the leaf blocks'
// preconditioner on the facets and c's column left as it was, GMRES took
// 30 steps at 10 mm, 21 at 10 m and 1000 at 10 nm).
TEST(MagnetostaticScalar, DenseBoundaryElementExteriorFollowsTheLengthUnit)
{
    expect_unit_free_exterior(dense_exterior("100.0", kH0));
}

TEST(MagnetostaticScalar, MultipoleExteriorFollowsTheLengthUnit)
{
    expect_unit_free_exterior(multipole_exterior("100.0", kH0));
}

// The saturable sphere at 100 kA/m (measured: 15 passes on the dense road
// on the eighth sphere, 2 on the multipole road on the whole one): in
// millimetres the impressed field as written was 1000 times too large and
// saturated the iron.
TEST(MagnetostaticScalar, SaturableDenseExteriorTakesTheMetresPassesInMillimetres)
{
    expect_metres_passes(dense_exterior(bh_curve(), 1.0e5), 2);
}

TEST(MagnetostaticScalar, SaturableMultipoleExteriorTakesTheMetresPassesInMillimetres)
{
    expect_metres_passes(multipole_exterior(bh_curve(), 1.0e5), 2);
}
