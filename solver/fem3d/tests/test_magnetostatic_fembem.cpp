// The magnetostatic reduced scalar potential with a boundary-element
// exterior ("fem_bem"): a permeable sphere (mu_r 100) in a uniform field
// H0 along z, one eighth of it in an air shell out to 1.2 times its radius
// (tests/data/eddy_sphere_shell.prbmsh), the shell's surface the open
// boundary with images in x = 0, y = 0 (even) and z = 0 (odd), the
// potential held at 0 on z = 0. Inside B = 3 mu_r / (mu_r + 2) mu0 H0. A
// problem without a source is refused before any set-up.
#include "eddy_sphere.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kMuR = 100.0, kH0 = 1000.0;

struct SphereRun {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper wrapper;
    std::string printed;
    int status = -1;

    explicit SphereRun(bool with_source)
        : SphereRun(voluna_test::permeable_sphere_fembem_json(with_source),
                    "eddy_sphere_shell.prbmsh")
    {
    }
    SphereRun(const std::string& json, const std::string& mesh)
    {
        std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/" + mesh, base + ".prbmsh");
        std::ofstream(base + ".json") << json;
        testing::internal::CaptureStdout();
        try {
            status = wrapper.runFem3d(base.c_str(), "ms", nullptr, nullptr, nullptr, -1);
        } catch (...) {
            printed = testing::internal::GetCapturedStdout();
            throw;
        }
        printed = testing::internal::GetCapturedStdout();
    }
};

std::string tail(const std::string& printed)
{
    return printed.substr(printed.size() > 3000 ? printed.size() - 3000 : 0);
}

// The iron's (domain 2) volume mean of B_z, B = mu0 mu_r H.
double inner_bz(const SphereRun& run)
{
    const double s = run.wrapper.mesh->scaling_factor;
    const fem3d_PointList* points = run.wrapper.mesh->points;
    const fem3d_EdgeList* edges = run.wrapper.mesh->edges;
    double sum = 0.0, volume = 0.0;
    for (fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next) {
        if (el->domain_id != 2)
            continue;
        el->tetra->volume = el->volume;
        double H[3];
        el->tetra->one_form_field(H, 0.25, 0.25, 0.25, points->solution, nullptr, edges->source);
        sum += kMu0 * kMuR * H[2] / s * el->volume;
        volume += el->volume;
    }
    return sum / volume;
}

// The iron's volume mean of B_z within 2 % of the closed form (measured:
// 0.3 % above it).
TEST(MagnetostaticFemBem, PermeableSphereHasTheClosedFormInnerField)
{
    SphereRun run(true);
    ASSERT_EQ(run.status, 0) << tail(run.printed);
    const double exact = 3.0 * kMuR / (kMuR + 2.0) * kMu0 * kH0;
    EXPECT_NEAR(inner_bz(run) / exact, 1.0, 0.02);
}

// The whole sphere in its shell (no images) by the multipole road
// ("fem_bem_fmm": the facets' single layer, GMRES on the Schur complement)
// and by the dense one (the points' coupling operator): the two within
// 0.5 % of each other and the closed form within 2 %. The same mesh read
// as kilometres ("mode" 2: a radius of 10 km against 1 cm) gives the
// multipole road's field again (it was 31 % high while the bordered
// system's balance row went unscaled) and so the dense road's.
TEST(MagnetostaticFemBem, MultipoleRoadMeetsTheDenseRoad)
{
    const std::string mesh = "permeable_sphere_whole.prbmsh";
    SphereRun dense(voluna_test::whole_sphere_fembem_json("fem_bem", "100.0", kH0), mesh);
    ASSERT_EQ(dense.status, 0) << tail(dense.printed);
    SphereRun multipole(voluna_test::whole_sphere_fembem_json("fem_bem_fmm", "100.0", kH0), mesh);
    ASSERT_EQ(multipole.status, 0) << tail(multipole.printed);
    EXPECT_NE(multipole.printed.find("Number of iterations"), std::string::npos);
    EXPECT_EQ(multipole.printed.find("Warning:"), std::string::npos) << tail(multipole.printed);
    const double exact = 3.0 * kMuR / (kMuR + 2.0) * kMu0 * kH0;
    const double b_dense = inner_bz(dense), b_multipole = inner_bz(multipole);
    std::printf("whole sphere: dense %.6e, multipole %.6e, closed form %.6e\n", b_dense,
                b_multipole, exact);
    EXPECT_NEAR(b_dense / exact, 1.0, 0.02);
    EXPECT_NEAR(b_multipole / exact, 1.0, 0.02);
    EXPECT_NEAR(b_multipole / b_dense, 1.0, 0.005);

    std::string in_km = voluna_test::whole_sphere_fembem_json("fem_bem_fmm", "100.0", kH0);
    const std::string unit = R"("Unit": "m")";
    in_km.replace(in_km.find(unit), unit.size(), R"("Unit": "km", "mode": 2)");
    SphereRun large(in_km, mesh);
    ASSERT_EQ(large.status, 0) << tail(large.printed);
    EXPECT_EQ(large.printed.find("Warning:"), std::string::npos) << tail(large.printed);
    const double b_large = inner_bz(large);
    std::printf("whole sphere at 10 km: multipole %.9e (at 1 cm %.9e)\n", b_large, b_multipole);
    EXPECT_NEAR(b_large / b_multipole, 1.0, 1e-6);
    EXPECT_NEAR(b_large / b_dense, 1.0, 0.005);
}

TEST(MagnetostaticFemBem, AProblemWithoutASourceIsRefused)
{
    try {
        SphereRun run(false);
        ADD_FAILURE() << "status " << run.status;
    } catch (const yException3D& e) {
        EXPECT_NE(e.message.find("first source: the problem has none"), std::string::npos)
            << e.message;
    }
}

// The multipole road refuses what its blocks do not hold: symmetry images
// (the shell's eighth). Type 11, before any set-up.
TEST(MagnetostaticFemBem, RoadsRefuseWhatTheirBlocksDoNotHold)
{
    struct Case {
        std::string json, mesh, refusal;
    };
    std::string eighth = voluna_test::permeable_sphere_fembem_json(true);
    eighth.replace(eighth.find("\"fem_bem\""), 9, "\"fem_bem_fmm\"");
    const Case cases[] = {
        {eighth, "eddy_sphere_shell.prbmsh", "with symmetry images: not available in this build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        try {
            SphereRun run(c.json, c.mesh);
            ADD_FAILURE() << "status " << run.status;
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_NE(e.message.find(c.refusal), std::string::npos) << e.message;
        }
    }
}

} // namespace
