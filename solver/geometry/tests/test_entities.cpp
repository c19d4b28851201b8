// Geometry entities: defaults, type strings and names, mesh masters,
// vertex and volume topology, texts and the geometry exception.
#include "shapel_fixtures.h"
#include "yExceptionGeo.h"

#include "fem2d_Point.h"
#include "geo2d_Vertex.h"
#include "mesh_Point.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <string>

using namespace shapel_test;

namespace {
// An entity without a model that reports whatever kind number and dimension it is given, including
// numbers outside the named geometry types. It lets the tests reach the base class behaviour
// directly.
class KindEntity : public GEntity {
public:
    KindEntity(int tag, int kind, int d = -1) : GEntity(nullptr, tag), kind_(kind), dim_(d) {}
    GeomType geomType() const override { return static_cast<GeomType>(kind_); }
    int dim() const override { return dim_; }

private:
    int kind_;
    int dim_;
};

// Returns the printed text so that messages can be compared in full. Captures cannot nest, so f
// must not start one itself.
std::string captured(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}
} // namespace

TEST(GeometryEntity, NewEntityDefaultsAndEmptyBox)
{
    KindEntity e(3, 0);
    // An entity with no periodic partner is its own master, so the pointer is not null even when
    // nothing was set.
    EXPECT_EQ(e.getMeshMaster(), &e);
    EXPECT_EQ(e.getVisibility(), 1);
    EXPECT_EQ(e.getSelection(), 0);
    EXPECT_FALSE(e.transfiniteFlag);
    EXPECT_EQ(e.boundaryIndex, -1);
    EXPECT_EQ(e.boundaryCount, 0);
    EXPECT_EQ(e.glink().second, -1);
    const SBoundingBox3d box = e.bounds();
    for (int i = 0; i < 3; ++i) {
        // The minimum starts at the largest double and the maximum at the lowest, so an empty box
        // is recognisable by its minimum exceeding its maximum.
        EXPECT_EQ(box.MinPt[i], std::numeric_limits<double>::max());
        EXPECT_EQ(box.MaxPt[i], -std::numeric_limits<double>::max());
    }
    EXPECT_TRUE(e.edges().empty());
    EXPECT_EQ(e.meshTranslate(1, 0, 0), 1);
}

// The kinds 39 and -1 lie just past either end of the named range and must give "Undefined". Top
// names join a word and the tag for surfaces and volumes, while a vertex and a plain entity give
// an empty name.
TEST(GeometryEntity, TypeStringsAndTopNames)
{
    const struct {
        int kind;
        const char* text;
    } kinds[] = {{0, "Unknown"},
                 {26, "Surface of Revolution"},
                 {29, "Discrete surface (parametrizable, isomorphic to a disk)"},
                 {38, "Ghost volume"},
                 {39, "Undefined"},
                 {-1, "Undefined"}};
    for (const auto& k : kinds) {
        KindEntity e(1, k.kind);
        EXPECT_EQ(e.getTypeString(), k.text) << k.kind;
    }
    GModel* noModel = nullptr;
    GRegion r(noModel, 7);
    EXPECT_EQ(r.getTopName(), "Solid7");
    TestFace f(noModel, 12);
    EXPECT_EQ(f.getTopName(), "Face12");
    TestVertex v(noModel, 2, 0, 0, 0);
    EXPECT_EQ(v.getTopName(), "");
    EXPECT_EQ(KindEntity(1, 0).getTopName(), "");
}

TEST(GeometryEntity, MeshMasterChecksDimensionAndTransformSize)
{
    KindEntity slave(4, 0, 2), master(9, 0, 2), other(5, 0, 1);
    // A transformation has either 16 components or none. With 15 the whole call is refused:
    // neither the master nor the stored transformation changes.
    EXPECT_EQ(captured([&] { slave.setMeshMaster(&master, std::vector<double>(15, 1.0)); }),
              "Periodicity transformation from entity 9 to 4 (dim 2) has 15 components, while 16 "
              "are required");
    EXPECT_EQ(slave.getMeshMaster(), &slave);
    EXPECT_TRUE(slave.periodicTransform.empty());

    // An empty transformation is accepted without a message, and the master is set.
    EXPECT_EQ(captured([&] { slave.setMeshMaster(&master, {}); }), "");
    EXPECT_EQ(slave.getMeshMaster(), &master);
    EXPECT_TRUE(slave.periodicTransform.empty());

    // The size is right this time, but the dimensions 1 and 2 differ, so the master from the
    // previous call stays.
    EXPECT_EQ(captured([&] { slave.setMeshMaster(&other, std::vector<double>(16, 2.0)); }),
              "Model entity 5 of dimension 1 cannotbe the mesh master of entity 4 of dimension 2");
    EXPECT_EQ(slave.getMeshMaster(), &master);

    slave.setMeshMaster(&master, std::vector<double>(16, 2.0));
    EXPECT_EQ(slave.periodicTransform, std::vector<double>(16, 2.0));
}

