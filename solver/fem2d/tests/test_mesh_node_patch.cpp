// Node patches built on the fixture meshes: ring sizes, angle sums of
// interior points and of 180- and 90-degree border points.
#include "support/mesh_fixtures.h"

#include "detail/node_patch_ring.h"
#include "fem2d_Edge.h"
#include "fem2d_NodePatch.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include <gtest/gtest.h>

#include <memory>

using namespace mesh_fixtures;

namespace {

constexpr double kAngleRounding = 1e-9; // degrees; acos near 0 and 180 loses digits

// Linear search by address, not by id. It returns the first triangle in list order with this
// corner, or null when no triangle uses the point.
fem2d_Triangle* triangle_holding(const Fem2d_Mesh& mesh, const fem2d_Point* p)
{
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        for (fem2d_Point* v : t->points)
            if (v == p)
                return t;
    return nullptr;
}

// Construction alone leaves the label at -99. The ring builder starts from any triangle at the
// point and sets the label to -98 for a closed ring or -97 for an open fan. The patch refers to
// points, edges and triangles of the mesh, so the mesh must outlive it.
std::unique_ptr<fem2d_NodePatch> patch_of(const Fem2d_Mesh& mesh, int point_id)
{
    fem2d_Point* p = point_by_id(mesh, point_id);
    auto patch = std::make_unique<fem2d_NodePatch>(p);
    planix_detail::build_node_patch_ring(*patch, triangle_holding(mesh, p));
    return patch;
}

} // namespace

TEST(NodePatch, MadeWithoutAPointIsEmpty)
{
    const fem2d_NodePatch patch(nullptr);
    EXPECT_EQ(patch.label, -100);
    EXPECT_EQ(patch.angle_sum, 0.0);
    EXPECT_EQ(patch.domain, nullptr);
    EXPECT_EQ(patch.base_point, nullptr);
    EXPECT_EQ(patch.spoke_edges, nullptr);
}

TEST(NodePatch, MadeFromAPointCopiesItAndLinksBack)
{
    const auto mesh = make_rectangle(2, 2);
    // A 2 x 2 grid has three points in a row, so id 4 is the middle one, at (0.5, 0.5).
    fem2d_Point* centre = point_by_id(*mesh, 4);
    const fem2d_NodePatch patch(centre);
    EXPECT_EQ(patch.label, -99);
    EXPECT_EQ(centre->patch, &patch);
    // The number of triangles around the point is known before any ring is built, because it is
    // taken from the point.
    EXPECT_EQ(patch.panel_count, 6);
    EXPECT_DOUBLE_EQ(patch.x, 0.5);
    EXPECT_DOUBLE_EQ(patch.y, 0.5);
}

TEST(NodePatch, InteriorPointHasAClosedRingOf360Degrees)
{
    const auto mesh = make_rectangle(2, 2);
    const auto patch = patch_of(*mesh, 4);
    EXPECT_EQ(patch->label, -98);
    EXPECT_NEAR(patch->angle_sum, 360.0, kAngleRounding);
    // With n panels the spokes and ring points take n + 1 entries, and on a closed ring entry n
    // repeats entry 0. Code that walks panel j can thus use j + 1 without wrapping.
    EXPECT_EQ(patch->spoke_edges[6], patch->spoke_edges[0]) << "the last spoke is the first";
    EXPECT_EQ(patch->ring_points[6], patch->ring_points[0]);
    for (int j = 0; j < 6; ++j) {
        SCOPED_TRACE(j);
        const fem2d_Triangle* t = patch->ring_triangles[j];
        // Panel j is the triangle between spokes j and j + 1, and opposite edge j joins ring
        // points j and j + 1. The three lookups check this for every panel.
        EXPECT_EQ(t->find_edge(patch->base_point, patch->ring_points[j]), patch->spoke_edges[j]);
        EXPECT_EQ(t->find_edge(patch->base_point, patch->ring_points[j + 1]),
                  patch->spoke_edges[j + 1]);
        EXPECT_EQ(t->find_edge(patch->ring_points[j], patch->ring_points[j + 1]),
                  patch->opposite_edges[j]);
    }
}

TEST(NodePatch, BorderPointsHaveOpenFansOfTheirCornerAngle)
{
    struct Case {
        int point_id;
        int triangles;
        double angle;
    };
    // 3 x 3 grid of a 2 x 2 rectangle: point 1 lies mid-bottom, 0 and 2 are corners.
    const Case cases[] = {{1, 3, 180.0}, {0, 2, 90.0}, {2, 1, 90.0}, {8, 2, 90.0}};
    // The cells are cut along the diagonal that meets corners 0 and 8, so those have two triangles
    // of 45 degrees each, while corner 2 has a single triangle with the full right angle.
    const auto mesh = make_rectangle(2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "point " << c.point_id);
        const auto patch = patch_of(*mesh, c.point_id);
        EXPECT_EQ(patch->panel_count, c.triangles);
        EXPECT_EQ(patch->label, -97);
        EXPECT_NEAR(patch->angle_sum, c.angle, kAngleRounding);
        // Both ends of an open fan are border edges.
        EXPECT_EQ(patch->spoke_edges[0]->triangle2, nullptr);
        // An open fan of n triangles has n + 1 different spokes, so index n is the last one and
        // not a repeat of the first.
        EXPECT_EQ(patch->spoke_edges[c.triangles]->triangle2, nullptr);
    }
}

TEST(NodePatch, SectorCornerHasTheSectorAngle)
{
    const auto mesh = make_sector(2, 4, 1.0, 2.0);
    // Point 0 lies on the inner arc at theta = 0.
    const auto patch = patch_of(*mesh, 0);
    EXPECT_EQ(patch->label, -97);
    // Interior angle between the start ray and the inner-arc chord.
    const double chord_angle = 90.0 + 45.0 / 4 / 2;
    // One arc step is 45 / 4 = 11.25 degrees. The chord leans from the tangent by half a step, so
    // the corner measures 90 + 5.625 = 95.625 degrees.
    EXPECT_NEAR(patch->angle_sum, chord_angle, kAngleRounding);
}
