// Entities, lists and element geometry of the unified mesh.
#include "mesh_fixtures.h"

#include "mesh_Hexa.h"
#include "mesh_Tetra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace gridova_test;

namespace {
// Checks the linked lists of the unified mesh and the geometry of its points, edges, facets and
// blocks on hand-made inputs of a few entities. The two helpers turn a point list into plain ids
// and back, so that the renumbering and deletion cases can be written as short tables. Later tests
// register neighbour edges directly on points, or build a UniMesh with the fixture calls and
// compare areas, normals, signs and flips with values that can be worked out by hand. Several
// results are stored in the entity by a setter call, which therefore has to run before the field
// is read.
std::vector<int> ids_of(mesh_PointList& list)
{
    std::vector<int> ids;
    for (mesh_Point* p = list.head_point; p; p = p->next)
        ids.push_back(p->id);
    return ids;
}

// Each point gets its id as its x coordinate too, so a test can tell whose content a node holds
// after a deletion.
void fill_points(mesh_PointList& list, const std::vector<int>& ids)
{
    for (int id : ids) {
        // The position lies far beyond the length of these lists, so points end up in the order of
        // ids.
        list.point_insert(1 << 30, new mesh_Point(id, id, 0, 0));
        // The caller keeps the count: insertion leaves it alone, while point_delete lowers it, as
        // the 3 to 2 step in the deletion case shows.
        ++*list.count_ref;
    }
}
} // namespace

TEST(MeshEntityList, NewListIsEmpty)
{
    mesh_EdgeList list;
    EXPECT_EQ(list.mesh_EntityList::count, 0);
    // With min_id above max_id, an empty list describes an empty id range.
    EXPECT_EQ(list.min_id, 1410065408);
    EXPECT_EQ(list.max_id, -1);
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.end(), nullptr);
}