// Copying the master pointer as it stands would make the copy a slave of the original. A self
// reference is therefore redirected to the copy, while a real master such as m is kept.
TEST(GeometryEntity, CopyOfItsOwnMasterIsItsOwnMaster)
{
    KindEntity a(1, 0, 2), m(2, 0, 2);
    KindEntity copy(a);
    EXPECT_EQ(copy.getMeshMaster(), &copy);
    a.setMeshMaster(&m);
    KindEntity second(a);
    EXPECT_EQ(second.getMeshMaster(), &m);
    // Assignment follows the same rule. The source is a temporary that dies at the end of this
    // statement, so keeping its address would leave a dangling master.
    second = KindEntity(3, 0, 2);
    EXPECT_EQ(second.getMeshMaster(), &second);
}

TEST(GeometryEntity, CastsAndTagOrderedSets)
{
    GModel* noModel = nullptr;
    // b and twin share tag 2 but differ in position, which shows that the set below compares tags
    // alone.
    TestVertex a(noModel, 1, 0, 0, 0), b(noModel, 2, 1, 0, 0), twin(noModel, 2, 5, 5, 5);
    TestEdge e(noModel, 3, &a, &b);
    EXPECT_EQ(e.cast2Face(), nullptr);
    EXPECT_EQ(e.cast2Edge(), &e);
    EXPECT_EQ(a.cast2Vertex(), &a);
    // Insertion runs in list order, so b gets in first and twin is dropped as a duplicate. The
    // last element, with the highest tag, is then b.
    std::set<GVertex*, GEntityPtrLessThan> set{&b, &twin, &a};
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(*set.rbegin(), &b);
}

TEST(GeometryVertex, InfoStringCurvesAndFaces)
{
    GModel* noModel = nullptr;
    TestVertex v(noModel, 1, 1, 2, 3);
    EXPECT_EQ(v.getAdditionalInfoString(), "Position (1, 2, 3)");
    v.setPrescribedMeshSizeAtVertex(0.5);
    // The flag picks the separator between the parts: a line break for true, a space for false.
    EXPECT_EQ(v.getAdditionalInfoString(true), "Position (1, 2, 3)\nMesh attributes: size 0.5");
    EXPECT_EQ(v.getAdditionalInfoString(false), "Position (1, 2, 3) Mesh attributes: size 0.5");
    v.resetMeshAttributes();
    // After a reset the size reads 1e22, the value that stands for no prescribed size.
    EXPECT_EQ(v.prescribedMeshSizeAtVertex(), 1e22);
    TestVertex w(noModel, 2, 1.0 / 3.0, 0, 0);
    EXPECT_EQ(w.getAdditionalInfoString(),
              "Position (0.333333333333, 0, 0)"); // 12 significant digits

    const SBoundingBox3d box = v.bounds();
    EXPECT_EQ(box.MinPt[2], 3.0);
    EXPECT_EQ(box.MaxPt[2], 3.0);
    GPoint p;
    EXPECT_EQ(captured([&] { v.setPosition(p); }), "Cannot set position of this kind of point");

    TestVertex u(noModel, 3, 0, 0, 0);
    TestEdge e1(noModel, 1, &v, &u), e2(noModel, 2, &u, &v);
    v.addEdge(&e1);
    EXPECT_EQ(v.edges().size(), 2u); // the constructors registered both, once each
    TestFace f(noModel, 1);
    e1.addFace(&f);
    e2.addFace(&f);
    // The vertex reaches the surface through both curves, yet the surface is listed once.
    EXPECT_EQ(v.faces(), std::vector<GFace*>{&f});
    EXPECT_FALSE(v.isOnSeam(&f));
    // One seam curve at the vertex is enough to put it on the seam, even though the other is an
    // ordinary curve.
    e2.setSeam(true);
    EXPECT_TRUE(v.isOnSeam(&f));
    TestVertex lone(noModel, 9, 0, 0, 0);
    EXPECT_FALSE(lone.isOnSeam(&f));
    v.delEdge(&e1);
    // Removing a curve that is no longer listed does nothing, and the other curve stays.
    v.delEdge(&e1);
    EXPECT_EQ(v.edges(), std::vector<GEdge*>{&e2});
}

