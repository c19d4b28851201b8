// The R-tree, the attribute records and their index, and the similar-shape
// lookups of the back end, against linear scans and hand-counted cases.
#include "occ/OCCAttributesRTree.h"
#include "occ/OCC_Internals.h"
#include "occ/RTree.h"
#include "occ_fixtures.h"

#include <BRepBuilderAPI_MakeVertex.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

using namespace shapel_test;

namespace {
// Axis-aligned closed box. overlaps relies on lo[d] <= hi[d] on each axis.
struct Box {
    double lo[3], hi[3];
};

// Two boxes are apart when, on some axis, one ends strictly before the other begins. The strict
// comparison makes touching boxes overlap: [0, 1] and [1, 2] share the point 1. The tree has to
// use the same rule, or the linear scan would disagree with it.
bool overlaps(const Box& a, const Box& b)
{
    for (int d = 0; d < 3; ++d)
        if (a.lo[d] > b.hi[d] || b.lo[d] > a.hi[d])
            return false;
    return true;
}

// Puts the low corner in 0 to 100 and adds a size of up to extent, so hi is not below lo but may
// pass 100. An extent of 0 gives a box that is a single point.
Box random_box(std::mt19937& rng, double extent)
{
    std::uniform_real_distribution<double> where(0.0, 100.0), size(0.0, extent);
    Box b;
    for (int d = 0; d < 3; ++d) {
        b.lo[d] = where(rng);
        b.hi[d] = b.lo[d] + size(rng);
    }
    return b;
}

// Each call builds a new vertex, so two results at the same coordinates are equal in place but not
// the same shape for IsSame. The tests below use this for twins.
TopoDS_Vertex vertex_at(double x, double y, double z)
{
    return BRepBuilderAPI_MakeVertex(gp_Pnt(x, y, z)).Vertex();
}

// Collects the ids in the order the tree visits them. They are left unsorted on purpose, since one
// test checks that order; the callback answers true to keep the search going.
std::vector<int> search(const RTree<int>& tree, const Box& q)
{
    std::vector<int> hits;
    tree.Search(q.lo, q.hi, [&](int id) {
        hits.push_back(id);
        return true;
    });
    return hits;
}
} // namespace

TEST(RTree, SearchesMatchALinearScanThroughInsertionsAndRemovals)
{
    std::mt19937 rng(7);
    RTree<int> tree;
    std::vector<Box> boxes;
    for (int i = 0; i < 2000; ++i) {
        boxes.push_back(random_box(rng, 5.0));
        // The id is the index into boxes, which lets the scan and the tree be compared as lists of
        // ints.
        tree.Insert(boxes.back().lo, boxes.back().hi, i);
    }
    // Removed boxes stay in the list and are switched off here, so the ids keep matching their
    // positions.
    std::vector<bool> alive(boxes.size(), true);
    // Captures by reference: the second call sees the removals and, as rng moves on, asks new
    // queries. A failing ASSERT leaves just this lambda, and the test goes on after it.
    auto check = [&] {
        for (int k = 0; k < 200; ++k) {
            const Box q = random_box(rng, 20.0);
            std::vector<int> got = search(tree, q), want;
            for (std::size_t i = 0; i < boxes.size(); ++i)
                if (alive[i] && overlaps(boxes[i], q))
                    want.push_back(static_cast<int>(i));
            // The scan yields ascending ids while the tree yields them in node order, so the
            // tree's list is sorted before the comparison.
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got, want) << "query " << k;
        }
    };
    check();
    EXPECT_EQ(tree.Count(), 2000);
    // i takes the values 0, 3, ..., 1998, which makes 667 removals and leaves 1333 entries. Each
    // Remove gets the box its id was inserted with.
    for (int i = 0; i < 2000; i += 3) {
        ASSERT_TRUE(tree.Remove(boxes[i].lo, boxes[i].hi, i));
        alive[i] = false;
    }
    // Entry 0 has already gone. A second removal must answer false and leave the count alone.
    EXPECT_FALSE(tree.Remove(boxes[0].lo, boxes[0].hi, 0));
    check();
    EXPECT_EQ(tree.Count(), 2000 - 667);
}

