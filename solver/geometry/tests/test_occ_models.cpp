// Tags carried between models, topology comparison and periodic mesh
// copies of curves and surfaces on OpenCASCADE models.
#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "occ/OCC_Internals.h"
#include "occ_fixtures.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Ax1.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace shapel_test;

namespace {
using Pairs = std::vector<std::pair<int, int>>;

// Applies a 4 x 4 affine matrix stored row by row: for row i, entries 4i to 4i + 2 are the linear
// part and 4i + 3 is the shift. The identity with t[3] = 3 sends (0, 2, 1) to (3, 2, 1). The last
// row, t[12] to t[15], is not read.
SPoint3 transformed(const std::vector<double>& t, const SPoint3& p)
{
    SPoint3 out;
    for (int i = 0; i < 3; ++i)
        out[i] = t[4 * i] * p.x() + t[4 * i + 1] * p.y() + t[4 * i + 2] * p.z() + t[4 * i + 3];
    return out;
}

// Every master vertex lands on a vertex of its slave.
void expect_maps_vertices(GModel* m, const Pairs& pairs, const std::vector<double>& t)
{
    // The size is checked first because transformed() indexes up to t[11] unchecked. A fatal
    // assertion leaves only this helper; the calling test carries on after it.
    ASSERT_EQ(t.size(), 16u);
    for (const auto& [slave, master] : pairs)
        for (GVertex* v : m->getFaceByTag(master)->vertices()) {
            const SPoint3 p = transformed(t, v->xyz());
            // Starts above any real distance, so a slave face without vertices fails the check
            // instead of passing it.
            double best = 1e300;
            for (GVertex* w : m->getFaceByTag(slave)->vertices())
                best = std::min(best, std::hypot(p.x() - w->x(), p.y() - w->y(), p.z() - w->z()));
            EXPECT_LT(best, 1e-9) << "master " << master << " slave " << slave;
        }
}

// Finds a face lying flat in the plane where the coordinate on the given axis equals value: both
// ends of its bounding box on that axis must be within 1e-6 of it. On a box 3 long in x, the face
// x = 3 qualifies, while the sides spanning 0 to 3 do not. With several such faces the first one
// met wins; with none the result is -1, which callers must check.
int face_at(GModel* m, int axis, double value)
{
    for (GFace* f : m->getFaces()) {
        const SBoundingBox3d b = f->bounds();
        if (std::fabs(b.min()[axis] - value) < 1e-6 && std::fabs(b.max()[axis] - value) < 1e-6)
            return f->tag();
    }
    return -1;
}

TopoDS_Shape compound_of(const std::vector<TopoDS_Shape>& shapes)
{
    BRep_Builder builder;
    TopoDS_Compound c;
    // A default TopoDS_Compound is null, so it has to be made before anything is added. The shapes
    // are only grouped, not fused: faces that touch stay separate.
    builder.MakeCompound(c);
    for (const TopoDS_Shape& s : shapes)
        builder.Add(c, s);
    return c;
}
} // namespace

using OccModels = RegistryTest;

