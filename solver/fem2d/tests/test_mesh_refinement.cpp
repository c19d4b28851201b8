// Adaptive refinement by longest-edge bisection and the circumcircle edge
// swap. A pass must leave a conforming mesh: every edge in one or two
// triangles (one only on the outer boundary, so no hanging point), each
// triangle's edges joining its vertex pairs, every region's area unchanged
// and ids consecutive. A bisected slave edge of a matching pair takes its
// master edge along and the halves are tied slave to master.
#include "support/mesh_fixtures.h"

#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

// Regions by the centroid's distance from the origin: the force region
// inside kForceRadius, an air gap to kIronRadius, then the outer region.
constexpr int kForceRegion = 1;
constexpr int kOuterRegion = 2;
constexpr int kGapRegion = 3;
constexpr double kForceRadius = 0.5;
constexpr double kIronRadius = 0.7;

double signed_area(const fem2d_Triangle& t)
{
    const fem2d_Point &a = *t.points[0], &b = *t.points[1], &c = *t.points[2];
    return 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

std::map<int, double> region_areas(const Fem2d_Mesh& mesh)
{
    std::map<int, double> areas;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        areas[t->domain_index] += std::fabs(signed_area(*t));
    return areas;
}

bool joins(const fem2d_Edge* e, const fem2d_Point* a, const fem2d_Point* b)
{
    return (e->p1 == a && e->p2 == b) || (e->p1 == b && e->p2 == a);
}

template <class Node> void expect_consecutive_ids(const Node* head, int count, const char* what)
{
    int n = 0;
    for (const Node* x = head; x; x = x->next, ++n)
        ASSERT_EQ(x->id, n) << what << " ids have a gap";
    EXPECT_EQ(n, count) << what << " count";
}

// The conformity checks of a finished pass; on_boundary tells the outer
// boundary's edges by their midpoint.
void expect_conforming(const Fem2d_Mesh& mesh, bool (*on_boundary)(double, double))
{
    expect_consecutive_ids(mesh.points->head, mesh.points->count, "point");
    expect_consecutive_ids(mesh.edges->head, mesh.edges->count, "edge");
    expect_consecutive_ids(mesh.triangles->head, mesh.triangles->count, "triangle");
    std::map<const fem2d_Edge*, int> uses;
    for (const fem2d_Edge* e = mesh.edges->head; e; e = e->next) {
        EXPECT_NE(e->match_mark, -1) << "edge " << e->id << " was bisected but stayed";
        EXPECT_LT(e->p1->id, e->p2->id) << "edge " << e->id;
        uses[e] = 0;
    }
    static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        EXPECT_LT(t->points[0]->id, t->points[1]->id) << "triangle " << t->id;
        EXPECT_LT(t->points[1]->id, t->points[2]->id) << "triangle " << t->id;
        EXPECT_GT(std::fabs(signed_area(*t)), 0.0) << "triangle " << t->id << " is degenerate";
        for (int k = 0; k < 3; ++k) {
            const fem2d_Edge* e = t->edges[k];
            ASSERT_TRUE(uses.count(e)) << "triangle " << t->id << " uses an edge outside the list";
            EXPECT_TRUE(joins(e, t->points[kPairs[k][0]], t->points[kPairs[k][1]]))
                << "triangle " << t->id << " edge " << k;
            EXPECT_TRUE(e->triangle1 == t || e->triangle2 == t)
                << "edge " << e->id << " does not name triangle " << t->id;
            ++uses[e];
        }
    }
    for (const auto& [e, n] : uses) {
        EXPECT_GE(n, 1) << "edge " << e->id << " is in no triangle";
        EXPECT_LE(n, 2) << "edge " << e->id << " is in " << n << " triangles";
        const bool outer = on_boundary(0.5 * (e->p1->x + e->p2->x), 0.5 * (e->p1->y + e->p2->y));
        EXPECT_EQ(n, outer ? 1 : 2)
            << "edge " << e->id << (outer ? " on" : " off") << " the boundary";
        EXPECT_EQ((e->triangle1 ? 1 : 0) + (e->triangle2 ? 1 : 0), n)
            << "side links of edge " << e->id;
    }
}

