// Point and point-list operations: transforms, neighbour edges, chain
// surgery, twins, and copies that keep ownership single.
#include "support/mesh_fixtures.h"

#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace mesh_fixtures;

namespace {

constexpr double kRounding = 1e-14; // sin/cos of pi/2 are off by ~6e-17

// A list of n chained points with ids 0..n-1 at (id, 0).
void fill(fem2d_PointList& list, int n)
{
    // Points are made with new because delete_point_list() frees them. The first one also becomes
    // the head, as an empty list has no tail to append to.
    for (int i = 0; i < n; ++i) {
        auto* p = new fem2d_Point(i, i, 0.0);
        if (list.tail)
            list.tail->next = p;
        else
            list.head = p;
        list.tail = p;
    }
    // The chain is linked by hand, so the count has to be set by hand as well.
    list.count = n;
}

// Follows the links only and ignores count and tail, so a chain that disagrees with them is
// noticed.
std::vector<int> ids(const fem2d_PointList& list)
{
    std::vector<int> out;
    for (fem2d_Point* p = list.head; p; p = p->next)
        out.push_back(p->id);
    return out;
}

} // namespace

TEST(PointTransforms, RotationTurnsTheOffsetWithoutAddingTheCentreBack)
{
    const double quarter = std::numbers::pi / 2;
    const fem2d_Point about_origin = fem2d_Point(7, 1.0, 0.0).rotation(quarter, 0.0, 0.0);
    // The result is a new point with id 0 and does not take over the 7.
    EXPECT_EQ(about_origin.id, 0);
    EXPECT_NEAR(about_origin.x, 0.0, kRounding);
    EXPECT_NEAR(about_origin.y, 1.0, kRounding);
    // About (1, 1) the result is the rotated offset (0, 1), not the point (1, 2).
    const fem2d_Point offset = fem2d_Point(0, 2.0, 1.0).rotation(quarter, 1.0, 1.0);
    EXPECT_NEAR(offset.x, 0.0, kRounding);
    EXPECT_NEAR(offset.y, 1.0, kRounding);

    fem2d_Point moved(0, 2.0, 1.0);
    // Unlike rotation(), this changes the point itself and adds the centre back: the offset (1, 0)
    // turns into (0, 1), and with the centre (1, 1) the point lands on (1, 2).
    moved.self_rotation(quarter, 1.0, 1.0);
    EXPECT_NEAR(moved.x, 1.0, kRounding);
    EXPECT_NEAR(moved.y, 2.0, kRounding);

    const fem2d_Point shifted = fem2d_Point(3, 1.0, 2.0).translation(0.5, -1.0);
    EXPECT_EQ(shifted.id, 0);
    EXPECT_DOUBLE_EQ(shifted.x, 1.5);
    EXPECT_DOUBLE_EQ(shifted.y, 1.0);
}

TEST(PointTransforms, RotationVelocityAndFactories)
{
    struct Case {
        double x, y, vx, vy;
    };
    // With angular velocity w the result is (-w * y, w * x) relative to the centre. For w = 2 the
    // point (0, 3) moves with (-6, 0) and (-1, 0) with (0, -2), while the centre itself is at
    // rest.
    for (const Case c :
         {Case{0, 3, -6, 0}, Case{-1, 0, 0, -2}, Case{0, 0, 0, 0}, Case{1, 1, -2, 2}}) {
        double v[2];
        fem2d_Point(0, c.x, c.y).calc_lvfav(2.0, 0.0, 0.0, v);
        EXPECT_DOUBLE_EQ(v[0], c.vx) << c.x << ", " << c.y;
        EXPECT_DOUBLE_EQ(v[1], c.vy) << c.x << ", " << c.y;
    }
    const fem2d_Point a(1, 0.0, 0.0), b(2, 2.0, 4.0);
    // Both factory methods return a point made with new that the caller must free, hence the
    // unique_ptr.
    const std::unique_ptr<fem2d_Point> mid(a.new_midpoint(b));
    EXPECT_DOUBLE_EQ(mid->x, 1.0);
    EXPECT_DOUBLE_EQ(mid->y, 2.0);
    // The factor weights the point the method is called on: 0.75 * 0 + 0.25 * 2 = 0.5, so 0.75
    // lies close to a.
    const std::unique_ptr<fem2d_Point> quarter(a.new_interpolated_point(b, 0.75));
    EXPECT_DOUBLE_EQ(quarter->x, 0.5);
    double nx, ny, length;
    // The direction from a to b is (2, 4). Turned 90 degrees counter-clockwise it is (-4, 2),
    // divided by the distance sqrt(20).
    a.normal_to(b, &nx, &ny, &length);
    EXPECT_DOUBLE_EQ(length, std::sqrt(20.0));
    EXPECT_DOUBLE_EQ(nx, -4.0 / length);
    EXPECT_DOUBLE_EQ(ny, 2.0 / length);
}

