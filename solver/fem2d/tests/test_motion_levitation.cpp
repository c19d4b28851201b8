// The levitation motion's zone marks and stretches on a 3 x 6 mm column of
// nine zones (columns left | object | right, rows down | mid | up), the
// object 2 mm high at y = 2; and the velocity update of a Lorentz motion.
// The expected positions follow from the stretch formulas by hand.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Motion.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Zone ids by (row, column): row 0 down, 1 mid, 2 up; column 0 left, 1 centre, 2 right.
int zone_id(int row, int column)
{
    // Ids run from 1 to 9, row by row: (0, 0) gives 1, the object at (1, 1) gives 5 and (2, 2)
    // gives 9.
    return 3 * row + column + 1;
}

// The motion keeps raw pointers to domains found in the mesh, so the mesh is declared first and is
// destroyed last.
struct Column {
    // Cells are 0.5 mm square (3 / 6 by 6 / 12), so grid lines fall on the zone borders x = 1, 2
    // and y = 2, 4, and nodes exist at the midpoints the tests look up.
    std::unique_ptr<Fem2d_Mesh> mesh = mesh_fixtures::make_rectangle(6, 12, 0.0, 0.0, 3.0, 6.0);
    fem2d_Motion motion;

    Column()
    {
        std::vector<mesh_fixtures::DomainSpec> specs;
        for (int id = 1; id <= 9; ++id)
            specs.emplace_back(id);
        mesh_fixtures::add_domains(*mesh, specs);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            const double cx = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3.0;
            const double cy = (t->points[0]->y + t->points[1]->y + t->points[2]->y) / 3.0;
            // A centroid lies strictly inside its cell, so the truncation never has to decide on a
            // border. For example cx = 1.33, cy = 2.67 gives column 1, row 1 and id 5.
            t->domain_index = zone_id(static_cast<int>(cy / 2.0), static_cast<int>(cx));
        }
        mesh_fixtures::bind_domains(*mesh);
        // Ten entries let a zone id index the array directly; entry 0 stays null.
        fem2d_Domain* d[10] = {};
        for (int id = 1; id <= 9; ++id)
            d[id] = mesh->domains->get_domain_by_id(id);
        motion.down_left_domains = {d[1]};
        motion.down_domains = {d[2]};
        motion.down_right_domains = {d[3]};
        motion.mid_left_domains = {d[4]};
        motion.mid_domains = {d[5]};
        motion.mid_right_domains = {d[6]};
        motion.up_left_domains = {d[7]};
        motion.up_domains = {d[8]};
        motion.up_right_domains = {d[9]};
        motion.y_top = 6.0;
        motion.y_bottom = 0.0;
        // The object spans y = 2 to 4, which leaves 2 mm below it and 2 mm above it to stretch.
        motion.initial_position = 2.0;
        motion.object_height = 2.0;
        motion.x_right1 = 0.0; // left weight (0 - x) / -1: 0 at x = 0, 1 at x = 1
        motion.x_left1 = -1.0;
        motion.x_left2 = 2.0; // right weight 1 at x = 2, 0 at x = 3
        motion.x_right2 = 3.0;
    }

    // Finds a node by its current coordinates, or returns null if none matches within 1e-12 on
    // both axes. A node that has moved is no longer found at its old place.
    fem2d_Point* at(double x, double y) const
    {
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (std::fabs(p->x - x) < 1e-12 && std::fabs(p->y - y) < 1e-12)
                return p;
        return nullptr;
    }

    // One levitation step in the solver's order; the output is captured.
    std::string step(double dy)
    {
        testing::internal::CaptureStdout();
        try {
            // Old marks go before the zones are marked afresh, and both moves follow the marking.
            // Both get the same dy, yet together they make one step: the object rises by dy, not 2
            // dy.
            motion.clear_point_marks(nullptr, mesh.get());
            motion.mark_levitation_points(nullptr, mesh.get());
            motion.move_levitation_points_bounded(mesh.get(), dy);
            motion.move_levitation_points(mesh.get(), dy);
        } catch (...) {
            // The capture has to end on this path too. GoogleTest allows one stdout capture at a
            // time, and the refusal test throws through here row after row.
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }
};

} // namespace

TEST(LevitationMotion, ZonesStretchAndFollowTheObject)
{
    constexpr double dy = 0.2;
    // Above the object a node takes the share (6 - y) / (6 - 4) of dy, below it y / 2. In a corner
    // zone the side weight multiplies that share: at (0.5, 5) it is 0.5 * 0.5 * 0.2 = 0.05, so y
    // becomes 5.05. Beside the object the weight alone counts, so (0.5, 3) rises by 0.1.
    const struct {
        const char* where;
        double x, y;
        double expected_y;
    } cases[] = {
        {"up, at y_top", 1.5, 6.0, 6.0},
        {"up, midway", 1.5, 5.0, 5.0 + dy / 2},
        {"up_left, weight 1/2", 0.5, 5.0, 5.0 + dy / 4},
        {"up_right, weight 1/2", 2.5, 5.0, 5.0 + dy / 4},
        {"down, at y_bottom", 1.5, 0.0, 0.0},
        {"down, midway", 1.5, 1.0, 1.0 + dy / 2},
        {"down_right, weight 1/2", 2.5, 1.0, 1.0 + dy / 4},
        {"object, lower side", 1.5, 2.0, 2.0 + dy},
        {"object, inside", 1.5, 3.0, 3.0 + dy},
        {"object, top", 1.5, 4.0, 4.0 + dy},
        {"mid_left, weight 1/2", 0.5, 3.0, 3.0 + dy / 2},
        {"mid_left, at x_right1", 0.0, 3.0, 3.0},
        {"mid_right, weight 1/2", 2.5, 3.0, 3.0 + dy / 2},
        {"mid_right, at x_right2", 3.0, 3.0, 3.0},
    };
    Column column;
    // Pointers are collected before the step, because a lookup by the old coordinates would miss
    // the moved nodes.
    std::vector<fem2d_Point*> points;
    for (const auto& c : cases) {
        points.push_back(column.at(c.x, c.y));
        ASSERT_NE(points.back(), nullptr) << c.where;
    }
    column.step(dy);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NEAR(points[i]->y, cases[i].expected_y, 1e-12) << cases[i].where;
        EXPECT_DOUBLE_EQ(points[i]->x, cases[i].x) << cases[i].where;
    }
    // The stored position must follow the nodes, or the next step would stretch from the wrong
    // height.
    EXPECT_DOUBLE_EQ(column.motion.initial_position, 2.0 + dy);
}

