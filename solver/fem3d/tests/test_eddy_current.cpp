// The e-oriented eddy-current solver against the skin effect: a copper
// cylinder of radius a = 5 delta (no air) in a uniform axial 50 Hz field
// of peak H0, imposed as n x H on its surface by a uniform field-intensity
// source over the whole conductor. The closed form is the long cylinder's
// H_z(r) = H0 J0(kr) / J0(ka), k = (1 - j) / delta, whose loss per metre
// tends to 2 pi a H0^2 / (2 sigma delta) of the half-space.
#include "mesh_reading.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "FieldQuantityValue.h"
#include "cylinder_mesh.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Point.h"
#include "fem3d_Solution.h"
#include "fem3d_Tetra.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Complex = std::complex<double>;

constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kSigma = 5.8e7;
constexpr double kFrequency = 50.0;
constexpr double kH0 = 1000.0; // A/m, peak
const double kDelta = std::sqrt(2.0 / (kMu0 * kSigma * 2.0 * std::numbers::pi * kFrequency));
const double kRadius = 5.0 * kDelta;
constexpr int kSides = 96; // polygon sides of the section

// J_n(z), n = 0 or 1, by its power series (|z| below about 20).
Complex bessel_j(int n, Complex z)
{
    const Complex q = -0.25 * z * z;
    Complex term = n == 0 ? Complex(1.0) : 0.5 * z;
    Complex sum = term;
    for (int m = 1; m < 200; ++m) {
        term *= q / (static_cast<double>(m) * static_cast<double>(m + n));
        sum += term;
        if (std::abs(term) < 1e-18 * std::abs(sum))
            break;
    }
    return sum;
}

const Complex kK = Complex(1.0, -1.0) / kDelta;

double exact_b(double r)
{
    return kMu0 * kH0 * std::abs(bessel_j(0, kK * r) / bessel_j(0, kK * kRadius));
}

// The time-averaged loss per metre: the power that enters through the
// surface, pi a H0^2 / sigma |Re(k J1(ka) / J0(ka))|.
double exact_loss_per_metre()
{
    const Complex ratio = kK * bessel_j(1, kK * kRadius) / bessel_j(0, kK * kRadius);
    return std::numbers::pi * kRadius * kH0 * kH0 / kSigma * std::fabs(ratio.real());
}