// Imports the second box twice, once as half of the model "top" and once alone as "part", then
// checks that each lookup leads from the part's entities back to the matching ones in the top
// model.
TEST_F(OccModels, PartModelFacesMapToTheirTopModelTags)
{
    const TopoDS_Shape whole = makeTwoBoxesSharingAFace();
    GModel* top = new GModel("top");
    top->importOCCShape(&whole);
    ASSERT_EQ(top->getNumRegions(), 2u);
    // Two boxes have 12 faces, and the common one is stored once: 2 x 6 - 1 = 11.
    ASSERT_EQ(top->getNumFaces(), 11u);
    EXPECT_EQ(top->synchronizeTagsFrom(top), 0);

    // The part: the second box alone, imported again from its own shape.
    const TopoDS_Shape box = makeBox(1, 1, 1, 1, 0, 0);
    GModel* part = new GModel("part");
    part->importOCCShape(&box);
    // The source model is found by its name, so "top" here must equal the name given to the first
    // model. After this call each vertex's glink() holds that model and the vertex's tag in it.
    EXPECT_EQ(quiet([&] { part->importOCCShapeTagsFromModel(&box, "top"); }),
              "imported a TopoDS_Shape to the model part /n");
    for (GVertex* v : part->getVertices()) {
        EXPECT_EQ(v->glink().first, top);
        GVertex* same = top->getVertexByTag(v->glink().second);
        ASSERT_NE(same, nullptr);
        EXPECT_NEAR(same->x(), v->x(), 1e-12);
    }
    int regionTag = -1;
    // The second box starts at x = 1, so only its region begins beyond 0.5.
    for (GRegion* r : top->getRegions())
        if (r->bounds().min()[0] > 0.5)
            regionTag = r->tag();
    EXPECT_TRUE(part->isSimilarAsTopModelPart(top, 3, regionTag));
    // With region tags 1 and 2, 3 - regionTag is the other box: the same form in another place
    // must not count as similar.
    EXPECT_FALSE(part->isSimilarAsTopModelPart(top, 3, 3 - regionTag));
    for (GFace* f : part->getFaces()) {
        const int t = top->getSimilarShapeTag(part, 2, f->tag());
        ASSERT_GT(t, 0);
        // Opposite faces of the box have equal size but different lower corners, for example x = 1
        // and x = 2, so comparing the corners catches a match with the wrong parallel face.
        const SBoundingBox3d a = f->bounds(), b = top->getFaceByTag(t)->bounds();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(a.min()[i], b.min()[i], 1e-6);
        EXPECT_FALSE(top->getSimilarShapeTag_rough(part, 2, f->tag()).empty());
    }
    // Neutral answers without a model, back end or entity.
    GModel* bare = new GModel("bare");
    EXPECT_EQ(bare->getSimilarShapeTag(part, 2, 1), -1);
    EXPECT_TRUE(bare->getSimilarShapeTag_rough(part, 2, 1).empty());
    EXPECT_EQ(top->getSimilarShapeTag(part, 2, 999), -1);
    EXPECT_EQ(top->getSimilarShapeTag(nullptr, 2, 1), -1);
    EXPECT_FALSE(part->isSimilarAsTopModelPart(nullptr, 3, 1));
    EXPECT_EQ(bare->synchronizeTagsFrom(top), 1);
    EXPECT_EQ(part->synchronizeTagsFrom(bare), 1);
    quiet([&] { part->importOCCShapeTagsFromModel(nullptr, "no such model"); });

    EXPECT_TRUE(top->isSameTopology(top));
    GModel* twin = new GModel("twin");
    twin->importOCCShape(&whole);
    EXPECT_TRUE(top->isSameTopology(twin));
    // A copy of the model sharing the entities, less one curve.
    GModel view(*twin);
    GEdge* dropped = view.getEdgeByTag(1);
    view.edges.erase(dropped);
    EXPECT_FALSE(top->isSameTopology(&view));
    view.edges.insert(dropped);

    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "shapel_topology.txt";
    part->printTopology(file.string());
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // rfind with position 0 looks at the start of the text only, so the vertex count must be the
    // first thing written.
    EXPECT_EQ(text.str().rfind("vertex { 8 }\n", 0), 0u);
    EXPECT_NE(text.str().find("region { 1 }\n"), std::string::npos);
    std::filesystem::remove(file);
    EXPECT_EQ(quiet([&] { part->printTopology("/nonexistent-folder/t.txt"); }),
              "Unable to open file '/nonexistent-folder/t.txt'");
    quiet([&] { GModel::deleteModels(); });
}