TEST(RTree, SearchOrderFollowsTheNodesAndTouchingBoxesOverlap)
{
    RTree<int> tree;
    // Four unit boxes in a row along x, each sharing a face with the next.
    const double lo[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    const double hi[4][3] = {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}};
    for (int i = 0; i < 4; ++i)
        tree.Insert(lo[i], hi[i], i);
    const Box all{{0, 0, 0}, {4, 1, 1}};
    EXPECT_EQ(search(tree, all), (std::vector<int>{0, 1, 2, 3}));
    // A removal moves the leaf's last entry into the freed place.
    tree.Remove(lo[1], hi[1], 1);
    EXPECT_EQ(search(tree, all), (std::vector<int>{0, 3, 2}));
    // Meets box 3 at the single corner (4, 1, 1); box 2 ends at x = 3 and is not reached.
    const Box touching{{4, 1, 1}, {5, 2, 2}};
    EXPECT_EQ(search(tree, touching), (std::vector<int>{3}));
    // A callback answering false stops the search.
    int visited = 0;
    // The first hit makes visited 1 and goes on, the second makes it 2 and answers false. Three
    // entries are left, so a search that ignored the answer would count 3.
    tree.Search(all.lo, all.hi, [&](int) { return ++visited < 2; });
    EXPECT_EQ(visited, 2);
}

TEST(OccAttributes, RecordsCarryTheirValues)
{
    const TopoDS_Vertex v = vertex_at(0, 0, 0);
    // A default record has dimension -1 and the mesh size 1e22, the same number the index returns
    // when it finds no size.
    const OCCAttributes none;
    EXPECT_EQ(none.getDim(), -1);
    EXPECT_EQ(none.getMeshSize(), 1e22);
    EXPECT_TRUE(none.getLabel().empty());
    // With a last argument of 0 the colour keeps four components; a nonzero one, as in the next
    // record, is appended as the fifth.
    EXPECT_EQ(OCCAttributes(0, v, 0.5, 1.0, 1.2, 1.0, 0).getColor().size(), 4u);
    const OCCAttributes five(0, v, 0.1, 0.2, 0.3, 1.0, 2);
    ASSERT_EQ(five.getColor().size(), 5u);
    EXPECT_EQ(five.getColor()[4], 2.0);
    const OCCAttributes labelled(0, v, std::string("pin"));
    const OCCAttributes copy(labelled);
    EXPECT_EQ(copy.getLabel(), "pin");
    EXPECT_TRUE(copy.getShape().IsEqual(v));
}

