// The boundary-element magnetodynamic solve ("bemmd", t-phi) of the
// conducting sphere in a uniform axial field: one eighth of the sphere in
// an air shell out to 1.2 a, the shell's surface the open boundary with
// its images in the planes x = 0, y = 0 (even) and z = 0 (odd), the
// potential held at 0 on z = 0. Its loss against the closed form at a skin
// depth of a third of the radius and of twice the radius, and against the
// finite-element box solve of the same sphere. The a-v form on the whole
// sphere in its shell (no images), against the closed form and the t-phi
// form, and its refusals.
#include "eddy_sphere.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

namespace {

constexpr double kMu0 = 1.2566370614359e-6;

struct SphereRun {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper wrapper;
    std::string printed;
    int status = -1;

    SphereRun(const char* mesh, const std::string& json, const char* code)
    {
        std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/" + mesh, base + ".prbmsh");
        std::ofstream(base + ".json") << json;
        // The hybrid operator writes "H1.txt" and "H2.txt" where it runs.
        struct InFolder {
            std::filesystem::path before = std::filesystem::current_path();
            explicit InFolder(const std::filesystem::path& p) { std::filesystem::current_path(p); }
            ~InFolder() { std::filesystem::current_path(before); }
        } in_folder(folder.path());
        testing::internal::CaptureStdout();
        try {
            status = wrapper.runFem3d(base.c_str(), code, nullptr, nullptr, nullptr, -1);
        } catch (...) {
            printed = testing::internal::GetCapturedStdout();
            throw;
        }
        printed = testing::internal::GetCapturedStdout();
    }

    // The loss (W) of the eighth sphere by the centre rule: h-oriented J =
    // curl h, sigma |E|^2 = |J|^2 / sigma; e-oriented E = -j omega (a +
    // grad v).
    double loss(bool h_oriented, double omega, double sigma = voluna_test::kSphereSigma) const
    {
        const double s = wrapper.mesh->scaling_factor;
        const fem3d_PointList* points = wrapper.mesh->points;
        const fem3d_EdgeList* edges = wrapper.mesh->edges;
        double sum = 0.0;
        for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
            if (el->domain_id != 2)
                continue;
            el->tetra->volume = el->volume;
            double re[3], im[3], density = 0.0;
            if (h_oriented) {
                el->tetra->curl_field(re, 0.25, 0.25, 0.25, edges->solution, nullptr);
                el->tetra->curl_field(im, 0.25, 0.25, 0.25, edges->solution2, nullptr);
                for (int c = 0; c < 3; ++c)
                    density += (re[c] * re[c] + im[c] * im[c]) / (s * s * s * s);
                density /= sigma;
            } else {
                el->tetra->one_form_field(re, 0.25, 0.25, 0.25, points->solution, nullptr,
                                          edges->solution);
                el->tetra->one_form_field(im, 0.25, 0.25, 0.25, points->solution2, nullptr,
                                          edges->solution2);
                for (int c = 0; c < 3; ++c)
                    density += omega * omega * (re[c] * re[c] + im[c] * im[c]) / (s * s);
                density *= sigma;
            }
            sum += 0.5 * density * el->volume * s * s * s;
        }
        return sum;
    }

