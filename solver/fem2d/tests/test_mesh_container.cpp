// Mesh container: freeing, unit scaling, display flags, point location,
// smallest element, edge look-ups and the neighbour-edge arrays.
#include "support/mesh_fixtures.h"

#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

// Unit square split along the diagonal 1-2: triangle 0 = (0, 1, 2),
// triangle 1 = (1, 3, 2).
std::unique_ptr<Fem2d_Mesh> two_triangle_square()
{
    // Points are numbered by their position in the first list and the triangles refer to those
    // numbers; the third list, the regions, stays empty.
    return make_mesh({{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {1, 3, 2}}, {}});
}

// Returns copies in list order, so a snapshot taken before an operation can be compared index by
// index with one taken after it.
std::vector<std::array<double, 2>> coordinates(const Fem2d_Mesh& mesh)
{
    std::vector<std::array<double, 2>> xy;
    for (fem2d_Point* p = mesh.points->head; p; p = p->next)
        xy.push_back({p->x, p->y});
    return xy;
}

} // namespace

TEST(MeshFreeing, DeleteMeshTwiceAndThenDestroyingFreesEachListOnce)
{
    auto mesh = make_rectangle(3, 2);
    mesh->delete_mesh();
    EXPECT_EQ(mesh->points, nullptr);
    EXPECT_EQ(mesh->edges, nullptr);
    EXPECT_EQ(mesh->triangles, nullptr);
    EXPECT_EQ(mesh->domains, nullptr);
    EXPECT_EQ(mesh->lines, nullptr);
    // The second call and the structure call find only null lists and must accept them.
    mesh->delete_mesh();
    mesh->delete_mesh_structure();
    // The destructor runs on the emptied record (the sanitizer build
    // reports any double free).
}

TEST(MeshFreeing, StructureGoesButUnitAndBoundingBoxStay)
{
    auto mesh = make_rectangle(2, 2, 0.0, 0.0, 3.0, 4.0);
    mesh->unit = 0.01;
    mesh->delete_mesh_structure();
    EXPECT_EQ(mesh->points, nullptr);
    EXPECT_EQ(mesh->triangles, nullptr);
    EXPECT_DOUBLE_EQ(mesh->unit, 0.01);
    // The feature size is the diagonal of the 3 x 4 box, sqrt(9 + 16) = 5. It still comes out
    // after the points are gone, so it rests on the stored box.
    EXPECT_DOUBLE_EQ(mesh->feature_size(), 5.0);
}

TEST(MeshFreeing, PartMeshZeroIsAViewAndNeverFreed)
{
    auto mesh = make_rectangle(1, 1);
    auto view = std::make_unique<Fem2d_Mesh>();
    // The view stays owned by its unique_ptr. Freeing entry 0 through the vector would delete the
    // same object twice.
    mesh->part_meshes.push_back(view.get());
    mesh->delete_part_meshes();
    EXPECT_TRUE(mesh->part_meshes.empty());

    // Entries from 1 on are owned; null entries are skipped.
    mesh->part_meshes = {view.get(), nullptr, make_rectangle(1, 1).release()};
    // The third entry was released from its unique_ptr, so this call is what frees it, while the
    // view in entry 0 has to survive.
    mesh->delete_part_meshes();
    EXPECT_TRUE(mesh->part_meshes.empty());
    view->triangles = nullptr; // still a live object
}

TEST(MeshFreeing, ResetPointersLeavesTheListsToTheirOwner)
{
    auto owner = make_rectangle(2, 1);
    auto borrower = std::make_unique<Fem2d_Mesh>();
    borrower->points = owner->points;
    borrower->edges = owner->edges;
    borrower->triangles = owner->triangles;
    // Both records hold the same raw list pointers. Without this step the borrower's destructor
    // would free lists that the owner still uses.
    borrower->reset_pointers();
    EXPECT_EQ(borrower->points, nullptr);
    EXPECT_EQ(borrower->edges, nullptr);
    EXPECT_EQ(borrower->triangles, nullptr);
    borrower.reset();
    // Two cells of two triangles each.
    EXPECT_EQ(owner->triangles->count, 4) << "the owner's lists survive the borrower";
}

