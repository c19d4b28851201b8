// Matching boundaries: the rotation or translation between master and
// slave, and the links of the slave points and edges to their masters.
#include "support/mesh_fixtures.h"

#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <set>
#include <string>

using namespace mesh_fixtures;

namespace {

std::unique_ptr<fem2d_MtchBndr> make_pair(int master_id, int slave_id, double sign)
{
    auto m = std::make_unique<fem2d_MtchBndr>();
    m->set_name("pair");
    m->set_master(new fem2d_MasterRef);
    m->master->id = master_id;
    m->set_slave(new fem2d_SlaveRef);
    m->slave->id = slave_id;
    m->set_sign(sign);
    return m;
}

// Runs match_boundaries and returns what it printed.
std::string match(fem2d_MtchBndr& pair, Fem2d_Mesh& mesh)
{
    testing::internal::CaptureStdout();
    try {
        pair.match_boundaries(&mesh);
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// Every slave point and edge is linked with the pair's sign to a master
// point or edge whose position is the image the map gives.
template <typename Image>
void expect_links(const Fem2d_Mesh& mesh, const fem2d_MtchBndr& pair, Image image)
{
    constexpr double kTol = 1e-12; // images of exact coordinates, a few roundings
    ASSERT_FALSE(pair.slave_edges.empty());
    std::set<const fem2d_Point*> slave_points;
    for (const fem2d_Edge* s : pair.slave_edges) {
        slave_points.insert(s->p1);
        slave_points.insert(s->p2);
        SCOPED_TRACE(testing::Message() << "slave edge " << s->id);
        ASSERT_NE(s->link, nullptr);
        EXPECT_EQ(s->link->factor, pair.sign);
        const fem2d_Edge* m = s->link->target.edge;
        EXPECT_EQ(m->reference, pair.master->id);
        EXPECT_EQ(m->match_mark, -2);
        for (const fem2d_Point* p : {s->p1, s->p2}) {
            ASSERT_NE(p->link, nullptr);
            EXPECT_EQ(p->link->factor, pair.sign);
            const fem2d_Point* q = p->link->target.point;
            EXPECT_TRUE(q == m->p1 || q == m->p2);
            const auto [x, y] = image(*p);
            EXPECT_NEAR(q->x, x, kTol);
            EXPECT_NEAR(q->y, y, kTol);
        }
    }
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
        if (!slave_points.count(p)) {
            EXPECT_EQ(p->link, nullptr) << "point " << p->id << " is on no slave edge";
        }
    }
}

// Rotation of a point by -angle about the origin.
auto rotated_back(double degrees)
{
    const double a = -degrees * std::numbers::pi / 180.0;
    return [a](const fem2d_Point& p) {
        return std::pair{p.x * std::cos(a) - p.y * std::sin(a),
                         p.x * std::sin(a) + p.y * std::cos(a)};
    };
}

TEST(MatchingBoundary, FortyFiveDegreeSectorPairsByRotation)
{
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        auto mesh = make_sector(2, 3, 0.5, 1.0);
        auto pair = make_pair(kStartRay, kEndRay, sign);
        const std::string out = match(*pair, *mesh);
        EXPECT_EQ(out, "");
        EXPECT_EQ(pair->kind, 1);
        EXPECT_NEAR(pair->angle, 45.0, 1e-12);
        // Both rays pass through the origin; the centre is their crossing.
        EXPECT_NEAR(pair->center(0), 0.0, 1e-12);
        EXPECT_NEAR(pair->center(1), 0.0, 1e-12);
        EXPECT_EQ(pair->master_edges.size(), 2u);
        EXPECT_EQ(pair->slave_edges.size(), 2u);
        // Both first lines point away from the origin: the master along +x
        // (90 degrees from +y), the slave along the diagonal (45 degrees).
        EXPECT_NEAR(pair->master->angle, 90.0, 1e-12);
        EXPECT_NEAR(pair->slave->angle, 45.0, 1e-12);
        // Sorted outwards from the centre.
        EXPECT_LT(pair->slave_edges[0]->p1->x, pair->slave_edges[1]->p1->x);
        expect_links(*mesh, *pair, rotated_back(45.0));
    }
}

TEST(MatchingBoundary, SectorWithASideOnTheYAxisPairs)
{
    // Quarter ring with exact coordinates: the slave side lies on x = 0.
    auto mesh = make_sector(2, 4, 0.5, 1.0, 0.5 * std::numbers::pi);
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (std::fabs(p->x) < 1e-12)
            p->x = 0.0;
    auto pair = make_pair(kStartRay, kEndRay, -1.0);
    match(*pair, *mesh);
    EXPECT_EQ(pair->kind, 1);
    EXPECT_NEAR(pair->angle, 90.0, 1e-12);
    expect_links(*mesh, *pair, rotated_back(90.0));
}

TEST(MatchingBoundary, SectorInTheLeftHalfPlanePairs)
{
    // The 45-degree sector turned by 150 degrees: master at 150, slave at
    // 195 degrees, across the negative x axis.
    auto mesh = make_sector(2, 3, 0.5, 1.0);
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->self_rotation(150.0 * std::numbers::pi / 180.0, 0.0, 0.0);
    auto pair = make_pair(kStartRay, kEndRay, 1.0);
    match(*pair, *mesh);
    EXPECT_NEAR(pair->angle, 45.0, 1e-9);
    expect_links(*mesh, *pair, rotated_back(45.0));
}

TEST(MatchingBoundary, RectanglePairsByTranslation)
{
    const double L = 2.0, H = 1.0;
    auto mesh = make_rectangle(4, 3, 0.0, 0.0, L, H);
    auto pair = make_pair(kLeft, kRight, 1.0);
    const std::string out = match(*pair, *mesh);
    EXPECT_EQ(out, " Warning: the two lines have no intersection.\n");
    EXPECT_EQ(pair->kind, 0);
    EXPECT_EQ(pair->center(0), 0.0);
    EXPECT_EQ(pair->center(1), 0.0);
    EXPECT_NEAR(pair->shift(0), -L, 1e-15);
    EXPECT_NEAR(pair->shift(1), 0.0, 1e-15);
    EXPECT_EQ(pair->shift(2), 0.0);
    // Both first lines point downwards: angle 180 against +y.
    EXPECT_NEAR(pair->master->angle, 180.0, 1e-12);
    EXPECT_NEAR(pair->slave->angle, 180.0, 1e-12);
    expect_links(*mesh, *pair, [L](const fem2d_Point& p) { return std::pair{p.x - L, p.y}; });
}

TEST(MatchingBoundary, EdgeCountMismatchIsAMatchingError)
{
    auto mesh = make_rectangle(2, 10);
    auto pair = make_pair(kLeft, kRight, 1.0);
    edges_with_reference(*mesh, kRight).back()->reference = 0;
    testing::internal::CaptureStdout();
    try {
        pair->match_boundaries(mesh.get());
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 1050033);
        EXPECT_EQ(e.message, " matching boundary error!");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error: Matching boundary error: master and slave uncompatible.\n"),
              std::string::npos);
    EXPECT_NE(out.find(" periodic condition does not match! 10 vs 9\n"), std::string::npos) << out;
}

