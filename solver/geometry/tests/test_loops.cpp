// Loops built from wires, and the surface's curve lists.
#include "shapel_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace shapel_test;

namespace {
std::string captured(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

std::vector<int> signed_tags(const GEdgeLoop& loop)
{
    std::vector<int> out;
    for (const GEdgeSigned& s : loop)
        out.push_back(s.getSign() * s.getEdge()->tag());
    return out;
}

// Vertices 1 (0,0), 2 (1,0), 3 (1,1), 4 (0,1) and curves between them.
class Wire : public testing::Test {
protected:
    GModel* none = nullptr;
    TestVertex v1{none, 1, 0, 0, 0}, v2{none, 2, 1, 0, 0}, v3{none, 3, 1, 1, 0},
        v4{none, 4, 0, 1, 0};
    std::vector<std::unique_ptr<TestEdge>> curves;
    TestEdge* curve(int tag, GVertex* a, GVertex* b, bool degenerate = false)
    {
        curves.push_back(std::make_unique<TestEdge>(none, tag, a, b, degenerate));
        return curves.back().get();
    }
};
} // namespace

TEST_F(Wire, UnorderedWireBecomesOrientedLoop)
{
    TestEdge* a = curve(1, &v1, &v2);
    TestEdge* b = curve(2, &v2, &v3);
    TestEdge* c = curve(3, &v3, &v1);
    EXPECT_EQ(signed_tags(GEdgeLoop({a, c, b})), (std::vector<int>{1, 2, 3}));
    TestEdge* reversed = curve(4, &v1, &v3); // runs against the loop
    const GEdgeLoop loop({a, reversed, b});
    EXPECT_EQ(signed_tags(loop), (std::vector<int>{1, 2, -4}));
    EXPECT_EQ(loop.count(), 3);
    EXPECT_EQ(loop.count(reversed), 1);
    std::vector<int> signs;
    loop.getSigns(signs);
    EXPECT_EQ(signs, (std::vector<int>{1, 1, -1}));
    EXPECT_EQ(captured([&] { loop.begin()->print(); }),
              "Curve 1 sign 1, begin point 1, end point 2");
}

TEST_F(Wire, SeamListedTwiceRunsBothWays)
{
    // A cylinder's side: bottom circle 1 at v1, seam 2 from v1 to v2, top circle 3 at v2.
    TestEdge* bottom = curve(1, &v1, &v1);
    TestEdge* seam = curve(2, &v1, &v2);
    TestEdge* top = curve(3, &v2, &v2);
    const GEdgeLoop loop({bottom, seam, top, seam});
    EXPECT_EQ(signed_tags(loop), (std::vector<int>{1, 2, 3, -2}));
    EXPECT_EQ(loop.count(seam), 2);
}

TEST_F(Wire, DegenerateCurvesPlacedOrDropped)
{
    TestEdge* a = curve(1, &v1, &v2);
    TestEdge* b = curve(2, &v2, &v3);
    TestEdge* c = curve(3, &v3, &v1);
    TestEdge* d1 = curve(11, &v1, &v1, true);
    TestEdge* d2 = curve(12, &v3, &v3, true);
    TestEdge* d3 = curve(13, &v1, &v1, true);
    EXPECT_EQ(signed_tags(GEdgeLoop({a, b, d1, c})), (std::vector<int>{11, 1, 2, 3}));
    // The second degenerate curve goes where the loop reaches its vertex.
    EXPECT_EQ(signed_tags(GEdgeLoop({a, d3, b, d2, c})), (std::vector<int>{13, 1, 2, 12, 3}));
    std::vector<int> tags;
    EXPECT_EQ(captured([&] {
                  tags = signed_tags(GEdgeLoop({a, d1, b, d2, c, d3}));
              }),
              "More than two degenerated edges in one model face of an OCC model");
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3}));
}

TEST_F(Wire, BrokenWireRestartsAndReports)
{
    TestEdge* a = curve(1, &v1, &v2);
    TestEdge* far = curve(2, &v3, &v4);
    std::vector<int> tags;
    EXPECT_EQ(captured([&] {
                  tags = signed_tags(GEdgeLoop({a, far}));
              }),
              "no sign in wire of size=1: aborting loop construction");
    EXPECT_EQ(tags, (std::vector<int>{1, 2}));
}

TEST_F(Wire, SurfaceCurveListsSeamsAndMeshElements)
{
    TestEdge* a = curve(1, &v1, &v2);
    TestEdge* b = curve(2, &v2, &v3);
    TestEdge* seam = curve(3, &v3, &v1);
    TestFace f(none, 5);
    f.setEdge(a, 1);
    f.setEdge(b, 1);
    f.setEdge(seam, 1);
    EXPECT_EQ(f.genusGeom(), 0);
    seam->setSeam(true);
    EXPECT_EQ(f.genusGeom(), 0); // a seam listed once adds nothing
    f.setEdge(seam, -1);
    EXPECT_EQ(f.genusGeom(), 2);
    EXPECT_TRUE(f.containsEdge(2));
    EXPECT_EQ(f.vertices().size(), 3u);

    TestEdge* stranger = curve(9, &v4, &v1);
    EXPECT_EQ(f.delEdge(stranger), 0);
    EXPECT_EQ(f.edges().size(), 4u);
    EXPECT_EQ(f.delEdge(seam), 1);
    EXPECT_EQ(f.edgeOrientations(), (std::vector<int>{1, 1, -1}));
    f.edgeLoops.emplace_back(std::vector<GEdge*>{a, b});
    EXPECT_EQ(
        captured([&] { f.delFreeEdge(b); }),
        "Erasing curve 2 from curve list in surface 5Erasing curve 2 from curve loop in surface 5");
    EXPECT_EQ(f.edgeLoops.front().count(), 1);
    EXPECT_EQ(f.getMeshElement(0), nullptr); // index equal to the number of facets
    const SBoundingBox3d box = f.bounds(true);
    EXPECT_EQ(box.MaxPt[0], 1.0);
    EXPECT_EQ(box.MaxPt[1], 1.0); // the seam still spans (1,1)-(0,0)

    f.setSelection(1, true);
    EXPECT_EQ(a->getSelection(), 1);
    EXPECT_EQ(v2.getSelection(), 1);
}