bool on_unit_box(double x, double y)
{
    return std::fabs(std::fabs(x) - 1.0) < 1e-12 || std::fabs(std::fabs(y) - 1.0) < 1e-12;
}

// [-1, 1]^2 in n x n cells with the three regions, the outer one
// nonlinear when asked (and without motion, like stator iron); every
// triangle's indicator 1.
std::unique_ptr<Fem2d_Mesh> machine_square(int n, bool nonlinear_outer)
{
    auto mesh = make_rectangle(n, n, -1.0, -1.0, 1.0, 1.0);
    add_domains(*mesh,
                {DomainSpec(kForceRegion), DomainSpec(kOuterRegion), DomainSpec(kGapRegion)});
    mesh->domains->get_domain_by_id(kForceRegion)->set_force();
    if (nonlinear_outer)
        mesh->domains->get_domain_by_id(kOuterRegion)->set_nonlinear();
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        const double x = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3.0;
        const double y = (t->points[0]->y + t->points[1]->y + t->points[2]->y) / 3.0;
        const double r = std::hypot(x, y);
        t->domain_index = r < kForceRadius  ? kForceRegion
                          : r < kIronRadius ? kGapRegion
                                            : kOuterRegion;
        t->refine_error = 1.0;
    }
    bind_domains(*mesh);
    return mesh;
}

} // namespace

TEST(MeshRefinement, BothModesOffRefineNothingAndPrintNothing)
{
    auto mesh = machine_square(6, true);
    const int points = mesh->points->count, edges = mesh->edges->count,
              triangles = mesh->triangles->count;
    testing::internal::CaptureStdout();
    const int status = mesh->mesh_adaptive(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(mesh->points->count, points);
    EXPECT_EQ(mesh->edges->count, edges);
    EXPECT_EQ(mesh->triangles->count, triangles);
}

TEST(MeshRefinement, PassKeepsTheMeshConformingInEitherMode)
{
    struct Case {
        const char* name;
        bool band, force;
        int refined_region; // the region that must gain triangles
    };
    const Case cases[] = {{"force", false, true, kForceRegion},
                          {"band", true, false, kOuterRegion},
                          {"both", true, true, kOuterRegion}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = machine_square(16, true);
        mesh->refine_static = c.band;
        mesh->refine_moving = c.force;
        const std::map<int, double> areas = region_areas(*mesh);
        std::map<int, int> before;
        for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            ++before[t->domain_index];
        testing::internal::CaptureStdout();
        const int status = mesh->mesh_adaptive(nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0) << out;
        EXPECT_EQ(out.rfind(" radius=", 0), 0u) << out;
        expect_conforming(*mesh, on_unit_box);
        const std::map<int, double> after = region_areas(*mesh);
        for (const auto& [region, area] : areas)
            EXPECT_NEAR(after.at(region), area, 1e-13) << "region " << region; // sums of O(1) terms
        std::map<int, int> now;
        for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            ++now[t->domain_index];
            EXPECT_EQ(t->refine_mark, 0);
            EXPECT_EQ(t->refine_error, 0.0);
            EXPECT_EQ(t->domain, mesh->domains->get_domain_by_id(t->domain_index))
                << "triangle " << t->id;
        }
        EXPECT_GT(now[c.refined_region], before[c.refined_region]);
        // The neighbour arrays are rebuilt from the edges that remain.
        for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next)
            EXPECT_EQ(find_edge_between_points(e->p1, e->p2), e) << "edge " << e->id;
    }
}

