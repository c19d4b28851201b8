// The further roads of the eddy-current solver against 1-D closed forms:
// a conductor translating through its own field (the Lorentz term), and
// the skin effect of a slab in the e-oriented and h-oriented forms.
#include "assembly_fixture.h"
#include "box_mesh.h"
#include "eddy_sphere.h"
#include "moving_bar.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_EddyCurrent.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;

constexpr double kMu0 = 1.2566370614359e-6;

using voluna_test::condition;
using voluna_test::moving_bar_json;
using voluna_test::section;

struct QmsRun {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper wrapper;
    std::string printed;
    int status = -1;

    QmsRun(const std::function<void(const std::string&)>& write_mesh, const std::string& json,
           const char* code = "qms")
    {
        write_mesh(base + ".prbmsh");
        std::ofstream(base + ".json") << json;
        testing::internal::CaptureStdout();
        try {
            status = wrapper.runFem3d(base.c_str(), code, nullptr, nullptr, nullptr, -1);
        } catch (...) {
            printed = testing::internal::GetCapturedStdout();
            throw;
        }
        printed = testing::internal::GetCapturedStdout();
    }

    // B (T) at the element's centre from the real and imaginary edge values.
    void flux_density(fem3d_Element* el, Complex B[3]) const
    {
        double re[3], im[3];
        const fem3d_EdgeList* edges = wrapper.mesh->edges;
        el->tetra->curl_field(re, 0.25, 0.25, 0.25, edges->solution, nullptr);
        el->tetra->curl_field(im, 0.25, 0.25, 0.25, edges->solution2, nullptr);
        const double s = wrapper.mesh->scaling_factor;
        for (int c = 0; c < 3; ++c)
            B[c] = Complex(re[c], im[c]) / (s * s);
    }
};

double centre(const fem3d_Element* el, int c)
{
    double sum = 0.0;
    for (int k = 0; k < 4; ++k)
        sum += (c == 0   ? el->vertices[k]->x
                : c == 1 ? el->vertices[k]->y
                         : el->vertices[k]->z) /
               4.0;
    return sum;
}

// The largest relative error of the bar's B_y against mu0 H0 exp(a (x - L)).
double worst_bar_error(const QmsRun& run, double a, double length, double h0)
{
    double worst = 0.0;
    for (fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next) {
        Complex B[3];
        run.flux_density(el, B);
        const double x = 1e-3 * centre(el, 0);
        const double exact = kMu0 * h0 * std::exp(a * (x - length));
        worst = std::max(worst, std::fabs(B[1].real() / exact - 1.0));
    }
    return worst;
}