TEST(MeshEntityList, RenumberingTruncationAndDeletion)
{
    struct Case {
        const char* name;
        std::vector<int> ids;
        int op; // 0 rearrange_id(0), 1 rearrange_id(2), 2 end_by_entity(third), 3 delete the second
        std::vector<int> expected;
    };
    // From ids 7, 3, 9, rearrange_id(0) gives 0, 1, 2, while rearrange_id(2) keeps the first two
    // and gives the third 8, one above the larger kept id. Ending a list of five at its third
    // point leaves three points, renumbered from 0.
    const Case cases[] = {
        {"rearrange 0", {7, 3, 9}, 0, {0, 1, 2}},
        {"rearrange keep 2", {7, 3, 9}, 1, {7, 3, 8}},
        {"end by third of five", {4, 5, 6, 7, 8}, 2, {0, 1, 2}},
        {"delete middle", {10, 11, 12}, 3, {10, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh_PointList list;
        fill_points(list, c.ids);
        std::vector<mesh_Point*> cut;
        switch (c.op) {
        case 0:
            list.rearrange_id(0);
            break;
        case 1:
            list.rearrange_id(2);
            break;
        case 2: {
            mesh_Point* third = list.get_point(2);
            // The tail is collected before the call, because afterwards the list no longer leads
            // to these points and they could not be freed.
            for (mesh_Point* p = third->next; p; p = p->next)
                cut.push_back(p);
            list.end_by_entity(third);
            break;
        }
        case 3: {
            mesh_Point* second = list.get_point(1);
            list.point_delete(*second);
            EXPECT_EQ(second->x, 12.0); // the successor's content moved into place
            EXPECT_EQ(*list.count_ref, 2);
            // The object at second stays in the list and now holds the last point's content, so it
            // has become the tail; it is the successor's own node that left the list.
            EXPECT_EQ(list.end(), second);
            break;
        }
        }
        EXPECT_EQ(ids_of(list), c.expected);
        for (mesh_Point* p : cut) // unlinked, not freed, by end_by_entity
            delete p;
    }
}

TEST(MeshEntityList, NeighborEdgeRegistrationHitAndMiss)
{
    mesh_Point p(0, 0, 0, 0), q(1, 1, 0, 0);
    mesh_PointList list;
    mesh_Edge e1, e2, e3;
    e1.first = &p;
    e1.second = &q;
    e2.first = &p;
    e2.second = &q;
    e3.first = &q;
    e3.second = &p;
    EXPECT_EQ(list.neighbor_edge_insert(&p, &q, &e1), nullptr);
    // A null result means the edge was registered. A second edge with the same ends is not stored;
    // the one already there comes back, and n_edges stays at 1.
    EXPECT_EQ(list.neighbor_edge_insert(&p, &q, &e2), &e1);
    EXPECT_EQ(p.n_edges, 1);
    // Registration belongs to the first point given, so the pair q, p misses even though p already
    // knows an edge to q.
    EXPECT_EQ(list.neighbor_edge_insert(&q, &p, &e3), nullptr);
    EXPECT_EQ(q.n_edges, 1);
}

TEST(MeshEntityList, NeighborArraysGrowPastManyRegistrations)
{
    mesh_PointList list;
    mesh_Point hub(0, 0, 0, 0);
    std::vector<mesh_Point> others;
    // The edges keep addresses of elements of this vector; without the reserve, a growing
    // emplace_back would move the points and leave those addresses dangling.
    others.reserve(100);
    std::vector<mesh_Edge> edges(100);
    for (int i = 0; i < 100; ++i) {
        others.emplace_back(i + 1, i, 1, 0);
        edges[i].first = &hub;
        edges[i].second = &others[i];
        ASSERT_EQ(list.neighbor_edge_insert(&hub, &others[i], &edges[i]), nullptr);
    }
    ASSERT_EQ(hub.n_edges, 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(hub.neighbor_edges[i], &edges[i]);
}

TEST(MeshEntityList, CountsKindsRefsAndLargeRefs)
{
    UniMesh mesh;
    add_nodes(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    add_facet(mesh, KORSM_LinearTriangle, {0, 1, 2}, 0);
    add_facet(mesh, KORSM_LinearTriangle, {1, 3, 2}, 3);
    add_facet(mesh, KORSM_LinearQuadrangle, {0, 1, 3, 2}, 3);
    mesh.facets->count();
    // The qualified name reaches the base class's counter, since plain count names the method
    // called just above.
    EXPECT_EQ(mesh.facets->mesh_EntityList::count, 3);
    EXPECT_EQ(mesh.facets->n_ref, 2);
    EXPECT_EQ(mesh.facets->n_triangles, 2);
    EXPECT_EQ(mesh.facets->n_quadrangles, 1);
    // The histogram is indexed by reference, so references 0, 3, 3 need slots 0 to 3, and slot 3
    // holds 2.
    ASSERT_EQ(mesh.facets->ref_histogram.size(), 4u);
    EXPECT_EQ(mesh.facets->ref_histogram[3], 2);

    // A domain number beyond the initial one million slots is counted too.
    mesh.facets->head_facet->ref = 2000000;
    mesh.facets->count();
    ASSERT_EQ(mesh.facets->ref_histogram.size(), 2000001u);
    EXPECT_EQ(mesh.facets->ref_histogram[2000000], 1);
}

TEST(MeshEntity, EdgeWithMiddleNodeReportsThreeNodes)
{
    mesh_Point a(0, 0, 0, 0), b(1, 2, 0, 0);
    mesh_Edge e;
    e.first = &a;
    e.second = &b;
    e.mid_point_set();
    ASSERT_NE(e.mid_point, nullptr);
    EXPECT_EQ(e.getNumMeshPoints(), 3);
    EXPECT_EQ(e.getMeshPoint(1), e.mid_point);
    EXPECT_EQ(e.getMeshPoint(2), &b);
    EXPECT_DOUBLE_EQ(e.mid_point->x, 1.0);
    EXPECT_EQ(e.type, KORSM_QuadEdge);
    // A second call must keep the existing middle node instead of making another one.
    mesh_Point* mid = e.mid_point;
    e.mid_point_set();
    EXPECT_EQ(e.mid_point, mid);
}

TEST(MeshGeometry, RightTriangleAreaNormalAndSign)
{
    UniMesh mesh;
    add_nodes(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    mesh_Facet* f = add_facet(mesh, KORSM_LinearTriangle, {0, 1, 2}, 0);
    // Swapping two nodes reverses the winding: the area is unchanged, but the normal turns from +z
    // to -z and the sign with it.
    mesh_Facet* g = add_facet(mesh, KORSM_LinearTriangle, {0, 2, 1}, 0);
    EXPECT_DOUBLE_EQ(f->area(), 0.5);
    EXPECT_DOUBLE_EQ(f->normal(2), 1.0);
    EXPECT_DOUBLE_EQ(g->normal(2), -1.0);
    f->set_sign();
    g->set_sign();
    EXPECT_EQ(f->sign(), 1);
    EXPECT_EQ(g->sign(), -1);
}

TEST(MeshGeometry, FlipAndRotation)
{
    UniMesh mesh;
    add_nodes(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    mesh_Block* b = add_block(mesh, KORSM_LinearTetra, {0, 1, 2, 3}, 1);
    // The triple product of the three edge vectors from node 0 is 1 for the order 0, 1, 2, 3 and
    // -1 once the last two are swapped, which is what flip records.
    mesh_Block* c = add_block(mesh, KORSM_LinearTetra, {0, 1, 3, 2}, 1);
    b->set_flip();
    c->set_flip();
    EXPECT_EQ(b->flip, 0);
    EXPECT_EQ(c->flip, 1);

    mesh_Point p(0, 1, 0, 0), origin(1, 0, 0, 0);
    const double z_axis[3] = {0, 0, 1};
    // A quarter turn about the z axis through the origin takes (1, 0, 0) to (0, 1, 0).
    p.self_rotation(std::numbers::pi / 2, &origin, z_axis);
    constexpr double tol = 1e-15; // cos(pi/2) rounds to 6e-17
    EXPECT_NEAR(p.x, 0.0, tol);
    EXPECT_NEAR(p.y, 1.0, tol);
    EXPECT_NEAR(p.z, 0.0, tol);
}

TEST(MeshGeometry, OuterNormalsOfATetrahedronPointOutwards)
{
    UniMesh mesh;
    add_nodes(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    add_block(mesh, KORSM_LinearTetra, {0, 1, 2, 3}, 1);
    build_3d(mesh);
    const double centroid[3] = {0.25, 0.25, 0.25};
    int n = 0;
    for (mesh_Facet* f = mesh.facets->head_facet; f; f = f->next, ++n) {
        f->get_outer_normal();
        double mid[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            mid[0] += f->points[k]->x / 3;
            mid[1] += f->points[k]->y / 3;
            mid[2] += f->points[k]->z / 3;
        }
        // A positive dot product of the normal with the vector from centroid to facet centre means
        // outwards. For the facet in z = 0 that vector is (1/12, 1/12, -1/4), and the normal (0,
        // 0, -1) gives 1/4.
        const double away = (mid[0] - centroid[0]) * f->outer_normal[0] +
                            (mid[1] - centroid[1]) * f->outer_normal[1] +
                            (mid[2] - centroid[2]) * f->outer_normal[2];
        EXPECT_GT(away, 0.0) << "facet " << f->id;
        EXPECT_NEAR(std::hypot(f->outer_normal[0], f->outer_normal[1], f->outer_normal[2]), 1.0,
                    1e-15);
    }
    EXPECT_EQ(n, 4);
}