TEST(MeshRefinement, LongestEdgeTiesGoToTheLaterEdge)
{
    const double h = std::sqrt(3.0) / 2.0;
    auto mesh = make_mesh({{{0.0, 0.0}, {1.0, 0.0}, {0.5, h}}, {{0, 1, 2}}, {}});
    mesh->triangles->head->domain_index = kForceRegion;
    add_domains(*mesh, {DomainSpec(kForceRegion)});
    mesh->domains->head->set_force();
    bind_domains(*mesh);
    mesh->refine_moving = true;
    fem2d_Triangle* t = mesh->triangles->head;
    t->refine_error = 1.0;
    ASSERT_EQ(mesh->tri_edge_to_refine(0.5), 0);
    EXPECT_EQ(t->refine_mark, 1);
    EXPECT_EQ(t->edges[0]->match_mark, 0);
    EXPECT_EQ(t->edges[1]->match_mark, 0);
    EXPECT_EQ(t->edges[2]->match_mark, 1) << "all sides equal: the last edge of the array";
    EXPECT_EQ(mesh->tri_edge_to_refine(1.0), 1) << "nothing above the mean";
}

TEST(MeshRefinement, BoundaryEdgeSplitsIntoTwoBoundaryHalvesAndOneTriangle)
{
    auto mesh = make_mesh({{{0.0, 0.0}, {2.0, 0.0}, {0.0, 1.0}}, {{0, 1, 2}}, {}});
    fem2d_Edge* bottom = edge_between(*mesh, 0, 1);
    bottom->reference = 7;
    mesh->tri_edge_bisection(bottom);
    ASSERT_EQ(mesh->triangles->count, 2);
    ASSERT_EQ(mesh->points->count, 4);
    ASSERT_EQ(mesh->edges->count, 6)
        << "A, B and the cut appended; the split edge stays for the caller";
    const fem2d_Point* m = mesh->points->tail;
    EXPECT_EQ(m->id, 3);
    EXPECT_DOUBLE_EQ(m->x, 1.0);
    EXPECT_DOUBLE_EQ(m->y, 0.0);
    for (int end : {0, 1}) {
        const fem2d_Edge* half = edge_between(*mesh, end, 3);
        ASSERT_NE(half, nullptr);
        EXPECT_EQ(half->reference, 7);
        EXPECT_NE(half->triangle1, nullptr);
        EXPECT_EQ(half->triangle2, nullptr);
    }
    const fem2d_Edge* cut = edge_between(*mesh, 2, 3);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->reference, 0);
    EXPECT_NE(cut->triangle2, nullptr);
    double area = 0.0;
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        area += std::fabs(signed_area(*t));
    EXPECT_DOUBLE_EQ(area, 1.0);
}

// [0, 2] x [0, 1] whose right side (slave) is tied to its left side
// (master) with factor -1, point by point and edge by edge.
struct MatchedStrip {
    std::unique_ptr<Fem2d_Mesh> mesh = make_rectangle(2, 2, 0.0, 0.0, 2.0, 1.0);
    static constexpr double kFactor = -1.0;

    MatchedStrip()
    {
        const auto at = [&](double x, double y) {
            for (fem2d_Point* p = mesh->points->head; p; p = p->next)
                if (std::fabs(p->x - x) < 1e-12 && std::fabs(p->y - y) < 1e-12)
                    return p;
            return static_cast<fem2d_Point*>(nullptr);
        };
        for (double y : {0.0, 0.5, 1.0})
            at(2.0, y)->link = new fem2d_PeriodicLink(kFactor, at(0.0, y));
        for (double y : {0.0, 0.5}) {
            fem2d_Edge* master = mesh->find_edge_by_points(at(0.0, y), at(0.0, y + 0.5));
            fem2d_Edge* slave = mesh->find_edge_by_points(at(2.0, y), at(2.0, y + 0.5));
            master->match_mark = -2;
            slave->link = new fem2d_PeriodicLink(kFactor, master);
        }
    }
    fem2d_Edge* side_edge(double x, double y_low) const
    {
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
            if (e->match_mark != -1 && std::fabs(e->p1->x - x) < 1e-12 &&
                std::fabs(e->p2->x - x) < 1e-12 &&
                std::fabs(std::min(e->p1->y, e->p2->y) - y_low) < 1e-12)
                return e;
        return nullptr;
    }
};