// The two directions count differently: the curve lists the vertex twice, as begin and as end,
// while the vertex lists the curve once.
TEST(GeometryVertex, ClosedCurveListsItsVertexOnceAndTwice)
{
    GModel* noModel = nullptr;
    TestVertex v(noModel, 1, 0, 0, 0);
    {
        // The inner scope destroys the curve while the vertex is still alive, so its removal from
        // the vertex can be checked.
        TestEdge loop(noModel, 4, &v, &v);
        EXPECT_TRUE(loop.periodic(0));
        EXPECT_EQ(loop.vertices().size(), 2u);
        EXPECT_EQ(v.edges().size(), 1u);
        // The count claims two places although no neighbour was linked, and the lookup must still
        // answer null.
        loop.boundaryCount = 2;
        EXPECT_EQ(loop.getNextByIndex(1), nullptr);
    }
    EXPECT_TRUE(v.edges().empty()); // the destructor left the vertex
}

TEST(GeometryRegion, InfoStringOrientationAndFaceLookup)
{
    GModel* noModel = nullptr;
    TestFace f1(noModel, 1), f2(noModel, 2), stranger(noModel, 3); // outlive the volume
    TestVertex p7(noModel, 7, 0, 0, 0);
    GRegion r(noModel, 1);
    EXPECT_EQ(r.getAdditionalInfoString(), "");
    r.setFace(&f1, 1);
    r.setFace(&f2, -1);
    r.addEmbeddedVertex(&p7);
    EXPECT_EQ(r.getAdditionalInfoString(false), "Boundary surfaces: 1, 2 Embedded points: 7");
    EXPECT_EQ(r.getAdditionalInfoString(true), "Boundary surfaces: 1, 2\nEmbedded points: 7");
    EXPECT_EQ(r.getFaceOrientation(&f2), -1);
    // An orientation of 0 means the surface does not bound this volume, which keeps it apart from
    // the signs 1 and -1.
    EXPECT_EQ(r.getFaceOrientation(&stranger), 0);
    EXPECT_EQ(r.delFace(&stranger), 0);
    EXPECT_EQ(r.faces().size(), 2u);
    // Removal returns the sign the surface had, and drops its entry from the orientations too, so
    // that both lists stay aligned.
    EXPECT_EQ(r.delFace(&f2), -1);
    EXPECT_EQ(r.faceOrientations(), std::vector<int>{1});
}

// The six surfaces use 24 curves in total, but each curve is shared by two, so the volume must
// list 12. The two models have equal tags throughout, which makes mixed-up results visible.
TEST(GeometryRegion, BoxTopologyBoundsAndOwnEdgeLists)
{
    GModel* box = make_box_model();
    GModel* second = make_box_model();
    GRegion* r = box->getRegionByTag(1);
    EXPECT_EQ(r->faces().size(), 6u);
    EXPECT_EQ(r->vertices().size(), 8u);
    const std::vector<GEdge*>& mine = r->edges();
    EXPECT_EQ(mine.size(), 12u);
    // Another volume's answer does not overwrite this one's.
    const std::vector<GEdge*>& theirs = second->getRegionByTag(1)->edges();
    EXPECT_EQ(theirs.size(), 12u);
    EXPECT_EQ(mine.front()->model(), box);
    // Both boxes number their curves 1 to 12, so this holds only if the curves themselves are
    // compared and not their tags.
    EXPECT_FALSE(r->edgeConnected(second->getRegionByTag(1)));
    EXPECT_TRUE(r->edgeConnected(r));

    const SBoundingBox3d b = r->bounds(true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.MinPt[i], 0.0);
        EXPECT_EQ(b.MaxPt[i], 1.0);
    }
    GVertex* v1 = box->getVertexByTag(1);
    GVertex* v2 = box->getVertexByTag(2);
    GVertex* v3 = box->getVertexByTag(3);
    GVertex* v4 = box->getVertexByTag(4);
    GFace* bottom = r->getFaceByVertices({v1, v2, v3, v4});
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->tag(), 5); // z = 0
    // Three of a surface's four vertices are not a match; the set must be complete.
    EXPECT_EQ(r->getFaceByVertices({v1, v2, v3}), nullptr);
    GEdge* e12 = r->getEdgeByVertices({v1, v2});
    ASSERT_NE(e12, nullptr);
    EXPECT_EQ(e12->vertices(), (std::vector<GVertex*>{v1, v2}));
    // Three surfaces meet at this corner, but they lead to the same volume, which counts once.
    EXPECT_EQ(box->getVertexByTag(1)->regions().size(), 1u);
    delete second;
    delete box;
}

