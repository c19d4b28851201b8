// Mortar interfaces on fixture meshes: the duplicated slave side, the
// interface coordinates and their range, the slave mass matrix D, the
// coupling M (hand-integrated and conserved over a full circle) and the
// re-pairing of points after a mesh update.
#include "support/mesh_fixtures.h"

#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_Mortar.h"
#include "fem2d_MortarNode.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRounding = 1e-13; // sums of a few dozen terms of order 1

double degrees(double d)
{
    return d * kPi / 180.0;
}

std::unique_ptr<fem2d_Mortar> mortar_between(int master_id, int slave_id)
{
    auto m = std::make_unique<fem2d_Mortar>();
    auto* master = new fem2d_MasterRef();
    master->id = master_id;
    m->set_master(master);
    if (slave_id != 0) {
        auto* slave = new fem2d_SlaveRef();
        slave->id = slave_id;
        m->set_slave(slave);
    }
    return m;
}

// The entries of a node record by coupled point id.
std::map<int, double> entries(const std::vector<fem2d_Point*>& coupled,
                              const std::vector<double>& weights)
{
    std::map<int, double> m;
    for (std::size_t k = 0; k < coupled.size(); ++k)
        m[coupled[k]->id] += weights[k];
    return m;
}

double sum_of_weights(const std::vector<fem2d_Edge*>& edges, bool positive_part = false)
{
    double sum = 0.0;
    std::map<const fem2d_Point*, bool> seen;
    for (const fem2d_Edge* e : edges) {
        for (const fem2d_Point* p : {e->p1, e->p2}) {
            if (seen[p])
                continue;
            seen[p] = true;
            for (double w : positive_part ? p->mortar_node->weights_pos : p->mortar_node->weights)
                sum += w;
        }
    }
    return sum;
}

// A motion list of one motion, deleted with the holder.
struct Motions {
    explicit Motions(bool rotation, int id)
    {
        motion->kind = id;
        motion->rotation_flag = rotation;
        motion->translation_flag = !rotation;
        list.head = list.tail = motion.get();
        list.count = 1;
    }
    std::unique_ptr<fem2d_Motion> motion = std::make_unique<fem2d_Motion>();
    fem2d_MotionList list;
};

} // namespace

TEST(Mortar, DuplicatedSlaveSideCopiesTheMasterBoundaryAndItsLinks)
{
    auto mesh = make_annulus(1, 8, 1.0, 2.0);
    const auto inner = edges_with_reference(*mesh, kInner);
    const int points_before = mesh->points->count;
    // A periodic tie between two inner points is carried over to their twins.
    fem2d_Point* tied = inner[0]->p1;
    fem2d_Point* target = inner[2]->p2;
    tied->link = new fem2d_PeriodicLink(-1.0, target);

    auto mortar = mortar_between(kInner, 0);
    mortar->duplicate_slave_boundary(mesh.get());

    ASSERT_NE(mortar->slave, nullptr);
    EXPECT_EQ(mortar->slave->id, -kInner);
    const auto copies = edges_with_reference(*mesh, -kInner);
    ASSERT_EQ(copies.size(), inner.size());
    EXPECT_EQ(mesh->points->count, points_before + 8) << "one twin per inner point";
    for (std::size_t k = 0; k < inner.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(inner[k]->twin, copies[k]);
        EXPECT_EQ(copies[k]->p1, inner[k]->p1->twin);
        EXPECT_EQ(copies[k]->p2, inner[k]->p2->twin);
        EXPECT_TRUE(copies[k]->p1->duplicated);
        EXPECT_EQ(copies[k]->p1->x, inner[k]->p1->x);
        EXPECT_EQ(copies[k]->p1->y, inner[k]->p1->y);
    }
    ASSERT_NE(tied->twin->link, nullptr);
    EXPECT_EQ(tied->twin->link->target.point, target->twin);
    EXPECT_EQ(tied->twin->link->factor, -1.0);
    EXPECT_FALSE(inner[0]->p1->duplicated) << "the master side stays as it was";

    auto orphan = std::make_unique<fem2d_Mortar>();
    EXPECT_THROW(orphan->duplicate_slave_boundary(mesh.get()), yException2D);
}