TEST(MeshRefinement, SlaveEdgeBisectsWithItsMasterAndTheHalvesAreTied)
{
    // Walks from either side of the pair; with both modes off the walk
    // cannot move, so the start edge is the terminal edge.
    for (const bool from_slave : {true, false}) {
        SCOPED_TRACE(from_slave ? "slave start" : "master start");
        MatchedStrip strip;
        Fem2d_Mesh& mesh = *strip.mesh;
        fem2d_Edge* start = strip.side_edge(from_slave ? 2.0 : 0.0, 0.0);
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(mesh.tri_list_ELEB(start, -3), 0);
        EXPECT_EQ(start->match_mark, -1);
        // Both lower side edges are gone; each side now has three edges.
        const fem2d_Edge* slave_halves[2] = {strip.side_edge(2.0, 0.0), strip.side_edge(2.0, 0.25)};
        const fem2d_Edge* master_halves[2] = {strip.side_edge(0.0, 0.0),
                                              strip.side_edge(0.0, 0.25)};
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(slave_halves[i], nullptr);
            ASSERT_NE(master_halves[i], nullptr);
            EXPECT_EQ(master_halves[i]->match_mark, -2) << "master half " << i;
            ASSERT_NE(slave_halves[i]->link, nullptr) << "slave half " << i;
            EXPECT_EQ(slave_halves[i]->link->target.edge, master_halves[i]) << "slave half " << i;
            EXPECT_EQ(slave_halves[i]->link->factor, MatchedStrip::kFactor);
        }
        // The slave midpoint (2, 0.25) is tied to the master midpoint (0, 0.25).
        const fem2d_Point* slave_mid = slave_halves[0]->p2;
        ASSERT_DOUBLE_EQ(slave_mid->y, 0.25);
        ASSERT_NE(slave_mid->link, nullptr);
        EXPECT_DOUBLE_EQ(slave_mid->link->target.point->x, 0.0);
        EXPECT_DOUBLE_EQ(slave_mid->link->target.point->y, 0.25);
        EXPECT_EQ(slave_mid->link->factor, MatchedStrip::kFactor);
        EXPECT_EQ(mesh.triangles->count, 8 + 2) << "one boundary triangle split on each side";
    }
}

TEST(MeshRefinement, EdgeSwapRepairsTheCircumcircleTestOnly)
{
    struct Case {
        const char* name;
        double below; // y of the vertex below the shared edge (0,0)-(2,0)
        bool swaps;
    };
    // The upper vertex (1, 0.3): its triangle's circumcircle has centre
    // (1, -1.5167) and radius 1.8167, so it holds (1, -0.3) but not (1, -3.5).
    const Case cases[] = {{"inside the circle", -0.3, true}, {"outside the circle", -3.5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = make_mesh(
            {{{0.0, 0.0}, {2.0, 0.0}, {1.0, 0.3}, {1.0, c.below}}, {{0, 1, 2}, {0, 1, 3}}, {}});
        mesh->rearrange_edge_basedon_triangle_quality(mesh.get(), nullptr);
        const bool swapped = edge_between(*mesh, 2, 3) != nullptr;
        EXPECT_EQ(swapped, c.swaps);
        EXPECT_EQ(edge_between(*mesh, 0, 1) == nullptr, c.swaps);
        const double area = std::fabs(signed_area(*mesh->triangles->head)) +
                            std::fabs(signed_area(*mesh->triangles->head->next));
        EXPECT_NEAR(area, 0.3 - c.below, 1e-14); // the quadrilateral's area, either diagonal
        // The diagonal, either way round, is the only edge with its midpoint on x = 1.
        expect_conforming(*mesh, [](double x, double) { return std::fabs(x - 1.0) > 1e-12; });
    }
}