// A copper bar (0 < x < L = 100 mm, 1e6 S/m) translating along x at v
// (alpha L = mu0 sigma v L = 3) carries its field downstream: with n x A =
// 0 at x = 0 and on the z faces (the potential grounded there, so that
// E_z = 0) and the tangential H0 y at x = L, the steady field is B_y(x) =
// mu0 H0 exp(alpha (x - L)) (the 1-D balance A'' = mu0 sigma v A' of J_z =
// sigma (v x B)_z). Every element's B_y within 2 % of it (0.8 % on 60
// bricks; the field moved the other way would be 20 times off); standing still,
// the bar carries the uniform mu0 H0.
TEST(EddyCurrentMoving, TranslatingBarCarriesItsFieldDownstream)
{
    constexpr double kL = 0.1, kSigma = 1e6, kH0 = 1000.0;
    const double alpha = 3.0 / kL;
    for (const double v : {alpha / (kMu0 * kSigma), 0.0}) {
        SCOPED_TRACE(testing::Message() << "v = " << v << " m/s");
        std::ostringstream item;
        item.precision(17);
        item << R"({"id": 1, "name": "slide", "type": "translation", "num_mov_domains": 1,
    "mov_domains": [1], "lorenz": {"translation": true, "velocity": [)"
             << v << R"(, 0, 0]}})";
        QmsRun run(
            [](const std::string& path) {
                voluna_test::write_bar_prbmsh(path, 60, 1, 2, 100.0, 5.0, 10.0);
            },
            moving_bar_json(kSigma, kH0, item.str()));
        ASSERT_EQ(run.status, 0) << run.printed;
        EXPECT_LT(worst_bar_error(run, v == 0.0 ? 0.0 : alpha, kL, kH0), 0.02);
    }
}

// The same bar levitating at that velocity, and turning about an axis
// R = 100 m below it (the z axis through (50 mm, -R)) at omega = -v / R,
// so that its velocity is v along x within 5e-4: both carry the
// translating bar's field within 2 %. Turning the other way, or about the
// origin, it would not (20 times off, or standing still).
TEST(EddyCurrentMoving, LevitatingAndTurningBarsAreTheTranslatingBar)
{
    constexpr double kL = 0.1, kSigma = 1e6, kH0 = 1000.0, kR = 100.0;
    const double alpha = 3.0 / kL;
    const double v = alpha / (kMu0 * kSigma);
    std::ostringstream levitating, turning;
    levitating.precision(17);
    turning.precision(17);
    levitating << R"({"id": 1, "name": "lift", "type": "translation", "num_mov_domains": 1,
    "mov_domains": [1], "lorenz": {"levitation": true, "velocity": [)"
               << v << R"(, 0, 0]}})";
    turning
        << R"({"id": 1, "name": "turn", "type": "rotation", "num_mov_domains": 1, "mov_domains": [1],
    "rotation": {"direction": [0, 0, 1], "ref_point": [50, )"
        << -1e3 * kR << R"(, 0]}, "lorenz": {"rotation": true, "anglevelocity": )" << -v / kR
        << "}}";
    for (const std::string& item : {levitating.str(), turning.str()}) {
        SCOPED_TRACE(item);
        QmsRun run(
            [](const std::string& path) {
                voluna_test::write_bar_prbmsh(path, 60, 1, 2, 100.0, 5.0, 10.0);
            },
            moving_bar_json(kSigma, kH0, item));
        ASSERT_EQ(run.status, 0) << run.printed;
        EXPECT_LT(worst_bar_error(run, alpha, kL, kH0), 0.02);
    }
}

// The skin-effect slab: copper (5.8e7 S/m) of thickness d = 10 delta at
// 50 Hz between two air layers of two bricks, in a tangential field of
// peak H0 along x on both faces: H_x = H0 cosh(k (z - zc)) / cosh(k d /
// 2), k = (1 + j) / delta, so |B| falls as exp(-z / delta) from each face
// and each face takes H0^2 / (2 sigma delta) per area (the far face adds
// exp(-10)). The e-oriented form takes the field as n x H0 on the box (a
// field-intensity source over both domains), with n x A = 0 and the
// potential grounded on the y walls that the slab's currents cross; the
// h-oriented form as the magnetic potentials 0 and H0 w on the x walls.
constexpr double kSigmaCopper = 5.8e7;
constexpr double kSkinFrequency = 50.0;
constexpr double kHSlab = 1000.0; // A/m, peak
const double kDelta =
    std::sqrt(2.0 / (kMu0 * kSigmaCopper * 2.0 * std::numbers::pi * kSkinFrequency));

// n bricks per skin depth in every direction; the box is one skin depth
// wide (w) in x and y.
struct SlabMesh {
    int per_delta;
    int n_slab() const { return 10 * per_delta; }
    double h() const { return 1e3 * kDelta / per_delta; } // mm
    double width() const { return per_delta * h(); }
    double bottom() const { return 2 * h(); }
    double top() const { return bottom() + n_slab() * h(); }
    void write(const std::string& path) const
    {
        const int n = n_slab();
        voluna_test::write_bar_domains_prbmsh(
            path, per_delta, per_delta, n + 4, width(), width(), (n + 4) * h(),
            [=](int, int, int k) { return k >= 2 && k < 2 + n ? 2 : 1; });
    }
};

std::string slab_json(const SlabMesh& mesh, bool h_oriented)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "slab", "Unit": "mm", "ProblemType": "qms", "Frequency": )" << kSkinFrequency
      << R"(,
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "copper", "materialID": 2, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
    {"name": "copper", "id": 2, "mu_r": 1.0, "sigma": )"
      << kSigmaCopper << R"(}]},
  "qms": {"Problem Description": {"Formulation": ")"
      << (h_oriented ? "dual" : "primal") << R"(", "Solver": {"type": "direct"}},
    "Boundary Condition": )";
    if (h_oriented) {
        std::string potential = condition("Dirichlet", 2);
        potential.replace(potential.find("0.0}"), 3, std::to_string(kHSlab * 1e-3 * mesh.width()));
        s << section({condition("Dirichlet", 1), potential}) << R"(,
    "Source": {"num": 0, "items": []}}})";
        return s.str();
    }
    const std::string field = R"({"MagneticFieldIntensity": {"name": "h", "value": [)" +
                              std::to_string(kHSlab) +
                              R"(, 0, 0], "v_type": "vector const", "geo_type": "d", "geo_id": )";
    s << section({condition("Dirichlet", 3), condition("Dirichlet", 4), condition("floating", 3),
                  condition("floating", 4)})
      << R"(,
    "Source": {"num": 2, "items": [)"
      << field << "1}}, " << field << "2}}]}}}";
    return s.str();
}

