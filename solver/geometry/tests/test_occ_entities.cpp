// The OpenCASCADE-backed entities and the mass properties of bound shapes,
// against closed forms on a box, a cylinder, a sphere and a holed square.
#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "occ/OCCEdge.h"
#include "occ/OCCFace.h"
#include "occ/OCCRegion.h"
#include "occ/OCCVertex.h"
#include "occ/OCC_Internals.h"
#include "occ_fixtures.h"
#include "shapel_fixtures.h"

#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace shapel_test;

namespace {
// Returns the first face of the given kind, or null if there is none. The cast is unchecked and
// holds because the models passed in get their faces from an OpenCASCADE import.
OCCFace* face_of_kind(GModel* m, GEntity::GeomType kind)
{
    for (GFace* f : m->getFaces())
        if (f->geomType() == kind)
            return static_cast<OCCFace*>(f);
    return nullptr;
}
} // namespace

using OccEntities = RegistryTest;

TEST_F(OccEntities, BoxMassPropertiesMatchClosedForms)
{
    const TopoDS_Shape box = makeBox(10, 20, 30);
    GModel* m = new GModel("box");
    m->importOCCShape(&box);
    const OCC_Internals* occ = m->getOCCInternals();
    double mass = 0;
    ASSERT_TRUE(occ->getMass(3, 1, mass));
    EXPECT_NEAR(mass, 6000.0, 1e-9 * 6000.0);
    std::vector<double> areas, lengths;
    for (GFace* f : m->getFaces()) {
        ASSERT_TRUE(occ->getMass(2, f->tag(), mass));
        // Rounds to six decimals so that integration noise does not break the exact comparison of
        // the sorted lists: 199.9999999997 becomes 200.
        areas.push_back(std::round(mass * 1e6) / 1e6);
    }
    for (GEdge* e : m->getEdges()) {
        ASSERT_TRUE(occ->getMass(1, e->tag(), mass));
        lengths.push_back(std::round(mass * 1e6) / 1e6);
    }
    std::sort(areas.begin(), areas.end());
    std::sort(lengths.begin(), lengths.end());
    // The sides pair up to 10 x 20, 10 x 30 and 20 x 30, and opposite faces double each area.
    // Sorting makes the test independent of the tag order.
    EXPECT_EQ(areas, (std::vector<double>{200, 200, 300, 300, 600, 600}));
    EXPECT_EQ(lengths, (std::vector<double>{10, 10, 10, 10, 20, 20, 20, 20, 30, 30, 30, 30}));
    // A vertex is a valid query: the call succeeds and reports a mass of zero, where an unbound
    // tag would fail.
    ASSERT_TRUE(occ->getMass(0, 1, mass));
    EXPECT_EQ(mass, 0.0);
    double x, y, z;
    ASSERT_TRUE(occ->getCenterOfMass(3, 1, x, y, z));
    EXPECT_NEAR(x, 5.0, 1e-9);
    EXPECT_NEAR(y, 10.0, 1e-9);
    EXPECT_NEAR(z, 15.0, 1e-9);
    // The one entry in the vector has to be replaced; appending would give ten entries instead of
    // nine.
    std::vector<double> inertia{42.0};
    ASSERT_TRUE(occ->getMatrixOfInertia(3, 1, inertia));
    ASSERT_EQ(inertia.size(), 9u);
    // Moments about the centre of mass at density 1, m / 12 times the squares of the two other
    // sides: 500 (20² + 30²) = 650000, 500 (10² + 30²) = 500000 and 500 (10² + 20²) = 250000.
    // About a corner they would be larger.
    const double diag[3] = {650000.0, 500000.0, 250000.0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(inertia[3 * i + j], i == j ? diag[i] : 0.0, 1e-9 * 650000.0)
                << i << "," << j;
    std::vector<double> untouched{1.0};
    // There is no solid with tag 2. The call answers false and must not clear the vector.
    EXPECT_FALSE(occ->getMatrixOfInertia(3, 2, untouched));
    EXPECT_EQ(untouched, std::vector<double>{1.0});
    ASSERT_TRUE(occ->getVertex(1, x, y, z));
    EXPECT_EQ(m->getVertexByTag(1)->x(), x);

    GRegion* r = m->getRegionByTag(1);
    EXPECT_EQ(r->geomType(), GEntity::Volume);
    const SBoundingBox3d b = r->bounds();
    // OpenCASCADE may widen a bounding box by the shape's tolerance, so the height is compared
    // less strictly than the mass properties.
    EXPECT_NEAR(b.max()[2] - b.min()[2], 30.0, 1e-6);
    for (GEdge* e : m->getEdges()) {
        EXPECT_EQ(e->geomType(), GEntity::Line);
        EXPECT_TRUE(e->is3D());
        EXPECT_FALSE(e->degenerate(0));
    }
    for (GFace* f : m->getFaces())
        EXPECT_EQ(f->geomType(), GEntity::Plane);
    quiet([&] { delete m; });
}

TEST_F(OccEntities, CylinderFaceIsPeriodicWithASeamAndProjects)
{
    const TopoDS_Shape cylinder = makeCylinder(5, 40);
    double volume = 0;
    // This form works on the shape itself, without a model or a tag. Its result is held to 1e-3
    // relative, far looser than the 1e-9 asked of the lookup by tag.
    OCC_Internals::getMass(3, cylinder, volume);
    EXPECT_NEAR(volume, 1000.0 * M_PI, 1e-3 * 1000.0 * M_PI);

    GModel* m = new GModel("cylinder");
    m->importOCCShape(&cylinder);
    OCCFace* side = face_of_kind(m, GEntity::Cylinder);
    ASSERT_NE(side, nullptr);
    // Pins the enumerator's numeric value as well, so a kind inserted ahead of it in the enum
    // would be noticed here.
    EXPECT_EQ(side->geomType(), 18);
    // Parameter 0 runs round the cylinder and closes after 2 pi; parameter 1 runs along the axis
    // over the height of 40.
    EXPECT_TRUE(side->periodic(0));
    EXPECT_FALSE(side->periodic(1));
    EXPECT_NEAR(side->period(0), 2.0 * M_PI, 1e-12);
    EXPECT_NEAR(side->parBounds(0).high() - side->parBounds(0).low(), 2.0 * M_PI, 1e-9);
    EXPECT_NEAR(side->parBounds(1).high() - side->parBounds(1).low(), 40.0, 1e-9);
    // A seam is the line where the periodic face meets itself. The test asks for at least one and
    // does not fix how often edges() lists it.
    int seamEdges = 0;
    for (GEdge* e : side->edges())
        seamEdges += e->isSeam(side) ? 1 : 0;
    EXPECT_GE(seamEdges, 1);
    // A face of another kernel is never a seam's face.
    TestFace other(nullptr, 99);
    for (GEdge* e : side->edges())
        EXPECT_FALSE(e->isSeam(&other));

    // The starting parameters for both projections. The first target lies at angle 0, the second a
    // good way round the face.
    const double guess[2] = {0.0, 0.0};
    // The nearest point keeps z and moves the radius from 10 to 5, giving (5, 0, 20).
    const GPoint p = side->closestPoint(SPoint3(10, 0, 20), guess);
    ASSERT_TRUE(p.succeeded());
    EXPECT_NEAR(p.x(), 5.0, 1e-9);
    EXPECT_NEAR(p.y(), 0.0, 1e-9);
    EXPECT_NEAR(p.z(), 20.0, 1e-9);
    // Away from (0, 0) in parameters as well.
    const GPoint q = side->closestPoint(SPoint3(0, -8, 30), guess);
    // The foot (0, -5, 30) lies at angle 3 pi / 2, so the search has to leave the guess in both
    // parameters.
    ASSERT_TRUE(q.succeeded());
    EXPECT_NEAR(q.y(), -5.0, 1e-9);
    EXPECT_NEAR(q.z(), 30.0, 1e-9);
    EXPECT_EQ(quiet([&] { EXPECT_FALSE(side->containsPoint(SPoint3(5, 0, 1))); }),
              "Not done yet...");

    // Closest point on a circle edge.
    for (GEdge* e : side->edges())
        if (e->geomType() == GEntity::Circle) {
            // Starts at a value the result cannot have, so the check of t shows that the call
            // wrote it.
            double t = -1;
            // The target is taken at the circle's own height, so the same lines serve the top and
            // the bottom circle. (0, 9) falls on (0, 5), a quarter turn from the x axis.
            const GPoint c =
                static_cast<OCCEdge*>(e)->closestPoint(SPoint3(0, 9, e->bounds().min()[2]), t);
            ASSERT_TRUE(c.succeeded());
            EXPECT_NEAR(c.y(), 5.0, 1e-9);
            EXPECT_NEAR(t, M_PI / 2, 1e-9);
        }
    quiet([&] { delete m; });
}

TEST_F(OccEntities, SphereReportsItselfAndItsMassProperties)
{
    const double r = 2.0;
    const TopoDS_Shape sphere = makeSphere(r);
    double volume = 0;
    OCC_Internals::getMass(3, sphere, volume);
    // 4/3 pi r³ with r = 2 is 32 pi / 3.
    EXPECT_NEAR(volume, 32.0 * M_PI / 3.0, 1e-3 * 32.0 * M_PI / 3.0);

    GModel* m = new GModel("sphere");
    m->importOCCShape(&sphere);
    const OCC_Internals* occ = m->getOCCInternals();
    OCCFace* face = face_of_kind(m, GEntity::Sphere);
    ASSERT_NE(face, nullptr);
    double radius = 0;
    // Begins away from the origin, so that the zeros read below must come from isSphere.
    SPoint3 centre(9, 9, 9);
    ASSERT_TRUE(face->isSphere(radius, centre));
    EXPECT_EQ(radius, r);
    EXPECT_EQ(centre.x(), 0.0);
    EXPECT_EQ(centre.z(), 0.0);
    double area = 0;
    ASSERT_TRUE(occ->getMass(2, face->tag(), area));
    EXPECT_NEAR(area, 4.0 * M_PI * r * r, 1e-9 * area);
    double mass = 0, x = 1, y = 1, z = 1;
    ASSERT_TRUE(occ->getMass(3, 1, mass));
    EXPECT_NEAR(mass, 4.0 / 3.0 * M_PI * r * r * r, 1e-9 * mass);
    ASSERT_TRUE(occ->getCenterOfMass(3, 1, x, y, z));
    EXPECT_NEAR(x, 0.0, 1e-9);
    EXPECT_NEAR(y, 0.0, 1e-9);
    EXPECT_NEAR(z, 0.0, 1e-9);
    std::vector<double> inertia;
    ASSERT_TRUE(occ->getMatrixOfInertia(3, 1, inertia));
    // A solid sphere has 2/5 m r² about each axis through its centre. The diagonal sits at indices
    // 0, 4 and 8 of the nine row-major entries.
    const double moment = 0.4 * mass * r * r;
    EXPECT_NEAR(inertia[0], moment, 1e-9 * moment);
    EXPECT_NEAR(inertia[4], moment, 1e-9 * moment);
    EXPECT_NEAR(inertia[8], moment, 1e-9 * moment);
    EXPECT_NEAR(inertia[1], 0.0, 1e-9 * moment);

    // A planar face is no sphere and leaves the outputs alone.
    const TopoDS_Shape box = makeBox(1, 1, 1);
    GModel* b = new GModel("box");
    b->importOCCShape(&box);
    double untouched = 7;
    // The cast needs face 1 to come from the import, as it does here. centre was set by the sphere
    // and is passed again, but only the radius is checked for being left alone.
    EXPECT_FALSE(static_cast<OCCFace*>(b->getFaceByTag(1))->isSphere(untouched, centre));
    EXPECT_EQ(untouched, 7);
    quiet([&] {
        delete b;
        delete m;
    });
}

TEST_F(OccEntities, NormalFlipsOnTheReversedFace)
{
    GModel* m = new GModel("loose");
    // The box is a temporary. The explorer keeps its own reference to the shape, so it stays valid
    // after this line.
    TopExp_Explorer exp(makeBox(1, 1, 1), TopAbs_FACE);
    const TopoDS_Face face = TopoDS::Face(exp.Current());
    // The orientation is set on both copies, because the explored face may already be reversed.
    // They share one surface, so equal parameters mean the same point and the normals differ just
    // in sign.
    auto* forward = new OCCFace(m, TopoDS::Face(face.Oriented(TopAbs_FORWARD)), 1);
    auto* reversed = new OCCFace(m, TopoDS::Face(face.Oriented(TopAbs_REVERSED)), 2);
    const SVector3 a = forward->normal(SPoint2(0.5, 0.5));
    const SVector3 b = reversed->normal(SPoint2(0.5, 0.5));
    EXPECT_NEAR(a.norm(), 1.0, 1e-12);
    EXPECT_NEAR(dot(a, b), -1.0, 1e-12);
    // Neither face was added to the model, so the test frees them itself, and does so while their
    // model still exists.
    delete forward;
    delete reversed;
    quiet([&] { delete m; });
}

TEST_F(OccEntities, HoledSquareContainsTheRingNotTheHole)
{
    const TopoDS_Shape square = makeSquareWithHole();
    GModel* m = new GModel("holed");
    quiet([&] { m->importOCCShape(&square); });
    ASSERT_EQ(m->getNumFaces(), 1u);
    auto* face = static_cast<OCCFace*>(m->getFaceByTag(1));
    // One loop for the outer border and one for the hole, with four edges each.
    EXPECT_EQ(face->edgeLoops.size(), 2u);
    EXPECT_EQ(face->edges().size(), 8u);
    EXPECT_TRUE(face->containsPoint(SPoint3(2, 2, 0)));
    EXPECT_TRUE(face->containsPoint(SPoint3(8, 5, 0)));
    // The middle of the hole lies within the outer border, so a test against the bounds or the
    // outer loop alone would accept it. (12, 5, 0) is beyond the outer border.
    EXPECT_FALSE(face->containsPoint(SPoint3(5, 5, 0)));
    EXPECT_FALSE(face->containsPoint(SPoint3(12, 5, 0)));
    const yRange<double> u = face->parBounds(0);
    // A parameter exactly on the border counts as contained.
    EXPECT_TRUE(face->containsParam(SPoint2(u.low(), 2)));
    const SPoint3 c = face->centroid();
    // The hole sits in the middle, so the centroid of the ring falls inside the hole, on a point
    // that containsPoint rejects.
    EXPECT_NEAR(c.x(), 5.0, 1e-9);
    EXPECT_NEAR(c.y(), 5.0, 1e-9);

    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "shapel_occ_face.brep";
    EXPECT_TRUE(face->writeBREP(file.string()));
    // An empty file would also exist, so the size is checked too, and before the file is removed.
    EXPECT_GT(std::filesystem::file_size(file), 0u);
    std::filesystem::remove(file);
    // The folder does not exist. The failure comes back as false and not as an exception.
    EXPECT_FALSE(face->writeBREP("/nonexistent-folder/face.brep"));
    quiet([&] { delete m; });
}

TEST_F(OccEntities, VertexPositionMovesWithoutTheShape)
{
    const TopoDS_Shape box = makeBox(1, 2, 3);
    GModel* m = new GModel("box");
    m->importOCCShape(&box);
    auto* v = static_cast<OCCVertex*>(m->getVertexByTag(1));
    // Kept from before the move for the comparison below. IsSame looks at the identity of the
    // underlying shape and not at coordinates.
    const TopoDS_Vertex shape = v->getShape();
    GPoint p(1, 2, 3);
    v->setPosition(p);
    // x() and point() both give the new position, while getShape still returns the old shape.
    // After setPosition, code that reads the coordinates from the shape need not agree with the
    // entity.
    EXPECT_EQ(v->x(), 1.0);
    EXPECT_EQ(v->point().z(), 3.0);
    EXPECT_TRUE(v->getShape().IsSame(shape));
    EXPECT_EQ(v->getNativeType(), GEntity::OpenCascadeModel);
    auto* region = static_cast<OCCRegion*>(m->getRegionByTag(1));
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "shapel_occ_region.brep";
    EXPECT_TRUE(region->writeBREP(file.string()));
    std::filesystem::remove(file);
    quiet([&] { delete m; });
}
