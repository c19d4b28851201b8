// Reading a mesh configuration onto a model: size limits, per-vertex sizes,
// periodic copies, transfinite marks, and the items that are ignored.
#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "mesh_config_fixtures.h"
#include "occ_fixtures.h"
#include "shapel_fixtures.h"
#include "yExceptionGeo.h"

#include <BRepPrimAPI_MakePrism.hxx>
#include <gp_Vec.hxx>

#include <gtest/gtest.h>

#include <memory>

using namespace shapel_test;

namespace {

// Two unit squares side by side (OpenCASCADE), sharing the curve x = 1.
class MeshConfig : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        shape_ = fuse({makeRectangle(1, 1), makeRectangle(1, 1, 1, 0)});
        model_ = new GModel("squares");
        quiet([&] { model_->importOCCShape(&shape_); });
    }
    int vertex_at(double x, double y) const
    {
        for (GVertex* v : model_->getVertices())
            if (std::abs(v->x() - x) < 1e-9 && std::abs(v->y() - y) < 1e-9)
                return v->tag();
        return -1;
    }
    int face_left_of(double x) const
    {
        for (GFace* f : model_->getFaces())
            if (f->bounds().max().x() < x + 1e-3)
                return f->tag();
        return -1;
    }
    int read(KOR::yMeshConfiguration c)
    {
        int status = -1;
        quiet([&] { status = model_->readMeshConfig(&c); });
        return status;
    }
    TopoDS_Shape shape_;
    GModel* model_ = nullptr;
};

TEST_F(MeshConfig, SizeTextsBecomeTheGlobalLimits)
{
    struct Case {
        const char *max, *min;
        double expectMax, expectMin;
    };
    const Case cases[] = {
        {"0", "0", 1e22, 0.0}, {"abc", "abc", 1e22, 0.0}, {"2.5", "0.125", 2.5, 0.125}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.max) + " / " + c.min);
        ASSERT_EQ(read(mesh_config(c.max, c.min)), 0);
        EXPECT_EQ(model_->meshSizeMax, c.expectMax);
        EXPECT_EQ(model_->meshSizeMin, c.expectMin);
    }
    EXPECT_EQ(model_->readMeshConfig(nullptr), 1);
}

TEST_F(MeshConfig, SizeItemsKeepTheSmallestSizeAtEachVertex)
{
    const int left = face_left_of(1.0), right = 3 - left;
    ASSERT_EQ(read(mesh_config("0", "0",
                               {config_item(kSizeItem, 3, {left}, {}, "0.5"),
                                config_item(kSizeItem, 3, {right}, {}, "0.2")})),
              0);
    const std::vector<double>& s = model_->vertexMeshSizes;
    ASSERT_EQ(s.size(), model_->getNumVertices() + 1);
    EXPECT_EQ(s[0], 0.0);
    EXPECT_EQ(s[vertex_at(0, 0)], 0.5);
    EXPECT_EQ(s[vertex_at(0, 1)], 0.5);
    EXPECT_EQ(s[vertex_at(1, 0)], 0.2); // shared: the smaller wins in either order
    EXPECT_EQ(s[vertex_at(2, 1)], 0.2);
}

TEST_F(MeshConfig, VertexAndCurveItemsSizeOnlyTheirVertices)
{
    const int v = vertex_at(2, 0);
    int curve = -1; // the shared curve x = 1
    for (GEdge* e : model_->getEdges())
        if (e->faces().size() == 2)
            curve = e->tag();
    ASSERT_EQ(read(mesh_config("0", "0",
                               {config_item(kSizeItem, 1, {v}, {}, "0.3"),
                                config_item(kSizeItem, 2, {curve}, {}, "0.4")})),
              0);
    for (GVertex* g : model_->getVertices()) {
        SCOPED_TRACE(g->tag());
        const double expect = g->tag() == v ? 0.3 : (std::abs(g->x() - 1) < 1e-9 ? 0.4 : 0.0);
        EXPECT_EQ(model_->vertexMeshSizes[g->tag()], expect);
    }
}

