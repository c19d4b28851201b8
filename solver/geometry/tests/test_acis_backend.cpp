// The ACIS back end over the kernel layer: bodies made from OpenCASCADE
// shapes, tags after a model's own, the widened parameter box, seams of a
// split cylinder and the refusal of SAT files.
#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "acis/ACISEdge.h"
#include "acis/ACISFace.h"
#include "acis/ACISRegion.h"
#include "acis/ACIS_Internals.h"
#include "acis_occ.h"
#include "occ_fixtures.h"
#include "shapel_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <type_traits>

using namespace shapel_test;

// A region deletes its cell: a copy would delete it twice.
static_assert(!std::is_copy_constructible_v<ACISRegion> && !std::is_copy_assignable_v<ACISRegion>);

using AcisBackEnd = RegistryTest;

// The body is imported into two models and belongs to neither: the test deletes it last, after
// both models are gone.
TEST_F(AcisBackEnd, BoxBodyGivesItsEntitiesWithTagsAfterTheModels)
{
    BODY* body = acis_make_body(makeBox(2, 2, 2));
    GModel* m = new GModel("acis");
    const std::string report = quiet([&] { EXPECT_EQ(m->importACISShape(body), 0); });
    EXPECT_NE(report.find("BODY COUNT 8 !\n"), std::string::npos);
    EXPECT_NE(report.find("GModel imported:8 points12 curves6 surfaces1 volumes"),
              std::string::npos);
    EXPECT_EQ(m->getNumVertices(), 8u);
    EXPECT_EQ(m->getNumEdges(), 12u);
    EXPECT_EQ(m->getNumFaces(), 6u);
    EXPECT_EQ(m->getNumRegions(), 1u);
    EXPECT_EQ(m->getRegionByTag(1)->faces().size(), 6u);
    EXPECT_EQ(m->getRegionByTag(1)->geomType(), GEntity::Volume);
    // One face whose parameter range 0 to 2 has grown to -0.02 to 2.02 is enough, that is, by a
    // hundredth of its length at each end.
    bool widened = false;
    for (GFace* f : m->getFaces()) {
        // The cast relies on the model having been filled by the ACIS import alone.
        auto* a = static_cast<ACISFace*>(f);
        EXPECT_EQ(a->geomType(), GEntity::Plane);
        EXPECT_EQ(a->edges().size(), 4u);
        widened =
            widened || (std::fabs(a->umin + 0.02) < 1e-12 && std::fabs(a->umax - 2.02) < 1e-12);
        for (GEdge* e : f->edges())
            EXPECT_FALSE(e->isSeam(f)); // a plane has no seam
    }
    EXPECT_TRUE(widened);
    for (GEdge* e : m->getEdges()) {
        EXPECT_EQ(e->geomType(), GEntity::Line);
        // A straight curve is expected to report this tiny value exactly, not zero.
        EXPECT_EQ(static_cast<ACISEdge*>(e)->curvature(0.5), 1e-15);
        ASSERT_NE(e->getBeginVertex(), nullptr);
    }
    const SBoundingBox3d box = m->getRegionByTag(1)->bounds();
    EXPECT_NEAR(box.max()[0] - box.min()[0], 2.0, 1e-6);

    // Importing the same body again adds nothing.
    quiet([&] { m->getACISInternals()->importBody(body, m); });
    EXPECT_EQ(m->getNumVertices(), 8u);
    EXPECT_EQ(m->getNumFaces(), 6u);
    quiet([&] { delete m; });

    // Into a model that has vertices 1 to 5 already: new vertices from 6.
    GModel* held = new GModel("held");
    // These vertices lie at x = 10 to 50, away from the box, so none coincides with an imported
    // one.
    for (int t = 1; t <= 5; ++t)
        held->add(new TestVertex(held, t, 10.0 * t, 0, 0));
    // This back end is a local that the model does not create, and it is still alive when the
    // model is deleted below.
    ACIS_Internals acis;
    quiet([&] { acis.importBody(body, held); });
    // 5 vertices held before plus 8 from the box.
    EXPECT_EQ(held->getNumVertices(), 13u);
    EXPECT_NE(held->getVertexByTag(6), nullptr);
    // The native type shows that tag 6 came from the import and is not one of the test's own
    // vertices.
    EXPECT_EQ(held->getVertexByTag(6)->getNativeType(), GEntity::AcisModel);
    EXPECT_EQ(held->getNumRegions(), 1u);
    quiet([&] { delete held; });
    api_del_entity(body);
}

// The round side is expected as two faces. Each still reports itself periodic in its first
// parameter, and at least one of their curves must count as a seam.
TEST_F(AcisBackEnd, CylinderFacesAreSplitWithSeams)
{
    BODY* body = acis_make_body(makeCylinder(1, 3));
    GModel* m = new GModel("cylinder");
    quiet([&] { m->importACISShape(body); });
    int sides = 0, seamEdges = 0;
    for (GFace* f : m->getFaces()) {
        if (f->geomType() != GEntity::Cylinder)
            continue;
        ++sides;
        EXPECT_TRUE(f->periodic(0));
        for (GEdge* e : f->edges())
            seamEdges += e->isSeam(f) ? 1 : 0;
        auto* a = static_cast<ACISFace*>(f);
        const double guess[2] = {0, 0};
        const GPoint p = a->closestPoint(SPoint3(0, 4, 1), guess);
        // The query point is 4 from the axis, and its projection must land at radius 1. Checking
        // the radius alone suits both side faces, whichever part of the turn they cover.
        EXPECT_NEAR(std::hypot(p.x(), p.y()), 1.0, 1e-9);
        // The point at angle 0.3 and height 2 is on the cylinder, and both side faces are expected
        // to accept it.
        EXPECT_TRUE(a->containsPoint(SPoint3(std::cos(0.3), std::sin(0.3), 2)));
    }
    EXPECT_EQ(sides, 2);
    EXPECT_GE(seamEdges, 1);
    quiet([&] { delete m; });
    api_del_entity(body);
}

// The return codes tell the failures apart: 2 for a file that exists but cannot be loaded, 1 for a
// path that does not exist. The vertex added first shows that a refusal leaves the model's content
// alone, and no back end may remain behind.
TEST_F(AcisBackEnd, SatFilesAreRefusedAndTheModelStays)
{
    GModel* m = new GModel("sat");
    m->add(new TestVertex(m, 1, 0, 0, 0));
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "shapel_body.sat";
    std::ofstream(file) << "700 0 1 0\n";
    std::string out = quiet([&] { EXPECT_EQ(m->readACISSAT(file.string()), 2); });
    EXPECT_EQ(out, "Unable to load ACIS FILE " + file.string());
    EXPECT_EQ(m->getNumVertices(), 1u);
    EXPECT_EQ(m->getACISInternals(), nullptr);
    EXPECT_EQ(m->readACISSAT("/nonexistent-folder/body.sat"), 1);
    std::filesystem::remove(file);

    // Deleting one model's back end leaves the kernel running for another's.
    const int before = acis_modeller_users();
    GModel* other = new GModel("other");
    quiet([&] {
        // Importing a null body still creates a back end, so each model adds one user.
        m->importACISShape(nullptr);
        other->importACISShape(nullptr);
    });
    EXPECT_EQ(acis_modeller_users(), before + 2);
    m->_deleteACISInternals();
    EXPECT_EQ(acis_modeller_users(), before + 1);
    quiet([&] {
        delete other;
        delete m;
    });
    // The first model's back end has already gone, so deleting that model must not lower the count
    // a second time.
    EXPECT_EQ(acis_modeller_users(), before);
}