TEST(LevitationMotion, ZeroStepMovesNothingAndResetsTheStretchedMarks)
{
    Column column;
    // Snapshot in list order; the loop after the step walks the list with a matching index.
    // Equality is exact because a zero step may not even add rounding.
    std::vector<std::pair<double, double>> before;
    for (const fem2d_Point* p = column.mesh->points->head; p; p = p->next)
        before.emplace_back(p->x, p->y);
    column.step(0.0);
    std::size_t i = 0;
    for (const fem2d_Point* p = column.mesh->points->head; p; p = p->next, ++i) {
        EXPECT_EQ(p->y, before[i].second);
        EXPECT_NE(p->label, 3);
        EXPECT_NE(p->label, 4);
        EXPECT_NE(p->label, 31);
        EXPECT_NE(p->label, 42);
    }
    // Unlike the four labels excluded above, the marks inside the object and in the mid-left zone
    // survive the step.
    EXPECT_EQ(column.at(1.5, 3.0)->label, 2);
    EXPECT_EQ(column.at(0.5, 3.0)->label, 7);
}

TEST(LevitationMotion, InvalidGeometriesAreRefusedBeforeAnythingMoves)
{
    // Two rows empty a zone list. The other four shrink a stretch interval to zero length, which
    // would leave a zero divisor: x_left1 meets x_right1 at 0, x_left2 meets x_right2 at 3, y_top
    // drops to the object's top at 2 + 2 = 4, and y_bottom rises to its underside at 2.
    const std::function<void(fem2d_Motion&)> breaks[] = {
        [](fem2d_Motion& m) { m.up_right_domains.clear(); },
        [](fem2d_Motion& m) { m.mid_domains.clear(); },
        [](fem2d_Motion& m) { m.x_left1 = 0.0; },
        [](fem2d_Motion& m) { m.x_left2 = m.x_right2; },
        [](fem2d_Motion& m) { m.y_top = m.initial_position + m.object_height; },
        [](fem2d_Motion& m) { m.y_bottom = m.initial_position; },
    };
    int row = 0;
    for (const auto& spoil : breaks) {
        // A fresh column for each row keeps one spoiled setting out of the next.
        Column column;
        spoil(column.motion);
        // In a valid step this node would rise by 0.1, so an unchanged y shows that the refusal
        // came before the move.
        const double y_before = column.at(1.5, 5.0)->y;
        try {
            column.step(0.2);
            ADD_FAILURE() << "row " << row << ": no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11) << row;
            EXPECT_EQ(e.code, 26) << row;
        }
        EXPECT_EQ(column.at(1.5, 5.0)->y, y_before) << row;
        EXPECT_EQ(column.motion.initial_position, 2.0) << row;
        ++row;
    }
}

TEST(LorentzMotion, VelocityFollowsTheForce)
{
    fem2d_Motion m;
    m.velocity = new double[3]{0.0, 0.0, 0.0};
    m.mass = 1.0;
    m.thickness = 0.1;
    testing::internal::CaptureStdout();
    // The acceleration is 2 / (1 * 0.1) = 20, and a time step of 0.5 from rest gives 10. The
    // second argument, 7, shows in neither the printed speed nor velocity[0].
    m.update_velocity(2.0, 7.0, 0.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Current velocity: 1.000000e+01\n");
    EXPECT_DOUBLE_EQ(m.velocity[0], 10.0);
    EXPECT_DOUBLE_EQ(m.force_to_acceleration(2.0), 20.0);

    // The row that drops the velocity array has to stay last: the loop restores mass and thickness
    // but not the array, so a row after it would throw for the wrong reason.
    const std::function<void(fem2d_Motion&)> breaks[] = {
        [](fem2d_Motion& b) { b.mass = 0.0; },
        [](fem2d_Motion& b) { b.thickness = 0.0; },
        [](fem2d_Motion& b) {
            delete[] b.velocity;
            b.velocity = nullptr;
        },
    };
    for (const auto& spoil : breaks) {
        spoil(m);
        EXPECT_THROW(m.update_velocity(2.0, 0.0, 0.5), yException2D);
        EXPECT_THROW(m.force_to_acceleration(2.0), yException2D);
        m.mass = 1.0;
        m.thickness = 0.1;
    }
}