// The class maximum is the stride of the two-component value arrays: set
// up for elasticity, it must survive every point made afterwards (moved
// copies, remeshed parts, temporaries of the field code).
TEST(PointDofs, ClassMaximumOnlyGrows)
{
    fem2d_Point p;
    // The maximum belongs to the class, so it stays raised for points made later in the same
    // process. Only the point's own count follows the smaller value set below.
    p.set_number_of_avilable_dofs(2);
    EXPECT_EQ(fem2d_Point::get_max_num_dof(), 2);
    p.set_number_of_avilable_dofs(0);
    EXPECT_EQ(fem2d_Point::get_max_num_dof(), 2) << "a smaller count never lowers the maximum";
    EXPECT_EQ(p.ndof(), 0);
    // Edges keep a maximum of their own. It is read first and compared with itself because its
    // value may depend on what ran earlier.
    const int edge_max = fem2d_Edge::get_max_num_dof();
    fem2d_Edge e;
    EXPECT_EQ(fem2d_Edge::get_max_num_dof(), edge_max) << "constructing an edge changes nothing";
    fem2d_Point q(1, 0.0, 0.0);
    const fem2d_Point moved = q.rotation(0.5, 0.0, 0.0);
    EXPECT_EQ(fem2d_Point::get_max_num_dof(), 2) << "constructing a point changes nothing";
    EXPECT_EQ(q.ndof(), 1);
    EXPECT_EQ(moved.ndof(), 1);
    EXPECT_EQ(q.current_dof_number, q.dof_numbers);
    // A slot without a number holds -1.
    EXPECT_EQ(q.dof_numbers[5], -1);
    EXPECT_EQ(q.mv_band_layer(), -1);
}

TEST(PointRecord, CopiesKeepOwnershipSingle)
{
    fem2d_Point source(4, 1.0, 2.0);
    // Moved position and edge array are allocated with new and handed to the source point.
    source.moved = new fem2d_Point(0, 3.0, 4.0);
    source.has_moved = true;
    source.neighbor_edges = new fem2d_Edge* [1] { nullptr };
    source.neighbor_edge_count = 1;
    source.set_number_of_avilable_dofs(2);
    source.dof_numbers[1] = 17;
    {
        // The copies live in an inner scope, so their destructors run before the source is read
        // again. Had a copy shared the moved point, that last read would touch freed memory.
        fem2d_Point copy(source);
        EXPECT_EQ(copy.id, 4);
        EXPECT_NE(copy.moved, source.moved) << "the moved position is copied, not shared";
        EXPECT_DOUBLE_EQ(copy.moved->y, 4.0);
        EXPECT_EQ(copy.neighbor_edges, nullptr) << "neighbour edges are not copied";
        EXPECT_EQ(copy.dof_numbers[1], 17);
        EXPECT_EQ(copy.current_dof_number, copy.dof_numbers);
        fem2d_Point assigned(9, 0.0, 0.0);
        assigned.moved = new fem2d_Point();
        // The assigned value has no moved position, so the old one must be freed and the pointer
        // set to null, not left behind.
        assigned = fem2d_Point(0, 5.0, 5.0);
        EXPECT_EQ(assigned.moved, nullptr) << "its old moved point is released";
    }
    EXPECT_DOUBLE_EQ(source.moved->x, 3.0);
}

