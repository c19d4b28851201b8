// Edge-list construction and the topology invariants of built meshes.
#include "support/mesh_fixtures.h"

#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

using namespace mesh_fixtures;

namespace {

// The unit square is split along the diagonal 1-2. The second triangle lists its corners as 1, 3,
// 2, so one of its sides is met from the larger id to the smaller, which exercises the ordering of
// edge ends.
MeshSpec two_triangle_square()
{
    return MeshSpec{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {1, 3, 2}}, {}};
}

// Checks what every built mesh must satisfy and returns the Euler
// characteristic V - E + F.
int check_topology(const Fem2d_Mesh& mesh)
{
    // One counter serves twice: as the id expected of the next edge and, after the walk, as the
    // true length to hold against the stored count.
    int n_edges = 0;
    for (fem2d_Edge* e = mesh.edges->head; e; e = e->next) {
        EXPECT_EQ(e->id, n_edges) << "ids follow list order";
        EXPECT_LT(e->p1->id, e->p2->id) << "edge " << e->id;
        EXPECT_NE(e->triangle1, nullptr) << "edge " << e->id;
        ++n_edges;
    }
    EXPECT_EQ(n_edges, mesh.edges->count);

    // Every edge is met by one triangle on the border and two inside;
    // triangle1/triangle2 must name exactly those triangles.
    std::map<fem2d_Edge*, std::set<fem2d_Triangle*>> users;
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        // Slot k of a triangle's edge array belongs to a fixed pair of corners: slot 0 joins
        // corners 0 and 1, slot 1 joins 0 and 2, slot 2 joins 1 and 2.
        const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (int k = 0; k < 3; ++k) {
            fem2d_Edge* e = t->edges[k];
            // A missing edge is recorded and skipped so that the rest of the mesh is still
            // checked. ASSERT macros cannot be used here because the function returns a value.
            if (!e) {
                ADD_FAILURE() << "triangle " << t->id << " lacks edge " << k;
                continue;
            }
            // The ends are compared as sets because an edge stores its smaller id first while a
            // triangle may name the corners the other way round. In triangle 1, 3, 2, slot 2 names
            // 3 and 2 but the edge runs 2 to 3.
            const std::set<fem2d_Point*> ends{e->p1, e->p2};
            EXPECT_EQ(ends,
                      (std::set<fem2d_Point*>{t->points[pairs[k][0]], t->points[pairs[k][1]]}))
                << "triangle " << t->id << " edge slot " << k;
            users[e].insert(t);
        }
    }
    for (const auto& [e, ts] : users) {
        // For an interior edge either triangle may be triangle1. Both must be found in the
        // collected set, whatever their order.
        if (ts.size() == 2) {
            EXPECT_TRUE(ts.count(e->triangle1) && ts.count(e->triangle2))
                << "interior edge " << e->id;
        } else {
            EXPECT_EQ(ts.size(), 1u);
            EXPECT_EQ(e->triangle2, nullptr) << "border edge " << e->id;
        }
    }
    // For the square of two triangles this is 4 - 5 + 2 = 1.
    return mesh.points->count - n_edges + mesh.triangles->count;
}

} // namespace

TEST(EdgeListBuild, TwoTriangleSquareNumbersEdgesInOrderOfFirstAppearance)
{
    const auto mesh = make_mesh(two_triangle_square());
    ASSERT_EQ(mesh->edges->count, 5);
    // Triangle 0, 1, 2 creates 0-1, 0-2 and 1-2. Triangle 1, 3, 2 then creates 1-3, finds 1-2
    // already there, and creates 2-3.
    const std::pair<int, int> expected[5] = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}};
    fem2d_Edge* e = mesh->edges->head;
    for (int i = 0; i < 5; ++i, e = e->next) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->id, i);
        EXPECT_EQ(e->p1->id, expected[i].first) << "edge " << i;
        EXPECT_EQ(e->p2->id, expected[i].second) << "edge " << i;
    }
    EXPECT_EQ(mesh->edges->tail->id, 4);

    fem2d_Triangle* first = triangle_by_id(*mesh, 0);
    fem2d_Triangle* second = triangle_by_id(*mesh, 1);
    fem2d_Edge* shared = edge_between(*mesh, 1, 2);
    // The triangle that creates an edge becomes triangle1 and the one that meets it later
    // triangle2, so the order of the triangle list decides which is which.
    EXPECT_EQ(shared->triangle1, first);
    EXPECT_EQ(shared->triangle2, second);
    // The slots of the second triangle hold ids 3, 2, 4: two new edges with the reused diagonal
    // between them.
    EXPECT_EQ(second->edges[0]->id, 3);
    EXPECT_EQ(second->edges[1]->id, 2);
    EXPECT_EQ(second->edges[2]->id, 4);
    EXPECT_EQ(second->edges[2]->p1->id, 2) << "edge 4 runs from point 2 to point 3";
    EXPECT_EQ(first->edges[0]->id, 0);
    EXPECT_EQ(first->edges[1]->id, 1);
    EXPECT_EQ(first->edges[2]->id, 2);
}