TEST_F(OccModels, SurfaceMotionsAreFoundAndPaired)
{
    // Opposite faces of a box: a translation by its length.
    const TopoDS_Shape box = makeBox(3, 2, 1);
    // A 90 degree sector about z: its two flat sides meet on the z axis.
    const TopoDS_Shape sector =
        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(10, 0, 0), gp_Dir(0, 0, 1)), 2, 1, M_PI / 2).Shape();
    // A square at x = 0 and its copy turned by 1e-13 and moved to x = 5.
    const TopoDS_Face square =
        BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 50), gp_Dir(1, 0, 0)), 0, 1, 0, 1).Face();
    gp_Trsf tilt, move;
    tilt.SetRotation(gp_Ax1(gp_Pnt(0, 0, 50), gp_Dir(0, 0, 1)), 1e-13);
    move.SetTranslation(gp_Vec(5, 0, 0));
    // The product turns first and moves second. The final true copies the geometry, so the new
    // face shares none with the square. Taken as a rotation, this pair would have its axis about 5
    // / 1e-13 = 5e13 away, so the match has to treat such planes as parallel.
    const TopoDS_Shape tilted = BRepBuilderAPI_Transform(square, move * tilt, true).Shape();
    const TopoDS_Shape disc =
        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 30, 0), gp_Dir(0, 0, 1)), 1, 1).Shape();
    const TopoDS_Shape all = compound_of({box, sector, square, tilted, disc});
    GModel* m = new GModel("periodic");
    m->importOCCShape(&all);

    // The square at z = 50 also lies in x = 0. The cases below need the box's face, which face_at
    // returns only if it comes first in getFaces(), so keep the box ahead of the square in the
    // compound.
    const int x0 = face_at(m, 0, 0.0), x3 = face_at(m, 0, 3.0);
    ASSERT_GT(x0, 0);
    ASSERT_GT(x3, 0);
    int sideA = -1, sideB = -1, squareA = -1, squareB = -1, discTop = -1;
    for (GFace* f : m->getFaces()) {
        const SBoundingBox3d b = f->bounds();
        // Only the sector lies beyond x = 9. Asking for a plane with height in z drops its curved
        // side, top and bottom. Of the two sides left, the one in y = 0 has no extent in y and
        // becomes sideA; the one in x = 10 becomes sideB.
        if (b.min()[0] > 9 && f->geomType() == GEntity::Plane && b.max()[2] - b.min()[2] > 0.5) {
            (std::fabs(b.max()[1] - b.min()[1]) < 1e-6 ? sideA : sideB) = f->tag();
        }
        if (b.min()[2] > 45 && b.max()[0] < 1e-6)
            squareA = f->tag();
        if (b.min()[2] > 45 && b.min()[0] > 4)
            squareB = f->tag();
        // The disc spans y = 29 to 31; the z test leaves out its bottom at z = 0 and keeps the top
        // at z = 1.
        if (b.min()[1] > 28 && f->geomType() == GEntity::Plane && b.min()[2] > 0.5)
            discTop = f->tag();
    }
    ASSERT_GT(sideA, 0);
    ASSERT_GT(sideB, 0);
    ASSERT_GT(squareA, 0);
    ASSERT_GT(squareB, 0);
    ASSERT_GT(discTop, 0);

    struct Case {
        const char* name;
        std::vector<int> masters, slaves;
        // Expected result: 0 for a match, 1 when the masters are refused, 2 when the slaves are,
        // -1 when the lists differ in length.
        int status;
    };
    const std::vector<Case> cases = {
        {"translation", {x0}, {x3}, 0},
        {"quarter turn", {sideA}, {sideB}, 0},
        {"quarter turn back", {sideB}, {sideA}, 0},
        {"identity", {x0, x3}, {x0, x3}, 0},
        {"parallel within rounding", {squareA}, {squareB}, 0},
        {"disc masters", {discTop}, {x0}, 1},
        {"disc slaves", {x0}, {discTop}, 2},
        {"missing master", {999}, {x0}, 1},
        {"sizes", {x0, x3}, {x0}, -1},
    };
    for (const Case& c : cases) {
        Pairs pairs;
        std::vector<double> t;
        EXPECT_EQ(m->MatchingMasterSlaveFaces(c.masters, c.slaves, pairs, t), c.status) << c.name;
        if (c.status != 0)
            continue;
        EXPECT_EQ(pairs.size(), c.slaves.size()) << c.name;
        expect_maps_vertices(m, pairs, t);
        if (std::string(c.name) == "translation") {
            EXPECT_NEAR(t[3], 3.0, 1e-12);
            EXPECT_NEAR(t[0], 1.0, 1e-15);
            EXPECT_NEAR(t[5], 1.0, 1e-15);
        }
        if (std::string(c.name).rfind("quarter", 0) == 0) {
            // The turn and its reverse give t[1] opposite signs, so only the magnitude is
            // compared.
            EXPECT_NEAR(std::fabs(t[1]), 1.0, 1e-12) << c.name; // sin(theta) = +-1
        }
        if (std::string(c.name) == "identity") {
            EXPECT_EQ(pairs, (Pairs{{x0, x0}, {x3, x3}}));
            // A rigid motion reaches a trace of 4 only without rotation. The trace says nothing of
            // the shift, which the vertex check above covers.
            EXPECT_EQ(t[0] + t[5] + t[10] + t[15], 4.0);
        }
    }
    Pairs one;
    std::vector<double> t;
    ASSERT_EQ(m->MatchingMasterSlaveFaces({x0}, {x0}, one, t), 0);
    // x0 has been through several matches by now, yet its list holds a single 1: repeated calls
    // must not pile up entries.
    EXPECT_EQ(m->getFaceByTag(x0)->physicalEntities, std::vector<int>{1});
    // The pair is {slave, master}. t is the identity from matching x0 with itself, which does not
    // carry x0 to x3; the call is expected to store the matrix as given.
    EXPECT_EQ(m->setMeshFaceCopy({{x3, x0}}, t), 0);
    EXPECT_EQ(m->getFaceByTag(x3)->getMeshMaster(), m->getFaceByTag(x0));
    EXPECT_EQ(m->getFaceByTag(x3)->masterTransform, t);
    quiet([&] { delete m; });
}