TEST(PointList, NewListOwnsOnlyTheReferenceTriangle)
{
    const fem2d_PointList list;
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.count, 0);
    // These three members refer to the list's own head, tail and count.
    EXPECT_EQ(list.self, &list.head);
    EXPECT_EQ(list.tail_ref, &list.tail);
    EXPECT_EQ(list.count_ref, &list.count);
    const double expected[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(list.reference_points[i]->x, expected[i][0]);
        EXPECT_DOUBLE_EQ(list.reference_points[i]->y, expected[i][1]);
    }
    // A mesh without points has no extent and reports 0.
    EXPECT_EQ(Fem2d_Mesh().feature_size(), 0.0);
}

TEST(PointList, NeighbourEdgeInsertIsKeyedByTheOrderedPair)
{
    fem2d_PointList list;
    fem2d_Point a(0, 0, 0), b(1, 1, 0);
    fem2d_Edge e1, e2;
    e1.p1 = &a;
    e1.p2 = &b;
    // Null means the edge was added. When the pair is already known the stored edge comes back,
    // the new one is dropped and the count stays, as the second call shows.
    EXPECT_EQ(list.neighbor_edge_insert(&a, &b, &e1), nullptr);
    EXPECT_EQ(list.neighbor_edge_insert(&a, &b, &e2), &e1);
    EXPECT_EQ(a.neighbor_edge_count, 1);
    EXPECT_EQ(list.neighbor_edge_insert(&b, &a, &e2), nullptr) << "(b, a) is another pair";
    EXPECT_EQ(b.neighbor_edge_count, 1);
    a.clear_neighbor_edge();
    // Clearing twice must do no harm, and the array can be filled again afterwards.
    a.clear_neighbor_edge();
    EXPECT_EQ(a.neighbor_edge_count, 0);
    EXPECT_EQ(list.neighbor_edge_insert(&a, &b, &e2), nullptr) << "a fresh array after clearing";
    EXPECT_EQ(a.neighbor_edges[0], &e2);
}

TEST(PointList, InsertAtPositionsAndRefuseADuplicate)
{
    fem2d_PointList list;
    fill(list, 3);
    // A new point goes behind the node at the given index, counted from 0. From 10, 0, 1, 2
    // position 1 gives 10, 0, 11, 1, 2. Position -1 puts it at the front, and one past the end
    // appends it.
    list.point_insert(-1, new fem2d_Point(10, 0, 0));
    list.point_insert(1, new fem2d_Point(11, 0, 0));
    list.point_insert(99, new fem2d_Point(12, 0, 0));
    EXPECT_EQ(ids(list), (std::vector<int>{10, 0, 11, 1, 2, 12}));
    EXPECT_EQ(list.tail->id, 12);
    EXPECT_EQ(list.count, 6);
    testing::internal::CaptureStdout();
    try {
        // The node is already linked, and adding it again would bend the chain back on itself. The
        // list prints the message, throws, and leaves chain and count as they were.
        list.point_insert(0, list.head->next);
        ADD_FAILURE() << "expected yException2D";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 1);
        EXPECT_EQ(e.code, 5);
        EXPECT_EQ(e.message, "The point to be inserted exists in the list!");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The point to be inserted exists in the list!\n");
    EXPECT_EQ(list.count, 6);
    list.delete_point_list();
    list.delete_point_list(); // harmless once empty
    EXPECT_EQ(list.head, nullptr);
}