TEST(Mortar, EdgeAcrossTheSeamIsOrderedFrom350To370Degrees)
{
    // One slave edge between 350 and 10 degrees, in both point orders: its
    // ends are the range's extremes, so the range becomes the full circle,
    // and the edge runs over 20 degrees (not 340).
    for (bool first_at_350 : {true, false}) {
        SCOPED_TRACE(first_at_350);
        const double a = degrees(first_at_350 ? 350.0 : 10.0);
        const double b = degrees(first_at_350 ? 10.0 : 350.0);
        auto mesh = make_mesh({{{std::cos(a), std::sin(a)}, {std::cos(b), std::sin(b)}, {2.0, 0.0}},
                               {{0, 1, 2}},
                               {}});
        fem2d_Edge* seam = edge_between(*mesh, 0, 1);
        auto mortar = mortar_between(10, 20);
        mortar->slave_edges = {seam};
        mortar->slave_angular_coordinates();
        EXPECT_EQ(mortar->range_length, 2.0 * kPi);
        EXPECT_EQ(mortar->range_lower, 0.0);
        EXPECT_EQ(mortar->range_upper, 2.0 * kPi);

        mortar->slave_mass_angular();
        const double d = 0.5 * degrees(20.0); // times the mortar parameter
        fem2d_Point* low = first_at_350 ? seam->p1 : seam->p2;
        fem2d_Point* high = first_at_350 ? seam->p2 : seam->p1;
        const auto at_low = entries(low->mortar_node->coupled, low->mortar_node->weights);
        const auto at_high = entries(high->mortar_node->coupled, high->mortar_node->weights);
        EXPECT_NEAR(at_low.at(low->id), d / 3.0, kRounding);
        EXPECT_NEAR(at_low.at(high->id), d / 6.0, kRounding);
        EXPECT_NEAR(at_high.at(low->id), d / 6.0, kRounding);
        EXPECT_NEAR(at_high.at(high->id), d / 3.0, kRounding);
        EXPECT_EQ(low->mortar_node->is_slave, 1);
    }
}

TEST(Mortar, LinearSlaveMassSumsToTheEdgeLengths)
{
    // Bottom side of a 4 x 1 rectangle on [0, 2]: four edges of 0.5.
    auto mesh = make_rectangle(4, 1, 0.0, 0.0, 2.0, 1.0);
    auto mortar = mortar_between(99, kBottom);
    mortar->slave_edges = edges_with_reference(*mesh, kBottom);
    mortar->direction = 1;
    mortar->slave_linear_coordinates();
    EXPECT_EQ(mortar->range_length, 2.0);
    mortar->slave_mass_linear();

    EXPECT_NEAR(sum_of_weights(mortar->slave_edges), 2.0, kRounding);
    // Point 1 at x = 0.5 is shared by two edges: 2 (0.5 / 3) on the
    // diagonal, 0.5 / 6 to each neighbour.
    const fem2d_MortarNode& n = *point_by_id(*mesh, 1)->mortar_node;
    const auto e = entries(n.coupled, n.weights);
    EXPECT_NEAR(e.at(1), 1.0 / 3.0, kRounding);
    EXPECT_NEAR(e.at(0), 0.5 / 6.0, kRounding);
    EXPECT_NEAR(e.at(2), 0.5 / 6.0, kRounding);
    EXPECT_EQ(e.size(), 3u);
}

TEST(Mortar, TranslationCouplingOfAHalfOverlapMatchesHandIntegrals)
{
    // Slave edges on [0, 1], [1, 2], [2, 3] (P = 3), master edge a-b on
    // [0.5, 1] (translation in x, k = 1). Against c-e: g = 2, entries
    // 2 int (1-t)^2, 2 int (1-t) t, 2 int (t-.5)(1-t), 2 int (t-.5) t over
    // [0.5, 1] = 1/12, 1/6, 1/24, 5/24, which sum to the overlap 0.5; the
    // other slave edges add nothing. With the reverse on, the master range [0, 1] lies within
    // [master lower end, slave upper end], so only the positive part fills.
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        auto mesh = make_mesh({{{0.0, 0.0},
                                {1.0, 0.0},
                                {0.5, -1.0},
                                {0.5, 0.0},
                                {1.0, 0.0},
                                {0.75, 1.0},
                                {2.0, 0.0},
                                {3.0, 0.0},
                                {2.0, -1.0}},
                               {{0, 1, 2}, {3, 4, 5}, {1, 6, 8}, {6, 7, 8}},
                               {}});
        for (auto [p, q] : {std::pair{0, 1}, std::pair{1, 6}, std::pair{6, 7}})
            edge_between(*mesh, p, q)->reference = 20;
        edge_between(*mesh, 3, 4)->reference = 10;
        auto mortar = mortar_between(10, 20);
        mortar->motion_id = 4;
        mortar->set_reverse(reverse);
        Motions motions(false, 4);
        motions.motion->motion_vector[0] = 1.0;
        motions.motion->motion_vector[3] = 2.5;
        motions.motion->steps_motion = 9;
        motions.motion->origin[0] = 0.25;

        mortar->attach_motion(mesh.get(), &motions.list);
        EXPECT_EQ(mortar->direction, 1);
        EXPECT_EQ(mortar->translation_speed(), 2.5);
        EXPECT_EQ(mortar->step_count, 9);
        EXPECT_EQ(mortar->center_x, 0.25);
        EXPECT_EQ(mortar->range_length, 3.0);
        EXPECT_EQ(mortar->master_lower, 0.0) << "the linear range always holds 0";
        EXPECT_EQ(mortar->master_upper, 1.0);

        const fem2d_MortarNode& a = *point_by_id(*mesh, 3)->mortar_node;
        const fem2d_MortarNode& b = *point_by_id(*mesh, 4)->mortar_node;
        const auto at_a =
            reverse ? entries(a.coupled_pos, a.weights_pos) : entries(a.coupled, a.weights);
        const auto at_b =
            reverse ? entries(b.coupled_pos, b.weights_pos) : entries(b.coupled, b.weights);
        EXPECT_NEAR(at_a.at(0), 1.0 / 12.0, kRounding);
        EXPECT_NEAR(at_a.at(1), 1.0 / 6.0, kRounding);
        EXPECT_NEAR(at_b.at(0), 1.0 / 24.0, kRounding);
        EXPECT_NEAR(at_b.at(1), 5.0 / 24.0, kRounding);
        EXPECT_EQ(at_a.size(), 2u);
        EXPECT_EQ(at_b.size(), 2u);
        EXPECT_EQ(a.is_slave, 0);
        EXPECT_TRUE(a.coupled_neg.empty());
        EXPECT_EQ(a.coupled.empty(), reverse);
        EXPECT_EQ(a.coupled_pos.empty(), !reverse);
    }
}