    // The induced dipole moment m (A m^2, along z) of an e-oriented solve:
    // the least-squares fit of the air shell's reaction field curl a - B0
    // (at the element centres) to mu0 / (4 pi r^3) (3 (m . r^) r^ - m).
    std::complex<double> dipole_moment(double B0) const
    {
        const double s = wrapper.mesh->scaling_factor;
        const fem3d_EdgeList* edges = wrapper.mesh->edges;
        std::complex<double> fit = 0.0;
        double norm = 0.0;
        for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
            if (el->domain_id != 1)
                continue;
            el->tetra->volume = el->volume;
            double x[3] = {0.0, 0.0, 0.0};
            for (int k = 0; k < el->n_vertices; ++k) {
                x[0] += el->vertices[k]->x * s / el->n_vertices;
                x[1] += el->vertices[k]->y * s / el->n_vertices;
                x[2] += el->vertices[k]->z * s / el->n_vertices;
            }
            const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
            const double c = kMu0 / (4.0 * std::numbers::pi * r * r * r);
            const double f[3] = {c * 3.0 * x[2] * x[0] / (r * r), c * 3.0 * x[2] * x[1] / (r * r),
                                 c * (3.0 * x[2] * x[2] / (r * r) - 1.0)};
            double re[3], im[3];
            el->tetra->curl_field(re, 0.25, 0.25, 0.25, edges->solution, nullptr);
            el->tetra->curl_field(im, 0.25, 0.25, 0.25, edges->solution2, nullptr);
            const double w = el->volume;
            for (int k = 0; k < 3; ++k) {
                const double applied = k == 2 ? B0 : 0.0;
                fit += w * f[k] * std::complex<double>(re[k] / (s * s) - applied, im[k] / (s * s));
                norm += w * f[k] * f[k];
            }
        }
        return fit / norm;
    }
};

// The eighth's loss within 3 % of an eighth of the closed form at delta =
// a / 3 and delta = 2 a (where it is nearly the low-frequency pi sigma
// omega^2 B0^2 a^5 / 15), and within 2 % of the finite-element box solve at
// delta = a / 3; the "qms" problem with the same open boundary and the
// field as a flux density is the same solve (measured: 0.8 % and 0.35 % below the closed form, 1.7
// % below the box, itself 0.9 % above it).
TEST(BemMagnetodynamic, ConductingSphereLossIsTheClosedForms)
{
    const double skin = voluna_test::conducting_sphere_frequency(); // delta = a / 3
    const double B0 = kMu0 * voluna_test::kSphereH0;
    double bem_loss = 0.0;
    for (const double frequency : {skin, skin / 36.0}) {
        SCOPED_TRACE(testing::Message() << frequency << " Hz");
        SphereRun run("eddy_sphere_shell.prbmsh",
                      voluna_test::conducting_sphere_bemmd_json(frequency), "bemmd");
        ASSERT_EQ(run.status, 0) << run.printed;
        const double omega = 2.0 * std::numbers::pi * frequency;
        const double loss = run.loss(true, omega);
        const double exact = voluna_test::conducting_sphere_power(
                                 voluna_test::kSphereRadius, voluna_test::kSphereSigma, omega, B0) /
                             8.0;
        EXPECT_NEAR(loss / exact, 1.0, 0.03) << loss << " W against " << exact << " W";
        if (frequency == skin)
            bem_loss = loss;
    }
    // The eddy-current problem with an open boundary is the same solve, the
    // field given as the flux density mu0 H0.
    std::string qms = voluna_test::conducting_sphere_bemmd_json(skin);
    for (std::size_t at = qms.find("bemmd"); at != std::string::npos; at = qms.find("bemmd"))
        qms.replace(at, 5, "qms");
    const std::string intensity = "MagneticFieldIntensity";
    const std::string h0 = "[0, 0, " + std::to_string(voluna_test::kSphereH0) + "]";
    std::ostringstream b0;
    b0.precision(17);
    b0 << "[0, 0, " << B0 << "]";
    for (std::size_t at = qms.find(intensity); at != std::string::npos; at = qms.find(intensity))
        qms.replace(at, intensity.size(), "FluxDensity");
    for (std::size_t at = qms.find(h0); at != std::string::npos; at = qms.find(h0))
        qms.replace(at, h0.size(), b0.str());
    SphereRun eddy("eddy_sphere_shell.prbmsh", qms, "qms");
    ASSERT_EQ(eddy.status, 0) << eddy.printed;
    EXPECT_NEAR(eddy.loss(true, 2.0 * std::numbers::pi * skin) / bem_loss, 1.0, 1e-9);
    SphereRun box("conducting_sphere.prbmsh", voluna_test::conducting_sphere_json(), "qms");
    ASSERT_EQ(box.status, 0) << box.printed;
    const double box_loss = box.loss(false, 2.0 * std::numbers::pi * skin);
    EXPECT_NEAR(bem_loss / box_loss, 1.0, 0.02)
        << bem_loss << " W against the box's " << box_loss << " W";
}

} // namespace

