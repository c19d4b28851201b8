// Edge geometry, orientation tests and edge-list surgery.
#include "support/mesh_fixtures.h"

#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include <gtest/gtest.h>

using namespace mesh_fixtures;

// The edge runs from (0, 0) to (2, 0). Its tangent is a unit vector although the length is 2, and
// the normal is that tangent turned 90 degrees counter-clockwise, (1, 0) to (0, 1). A point on the
// side the normal points to gives +1 from point_side().
TEST(EdgeGeometry, TangentNormalLengthAndSide)
{
    // The point called on sits at x = 5, past the end b at x = 2. The zero expected for it
    // therefore means on the infinite line through the edge, not between its ends.
    fem2d_Point a(0, 0.0, 0.0), b(1, 2.0, 0.0), left(2, 1.0, 1.0), right(3, 1.0, -1.0),
        on(4, 5.0, 0.0);
    fem2d_Edge e;
    e.set_point(0, &a);
    e.set_point(1, &b);
    EXPECT_DOUBLE_EQ(e.length(), 2.0);
    const fem_Vector2 back = e.tangent_v(-1);
    EXPECT_DOUBLE_EQ(back.x, -1.0);
    EXPECT_DOUBLE_EQ(back.y, 0.0);
    EXPECT_DOUBLE_EQ(e.tangent_v(3).x, 1.0) << "any other s gives the positive tangent";
    const fem_Vector2 n = e.normal();
    EXPECT_DOUBLE_EQ(n.x, 0.0);
    EXPECT_DOUBLE_EQ(n.y, 1.0);
    EXPECT_EQ(e.point_side(&left), 1);
    EXPECT_EQ(e.point_side(&right), -1);
    EXPECT_EQ(e.point_side(&on), 0);
    EXPECT_EQ(e.sign(), 0) << "no first triangle";
    EXPECT_EQ(e.left_triangle(), nullptr);
}

TEST(EdgeGeometry, SignAndLeftTriangleFollowTheFirstTriangle)
{
    // Square split along 1-2: the first triangle (0,1,2) lies left of 1 -> 2.
    const auto mesh = make_mesh({{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {1, 3, 2}}, {}});
    // Every triangle gets its centre before the first sign() or left_triangle() call below.
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->set_center();
    fem2d_Edge* shared = edge_between(*mesh, 1, 2);
    // From (1, 0) to (0, 1) the edge direction is (-1, 1). The corner (0, 0) of the first triangle
    // gives a positive cross product, 1, so that triangle is on the left and sign() is +1.
    EXPECT_EQ(shared->sign(), 1);
    EXPECT_EQ(shared->left_triangle(), shared->triangle1);
    // Edge 2 -> 3 has its only triangle on the right.
    fem2d_Edge* top = edge_between(*mesh, 2, 3);
    // The edge runs from (0, 1) to (1, 1) and its triangle lies below it, hence -1. With no second
    // triangle there is nothing on the left, and callers of left_triangle() must expect null on a
    // border edge.
    EXPECT_EQ(top->sign(), -1);
    EXPECT_EQ(top->left_triangle(), nullptr);
}

TEST(EdgeGeometry, DegenerateTriangleThrowsWithTheEdgeCode)
{
    // All three corners lie on y = 0, so the triangle has no area and lies on neither side of any
    // of its edges.
    const auto mesh = make_mesh({{{0, 0}, {1, 0}, {2, 0}}, {{0, 1, 2}}, {}});
    fem2d_Edge* e = mesh->edges->head;
    struct Case {
        int code;
        bool left;
    };
    // Type and message are the same for both calls. Only the code tells which one failed: 5 for
    // sign(), 4 for left_triangle().
    for (const Case c : {Case{5, false}, Case{4, true}}) {
        // The failing call prints a dump of the triangle and the edge before it throws, so output
        // is captured anew in each round and collected after the catch.
        testing::internal::CaptureStdout();
        try {
            if (c.left)
                e->left_triangle();
            else
                e->sign();
            ADD_FAILURE() << "expected yException2D";
        } catch (const yException2D& ex) {
            EXPECT_EQ(ex.type, 11);
            EXPECT_EQ(ex.code, c.code);
            EXPECT_EQ(ex.message, "Wrong definition of triangle and edges");
        }
        const std::string out = testing::internal::GetCapturedStdout();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(out.rfind(" Wrong definition of triangle and edges\n Triangle[0]:", 0), 0u)
            << out;
        EXPECT_NE(out.find(" Edge[0]:\np1_id=0 p2_id=1 \n"), std::string::npos) << out;
    }
}