TEST(MeshScaling, MultipliesByMillimetreOverUnit)
{
    struct Case {
        double unit;
        double factor;
    };
    // 0.001 / unit: millimetre meshes stay, metre meshes shrink 1000 times.
    const Case cases[] = {{0.001, 1.0}, {1.0, 0.001}, {0.01, 0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit);
        // The box runs from (-1, 2) to (3, 5), so a sign error or swapped axes would change the
        // numbers checked below. With unit 0.01 the lower x bound becomes -1 * 0.1 = -0.1.
        auto mesh = make_rectangle(2, 1, -1.0, 2.0, 3.0, 5.0);
        mesh->unit = c.unit;
        const auto before = coordinates(*mesh);
        mesh->scale_mesh();
        const auto after = coordinates(*mesh);
        for (std::size_t i = 0; i < before.size(); ++i) {
            // One multiplication each: within one rounding of the exact product.
            EXPECT_NEAR(after[i][0], before[i][0] * c.factor, 1e-15 * std::abs(before[i][0]));
            EXPECT_NEAR(after[i][1], before[i][1] * c.factor, 1e-15 * std::abs(before[i][1]));
        }
        EXPECT_DOUBLE_EQ(mesh->xmin(), -1.0 * c.factor);
        EXPECT_DOUBLE_EQ(mesh->ymax(), 5.0 * c.factor);
        EXPECT_FALSE(mesh->scaled) << "the flag belongs to the parser";

        mesh->reverse_scale_mesh();
        const auto back = coordinates(*mesh);
        for (std::size_t i = 0; i < before.size(); ++i) {
            // Scaling there and back can round more than once, so the comparison allows a few
            // units in the last place instead of asking for identical values.
            EXPECT_DOUBLE_EQ(back[i][0], before[i][0]);
            EXPECT_DOUBLE_EQ(back[i][1], before[i][1]);
        }
        EXPECT_DOUBLE_EQ(mesh->xmin(), -1.0 * c.factor) << "the box is not scaled back";
    }
}

TEST(MeshShowSettings, RestoreAndRecountShowEveryTriangle)
{
    auto mesh = make_rectangle(3, 1);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->shown = false;
    mesh->restore_show_setting();
    // Three cells of two triangles each.
    EXPECT_EQ(mesh->shown_count, 6);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        EXPECT_TRUE(t->shown);

    // Sets up a contradictory state, one hidden triangle and a count of 0. The recount does not
    // arrive at the 5 triangles still shown: it shows the hidden one again and reports 6.
    mesh->triangles->head->shown = false;
    mesh->shown_count = 0;
    mesh->recalculate_num_triangles_show();
    EXPECT_EQ(mesh->shown_count, 6);
    EXPECT_TRUE(mesh->triangles->head->shown);
}

TEST(MeshPointLocation, FindsTheFirstTriangleInListOrder)
{
    auto mesh = two_triangle_square();
    fem2d_Triangle* first = mesh->triangles->head;
    fem2d_Triangle* second = first->next;
    // Sub-areas of the unit square's halves are sums of exact binary
    // fractions here, so 1e-12 only guards against rounding.
    const double tol = 1e-12;
    struct Case {
        double x, y;
        fem2d_Triangle* expected;
        const char* what;
    };
    const Case cases[] = {
        {0.2, 0.2, first, "inside the first"},
        {0.75, 0.75, second, "inside the second"},
        {0.5, 0.5, first, "on the shared diagonal"},
        {1.0, 0.0, first, "on the shared vertex"},
        {1.0, 1.0, second, "at a vertex of the second only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fem2d_Point p(0, c.x, c.y);
        // Starts at null for each case, so a point that is not found cannot pass on the result of
        // the case before.
        fem2d_Triangle* found = nullptr;
        // A triangle contains the point when the three areas the point forms with its sides add up
        // to its own area within the tolerance. For (0.2, 0.2) the first triangle gives 0.1 + 0.1
        // + 0.3 = 0.5, a match; the second gives 0.4 + 0.4 + 0.3 = 1.1 against 0.5.
        mesh->find_element_containing_point(&p, found, tol);
        EXPECT_EQ(found, c.expected);
    }
}

TEST(MeshPointLocation, LeavesTheCallersValueWhenNothingContainsThePoint)
{
    auto mesh = two_triangle_square();
    // A triangle outside the mesh, so an untouched result can be told apart both from null and
    // from a triangle that was found.
    fem2d_Triangle sentinel;
    fem2d_Triangle* found = &sentinel;
    fem2d_Point outside(0, 1.5, 0.5);
    mesh->find_element_containing_point(&outside, found, 1e-12);
    EXPECT_EQ(found, &sentinel);

    // The tolerance is an absolute area, compared strictly: the point
    // sub-areas of (1.25, 0.5) exceed the second triangle's area by exactly
    // 0.25 (0.125 + 0.25 + 0.375 - 0.5) and the first one's by 0.75.
    fem2d_Point near(0, 1.25, 0.5);
    mesh->find_element_containing_point(&near, found, 0.25);
    EXPECT_EQ(found, &sentinel);
    // Just above the excess of 0.25 the second triangle qualifies, while the first, at 0.75, is
    // still rejected even though it is tried earlier.
    mesh->find_element_containing_point(&near, found, 0.2500001);
    EXPECT_EQ(found, mesh->triangles->head->next);
}

TEST(MeshMinArea, ReportsEachNewMinimumAndIgnoresZeroAreas)
{
    auto mesh = make_rectangle(2, 1);
    // One value per triangle of the 2 x 1 mesh, in list order. The zero is skipped, and the second
    // 0.25 prints no line because only a strictly smaller area counts as a new minimum.
    const double areas[] = {0.5, 0.0, 0.25, 0.25};
    int i = 0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->set_area(areas[i++]);
    // The method writes its progress to standard output, and the exact text is checked, so the
    // capture has to start before the call.
    testing::internal::CaptureStdout();
    EXPECT_DOUBLE_EQ(mesh->get_min_area_element(), 0.25);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tri:0, area: 5.000000e-01\ntri:2, area: 2.500000e-01\n");

    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->set_area(0.0);
    testing::internal::CaptureStdout();
    // With no area above zero, nothing replaces the starting value 1e10 and no line is printed.
    EXPECT_DOUBLE_EQ(mesh->get_min_area_element(), 1e10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MeshEdgeLookup, FindsAnEdgeFromEitherEndPoint)
{
    auto mesh = make_rectangle(2, 2);
    // Points are numbered row by row, three to a row: point 1 is (0.5, 0), point 4 lies directly
    // above it, and point 8 is the corner (1, 1), which shares no edge with point 1.
    fem2d_Point* a = point_by_id(*mesh, 1);
    fem2d_Point* b = point_by_id(*mesh, 4);
    fem2d_Edge* expected = edge_between(*mesh, 1, 4);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(mesh->find_edge_by_points(a, b), expected);
    EXPECT_EQ(mesh->find_edge_by_points(b, a), expected);
    EXPECT_EQ(mesh->find_edge_by_points(a, point_by_id(*mesh, 8)), nullptr);
}

TEST(MeshNeighbourEdges, RebuildRegistersEachEdgeAtBothEnds)
{
    auto mesh = make_rectangle(3, 2);
    mesh->rebuild_neighbour_edges();
    // Counts the edge ends from the edge list alone, which gives a figure independent of the
    // arrays under test.
    std::map<fem2d_Point*, int> degree;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        ++degree[e->p1];
        ++degree[e->p2];
    }
    for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
        SCOPED_TRACE(testing::Message() << "point " << p->id);
        // Stops the test on a mismatch, because the loop below indexes the array up to this count.
        ASSERT_EQ(p->neighbor_edge_count, degree[p]);
        for (int i = 0; i < p->neighbor_edge_count; ++i) {
            const fem2d_Edge* e = p->neighbor_edges[i];
            EXPECT_TRUE(e->p1 == p || e->p2 == p);
        }
    }
    // A rebuild replaces the arrays rather than adding to them.
    mesh->rebuild_neighbour_edges();
    // Had the second rebuild appended, the first point would now report twice its degree.
    EXPECT_EQ(mesh->points->head->neighbor_edge_count, degree[mesh->points->head]);

    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        EXPECT_EQ(find_edge_between_points(e->p1, e->p2), e);
        EXPECT_EQ(find_edge_between_points(e->p2, e->p1), e);
    }
    // The 3 x 2 cells have 4 x 3 = 12 points, so 0 and 11 are opposite corners with no common
    // edge.
    EXPECT_EQ(find_edge_between_points(point_by_id(*mesh, 0), point_by_id(*mesh, 11)), nullptr);
}