TEST(OccAttributes, IndexFindsByPlaceAndOwnsEveryRecord)
{
    // Records are handed over as raw pointers from new, and the test deletes none of them.
    OCCAttributesRTree tree;
    const TopoDS_Vertex a = vertex_at(1, 2, 3);
    const TopoDS_Vertex twin = vertex_at(1, 2, 3);
    // twin lies where a lies but is another shape, so the lookup for a has to fall back on the
    // place.
    tree.insert(new OCCAttributes(0, twin, 0.7));
    EXPECT_EQ(tree.getMeshSize(0, a), 0.7); // the only one at that place
    tree.insert(new OCCAttributes(0, a, 0.3));
    EXPECT_EQ(tree.getMeshSize(0, a), 0.3); // the very shape wins
    // Dimensions are kept apart: the records at this point belong to dimension 0 and do not answer
    // for dimension 1.
    EXPECT_EQ(tree.getMeshSize(1, a), 1e22);

    // remove clears the place even for a record never inserted.
    auto* replacement = new OCCAttributes(0, a, 0.1);
    // Both earlier sizes, 0.7 and 0.3, drop out of the lookup. replacement itself is not taken
    // over here, so it can be inserted afterwards.
    tree.remove(replacement);
    EXPECT_EQ(tree.getMeshSize(0, a), 1e22);
    tree.insert(replacement);
    EXPECT_EQ(tree.getMeshSize(0, a), 0.1);

    // Components are clamped to 1 and scaled to a byte, the first one highest: 0.5 gives 127 =
    // 0x7F, and 1.2 gives 0xFF like the two ones, hence 0x7FFFFFFF.
    tree.insert(new OCCAttributes(0, a, 0.5, 1.0, 1.2, 1.0, 0));
    // boundary starts at 9 so that the 0 read below must have been written by the call.
    unsigned int colour = 0, boundary = 9;
    ASSERT_TRUE(tree.getColor(0, a, colour, boundary));
    EXPECT_EQ(colour, 0x7FFFFFFFu);
    EXPECT_EQ(boundary, 0u);
    const TopoDS_Vertex far = vertex_at(50, 0, 0);
    tree.insert(new OCCAttributes(0, far, 0.0, 0.0, 1.0, 1.0, 3));
    ASSERT_TRUE(tree.getColor(0, far, colour, boundary));
    EXPECT_EQ(colour, 0x0000FFFFu);
    EXPECT_EQ(boundary, 3u);
    tree.insert(new OCCAttributes(0, far, std::string("far")));
    // The old entry has to vanish: getLabels replaces the list, unlike getSimilarShapes, which
    // appends. The colour record at the same place carries no label and adds no empty string.
    std::vector<std::string> labels{"old"};
    tree.getLabels(0, far, labels);
    EXPECT_EQ(labels, std::vector<std::string>{"far"});

    tree.insert(new OCCAttributes(4, a, 2.0));
    // Seven records were inserted in all. remove took two of them out of the lookup but does not
    // lower this count.
    EXPECT_EQ(tree.size(), 7u);
    std::vector<TopoDS_Shape> similar{TopoDS_Shape()};
    tree.getSimilarShapes(4, a, similar);
    EXPECT_EQ(similar.size(), 1u); // appended to, nothing for code 4
    EXPECT_EQ(quiet([&] { tree.getSimilarShapes(0, TopoDS_Shape(), similar); }),
              "Searching for (null or degenerate) shape with void bounding box");

    testing::internal::CaptureStdout();
    tree.print();
    const std::string view = testing::internal::GetCapturedStdout();
    // Lists the sizes of dimension 0 in insertion order, including 0.7 and 0.3, which remove had
    // taken out of the lookup. The colour and label records and the size 2.0 under code 4 do not
    // appear.
    EXPECT_EQ(
        view,
        "View(\"rtree mesh sizes\"){\nSP(1,2,3){0.7};\nSP(1,2,3){0.3};\nSP(1,2,3){0.1};\n};\n");
    tree.clear();
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_EQ(tree.getMeshSize(0, a), 1e22);
}

TEST(OccAttributes, SimilarShapesOfRandomBoxesMatchALinearScan)
{
    std::mt19937 rng(11);
    OCCAttributesRTree tree;
    std::vector<std::array<double, 3>> points;
    std::vector<TopoDS_Vertex> vertices;
    for (int i = 0; i < 2000; ++i) {
        // Extent 0 makes the box a point, so its low corner is the vertex position.
        const Box b = random_box(rng, 0.0);
        points.push_back({b.lo[0], b.lo[1], b.lo[2]});
        vertices.push_back(vertex_at(b.lo[0], b.lo[1], b.lo[2]));
        tree.insert(new OCCAttributes(0, vertices.back()));
    }
    for (int k = 0; k < 50; ++k) {
        const Box q = random_box(rng, 30.0);
        // makeBox takes the three sides first and then the corner. The extra 1e-3 keeps a side
        // from being zero, and the scan below widens its upper bounds by the same amount.
        const TopoDS_Shape query = makeBox(q.hi[0] - q.lo[0] + 1e-3, q.hi[1] - q.lo[1] + 1e-3,
                                           q.hi[2] - q.lo[2] + 1e-3, q.lo[0], q.lo[1], q.lo[2]);
        std::vector<TopoDS_Shape> got, inbox;
        tree.getSimilarShapes(0, query, got);
        // For single points, touching the query box and lying inside it come to the same thing, so
        // both lookups must give one result.
        tree.getSimilarShapes_inbox(0, query, inbox);
        std::set<int> want;
        for (std::size_t i = 0; i < points.size(); ++i) {
            bool inside = true;
            for (int d = 0; d < 3; ++d)
                inside = inside && points[i][d] >= q.lo[d] && points[i][d] <= q.hi[d] + 1e-3;
            if (inside)
                want.insert(static_cast<int>(i));
        }
        // Maps shapes back to their indices through IsSame, since the lookups return shapes and
        // not ids.
        auto ids = [&](const std::vector<TopoDS_Shape>& shapes) {
            std::set<int> out;
            for (const TopoDS_Shape& s : shapes)
                for (std::size_t i = 0; i < vertices.size(); ++i)
                    if (s.IsSame(vertices[i]))
                        out.insert(static_cast<int>(i));
            return out;
        };
        // The sets would hide a shape reported twice, so the plain count is compared as well.
        EXPECT_EQ(got.size(), want.size());
        EXPECT_EQ(ids(got), want) << "query " << k;
        EXPECT_EQ(ids(inbox), want) << "query " << k;
    }
}