// |B| (T) and the loss density (W/m^3, time-averaged) at an element's
// centre: e-oriented B = curl a, E = -j omega (a + grad v); h-oriented H =
// grad phi + h, J = curl h.
struct CentreField {
    double B, loss_density;
};

CentreField centre_field(const QmsRun& run, fem3d_Element* el, bool h_oriented)
{
    const double s = run.wrapper.mesh->scaling_factor;
    const fem3d_PointList* points = run.wrapper.mesh->points;
    const fem3d_EdgeList* edges = run.wrapper.mesh->edges;
    const auto norm2 = [](const double a[3], const double b[3]) {
        return a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    };
    el->tetra->volume = el->volume;
    double re[3], im[3];
    el->tetra->one_form_field(re, 0.25, 0.25, 0.25, points->solution, nullptr, edges->solution);
    el->tetra->one_form_field(im, 0.25, 0.25, 0.25, points->solution2, nullptr, edges->solution2);
    const double one_form = std::sqrt(norm2(re, im)) / s;
    el->tetra->curl_field(re, 0.25, 0.25, 0.25, edges->solution, nullptr);
    el->tetra->curl_field(im, 0.25, 0.25, 0.25, edges->solution2, nullptr);
    const double curl = std::sqrt(norm2(re, im)) / (s * s);
    if (h_oriented)
        return {kMu0 * one_form, 0.5 * curl * curl / kSigmaCopper};
    const double omega = 2.0 * std::numbers::pi * kSkinFrequency;
    return {curl, 0.5 * kSigmaCopper * omega * omega * one_form * one_form};
}

struct SlabResult {
    double profile_error; // largest error of a brick layer's mean |B| within 3 delta of a face
    double loss_per_face; // W/m^2
};

SlabResult solve_slab(const SlabMesh& mesh, bool h_oriented)
{
    QmsRun run([&](const std::string& path) { mesh.write(path); }, slab_json(mesh, h_oriented));
    EXPECT_EQ(run.status, 0) << run.printed;
    const double s = run.wrapper.mesh->scaling_factor;
    std::vector<double> layer_b(mesh.n_slab(), 0.0), layer_v(mesh.n_slab(), 0.0);
    double loss = 0.0;
    for (fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next) {
        const double z = centre(el, 2);
        if (z < mesh.bottom() || z > mesh.top())
            continue;
        const CentreField f = centre_field(run, el, h_oriented);
        loss += f.loss_density * el->volume * s * s * s;
        const int layer = static_cast<int>((z - mesh.bottom()) / mesh.h());
        layer_b[layer] += f.B * el->volume;
        layer_v[layer] += el->volume;
    }
    const Complex k = Complex(1.0, 1.0) / kDelta;
    SlabResult r{0.0, loss / (1e-6 * mesh.width() * mesh.width()) / 2.0};
    for (int layer = 0; layer < mesh.n_slab(); ++layer) {
        const double z = mesh.bottom() + (layer + 0.5) * mesh.h();
        if (1e-3 * std::min(z - mesh.bottom(), mesh.top() - z) > 3.0 * kDelta)
            continue;
        const double zc = 1e-3 * (z - 0.5 * (mesh.bottom() + mesh.top()));
        const double exact =
            kMu0 * kHSlab * std::abs(std::cosh(k * zc) / std::cosh(k * 5.0 * kDelta));
        r.profile_error =
            std::max(r.profile_error, std::fabs(layer_b[layer] / layer_v[layer] / exact - 1.0));
    }
    return r;
}