TEST(MeshNeighbourEdges, AnEndPointOutsideThePointListStillGetsItsEdges)
{
    auto mesh = make_rectangle(1, 1);
    // This point is never added to the mesh's point list and is reachable only through the edge
    // inserted below. A rebuild that served only listed points would leave it without an array.
    fem2d_Point outside(99, 5.0, 5.0);
    fem2d_Point* corner = point_by_id(*mesh, 3);
    const int corner_degree = 2 + 1; // two sides and the diagonal
    mesh->edges->insert_edge(corner, &outside, 0);
    mesh->rebuild_neighbour_edges();
    EXPECT_EQ(corner->neighbor_edge_count, corner_degree + 1);
    ASSERT_EQ(outside.neighbor_edge_count, 1);
    // The inserted edge was appended last, so the list's tail identifies it.
    EXPECT_EQ(outside.neighbor_edges[0], mesh->edges->tail);
    EXPECT_EQ(find_edge_between_points(&outside, corner), mesh->edges->tail);
}

TEST(MeshTranslatePart, MovesTheDomainsVerticesOnce)
{
    // Two regions: triangle 0 in domain 0, triangle 1 in domain 1; points
    // 1 and 2 are shared.
    auto mesh = make_mesh({{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {1, 3, 2}}, {1, 2}});
    // The argument 1 is the domain index, counted from 0, not the region number 2. Triangle 1 has
    // the vertices 1, 3 and 2, so the shared points move with it and only point 0 stays.
    mesh->translate_mesh_part(1, 0.5, -2.0);
    const auto xy = coordinates(*mesh);
    // Point 2 goes from (0, 1) to (0 + 0.5, 1 - 2) = (0.5, -1). These values are exact in binary,
    // so the vectors can be compared with plain equality.
    const std::vector<std::array<double, 2>> expected = {{0, 0}, {1.5, -2}, {0.5, -1}, {1.5, -1}};
    EXPECT_EQ(xy, expected);
    // The moved flags have to be clear again afterwards, so the call leaves no mark on the points
    // for later operations.
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        EXPECT_FALSE(p->has_moved);
}