TEST(MatchingBoundary, EmptySideIsAMatchingError)
{
    struct Case {
        int master, slave;
    };
    for (const Case c : {Case{42, kRight}, Case{kLeft, 42}}) {
        SCOPED_TRACE(testing::Message() << c.master << " / " << c.slave);
        auto mesh = make_rectangle(2, 2);
        auto pair = make_pair(c.master, c.slave, 1.0);
        testing::internal::CaptureStdout();
        try {
            pair->match_boundaries(mesh.get());
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.code, 1050033);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("reference 42"), std::string::npos) << out;
    }
}

TEST(MatchingBoundary, SlaveThatIsNoImageLeavesEdgesUnmatched)
{
    // Lift the top right corner: the two lower slave edges still pair, the
    // top one has no master image.
    auto mesh = make_rectangle(2, 3);
    fem2d_Point* corner = mesh->points->tail;
    ASSERT_EQ(corner->x, 1.0);
    ASSERT_EQ(corner->y, 1.0);
    corner->y += 0.05;
    auto pair = make_pair(kLeft, kRight, 1.0);
    testing::internal::CaptureStdout();
    EXPECT_THROW(pair->match_boundaries(mesh.get()), yException2D);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" periodic condition does not match! 2\n"), std::string::npos) << out;
}

} // namespace