// In both forms the mean |B| of every brick layer in the outer 3 delta
// within 3 % of the closed form and the loss per face within 2 % of H0^2 /
// (2 sigma delta) on bricks of delta / 8, both errors smaller than on
// bricks of delta / 4 (measured: e-oriented 0.44 % and 0.11 %, losses 0.59
// % and 0.16 %; h-oriented 1.8 % and 0.44 %, losses 1.5 % and 0.36 %). The
// layer mean takes the pointwise O(h) scatter of the six tetrahedra of a
// brick out of the profile; the h-oriented field of the tetrahedra on the
// x walls, held tangentially, errs by O(1) there, which the one skin depth
// wide box keeps to one brick of the eight.
TEST(EddyCurrentSkinSlab, BothFormulationsGiveTheSkinEffect)
{
    const double exact_loss = kHSlab * kHSlab / (2.0 * kSigmaCopper * kDelta);
    for (const bool h_oriented : {false, true}) {
        SCOPED_TRACE(h_oriented ? "h-oriented" : "e-oriented");
        const SlabResult coarse = solve_slab(SlabMesh{4}, h_oriented);
        const SlabResult fine = solve_slab(SlabMesh{8}, h_oriented);
        const double coarse_loss = std::fabs(coarse.loss_per_face / exact_loss - 1.0);
        const double fine_loss = std::fabs(fine.loss_per_face / exact_loss - 1.0);
        EXPECT_LT(fine.profile_error, 0.03);
        EXPECT_LT(fine.profile_error, coarse.profile_error);
        EXPECT_LT(fine_loss, 0.02);
        EXPECT_LT(fine_loss, coarse_loss);
    }
}

// Copper of depth L = 2 delta behind an air layer of t = delta / 4 that
// carries the field-intensity source H0 x; n x A = 0 on the air's outer face
// z = 0, n x A = 0 and the grounded potential on the y walls. The copper's
// back face z = t + L carries the surface impedance of the copper beyond it,
// so the copper is a half-space: H = Hc exp(-k (z - t)), k = (1 + j) /
// delta, with Hc = -H0 k t / (1 + k t) from A = 0 at z = 0, the uniform
// field of the air and A = mu0 H / k at the copper's face. Its loss per
// area is |Hc|^2 (1 - exp(-2 L / delta)) / (2 sigma delta), the rest
// leaving through the impedance. Without the impedance, n x H = 0 at the
// back face reflects the field.
struct HalfSpaceRun {
    static constexpr int kPerDelta = 8;
    static constexpr int kAirLayers = 2;
    static constexpr int kCopperLayers = 2 * kPerDelta;
    static constexpr int kSide = 2;
    double h() const { return 1e3 * kDelta / kPerDelta; } // mm
    double t() const { return kAirLayers * h(); }

    std::vector<double> layer_b = std::vector<double>(kCopperLayers, 0.0); // T
    double loss_per_area = 0.0;                                            // W/m^2