TEST(Mortar, RotatingFullCircleConservesTheCoupledLength)
{
    // Inner circle of an annulus (master) against its outer circle (slave),
    // 12 edges each. Whatever the rotor angle, every master edge overlaps
    // slave edges over its whole length, so M sums to k 2 pi = pi.
    for (double turn : {0.0, 15.0, 45.0}) {
        SCOPED_TRACE(turn);
        auto mesh = make_annulus(1, 12, 1.0, 2.0);
        add_domains(*mesh, {DomainSpec(1)});
        for (fem2d_Edge* e : edges_with_reference(*mesh, kInner)) {
            for (fem2d_Point* p : {e->p1, e->p2}) {
                if (p->moved)
                    continue;
                const double c = std::cos(degrees(turn));
                const double s = std::sin(degrees(turn));
                p->moved = new fem2d_Point(p->id, c * p->x - s * p->y, s * p->x + c * p->y);
                p->has_moved = true;
            }
        }
        auto mortar = mortar_between(kInner, kOuter);
        mortar->motion_id = 3;
        Motions motions(true, 3);
        motions.motion->motion_vector[9] = 50.0;
        motions.motion->steps_motion = 7;
        motions.motion->moving_domains = {mesh->domains->head};

        mortar->attach_motion(mesh.get(), &motions.list);
        EXPECT_EQ(mortar->motion, motions.motion.get());
        EXPECT_EQ(mortar->rotation_speed(), 50.0);
        EXPECT_EQ(mortar->motion_steps(), 7);
        EXPECT_TRUE(mesh->domains->head->mortar_master());
        EXPECT_EQ(mortar->range_length, 2.0 * kPi) << "the slave side closes the circle";
        EXPECT_EQ(mortar->range_upper, 2.0 * kPi);
        EXPECT_NEAR(sum_of_weights(mortar->slave_edges), kPi, 1e-12);
        EXPECT_NEAR(sum_of_weights(mortar->master_edges), kPi, 1e-12);
    }
}

TEST(Mortar, RematchTiesCoincidingPointsAndMarksTheEnds)
{
    // Master points at x = 0, 0.5, 1 (reference 10); slave points 1e-4 above
    // them, one at x = 1.5 beyond the master side and one at -0.5 before it
    // (reference 20); a matching-boundary point (reference 5) keeps its tie.
    auto mesh =
        make_mesh({{{0.0, 0.0},
                    {0.5, 0.0},
                    {1.0, 0.0},
                    {0.0, 1e-4},
                    {0.5, 1e-4},
                    {1.0, 1e-4},
                    {1.5, 1e-4},
                    {-0.5, 1e-4},
                    {0.5, 1.0},
                    {3.0, 3.0}},
                   {{0, 1, 8}, {1, 2, 8}, {3, 4, 8}, {4, 5, 8}, {5, 6, 8}, {7, 3, 8}, {6, 9, 8}},
                   {}});
    for (int id : {0, 1, 2})
        point_by_id(*mesh, id)->reference = 10;
    for (int id : {3, 4, 5, 6, 7})
        point_by_id(*mesh, id)->reference = 20;
    fem2d_Point* matched = point_by_id(*mesh, 9);
    matched->reference = 5;
    matched->link = new fem2d_PeriodicLink(1.0, point_by_id(*mesh, 8));
    point_by_id(*mesh, 6)->link = new fem2d_PeriodicLink(1.0, point_by_id(*mesh, 0)); // stale
    mesh->set_xmin(-0.5);
    mesh->set_xmax(3.0);

    auto mortar = mortar_between(10, 20);
    mortar->rematch_points(mesh.get(), 0.1); // tolerance 0.001

    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const fem2d_Point* s = point_by_id(*mesh, 3 + k);
        ASSERT_NE(s->link, nullptr);
        EXPECT_EQ(s->link->target.point, point_by_id(*mesh, k));
        EXPECT_EQ(s->link->factor, 1.0);
        EXPECT_EQ(s->reference, 20);
    }
    EXPECT_EQ(point_by_id(*mesh, 6)->link, nullptr) << "the stale tie is gone";
    EXPECT_EQ(point_by_id(*mesh, 6)->reference, 8);
    EXPECT_EQ(point_by_id(*mesh, 7)->reference, 2);
    EXPECT_EQ(matched->reference, 5);
    EXPECT_EQ(matched->link->target.point, point_by_id(*mesh, 8));
}