TEST(GeometryRegion, HidingKeepsSharedSurfacesAndDestructorLeavesOnlyItsOwnPlace)
{
    GModel* noModel = nullptr;
    TestFace shared(noModel, 1), own(noModel, 2);
    // This volume is on the heap so that it can be deleted midway, while the surfaces and the
    // other volumes live on.
    auto* a = new GRegion(noModel, 1);
    GRegion b(noModel, 2), c(noModel, 3);
    a->setFace(&shared, 1);
    a->setFace(&own, 1);
    shared.addRegion(a);
    shared.addRegion(&b);
    own.addRegion(a);
    // Hiding spreads to a surface only when no other visible volume uses it: b keeps the shared
    // one visible, while the other belongs to a alone.
    a->setVisibility(0, true);
    EXPECT_EQ(shared.getVisibility(), 1);
    EXPECT_EQ(own.getVisibility(), 0);

    shared.delRegion(&c); // neither of its volumes: nothing changes
    EXPECT_EQ(shared.getRegion(0), a);
    EXPECT_EQ(shared.getRegion(1), &b);
    shared.addRegion(&c); // both places taken: the second is replaced
    EXPECT_EQ(shared.getRegion(1), &c);
    // Puts b back in the second place, so that deleting a has to move it to the first.
    shared.addRegion(&b);
    delete a;
    EXPECT_EQ(shared.getRegion(0), &b);
    EXPECT_EQ(shared.getRegion(1), nullptr);
    EXPECT_EQ(own.numRegions(), 0);
}

TEST(GeometryException, PrintsOneLineAndCutsLongMessages)
{
    const yExceptionGeo e(6, 1010009, "Error occurs in export .bdf file.");
    EXPECT_EQ(captured([&] { e.print(); }),
              "Exception type 6 code 1010009 msg Error occurs in export .bdf file.\n");
    // A message of 400 characters is cut to 254, and a copy must keep both the cut text and the
    // code.
    const std::string longText(400, 'x');
    const yExceptionGeo cut(6, 1, "%s", longText.c_str());
    EXPECT_EQ(cut.message, std::string(254, 'x'));
    const yExceptionGeo copy(cut);
    EXPECT_EQ(copy.code, 1);
    EXPECT_EQ(copy.message.size(), 254u);
}

// Nodes reach the planar vertex through the fem2d_point of each mesh point: meshVertices fill
// nodes, and meshPointList fills element_nodes. The links go both ways, since each planar node
// must point back to the planar vertex and v must remember it.
TEST(GeometryVertex, FillsItsPlanarTwin)
{
    GModel* noModel = nullptr;
    TestVertex v(noModel, 4, 0, 0, 0);
    fem2d_Point own, element;
    mesh_Point p, q;
    p.fem2d_point = &own;
    q.fem2d_point = &element;
    v.meshVertices = {&p};
    v.meshPointList = {&q};
    geo2d_Vertex g;
    // A leftover entry shows that the lists are replaced and not extended.
    g.nodes.push_back(nullptr); // emptied first
    v >> g;
    EXPECT_EQ(v.planarVertex, &g);
    EXPECT_EQ(g.tag, 4);
    EXPECT_EQ(g.geoType(), geo_point);
    EXPECT_EQ(g.nodes, std::vector<fem2d_Point*>{&own});
    EXPECT_EQ(g.element_nodes, std::vector<fem2d_Point*>{&element});
    EXPECT_EQ(own.geo_entity, &g);
    EXPECT_EQ(element.geo_entity, &g);
}