std::string cylinder_json(const std::string& formulation = "primal",
                          const std::string& mu_r = "1.0", const std::string& extra_source = "",
                          double sigma = kSigma, double h0 = kH0)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "skin", "Unit": "mm", "ProblemType": "qms", "Frequency": )" << kFrequency
      << R"(,
  "Domain": {"num": 1, "items": [
    {"id": 1, "name": "copper", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "mu_r": )"
      << mu_r << R"(, "sigma": )" << sigma << R"(}]},
  "qms": {"Problem Description": {"Formulation": ")"
      << formulation << R"(", "Solver": {"type": "direct"}},
    "Source": {"num": )"
      << (extra_source.empty() ? 1 : 2) << R"(, "items": [
      {"MagneticFieldIntensity": {"name": "h0", "value": [0, 0, )"
      << h0 << R"(], "v_type": "vector const", "geo_type": "d", "geo_id": 1}})" << extra_source
      << "]}}}";
    return s.str();
}

struct CylinderRun {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper wrapper;
    std::string printed;
    int status = -1;
    double height = 0.0;

    // Radial step h in the outer 3.5 delta, one layer of height h.
    explicit CylinderRun(double h, const std::string& json = cylinder_json(), int sides = kSides)
    {
        std::vector<double> r = {0.0, 0.5 * kDelta, 1.0 * kDelta};
        const double inner = kRadius - 3.5 * kDelta;
        const int n_outer = static_cast<int>(std::lround(3.5 * kDelta / h));
        r.push_back(inner);
        for (int i = 1; i <= n_outer; ++i)
            r.push_back(inner + 3.5 * kDelta * i / n_outer);
        std::vector<double> phi;
        for (int j = 0; j < sides; ++j)
            phi.push_back(2.0 * std::numbers::pi * j / sides);
        height = h;
        for (double& v : r)
            v *= 1e3; // mm
        voluna_test::write_cylinder_prbmsh(
            base + ".prbmsh", r, phi, {0.0, 1e3 * h}, [](int, int, int) { return 1; },
            [](int, int, int, int) { return 0; });
        std::ofstream(base + ".json") << json;
        testing::internal::CaptureStdout();
        try {
            status = wrapper.runFem3d(base.c_str(), "qms", nullptr, nullptr, nullptr, -1);
        } catch (...) {
            printed = testing::internal::GetCapturedStdout();
            throw;
        }
        printed = testing::internal::GetCapturedStdout();
    }

    // |B| at the element's centre from the real and imaginary edge values.
    double flux_density(fem3d_Element* el) const
    {
        double re[3], im[3];
        el->tetra->curl_field(re, 0.25, 0.25, 0.25, wrapper.mesh->edges->solution, nullptr);
        el->tetra->curl_field(im, 0.25, 0.25, 0.25, wrapper.mesh->edges->solution2, nullptr);
        double sum = 0.0;
        for (int c = 0; c < 3; ++c)
            sum += re[c] * re[c] + im[c] * im[c];
        const double s = wrapper.mesh->scaling_factor;
        return std::sqrt(sum) / (s * s);
    }

    static double centroid_radius(const fem3d_Element* el)
    {
        double x = 0.0, y = 0.0;
        for (int k = 0; k < 4; ++k) {
            x += el->vertices[k]->x / 4.0;
            y += el->vertices[k]->y / 4.0;
        }
        return 1e-3 * std::hypot(x, y); // mm to m
    }

    // The time average of the conductor's loss: the mean of the losses at
    // the phases 0 and pi / 2.
    double loss_per_metre()
    {
        double p = 0.0;
        for (const double theta : {0.0, std::numbers::pi / 2.0}) {
            fem3d_Energy energy(wrapper.system, wrapper.mesh, 0);
            energy.elm_mtx_allocation();
            testing::internal::CaptureStdout();
            energy.one_form_element_energy_integration(short{1}, theta, false, 0.0);
            testing::internal::GetCapturedStdout();
            p += 0.5 * wrapper.mesh->domains->head->energy;
        }
        return p / height;
    }

    // The field query's element vectors (type 0 H, 1 B) at the phase theta
    // from the run's complex edge values.
    std::vector<std::array<double, 3>> field(int type, double theta)
    {
        fem3d_Solution s;
        const int n = wrapper.mesh->edges->count;
        s.edge = new double[static_cast<std::size_t>(n)];
        s.edge_imag = new double[static_cast<std::size_t>(n)];
        std::copy(wrapper.mesh->edges->solution, wrapper.mesh->edges->solution + n, s.edge);
        std::copy(wrapper.mesh->edges->solution2, wrapper.mesh->edges->solution2 + n, s.edge_imag);
        KOR::FieldQuantityValue record;
        std::vector<std::array<double, 3>> out;
        try {
            EXPECT_EQ(wrapper.evaluate_field_hb(&s, &record, type, theta), 0);
        } catch (const yException3D& e) {
            ADD_FAILURE() << e.message;
            return out;
        }
        for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next)
            out.push_back({record.values[el->id], record.values[record.m + el->id],
                           record.values[2L * record.m + el->id]});
        return out;
    }

    // The largest relative error of |B| over the elements within 3 delta
    // of the surface.
    double worst_profile_error()
    {
        double worst = 0.0;
        for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
            const double r = centroid_radius(el);
            if (kRadius - r > 3.0 * kDelta)
                continue;
            worst = std::max(worst, std::fabs(flux_density(el) / exact_b(r) - 1.0));
        }
        return worst;
    }
};

// The penetration depth is printed; |B| falls into the conductor as the
// closed form within 3 %, the loss per metre is the closed form's within
// 2 % (measured 0.5 % and 2.0 % at delta / 8; 1.4 % and 4.4 % at delta /
// 3), and both errors fall with the radial step.
TEST(EddyCurrentEOriented, SkinEffectOfACylinderInAnAxialField)
{
    CylinderRun coarse(kDelta / 3.0);
    ASSERT_EQ(coarse.status, 0) << coarse.printed;
    char depth[64];
    std::snprintf(depth, sizeof depth, "penetration depth: %e m", kDelta);
    EXPECT_NE(coarse.printed.find(std::string(" Domain copper: ") + depth), std::string::npos)
        << coarse.printed;
    EXPECT_NE(coarse.printed.find("penetration depth: 9.34"), std::string::npos);
    CylinderRun fine(kDelta / 8.0);
    ASSERT_EQ(fine.status, 0) << fine.printed;
    const double exact = exact_loss_per_metre();
    // The 1-D half-space limit for this radius (curvature: about delta / 2a).
    EXPECT_NEAR(exact / (2.0 * std::numbers::pi * kRadius * kH0 * kH0 / (2.0 * kSigma * kDelta)),
                1.0, 0.15);
    const double coarse_error = std::fabs(coarse.loss_per_metre() / exact - 1.0);
    const double fine_error = std::fabs(fine.loss_per_metre() / exact - 1.0);
    EXPECT_LT(fine_error, 0.02) << fine.loss_per_metre() << " vs " << exact;
    EXPECT_LT(fine_error, coarse_error);
    const double coarse_profile = coarse.worst_profile_error();
    const double fine_profile = fine.worst_profile_error();
    EXPECT_LT(fine_profile, 0.03);
    EXPECT_LT(fine_profile, coarse_profile);
}

// The roads of later builds (the h-oriented form has no circuit rows) are
// refused by name before anything is solved, and so is a B-H curve in the
// linear h-oriented form.
TEST(EddyCurrentEOriented, RefusesTheRoadsOfLaterBuilds)
{
    const std::string voltage =
        R"(, {"Voltage": {"name": "v", "value": 1.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 1}})";
    const std::string curve = R"({"bh_curve": {"num": 3, "H": [0, 100, 1e4], "B": [0, 0.5, 1.8]}})";
    const struct {
        std::string json;
        int type;
        const char* what;
    } cases[] = {
        {cylinder_json("dual", "1.0", voltage), 11,
         "h-oriented eddy currents with field-circuit coupling"},
        {cylinder_json("dual", curve), 10,
         "the h-oriented formulation is linear; domain copper has a B-H curve"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            CylinderRun run(kDelta, c.json);
            ADD_FAILURE() << "no exception: " << run.printed;
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, c.type);
            EXPECT_NE(e.message.find(std::string(c.what)), std::string::npos) << e.message;
        }
    }
}

// The nonlinear road with a straight B-H line of mu0 is the linear solve:
// its second pass finds the same reluctivities and stops with the linear
// edge values (within 1e-8 of the largest).
TEST(EddyCurrentEOriented, StraightCurveIsTheLinearSolve)
{
    std::ostringstream h, b;
    h.precision(17);
    b.precision(17);
    const double hs[] = {0.0, 1e2, 1e3, 1e4, 1e5, 1e6};
    for (std::size_t i = 0; i < std::size(hs); ++i) {
        h << (i ? ", " : "") << hs[i];
        b << (i ? ", " : "") << kMu0 * hs[i];
    }
    const std::string line =
        R"({"bh_curve": {"num": 6, "H": [)" + h.str() + R"(], "B": [)" + b.str() + "]}}";
    CylinderRun linear(kDelta / 2.0);
    CylinderRun curve(kDelta / 2.0, cylinder_json("primal", line));
    ASSERT_EQ(linear.status, 0) << linear.printed;
    ASSERT_EQ(curve.status, 0) << curve.printed;
    EXPECT_NE(curve.printed.find("nonlinear iteration 2, error = "), std::string::npos)
        << curve.printed;
    EXPECT_EQ(curve.printed.find("nonlinear iteration 3,"), std::string::npos) << curve.printed;
    EXPECT_EQ(curve.printed.find("Warning:"), std::string::npos);
    const fem3d_EdgeList* a = linear.wrapper.mesh->edges;
    const fem3d_EdgeList* c = curve.wrapper.mesh->edges;
    double scale = 0.0, worst = 0.0;
    for (int i = 0; i < a->count; ++i) {
        scale = std::max(scale, std::hypot(a->solution[i], a->solution2[i]));
        worst = std::max(
            worst, std::hypot(a->solution[i] - c->solution[i], a->solution2[i] - c->solution2[i]));
    }
    EXPECT_LT(worst, 1e-8 * scale);
    // Its H, through the curve's reluctivity, is the linear H at any phase.
    for (const double theta : {0.0, 1.1}) {
        const auto hl = linear.field(0, theta);
        const auto hc = curve.field(0, theta);
        ASSERT_EQ(hl.size(), hc.size());
        double top = 0.0, off = 0.0;
        for (std::size_t i = 0; i < hl.size(); ++i)
            for (int k = 0; k < 3; ++k) {
                top = std::max(top, std::fabs(hl[i][k]));
                off = std::max(off, std::fabs(hl[i][k] - hc[i][k]));
            }
        EXPECT_GT(top, 0.1 * kH0);
        EXPECT_LT(off, 1e-6 * top) << "theta " << theta;
    }
}

// Saturable iron (B = mu0 H + 1.5 T (2 / pi) atan(H / 150 A/m), 1000 S/m:
// a skin depth of about 30 mm at the initial permeability) driven beyond
// its knee: the relaxed iteration starts with the factor 0.1, never
// exceeds it, and a solve that stops at 50 iterations above the tolerance
// says so in a "Warning:" line with its count and error.
TEST(EddyCurrentEOriented, SaturableIronRelaxesAndWarnsWhenNotConverged)
{
    std::ostringstream h, b;
    h.precision(17);
    b.precision(17);
    const double hs[] = {0, 50, 100, 200, 400, 800, 1500, 3000, 6000, 12000, 50000, 200000, 1e6};
    for (std::size_t i = 0; i < std::size(hs); ++i) {
        h << (i ? ", " : "") << hs[i];
        b << (i ? ", " : "")
          << kMu0 * hs[i] + 1.5 * 2.0 / std::numbers::pi * std::atan(hs[i] / 150.0);
    }
    const std::string iron =
        R"({"bh_curve": {"num": 13, "H": [)" + h.str() + R"(], "B": [)" + b.str() + "]}}";
    CylinderRun run(kDelta / 2.0, cylinder_json("primal", iron, "", 1e3));
    ASSERT_EQ(run.status, 0) << run.printed;
    std::vector<double> coefs;
    const std::string key = "coef: ";
    for (std::size_t at = run.printed.find(key); at != std::string::npos;
         at = run.printed.find(key, at + 1))
        coefs.push_back(std::stod(run.printed.substr(at + key.size())));
    ASSERT_FALSE(coefs.empty()) << run.printed;
    EXPECT_DOUBLE_EQ(coefs.front(), 0.1);
    for (double c : coefs)
        EXPECT_LE(c, 0.1);
    const bool warned =
        run.printed.find("Warning: the nonlinear eddy-current solve stopped after 50 iterations") !=
        std::string::npos;
    EXPECT_EQ(warned, coefs.size() == 50u) << coefs.size();
}

// Saturable iron of 10 S/m (a skin depth above 0.3 m against the radius
// of 47 mm) in a uniform axial field of peak H0: H is H0 through the
// section whatever the curve, and the peak B is sqrt(2) times the r.m.s.
// of b(H0 cos wt) over a period, the effective curve the solve takes. The
// query's H and B at two phases are those of one complex field with the
// solve's reluctivity: |H| = H0 and |B| = sqrt(2) B_rms within 1 %.
TEST(EddyCurrentEOriented, FieldsOfSaturableIronTakeTheSolvesReluctivity)
{
    const auto b_of = [](double h) {
        return kMu0 * h + 1.5 * 2.0 / std::numbers::pi * std::atan(h / 150.0);
    };
    std::ostringstream h, b;
    h.precision(17);
    b.precision(17);
    int points = 0;
    for (double hk = 0.0; hk <= 1e6; hk = hk < 10.0 ? hk + 5.0 : hk * 1.15, ++points) {
        h << (points ? ", " : "") << hk;
        b << (points ? ", " : "") << b_of(hk);
    }
    const std::string iron = R"({"bh_curve": {"num": )" + std::to_string(points) + R"(, "H": [)" +
                             h.str() + R"(], "B": [)" + b.str() + "]}}";
    constexpr double h0 = 100.0;
    CylinderRun run(1.75 * kDelta, cylinder_json("primal", iron, "", 10.0, h0), 16);
    ASSERT_EQ(run.status, 0) << run.printed;
    EXPECT_EQ(run.printed.find("Warning:"), std::string::npos) << run.printed;
    constexpr int kSamples = 4000;
    double sum = 0.0;
    for (int j = 0; j < kSamples; ++j)
        sum += std::pow(b_of(h0 * std::cos(2.0 * std::numbers::pi * (j + 0.5) / kSamples)), 2) /
               kSamples;
    const double b_peak = std::sqrt(2.0 * sum);
    // Far from the linear answer at the curve's initial slope.
    EXPECT_GT(std::fabs(b_peak / (b_of(1.0) * h0) - 1.0), 0.05);
    const auto h_re = run.field(0, 0.0), h_im = run.field(0, std::numbers::pi / 2.0);
    const auto b_re = run.field(1, 0.0), b_im = run.field(1, std::numbers::pi / 2.0);
    ASSERT_FALSE(h_re.empty());
    double worst_h = 0.0, worst_b = 0.0;
    for (std::size_t i = 0; i < h_re.size(); ++i) {
        double hh = 0.0, bb = 0.0;
        for (int k = 0; k < 3; ++k) {
            hh += h_re[i][k] * h_re[i][k] + h_im[i][k] * h_im[i][k];
            bb += b_re[i][k] * b_re[i][k] + b_im[i][k] * b_im[i][k];
        }
        worst_h = std::max(worst_h, std::fabs(std::sqrt(hh) / h0 - 1.0));
        worst_b = std::max(worst_b, std::fabs(std::sqrt(bb) / b_peak - 1.0));
    }
    EXPECT_LT(worst_h, 0.01);
    EXPECT_LT(worst_b, 0.01);
}

} // namespace