TEST(EdgeListBuild, StructuredRectanglesKeepTheTopologyInvariants)
{
    struct Case {
        int nx, ny;
    };
    // For 4 x 4 cells there are 32 triangles, 48 + 8 = 56 edges and 25 points, and 25 - 56 + 32 =
    // 1. The 1 x 1 case is the smallest grid, and 10 x 3 would show nx and ny being mixed up.
    for (const Case c : {Case{4, 4}, Case{10, 3}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny);
        const auto mesh = make_rectangle(c.nx, c.ny);
        EXPECT_EQ(mesh->triangles->count, 2 * c.nx * c.ny);
        // E = 3 nx ny + nx + ny for a triangulated grid
        EXPECT_EQ(mesh->edges->count, 3 * c.nx * c.ny + c.nx + c.ny);
        EXPECT_EQ(check_topology(*mesh), 1) << "a disc has Euler characteristic 1";
        int border = 0;
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
            border += e->triangle2 == nullptr;
        // Each cell side on the outline is one border edge, so 4 x 4 cells give 16 and 10 x 3
        // cells give 26.
        EXPECT_EQ(border, 2 * (c.nx + c.ny));
    }
}

TEST(EdgeListBuild, RingMeshesHaveTheirEulerCharacteristic)
{
    // The ring closes on itself, so both circles have one edge for each of the 16 steps and there
    // are no other ends. The sector below is cut open and gains two rays of 2 edges each.
    const auto annulus = make_annulus(3, 16, 1.0, 2.0);
    EXPECT_EQ(check_topology(*annulus), 0) << "an annulus has Euler characteristic 0";
    EXPECT_EQ(edges_with_reference(*annulus, kInner).size(), 16u);
    EXPECT_EQ(edges_with_reference(*annulus, kOuter).size(), 16u);

    const auto sector = make_sector(2, 6, 1.0, 2.0);
    EXPECT_EQ(check_topology(*sector), 1);
    EXPECT_EQ(edges_with_reference(*sector, kStartRay).size(), 2u);
    EXPECT_EQ(edges_with_reference(*sector, kEndRay).size(), 2u);
    EXPECT_EQ(edges_with_reference(*sector, kInner).size(), 6u);
    EXPECT_EQ(edges_with_reference(*sector, kOuter).size(), 6u);
}

TEST(EdgeListBuild, EdgeTakesTheReferenceOnlyWhenBothEndsShareIt)
{
    MeshSpec spec = two_triangle_square();
    auto mesh = make_mesh(spec);
    // Rebuild with point references set first: 0 and 1 carry 5, 2 carries 0.
    mesh->edges->delete_edge_list();
    // The points still list the edges just deleted. Without clearing them the rebuild would come
    // upon pointers to freed edges.
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->clear_neighbor_edge();
    // Point 2 keeps reference 0, so the edges cover an equal pair, two different non-zero
    // references, and pairs with a zero in them.
    point_by_id(*mesh, 0)->reference = 5;
    point_by_id(*mesh, 1)->reference = 5;
    point_by_id(*mesh, 3)->reference = 7;
    mesh->edges->build_edge_list(mesh->triangles, mesh->points);
    EXPECT_EQ(edge_between(*mesh, 0, 1)->reference, 5);
    EXPECT_EQ(edge_between(*mesh, 0, 2)->reference, 0) << "references 5 and 0";
    EXPECT_EQ(edge_between(*mesh, 1, 3)->reference, 0) << "references 5 and 7";
    // The references are 0 and 7. One marked end is not enough to mark the edge.
    EXPECT_EQ(edge_between(*mesh, 2, 3)->reference, 0);
}