TEST_F(OccModels, BoundaryChainsPairCrosswise)
{
    // A 3 x 1 rectangle whose bottom and top sides are three curves each.
    BRepBuilderAPI_MakePolygon polygon;
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{
             {0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {1, 1}, {0, 1}})
        polygon.Add(gp_Pnt(x, y, 0));
    // Closing adds the eighth curve, from (0, 1) back to (0, 0).
    polygon.Close();
    const TopoDS_Shape rectangle = BRepBuilderAPI_MakeFace(polygon.Wire(), true).Shape();
    GModel* m = new GModel("rectangle");
    quiet([&] { m->importOCCShape(&rectangle); });
    ASSERT_EQ(m->getNumEdges(), 8u);
    std::vector<int> bottom, top, every;
    for (GEdge* e : m->getEdges()) {
        every.push_back(e->tag());
        const SBoundingBox3d b = e->bounds();
        // The two upright sides span y = 0 to 1, so they pass neither test and stay only in every.
        if (b.max()[1] < 1e-6)
            bottom.push_back(e->tag());
        else if (b.min()[1] > 1 - 1e-6)
            top.push_back(e->tag());
    }
    ASSERT_EQ(bottom.size(), 3u);
    ASSERT_EQ(top.size(), 3u);
    // Middles at x = 0.5, 1.5 and 2.5 give both lists the same order, whatever tags the import
    // chose, so bottom[i] lies under top[i].
    auto mid_x = [&](int tag) {
        const SBoundingBox3d b = m->getEdgeByTag(tag)->bounds();
        return 0.5 * (b.min()[0] + b.max()[0]);
    };
    auto by_x = [&](int a, int b) { return mid_x(a) < mid_x(b); };
    std::sort(bottom.begin(), bottom.end(), by_x);
    std::sort(top.begin(), top.end(), by_x);
    Pairs pairs;
    // The bottom curves are passed out of order, so the method has to chain them itself before
    // pairing.
    ASSERT_EQ(m->MatchingTwoBoundaryEdgeChains({bottom[2], bottom[0], bottom[1]}, top, pairs), 0);
    ASSERT_EQ(pairs.size(), 3u);
    // The chains run the same way round, so a bottom curve meets the top
    // curve above it.
    for (const auto& [a, b] : pairs)
        EXPECT_NEAR(mid_x(a), mid_x(b), 1e-9);

    std::vector<int> sorted;
    EXPECT_EQ(m->sortEdgeTagsWithIndex_2d(every, sorted), 0);
    EXPECT_EQ(sorted.size(), 8u);
    EXPECT_EQ(m->sortEdgeTagsWithIndex_2d({}, sorted), 1);
    // A gap: the bottom list sorts to its first curve only.
    EXPECT_EQ(m->MatchingTwoBoundaryEdgeChains({bottom[0], bottom[2]}, {top[0], top[1]}, pairs),
              200);
    // One unknown tag in either list is enough for status 1.
    EXPECT_EQ(m->MatchingTwoBoundaryEdgeChains({bottom[0], 999}, top, pairs), 1);
    EXPECT_EQ(m->MatchingTwoBoundaryEdgeChains({bottom[0]}, {999}, pairs), 1);

    // Copies: the slave records its master and the orientation sign.
    EXPECT_EQ(m->setMeshEdgeCopy({{bottom[0], 999}}), 1);
    // A curve that copies no other is its own master, so this shows that the refused call left no
    // link behind.
    EXPECT_EQ(m->getEdgeByTag(bottom[0])->getMeshMaster(), m->getEdgeByTag(bottom[0]));
    ASSERT_EQ(m->setMeshEdgeCopy(pairs), 0);
    for (const auto& [slave, master] : pairs) {
        GEdge* s = m->getEdgeByTag(slave);
        EXPECT_EQ(s->getMeshMaster(), m->getEdgeByTag(master));
        // The sign depends on the directions of the two curves, and the outline runs along the
        // bottom and top in opposite senses, so only the magnitude is fixed here.
        EXPECT_EQ(std::abs(s->masterOrientation), 1);
    }
    quiet([&] { delete m; });
}