TEST(EdgeList, SurgeryKeepsIdsCountAndTail)
{
    auto mesh = make_rectangle(1, 1);
    fem2d_EdgeList& edges = *mesh->edges;
    ASSERT_EQ(edges.count, 5);
    fem2d_Point* p0 = point_by_id(*mesh, 0);
    fem2d_Point* p3 = point_by_id(*mesh, 3);
    // The larger id is passed first on purpose: the list has to swap the ends. The new id is the
    // old count, 5.
    edges.insert_edge(p3, p0, 9);
    EXPECT_EQ(edges.tail->p1, p0) << "p1 is the smaller id";
    EXPECT_EQ(edges.tail->id, 5);
    EXPECT_EQ(edges.count, 6);

    // Deleting the edge before the tail moves the tail's identity into it.
    fem2d_Edge* before_tail = edges.head;
    // The list is singly linked, so the edge before the tail is found by walking from the head.
    while (before_tail->next != edges.tail)
        before_tail = before_tail->next;
    // Ids are not renumbered by a deletion. The list held 0 to 5, and afterwards it reads 0, 1, 2,
    // 3, 5 with the count at 5.
    edges.edge_delete(*before_tail);
    EXPECT_EQ(edges.tail, before_tail);
    EXPECT_EQ(before_tail->id, 5);
    EXPECT_EQ(edges.count, 5);

    edges.assing_out_boundary_reference(7);
    int labelled = 0;
    for (fem2d_Edge* e = edges.head; e; e = e->next) {
        if (e->triangle1 && e->triangle2)
            EXPECT_EQ(e->reference, 0) << "interior edges are never touched";
        else
            labelled += e->reference == 7;
    }
    EXPECT_EQ(labelled, 0) << "border edges keep their side references";

    Fem2d_Mesh target;
    Fem2d_Mesh* target_ptr = &target;
    // Of the ids 0, 1, 2, 3, 5 the first three stay and the chain 3, 5 goes to the target, which
    // gives the counts 3 and 2.
    edges.move_part_to_mesh_tobe_replaced(3, target_ptr);
    EXPECT_EQ(edges.count, 3);
    ASSERT_NE(target.edges, nullptr);
    EXPECT_EQ(target.edges->count, 2);
    // Give the cut chain back so the mesh frees every edge once.
    edges.tail->next = target.edges->head;
    edges.tail = target.edges->tail;
    edges.count = 5;
    // The target must end up empty, and only after its tail has been read above, or both lists
    // would lead to the same two edges when the meshes are destroyed.
    target.edges->head = target.edges->tail = nullptr;
}

TEST(EdgeList, ResetsClearLinksDofsAndValues)
{
    auto mesh = make_rectangle(2, 2);
    fem2d_EdgeList& edges = *mesh->edges;
    // The list works on borrowed arrays with one value per edge. The start values 2.0 and 0.5 tell
    // a copy, 0.5, from a sum, 2.5.
    std::vector<double> solution(edges.count, 2.0), source(edges.count, 0.5);
    edges.solution = solution.data();
    edges.source = source.data();
    edges.add_source_to_solution();
    EXPECT_EQ(solution, source) << "a copy, not a sum";
    edges.reset_solution();
    // The source still holds 0.5 here, so zeros afterwards prove that the cleared solution was
    // copied over it.
    edges.assign_solution_to_source();
    EXPECT_EQ(source, std::vector<double>(edges.count, 0.0));
    // The vectors are destroyed before the mesh, so the list must let go of their storage first.
    edges.solution = edges.source = nullptr;

    edges.head->dof_numbers[0] = 4;
    edges.head->n_link = 2;
    edges.cut_count = 3;
    edges.reset_dof();
    edges.reset_link();
    EXPECT_EQ(edges.head->dof_numbers[0], -1);
    EXPECT_EQ(edges.head->n_link, 0);
    EXPECT_EQ(edges.cut_count, 0);
    edges.clear_reference();
    EXPECT_TRUE(edges_with_reference(*mesh, kBottom).empty());
}

TEST(EdgeRecord, CopyKeepsItsOwnDofSlots)
{
    fem2d_Edge e;
    e.id = 3;
    e.set_number_of_avilable_dofs(1);
    e.dof_numbers[0] = 12;
    e.match_mark = -2;
    const fem2d_Edge copy(e);
    EXPECT_EQ(copy.id, 3);
    EXPECT_EQ(copy.dof_numbers[0], 12);
    // These members point into the edge's own arrays. Copied member by member they would still
    // refer to the source edge, so the copy has to aim them at its own slots.
    EXPECT_EQ(copy.current_dof_number, copy.dof_numbers);
    EXPECT_EQ(copy.current_dof, copy.dofs);
    EXPECT_EQ(copy.match_mark, 0) << "the refinement mark is not copied";
}