TEST(EdgeListBuild, RectangleSidesCarryTheirReferences)
{
    // The cells measure 2.0 / 4 = 0.5 by 1.5 / 3 = 0.5. Rows have five points, so point 6 is the
    // second point of the second row and lies inside.
    const auto mesh = make_rectangle(4, 3, 0.0, 0.0, 2.0, 1.5);
    EXPECT_EQ(edges_with_reference(*mesh, kBottom).size(), 4u);
    EXPECT_EQ(edges_with_reference(*mesh, kTop).size(), 4u);
    EXPECT_EQ(edges_with_reference(*mesh, kLeft).size(), 3u);
    EXPECT_EQ(edges_with_reference(*mesh, kRight).size(), 3u);
    EXPECT_EQ(point_by_id(*mesh, 0)->reference, kLeft) << "the later reference wins at a corner";
    EXPECT_EQ(point_by_id(*mesh, 6)->reference, 0) << "interior point";
    // This equals the diagonal of the rectangle: the root of 2.0 squared plus 1.5 squared is 2.5.
    EXPECT_DOUBLE_EQ(mesh->feature_size(), 2.5);
}

namespace {

// Ids of the far ends of the edges registered at point id, in array order.
std::vector<int> registered_ends(const Fem2d_Mesh& mesh, int id)
{
    // Only edges that start at this point are in its array. An edge to a smaller id is registered
    // at the other end and does not show up here.
    const fem2d_Point* p = point_by_id(mesh, id);
    std::vector<int> ends;
    for (int i = 0; i < p->neighbor_edge_count; ++i) {
        EXPECT_EQ(p->neighbor_edges[i]->p1, p) << "edge registered at its first point";
        ends.push_back(p->neighbor_edges[i]->p2->id);
    }
    return ends;
}

} // namespace

// Each edge is registered at its smaller-id end, in order of creation; a
// triangle corner outside the point list (a point being added) still gets
// its edges.
TEST(EdgeListBuild, RegistersEachEdgeAtItsFirstPoint)
{
    for (const bool stray_corner : {false, true}) {
        SCOPED_TRACE(stray_corner ? "corner outside the point list" : "all corners listed");
        auto mesh = make_mesh(two_triangle_square());
        mesh->edges->delete_edge_list();
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            p->clear_neighbor_edge();
        // Id 9 is larger than the ids 0 to 3 of the mesh, so the stray point is always the second
        // end of its edges. Being declared after the mesh it is also destroyed first, while the
        // mesh's triangle still names it.
        fem2d_Point stray(9, 2.0, 2.0);
        if (stray_corner)
            triangle_by_id(*mesh, 1)->points[1] = &stray; // triangle 1, 9, 2
        mesh->edges->build_edge_list(mesh->triangles, mesh->points);
        // Triangle 0 comes first and is the same in both cases, so the edges of point 0 do not
        // change.
        EXPECT_EQ(registered_ends(*mesh, 0), (std::vector<int>{1, 2}));
        EXPECT_EQ(registered_ends(*mesh, 1),
                  stray_corner ? (std::vector<int>{2, 9}) : (std::vector<int>{2, 3}));
        // The second triangle is 1, 3, 2 or 1, 9, 2. Its last side becomes 2-3 or 2-9 and is
        // registered at point 2 either way.
        EXPECT_EQ(registered_ends(*mesh, 2),
                  stray_corner ? (std::vector<int>{9}) : (std::vector<int>{3}));
        EXPECT_EQ(mesh->edges->count, 5);
        // Edges are registered at the smaller id, which the stray point never has, so its array
        // stays empty.
        EXPECT_EQ(stray.neighbor_edge_count, 0);
        mesh->edges->delete_edge_list(); // before the stray point goes
    }
}
