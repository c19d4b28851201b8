// Node-patch queries on fixture meshes (segment test, corner test, ring
// walks, locating a target point) with hand-worked answers.
#include "support/mesh_fixtures.h"

#include "detail/node_patch_ring.h"
#include "fem2d_Edge.h"
#include "fem2d_NodePatch.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_SegmentIntersection.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr double kRounding = 1e-12; // a few ulps of coordinates of order 1

// A patch with its ring for every point of the mesh, kept alive together.
class Patches {
public:
    // Each patch links itself to its point on construction, so the tests reach it through the
    // point's patch member. The object must stay alive as long as those links are followed.
    explicit Patches(const Fem2d_Mesh& mesh)
    {
        for (fem2d_Point* p = mesh.points->head; p; p = p->next) {
            auto patch = std::make_unique<fem2d_NodePatch>(p);
            planix_detail::build_node_patch_ring(*patch, triangle_holding(mesh, p));
            patches_.push_back(std::move(patch));
        }
    }
    // Overwrites the labels the ring builder set, so a test can decide which patches count as free
    // or as lying on a chain.
    void label_all(int label)
    {
        for (auto& patch : patches_)
            patch->label = label;
    }

private:
    static fem2d_Triangle* triangle_holding(const Fem2d_Mesh& mesh, const fem2d_Point* p)
    {
        for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
            for (fem2d_Point* v : t->points)
                if (v == p)
                    return t;
        return nullptr;
    }
    // Points hold plain pointers to the patches. Owning each through a unique_ptr keeps its
    // address fixed while the vector grows.
    std::vector<std::unique_ptr<fem2d_NodePatch>> patches_;
};

fem_Point2 pt(double x, double y)
{
    return fem_Point2(0, x, y);
}

} // namespace