TEST(PointList, DeleteTakesOverTheSuccessorOrDropsTheTail)
{
    fem2d_PointList list;
    fill(list, 4);
    fem2d_Point* second = list.head->next;
    // The node takes over the data of its successor and drops that one from the chain. Pointers to
    // the deleted point now see point 2, and the old address of point 2 is no longer in the list.
    list.point_delete(*second);
    EXPECT_EQ(ids(list), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(list.head->next, second) << "the node stays in place";
    EXPECT_DOUBLE_EQ(second->x, 2.0);
    // The tail has no successor to take over, so the point before it becomes the new tail.
    list.point_delete(*list.tail);
    EXPECT_EQ(ids(list), (std::vector<int>{0, 2}));
    // Deleting the point before the tail makes that node the tail.
    list.point_delete(*list.head);
    EXPECT_EQ(ids(list), (std::vector<int>{2}));
    EXPECT_EQ(list.tail, list.head);
    // A list cannot be emptied this way. The last point stays until delete_point_list() is called.
    list.point_delete(*list.head); // the only point: nothing happens
    EXPECT_EQ(list.count, 1);
    // Appending relies on the tail, so this also shows that the tail was right after the
    // deletions.
    list.point_insert(5, new fem2d_Point(8, 0, 0));
    EXPECT_EQ(ids(list), (std::vector<int>{2, 8}));
    list.delete_point_list();
}

TEST(PointList, DuplicateMakesOneTwinPerPoint)
{
    fem2d_PointList list;
    fill(list, 2);
    list.head->link = new fem2d_PeriodicLink(-1.0, list.tail);
    // The twin copies the coordinates, gets the old count, 2, as its id and is appended. The
    // original remembers it, so a second call returns the same twin and does not grow the list.
    fem2d_Point* twin = list.duplicate(list.head);
    EXPECT_EQ(list.duplicate(list.head), twin);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(twin->id, 2);
    EXPECT_EQ(list.tail, twin);
    EXPECT_DOUBLE_EQ(twin->x, list.head->x);
    EXPECT_EQ(list.get_point_from_id(2), twin);
    EXPECT_EQ(list.get_point_from_id(9), nullptr);
    list.delete_point_list(); // also frees the link record
}

TEST(PointList, CutsThePartFromIdNOn)
{
    fem2d_PointList list;
    fill(list, 5);
    Fem2d_Mesh target;
    Fem2d_Mesh* target_ptr = &target;
    // Ids 0 to 4 are cut at 3: points 0, 1 and 2 stay, points 3 and 4 go. Count and tail have to
    // be right in both lists.
    list.move_part_to_mesh_tobe_replaced(3, target_ptr);
    EXPECT_EQ(ids(list), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list.count, 3);
    ASSERT_NE(target.points, nullptr);
    EXPECT_EQ(ids(*target.points), (std::vector<int>{3, 4}));
    EXPECT_EQ(target.points->count, 2);
    EXPECT_EQ(target.points->tail->id, 4);
    list.remove_part(7); // no point with id 7: nothing changes
    EXPECT_EQ(list.count, 3);
    // Frees the three points that stayed. Points 3 and 4 now hang on the target mesh.
    list.delete_point_list();
}

TEST(PointList, ReferencesComeFromEdgesAndLaterMarksWin)
{
    auto mesh = make_rectangle(2, 1);
    // Building the rectangle has already marked the points, so the marks are wiped to show what
    // the two calls below do on their own.
    mesh->points->clear_reference();
    mesh->points->assign_reference(mesh->edges, kBottom);
    // The order matters: point 0 is an end of both a bottom and a left edge and keeps the mark
    // written last.
    mesh->points->assign_reference(mesh->edges, kLeft);
    EXPECT_EQ(point_by_id(*mesh, 0)->reference, kLeft) << "corner of bottom and left";
    EXPECT_EQ(point_by_id(*mesh, 1)->reference, kBottom);
    EXPECT_EQ(point_by_id(*mesh, 5)->reference, 0) << "top-right corner is on neither";
    mesh->points->reassign_id_from_0();
    std::vector<double> values(mesh->points->count, 3.0);
    mesh->points->solution = values.data();
    mesh->points->reset_solution();
    EXPECT_EQ(values, std::vector<double>(mesh->points->count, 0.0));
    // The vector is destroyed before the mesh, so the borrowed pointer is taken out of the list
    // first.
    mesh->points->solution = nullptr;
}