namespace {

// The a-v form of the whole sphere at 50 Hz, its skin depth the radius:
// the loss within 3 % of the closed form and within 2 % of the t-phi form
// on the same mesh (measured: 2.5 % and 2.8 % below the closed form, 0.4 %
// apart; the faceted sphere is a little smaller). The mesh read in
// millimetres is the same sphere: the same loss to 1e-9 (measured: equal
// to 7 digits). The eighth sphere in its shell with its images in the
// three planes, in metres and in millimetres: eight times its loss within
// 2 % of the whole sphere's (another mesh; measured 0.7 % above it, 1.8 %
// below the closed form), the two units again alike to 1e-9. The induced
// dipole moment, fitted to the shell's reaction field, within 2 % of the
// closed form's for both models and the eighth's within 1.5 % of the
// whole's (measured 1.0 %, 0.8 % and 0.5 %; images of one sign, as in the
// potential kind, put the eighth's 3.1 % off). The hybrid variant (nodal
// exterior potentials on the open boundary) on the whole sphere, in m and
// mm: its loss and dipole within 0.2 % of the edge kind's (measured 0.014
// % and 0.04 %; the applied flux's load with the edge rows' sign or in the
// omega set gave 1.73e-5 W and 1.70 W, without it 6.9e-5 W), the two units
// alike to 1e-9, and the exterior potentials zeroed before the map. The
// hybrid eighth with its images (phi even in x and y, odd in z, so the
// points on z = 0 carry none), in m and mm: eight times its loss within 1
// % of the closed form and 2.5 % of the hybrid whole's (measured 0.31 %
// and 2.2 %, the whole's mesh 2.47 % below the closed form), both parts of
// its dipole within 1.5 % of the closed form's (0.42 % and 0.02 %; phi odd
// in x, or even in z, moved its real component 7.3 % and 4.4 % off, and phi kept
// on z = 0 the loss 64 % below) and the whole within 1.5 % of the hybrid
// whole's (0.92 %). The a-v solve runs on rank 0 (the other ranks join
// MUMPS only).
TEST(BemMagnetodynamic, AvFormIsTheClosedFormInEveryUnitAndWithImages)
{
    constexpr double a = 0.01, h0 = 1000.0, frequency = 50.0;
    const double omega = 2.0 * std::numbers::pi * frequency;
    const double sigma = 2.0 / (omega * kMu0 * a * a);
    const double exact = voluna_test::conducting_sphere_power(a, sigma, omega, kMu0 * h0);
    SphereRun av("permeable_sphere_whole.prbmsh",
                 voluna_test::whole_sphere_bemmd_json("primal", sigma, h0), "bemmd");
    ASSERT_EQ(av.status, 0) << av.printed;
    EXPECT_NE(av.printed.find("Performing a-v formulation ...\n"), std::string::npos);
    const double av_loss = av.loss(false, omega, sigma);
    SphereRun tphi("permeable_sphere_whole.prbmsh",
                   voluna_test::whole_sphere_bemmd_json("dual", sigma, h0), "bemmd");
    ASSERT_EQ(tphi.status, 0) << tphi.printed;
    const double tphi_loss = tphi.loss(true, omega, sigma);
    std::string millimetres = voluna_test::whole_sphere_bemmd_json("primal", sigma, h0);
    millimetres.replace(millimetres.find("\"Unit\": \"m\""), 11, "\"Unit\": \"mm\"");
    SphereRun mm("permeable_sphere_whole.prbmsh", millimetres, "bemmd");
    ASSERT_EQ(mm.status, 0) << mm.printed;
    ASSERT_EQ(mm.wrapper.mesh->scaling_factor, 1e-3);
    const double mm_loss = mm.loss(false, omega, sigma);
    std::printf("a-v %.9e W (in mm %.9e W), t-phi %.6e W, closed form %.6e W\n", av_loss, mm_loss,
                tphi_loss, exact);
    EXPECT_NEAR(av_loss / exact, 1.0, 0.03);
    EXPECT_NEAR(av_loss / tphi_loss, 1.0, 0.02);
    EXPECT_NEAR(mm_loss / av_loss, 1.0, 1e-9);

    double eighth_loss[2] = {0.0, 0.0};
    std::complex<double> eighth_dipole[2];
    for (int k = 0; k < 2; ++k) {
        const char* unit = k == 0 ? "m" : "mm";
        SCOPED_TRACE(testing::Message() << "the eighth in " << unit);
        SphereRun eighth("eddy_sphere_shell.prbmsh",
                         voluna_test::eighth_sphere_av_bemmd_json(unit, sigma, h0), "bemmd");
        ASSERT_EQ(eighth.status, 0) << eighth.printed;
        eighth_loss[k] = 8.0 * eighth.loss(false, omega, sigma);
        eighth_dipole[k] = eighth.dipole_moment(kMu0 * h0);
    }
    const std::complex<double> m_exact =
        voluna_test::conducting_sphere_dipole(a, sigma, omega, kMu0 * h0);
    const std::complex<double> m_whole = av.dipole_moment(kMu0 * h0);
    std::printf("eighth with images, times 8: %.9e W (in mm %.9e W); dipole %.6e%+.6ej A m^2 "
                "(whole %.6e%+.6ej, closed form %.6e%+.6ej)\n",
                eighth_loss[0], eighth_loss[1], eighth_dipole[0].real(), eighth_dipole[0].imag(),
                m_whole.real(), m_whole.imag(), m_exact.real(), m_exact.imag());
    EXPECT_NEAR(eighth_loss[0] / av_loss, 1.0, 0.02);
    EXPECT_NEAR(eighth_loss[0] / exact, 1.0, 0.03);
    EXPECT_NEAR(eighth_loss[1] / eighth_loss[0], 1.0, 1e-9);
    EXPECT_LT(std::abs(m_whole - m_exact), 0.02 * std::abs(m_exact));
    EXPECT_LT(std::abs(eighth_dipole[0] - m_exact), 0.02 * std::abs(m_exact));
    EXPECT_LT(std::abs(eighth_dipole[0] - m_whole), 0.015 * std::abs(m_whole));
    EXPECT_LT(std::abs(eighth_dipole[1] - eighth_dipole[0]), 1e-9 * std::abs(m_whole));

    double hybrid_loss[2] = {0.0, 0.0};
    std::complex<double> hybrid_dipole;
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "the hybrid variant in m" : "the hybrid variant in mm");
        std::string json =
            k == 0 ? voluna_test::whole_sphere_bemmd_json("primal", sigma, h0) : millimetres;
        json.replace(json.find("\"fem_bem\""), 9, "\"fem_bem_hybrid\"");
        SphereRun hybrid("permeable_sphere_whole.prbmsh", json, "bemmd");
        ASSERT_EQ(hybrid.status, 0) << hybrid.printed;
        hybrid_loss[k] = hybrid.loss(false, omega, sigma);
        const std::complex<double> m_hybrid = hybrid.dipole_moment(kMu0 * h0);
        std::printf("hybrid in %s: %.9e W, dipole %.6e%+.6ej A m^2\n", k == 0 ? "m" : "mm",
                    hybrid_loss[k], m_hybrid.real(), m_hybrid.imag());
        EXPECT_NEAR(hybrid_loss[k] / av_loss, 1.0, 0.002);
        EXPECT_LT(std::abs(m_hybrid - m_whole), 0.002 * std::abs(m_whole));
        hybrid_dipole = m_hybrid;
        const fem3d_PointList* points = hybrid.wrapper.mesh->points;
        double shell = 0.0; // the open boundary's radius
        for (const fem3d_Point* p = points->head; p; p = p->next)
            shell = std::max(shell, std::hypot(p->x, p->y, p->z));
        int outer = 0, nonzero = 0;
        for (const fem3d_Point* p = points->head; p; p = p->next)
            if (std::hypot(p->x, p->y, p->z) > 0.99 * shell) {
                ++outer;
                nonzero += points->solution[p->id] != 0.0 || points->solution2[p->id] != 0.0;
            }
        EXPECT_GT(outer, 0);
        EXPECT_EQ(nonzero, 0) << "of " << outer << " points on the open boundary";
    }
    EXPECT_NEAR(hybrid_loss[0] / exact, 1.0, 0.03);
    EXPECT_NEAR(hybrid_loss[1] / hybrid_loss[0], 1.0, 1e-9);

    double imaged_loss[2] = {0.0, 0.0};
    std::complex<double> imaged_dipole[2];
    for (int k = 0; k < 2; ++k) {
        const char* unit = k == 0 ? "m" : "mm";
        SCOPED_TRACE(testing::Message() << "the hybrid eighth in " << unit);
        std::string json = voluna_test::eighth_sphere_av_bemmd_json(unit, sigma, h0);
        json.replace(json.find("\"fem_bem\""), 9, "\"fem_bem_hybrid\"");
        SphereRun eighth("eddy_sphere_shell.prbmsh", json, "bemmd");
        ASSERT_EQ(eighth.status, 0) << eighth.printed;
        imaged_loss[k] = 8.0 * eighth.loss(false, omega, sigma);
        imaged_dipole[k] = eighth.dipole_moment(kMu0 * h0);
    }
    std::printf("hybrid eighth with images, times 8: %.9e W (in mm %.9e W); dipole "
                "%.6e%+.6ej A m^2\n",
                imaged_loss[0], imaged_loss[1], imaged_dipole[0].real(), imaged_dipole[0].imag());
    EXPECT_NEAR(imaged_loss[0] / exact, 1.0, 0.01);
    EXPECT_NEAR(imaged_loss[0] / hybrid_loss[0], 1.0, 0.025);
    EXPECT_NEAR(imaged_loss[1] / imaged_loss[0], 1.0, 1e-9);
    EXPECT_NEAR(imaged_dipole[0].real() / m_exact.real(), 1.0, 0.015);
    EXPECT_NEAR(imaged_dipole[0].imag() / m_exact.imag(), 1.0, 0.015);
    EXPECT_LT(std::abs(imaged_dipole[0] - hybrid_dipole), 0.015 * std::abs(hybrid_dipole));
    EXPECT_LT(std::abs(imaged_dipole[1] - imaged_dipole[0]), 1e-9 * std::abs(hybrid_dipole));
}

// The a-v form refuses images in some of the symmetry planes only (the
// operator builds all three or none), in its edge and its hybrid variant.
TEST(BemMagnetodynamic, AvFormRefusesImagesInSomePlanesOnly)
{
    std::string some = voluna_test::eighth_sphere_av_bemmd_json("m", 1e5, 1000.0);
    some.replace(some.find("\"sym\": [1, 1, 1]"), 16, "\"sym\": [1, 1, 0]");
    std::string hybrid = some;
    hybrid.replace(hybrid.find("\"fem_bem\""), 9, "\"fem_bem_hybrid\"");
    const struct {
        std::string json;
        const char* mesh;
        const char* expected;
    } cases[] = {
        {some, "eddy_sphere_shell.prbmsh", "but not all three: not available in this build"},
        {hybrid, "eddy_sphere_shell.prbmsh", "but not all three: not available in this build"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string message = "(no exception)";
        try {
            SphereRun run(c.mesh, c.json, "bemmd");
        } catch (const yException3D& e) {
            message = e.message;
        }
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

} // namespace