    explicit HalfSpaceRun(bool impedance)
    {
        std::ostringstream s;
        s.precision(17);
        s << R"({"title": "half-space", "Unit": "mm", "ProblemType": "qms", "Frequency": )"
          << kSkinFrequency << R"(,
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "copper", "materialID": 2, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
    {"name": "copper", "id": 2, "mu_r": 1.0, "sigma": )"
          << kSigmaCopper << R"(}]},
  "qms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": )";
        std::vector<std::string> items = {condition("Dirichlet", 3), condition("Dirichlet", 4),
                                          condition("Dirichlet", 5), condition("floating", 3),
                                          condition("floating", 4)};
        if (impedance)
            items.push_back(condition("impedence", 6));
        s << section(items) << R"(,
    "Source": {"num": 1, "items": [{"MagneticFieldIntensity": {"name": "h", "value": [)"
          << kHSlab << R"(, 0, 0], "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]}}})";
        const double side = kSide * h();
        QmsRun run(
            [&](const std::string& path) {
                voluna_test::write_bar_domains_prbmsh(
                    path, kSide, kSide, kAirLayers + kCopperLayers, side, side,
                    (kAirLayers + kCopperLayers) * h(),
                    [](int, int, int k) { return k < kAirLayers ? 1 : 2; });
            },
            s.str());
        EXPECT_EQ(run.status, 0) << run.printed;
        const double scale = run.wrapper.mesh->scaling_factor;
        std::vector<double> volume(kCopperLayers, 0.0);
        double loss = 0.0;
        for (fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next) {
            const double z = centre(el, 2) - t();
            if (z < 0.0)
                continue;
            const CentreField f = centre_field(run, el, false);
            loss += f.loss_density * el->volume * scale * scale * scale;
            const int layer = static_cast<int>(z / h());
            layer_b[layer] += f.B * el->volume;
            volume[layer] += el->volume;
        }
        for (int layer = 0; layer < kCopperLayers; ++layer)
            layer_b[layer] /= volume[layer];
        loss_per_area = loss / (1e-6 * side * side);
    }
};

// Every copper brick layer's mean |B| within 1 % of the half-space's (the
// closed form of the depth at the layer's middle) and the loss per area
// within 1 % (measured 0.06 % and 0.2 %; with the reactive part of the
// impedance taken negative, 27 % and 11 %); without the impedance the
// back layer's field is a sixth of the half-space's.
TEST(EddyCurrentSurfaceImpedance, TruncatedCopperIsAHalfSpace)
{
    const Complex k = Complex(1.0, 1.0) / kDelta;
    const HalfSpaceRun probe(true);
    const double t = 1e-3 * probe.t();
    const double h = 1e-3 * probe.h();
    const double hc = kHSlab * std::abs(k * t / (1.0 + k * t));
    double worst = 0.0;
    for (int layer = 0; layer < HalfSpaceRun::kCopperLayers; ++layer) {
        const double exact = kMu0 * hc * std::exp(-(layer + 0.5) * h / kDelta);
        worst = std::max(worst, std::fabs(probe.layer_b[layer] / exact - 1.0));
    }
    EXPECT_LT(worst, 0.01);
    const double depth = HalfSpaceRun::kCopperLayers * h;
    const double exact_loss =
        hc * hc * (1.0 - std::exp(-2.0 * depth / kDelta)) / (2.0 * kSigmaCopper * kDelta);
    EXPECT_NEAR(probe.loss_per_area / exact_loss, 1.0, 0.01)
        << probe.loss_per_area << " vs " << exact_loss;
    const HalfSpaceRun bare(false);
    const int back = HalfSpaceRun::kCopperLayers - 1;
    EXPECT_LT(bare.layer_b[back] / probe.layer_b[back], 0.8);
}