TEST_F(MeshConfig, MalformedAndIncompleteItemsAreIgnored)
{
    KOR::yMeshConfigurationItem digit = config_item(kSizeItem, 1, {1}, {}, "0.5");
    digit.type = "0"; // the character '0' (code 48), not code 0
    KOR::yMeshConfigurationItem two = config_item(kSizeItem, 1, {1}, {}, "0.5");
    two.type.append(QChar(0));
    ASSERT_EQ(
        read(mesh_config("0", "0", {digit, two, config_item(kCurveCopyItem, 2, {1}, {}, "")})), 0);
    for (double s : model_->vertexMeshSizes)
        EXPECT_EQ(s, 0.0);
    for (GEdge* e : model_->getEdges())
        EXPECT_EQ(e->getMeshMaster(), e) << e->tag();
}

TEST_F(MeshConfig, ASecondReadingReplacesTheFirst)
{
    const int left = face_left_of(1.0);
    ASSERT_EQ(read(mesh_config("1", "0",
                               {config_item(kSizeItem, 3, {left}, {}, "0.5"),
                                config_item(kTransfiniteItem, 3, {left}, {}, "0.25")})),
              0);
    EXPECT_TRUE(model_->getFaceByTag(left)->transfiniteFlag);
    ASSERT_EQ(read(mesh_config("2", "0")), 0);
    EXPECT_FALSE(model_->getFaceByTag(left)->transfiniteFlag);
    for (double s : model_->vertexMeshSizes)
        EXPECT_EQ(s, 0.0);
    EXPECT_EQ(model_->meshSizeMax, 2.0);
}

TEST_F(MeshConfig, TransfiniteSurfacesNamingNoSurfaceAreSkipped)
{
    ASSERT_EQ(read(mesh_config("0", "0", {config_item(kTransfiniteItem, 3, {1, 99}, {}, "0.5")})),
              0);
    EXPECT_TRUE(model_->getFaceByTag(1)->transfiniteFlag);
    EXPECT_EQ(model_->getFaceByTag(1)->transfiniteSize, 0.5);
}

// Volumes: a transfinite block needs 6 surfaces and 8 vertices; a triangular
// prism (5 surfaces) and a tag no volume has both fail with 1010006.
using MeshConfigVolumes = RegistryTest;

TEST_F(MeshConfigVolumes, TransfiniteBlocksNeedSixSurfacesAndEightVertices)
{
    const TopoDS_Shape prism =
        BRepPrimAPI_MakePrism(makePolygon({{0, 0}, {1, 0}, {0, 1}}), gp_Vec(0, 0, 1)).Shape();
    const TopoDS_Shape box = makeBox(1, 1, 1);
    struct Case {
        const char* name;
        const TopoDS_Shape* shape;
        int tag;
        bool accepted;
    };
    const Case cases[] = {
        {"box", &box, 1, true}, {"prism", &prism, 1, false}, {"no such volume", &box, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = std::make_unique<GModel>(c.name);
        quiet([&] { m->importOCCShape(c.shape); });
        KOR::yMeshConfiguration config =
            mesh_config("0", "0", {config_item(kTransfiniteItem, 4, {c.tag}, {}, "0.5")});
        if (c.accepted) {
            EXPECT_EQ(m->readMeshConfig(&config), 0);
            EXPECT_TRUE(m->getRegionByTag(1)->transfiniteFlag);
        } else {
            try {
                m->readMeshConfig(&config);
                ADD_FAILURE() << "no exception";
            } catch (const yExceptionGeo& e) {
                EXPECT_EQ(e.type, 6);
                EXPECT_EQ(e.code, 1010006);
            }
        }
        quiet([&] { m.reset(); });
    }
}

// A vertex tag above the number of vertices grows the size table instead
// of writing past it.
using MeshConfigVertices = RegistryTest;

TEST_F(MeshConfigVertices, ATagAboveTheVertexCountGrowsTheTable)
{
    GModel m("sparse");
    m.add(new TestVertex(&m, 7, 0, 0, 0));
    KOR::yMeshConfiguration config =
        mesh_config("0", "0", {config_item(kSizeItem, 1, {7}, {}, "0.5")});
    ASSERT_EQ(m.readMeshConfig(&config), 0);
    ASSERT_EQ(m.vertexMeshSizes.size(), 8u);
    EXPECT_EQ(m.vertexMeshSizes[7], 0.5);
    quiet([&] { m.destroy(); });
}

} // namespace