TEST(OccAttributes, BackEndFindsBoundShapesAtTheSamePlace)
{
    OCC_Internals occ;
    const TopoDS_Shape box = makeBox(1, 1, 1);
    std::vector<std::pair<int, int>> tags;
    occ.importShapes(&box, false, tags, true);
    // A second box at the same place: none of its shapes is bound.
    const TopoDS_Shape copy = makeBox(1, 1, 1);
    // Both boxes are built alike, so the two explorers reach the faces in the same order and stand
    // at coinciding faces in each step.
    TopExp_Explorer mine(box, TopAbs_FACE), theirs(copy, TopAbs_FACE);
    for (; mine.More(); mine.Next(), theirs.Next()) {
        EXPECT_FALSE(occ._isBound(2, theirs.Current()));
        EXPECT_EQ(occ.getoneSimilarShapeTag(2, theirs.Current()), occ._find(2, mine.Current()));
        // A face's own bounds are flat and hold no other face's centre: the face x = 0 spans no
        // width in x, and the centre of z = 0 is at (0.5, 0.5, 0).
        EXPECT_EQ(occ.getShapeTagsInShapeBounds(2, theirs.Current()),
                  std::vector<int>{occ._find(2, mine.Current())});
    }
    // The solid's box holds the centres of all six faces; the rough form
    // needs the whole face box inside, which the faces' boxes are too.
    TopExp_Explorer solid(copy, TopAbs_SOLID);
    EXPECT_EQ(occ.getShapeTagsInShapeBounds(2, solid.Current()).size(), 6u);
    EXPECT_EQ(occ.getShapeTagsInShapeBounds_rough(2, solid.Current()).size(), 6u);
    const TopoDS_Shape half = makeBox(1, 1, 0.6);
    TopExp_Explorer halfSolid(half, TopAbs_SOLID);
    // Centres inside the lower 0.6: the bottom and the four sides; wholly
    // inside: only the bottom face.
    EXPECT_EQ(occ.getShapeTagsInShapeBounds(2, halfSolid.Current()).size(), 5u);
    EXPECT_EQ(occ.getShapeTagsInShapeBounds_rough(2, halfSolid.Current()).size(), 1u);
    EXPECT_EQ(quiet([&] { EXPECT_EQ(occ.getoneSimilarShapeTag(2, TopoDS_Shape()), -1); }),
              "Searching for (null or degenerate) shape with void bounding box");
    TopExp_Explorer wire(copy, TopAbs_WIRE);
    // Wires use code -1. They carry no attribute records, so the wire at the same place is not
    // found, although the import bound shapes there.
    EXPECT_EQ(occ.getoneSimilarShapeTag(-1, wire.Current()), -1);

    // Mesh sizes: only vertices, the second size replaces the first.
    occ.setMeshSize(0, 1, 0.25);
    occ.setMeshSize(0, 1, 0.5);
    // Neither this call nor the next may have an effect or fail: dimension 1 is not a vertex, and
    // the box has just 8 vertices, so tag 99 is unbound.
    occ.setMeshSize(1, 1, 9.0);
    occ.setMeshSize(0, 99, 9.0);
    EXPECT_EQ(occ.attributes()->getMeshSize(0, occ._find(0, 1)), 0.5);
}