TEST(SegmentIntersection, MeetsWithinTheParameterSlackOnly)
{
    struct Case {
        const char* what;
        fem_Point2 a, b, c, d;
        int meets;
        double x, y;
    };
    // The two near misses place the tolerance on the unit segment AB: overshooting its end by
    // 1e-10 still counts as meeting, overshooting by 1e-7 does not. Parallel segments never meet
    // here, even where they overlap, because they have no single crossing point.
    const Case cases[] = {
        {"crossing in the middle", pt(0, 0), pt(2, 0), pt(1, -1), pt(1, 1), 1, 1.0, 0.0},
        {"touching end within 1e-9", pt(0, 0), pt(1, 0), pt(1 + 1e-10, -1), pt(1 + 1e-10, 1), 1,
         1 + 1e-10, 0.0},
        {"end of CD on AB", pt(0, 0), pt(2, 0), pt(1, 0), pt(1, 1), 1, 1.0, 0.0},
        {"beyond the slack", pt(0, 0), pt(1, 0), pt(1 + 1e-7, -1), pt(1 + 1e-7, 1), 0, 0, 0},
        {"lines cross outside CD", pt(0, 0), pt(2, 0), pt(1, 0.5), pt(1, 1), 0, 0, 0},
        {"parallel and overlapping", pt(0, 0), pt(2, 0), pt(1, 0), pt(3, 0), 0, 0, 0},
        {"parallel apart", pt(0, 0), pt(2, 0), pt(0, 1), pt(2, 1), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The start values lie far from every expected crossing, so a write on a miss would show.
        // The id must keep its 7 on hits as well, as only the coordinates are output.
        fem_Point2 x(7, -5.0, -5.0);
        EXPECT_EQ(segment_intersection(c.a, c.b, c.c, c.d, &x), c.meets);
        if (c.meets) {
            EXPECT_NEAR(x.x, c.x, kRounding);
            EXPECT_NEAR(x.y, c.y, kRounding);
        } else {
            EXPECT_EQ(x.x, -5.0) << "a miss leaves the output alone";
            EXPECT_EQ(x.y, -5.0);
        }
        EXPECT_EQ(x.id, 7);
    }
}

TEST(NodePatchQueries, AngleBelowIsStrictAtItsEdge)
{
    struct Case {
        double angle_sum, a;
        bool below;
    };
    // The test is angle_sum < 180 - a. With a = 10 the limit is 170, so 169.9 is below and 170.0
    // is not. A negative a lifts the limit: 180 + 200 = 380 lies above 360.
    const Case cases[] = {{169.9, 10, true}, {170.0, 10, false}, {180.0, 10, false},
                          {90.0, 30, true},  {150.0, 30, false}, {360.0, -200, true}};
    fem2d_NodePatch patch(nullptr);
    for (const Case& c : cases) {
        patch.angle_sum = c.angle_sum;
        EXPECT_EQ(patch.angle_below(c.a), c.below) << c.angle_sum << " against " << c.a;
    }
}

TEST(NodePatchQueries, MarkedNeighborsNeedTheChainLabelOnBothSides)
{
    const auto mesh = make_rectangle(2, 2);
    Patches patches(*mesh);
    fem2d_NodePatch& centre = *point_by_id(*mesh, 4)->patch; // ring 1 2 5 8 7 3 (1)
    patches.label_all(-98);
    // Two ring points are put on the chain while the centre keeps -98, so the first query must
    // come back empty in spite of marked neighbours.
    point_by_id(*mesh, 5)->patch->label = -97;
    point_by_id(*mesh, 1)->patch->label = -97;
    EXPECT_TRUE(centre.marked_neighbors().empty()) << "the patch itself is not on a chain";

    // With the centre on the chain too, the same two ring points are now reported.
    centre.label = -97;
    std::vector<int> ids;
    for (const fem2d_Point* p : centre.marked_neighbors())
        ids.push_back(p->id);
    // Ring point 0 is repeated as ring point n on a closed ring.
    std::vector<int> expected;
    // The loop includes index panel_count, so a marked point that happens to start the ring is
    // expected twice. Building the list from the ring itself keeps the test independent of where
    // the ring starts.
    for (int i = 0; i <= centre.panel_count; ++i)
        if (centre.ring_points[i]->id == 1 || centre.ring_points[i]->id == 5)
            expected.push_back(centre.ring_points[i]->id);
    EXPECT_EQ(ids, expected);
    EXPECT_GE(ids.size(), 2u);
}

TEST(NodePatchQueries, FindByNeighborIdGivesTheSpokeEdge)
{
    const auto mesh = make_rectangle(2, 2);
    Patches patches(*mesh);
    const fem2d_NodePatch& centre = *point_by_id(*mesh, 4)->patch;
    for (int id : {1, 3, 5, 7, 8}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(centre.find_by_neighbor_id(id), edge_between(*mesh, 4, id));
    }
    EXPECT_EQ(centre.find_by_neighbor_id(6), nullptr) << "6 lies across the other diagonal";
    // A point is not its own neighbour, so asking for the centre's id gives null.
    EXPECT_EQ(centre.find_by_neighbor_id(4), nullptr);
}

TEST(NodePatchQueries, LocatePointMovesTheNearestFreeVertexOfTheRing)
{
    // Centre point 4 at (0.5, 0.5), border points labelled -97, the centre -98.
    struct Case {
        const char* what;
        double px, py;
        int preset_id; // point whose patch already carries the target's id, or -1
        int moved_id;
    };
    // The target (0.95, 0.5) is 0.05 from border point 5 and 0.45 from the centre. Label -97 bars
    // point 5, so the centre moves instead. Once the patch of point 5 carries the target's id,
    // 100, that point is accepted.
    const Case cases[] = {
        {"centre nearest", 0.6, 0.55, -1, 4},
        {"nearer border point not free", 0.95, 0.5, -1, 4},
        {"border point already moved to the target", 0.95, 0.5, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A successful locate_point() changes coordinates, labels and links, so each case starts
        // from a new mesh.
        const auto mesh = make_rectangle(2, 2);
        Patches patches(*mesh);
        fem2d_NodePatch& centre = *point_by_id(*mesh, 4)->patch;
        const fem2d_Point target(100, c.px, c.py);
        if (c.preset_id >= 0)
            point_by_id(*mesh, c.preset_id)->patch->label = target.id;

        fem2d_Point* moved = point_by_id(*mesh, c.moved_id);
        EXPECT_EQ(centre.locate_point(target), moved->patch);
        EXPECT_DOUBLE_EQ(moved->x, c.px);
        EXPECT_DOUBLE_EQ(moved->y, c.py);
        EXPECT_EQ(moved->patch->label, 100);
        // The link is set even when the centre itself is the vertex moved. In the first case the
        // patch's next is its own point.
        EXPECT_EQ(centre.next, moved);
    }
}

TEST(NodePatchQueries, LocatePointWalksAcrossARingEdge)
{
    // Point 6 at (0.25, 0.25); the target lies in the ring of point 7 at
    // (0.5, 0.25): the segment 6 -> target crosses the ring edge 7-12 at
    // y = 0.25 + 0.05 * 0.25 / 0.35, nearer to 7.
    const auto mesh = make_rectangle(4, 4);
    Patches patches(*mesh);
    // With every label at -98 no vertex is barred, the border included, so distance alone decides
    // the walk.
    patches.label_all(-98);
    fem2d_NodePatch& start = *point_by_id(*mesh, 6)->patch;
    // The segment reaches x = 0.5 at y = 0.2857, which is 0.036 from point 7 and 0.214 from point
    // 12. The walk goes on from point 7, whose ring contains the target, and point 7 is also the
    // closest vertex there.
    const fem2d_Point target(100, 0.6, 0.3);

    fem2d_Point* p7 = point_by_id(*mesh, 7);
    EXPECT_EQ(start.locate_point(target), p7->patch);
    EXPECT_EQ(start.next, p7);
    // Asked on the start patch, base_patch() gives the patch where the walk ended.
    EXPECT_EQ(start.base_patch(), p7->patch);
    EXPECT_DOUBLE_EQ(p7->x, 0.6);
    EXPECT_DOUBLE_EQ(p7->y, 0.3);
    EXPECT_EQ(p7->patch->label, 100);
    EXPECT_DOUBLE_EQ(start.base_point->x, 0.25) << "the start point stays";
}

TEST(NodePatchQueries, LocatePointWithNothingCrossedMovesNothing)
{
    // Border point 1 at (0.5, 0); the target lies below the mesh.
    const auto mesh = make_rectangle(2, 2);
    Patches patches(*mesh);
    // All vertices are free, so the null result below comes from the geometry and not from a
    // label.
    patches.label_all(-98);
    fem2d_NodePatch& border = *point_by_id(*mesh, 1)->patch;
    const fem2d_Point target(100, 0.5, -1.0);
    std::vector<fem_Point2> before;
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        before.push_back(*p);

    EXPECT_EQ(border.locate_point(target), nullptr);
    EXPECT_EQ(border.next, nullptr);
    int i = 0;
    for (fem2d_Point* p = mesh->points->head; p; p = p->next, ++i) {
        // The comparison is exact because coordinates that were never written must come back bit
        // for bit.
        EXPECT_EQ(p->x, before[i].x);
        EXPECT_EQ(p->y, before[i].y);
        EXPECT_EQ(p->patch->label, -98);
    }
}

TEST(NodePatchQueries, FindRingTriangleGivesTheFirstHolderBorderIncluded)
{
    const auto mesh = make_rectangle(2, 2);
    Patches patches(*mesh);
    const fem2d_NodePatch& centre = *point_by_id(*mesh, 4)->patch;
    // The point (2, 2) lies outside the unit square, so no ring triangle holds it and the index is
    // -1.
    EXPECT_EQ(centre.find_ring_triangle(fem2d_Point(0, 2.0, 2.0)), -1);
    EXPECT_EQ(centre.find_ring_triangle(fem2d_Point(0, 0.5, 0.5)), 0)
        << "every ring triangle holds the centre";

    // The corner (1, 1) is point 8: the first ring triangle with vertex 8 holds it.
    int first_with_8 = -1;
    // Where the ring starts is not fixed, so the expected index is looked up. The second loop
    // condition stops at the first triangle that has vertex 8.
    for (int j = 0; j < centre.panel_count && first_with_8 < 0; ++j)
        for (const fem2d_Point* v : centre.ring_triangles[j]->points)
            if (v->id == 8)
                first_with_8 = j;
    // Stops the test if no triangle has vertex 8, since -1 would otherwise match a failed search.
    ASSERT_GE(first_with_8, 0);
    EXPECT_EQ(centre.find_ring_triangle(fem2d_Point(0, 1.0, 1.0)), first_with_8);
}

TEST(NodePatchQueries, LocatePointWalkThatCirclesBackThrows)
{
    // Two one-triangle rings that hand the walk to each other: from a the
    // segment to P = (2, 2) crosses ring edge d-b at (1, 1) (a tie, so the
    // second end b); from b it crosses ring edge a-f at (2, 0.5), nearer a.
    fem2d_Point a(0, 0.0, 0.0), b(1, 2.0, 0.0), d(2, 0.0, 2.0), f(3, 6.0, 1.5), g(4, 1.0, -1.0);
    // The counts are set before the patches are made, because the constructor takes them from the
    // point.
    a.panel_count = b.panel_count = 1;
    fem2d_NodePatch at_a(&a), at_b(&b), at_d(&d);
    at_a.label = at_b.label = -98;
    at_d.label = -99;
    // Both rings share this one triangle. Its corners have y = 0 or y = -1, so the target at y = 2
    // is outside and the walk has to leave through an opposite edge each time.
    fem2d_Triangle below; // holds neither target nor crossing
    below.points[0] = &a;
    below.points[1] = &b;
    below.points[2] = &g;
    fem2d_Edge db, af;
    db.p1 = &d;
    db.p2 = &b;
    af.p1 = &a;
    af.p2 = &f;
    at_a.ring_triangles[0] = at_b.ring_triangles[0] = &below;
    // From a the crossing (1, 1) is equally far from d and b. From b it is (2, 0.5), about 2.06
    // from a and 4.12 from f, so the walk returns to a.
    at_a.opposite_edges[0] = &db;
    at_b.opposite_edges[0] = &af;

    const fem2d_Point target(100, 2.0, 2.0);
    try {
        // The walk steps from a to b and is about to enter a again. The message names the target's
        // id first and then the id of the point reached twice.
        at_a.locate_point(target);
        ADD_FAILURE() << "the walk should stop";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 12);
        EXPECT_EQ(e.message, "node patch walk to point 100 returns to point 0");
    }
    // The links set along the way stay in place after the throw. Here a leads to b and b back to
    // a, so a plain loop over next would not end.
    EXPECT_EQ(at_a.next, &b);
    EXPECT_EQ(at_b.next, &a);
}