// The dA/dt scalar equation div sigma (grad phi + a_s) = 0 in an insulated
// conductor for the uniform source field a_s = A0 x (edge sources A0 dx),
// the potential grounded on the face x = 0: phi = -A0 x cancels the source
// everywhere (the induced field E = -(grad phi + a_s) is 0), to rounding;
// the primal file holds the solution and the edge solution takes the
// sources.
TEST(EddyCurrentDadt, UniformSourceFieldIsCancelledByThePotential)
{
    constexpr double kA0 = 2.5;
    voluna_test::BoxProblem p(3, 1.0, 1.0, 3);
    fem3d_Domain& d = p.add_domain(1);
    p.material_of(d).set_conduc(4.0);
    d.set_eddycurrent();
    d.set_conductor(true);
    auto* ground = new fem3d_Floating;
    ground->id = 1;
    p.bc.floating.append(ground);
    p.mesh->elements->scalar_only = 1;
    std::vector<double> point_source(p.nodal.size(), 0.0);
    p.mesh->points->source = point_source.data();
    // The box owns its list and arrays; the system and mesh only borrow them.
    struct Unlink {
        voluna_test::BoxProblem& box;
        ~Unlink()
        {
            box.mesh->points->source = nullptr;
            box.sys.bndcd_list = nullptr;
        }
    } unlink{p};
    p.sys.bndcd_list = &p.bc;
    for (const fem3d_Edge* e = p.mesh->edges->head; e; e = e->next)
        p.edge_source[static_cast<std::size_t>(e->id)] = kA0 * (e->p[1]->x - e->p[0]->x);
    ombrelix_test::TempFolder folder;
    std::snprintf(p.sys.primal_solution_name, sizeof p.sys.primal_solution_name, "%s",
                  (folder.path() / "Kor_primal_solution").c_str());
    fem3d_EddyCurrent dadt;
    dadt.fem3d_sys = &p.sys;
    dadt.fem3d_mesh = p.mesh.get();
    testing::internal::CaptureStdout();
    dadt.e_oriented_dadt_solver();
    testing::internal::GetCapturedStdout();
    double worst = 0.0;
    for (const fem3d_Point* q = p.mesh->points->head; q; q = q->next)
        worst = std::max(worst, std::fabs(p.nodal[static_cast<std::size_t>(q->id)] + kA0 * q->x));
    EXPECT_LT(worst, 1e-12 * kA0);
    for (const fem3d_Edge* e = p.mesh->edges->head; e; e = e->next)
        EXPECT_EQ(p.edge[static_cast<std::size_t>(e->id)],
                  p.edge_source[static_cast<std::size_t>(e->id)]);
    std::ifstream file(p.sys.primal_solution_name);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("NodalSolution1"), std::string::npos) << text.substr(0, 200);
}

// A conducting sphere (radius a = 10 mm, 3.5e7 S/m) in a uniform axial
// field B0 at the frequency of delta = a / 3, one eighth of it in a box of
// 10 a (the field of the sphere's dipole there about 1e-3 of B0), against
// the closed form of voluna_test::conducting_sphere_power.
double sphere_power(double a, double sigma, double omega, double B0)
{
    return voluna_test::conducting_sphere_power(a, sigma, omega, B0);
}

// The eighth's loss (the centre rule of sigma |E|^2 / 2, E = -j omega (a +
// grad v)) within 3 % of an eighth of the closed form.
TEST(EddyCurrentSphere, DissipatedPowerIsTheClosedForms)
{
    const auto mesh = [](const std::string& path) {
        std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/conducting_sphere.prbmsh",
                                   path);
    };
    QmsRun run(mesh, voluna_test::conducting_sphere_json());
    ASSERT_EQ(run.status, 0) << run.printed;
    const double s = run.wrapper.mesh->scaling_factor;
    const double omega = 2.0 * std::numbers::pi * voluna_test::conducting_sphere_frequency();
    const fem3d_PointList* points = run.wrapper.mesh->points;
    const fem3d_EdgeList* edges = run.wrapper.mesh->edges;
    double loss = 0.0;
    for (fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next) {
        if (el->domain_id != 2)
            continue;
        el->tetra->volume = el->volume;
        double re[3], im[3];
        el->tetra->one_form_field(re, 0.25, 0.25, 0.25, points->solution, nullptr, edges->solution);
        el->tetra->one_form_field(im, 0.25, 0.25, 0.25, points->solution2, nullptr,
                                  edges->solution2);
        double e2 = 0.0;
        for (int c = 0; c < 3; ++c)
            e2 += omega * omega * (re[c] * re[c] + im[c] * im[c]) / (s * s);
        loss += 0.5 * voluna_test::kSphereSigma * e2 * el->volume * s * s * s;
    }
    const double exact = sphere_power(voluna_test::kSphereRadius, voluna_test::kSphereSigma, omega,
                                      kMu0 * voluna_test::kSphereH0) /
                         8.0;
    // The closed form's low-frequency limit, a check of its constants.
    const double slow = 2.0 * std::numbers::pi * 1e-3;
    EXPECT_NEAR(sphere_power(voluna_test::kSphereRadius, voluna_test::kSphereSigma, slow, 1.0) /
                    (std::numbers::pi * voluna_test::kSphereSigma * slow * slow *
                     std::pow(voluna_test::kSphereRadius, 5) / 15.0),
                1.0, 1e-6);
    EXPECT_NEAR(loss / exact, 1.0, 0.03);
}

} // namespace
