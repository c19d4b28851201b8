// Triangle list: vertex ordering with its edge slots, edge references per
// side, areas and quality, renumbering and the cuts of part meshes.
#include "support/mesh_fixtures.h"

#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

// Edge slot k joins the vertices kPairs[k]: slot 0 is 0-1, slot 1 is 0-2 and slot 2 is 1-2. A slot
// is thus not numbered by its opposite vertex, and any reordering of the vertices has to permute
// the edges to match.
constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};

// Follows next until null, so the result reveals both the order and a tail that was not properly
// cut off, which count alone would not.
std::vector<int> triangle_ids(const fem2d_TriangleList& list)
{
    std::vector<int> ids;
    for (fem2d_Triangle* t = list.head; t; t = t->next)
        ids.push_back(t->id);
    return ids;
}

void expect_edge_slots_follow_vertices(const fem2d_Triangle& t)
{
    for (int k = 0; k < 3; ++k) {
        // Sets of pointers compare the end points without regard to the edge's direction, which
        // may differ from the triangle's vertex order.
        const std::set<fem2d_Point*> ends{t.edges[k]->p1, t.edges[k]->p2};
        EXPECT_EQ(ends, (std::set<fem2d_Point*>{t.points[kPairs[k][0]], t.points[kPairs[k][1]]}))
            << "edge slot " << k;
    }
}

// Four triangles of a 2 x 1 rectangle, ids 0..3 in list order.
std::unique_ptr<Fem2d_Mesh> strip()
{
    return make_rectangle(2, 1, 0.0, 0.0, 2.0, 1.0);
}

} // namespace

TEST(TriangleListReorder, SortsVerticesByIdAndKeepsEdgeSlotsConsistent)
{
    // These are all six orders of three vertices, so both orientations and the already sorted case
    // are covered.
    const std::array<int, 3> orders[] = {{7, 3, 5}, {3, 5, 7}, {5, 7, 3},
                                         {7, 5, 3}, {3, 7, 5}, {5, 3, 7}};
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::Message() << order[0] << "," << order[1] << "," << order[2]);
        // Vertex id 7 needs eight points. They lie at distinct angles on the unit circle, the last
        // at 4.9 rad, so no three are collinear and the triangle has a real area.
        MeshSpec spec;
        for (int i = 0; i < 8; ++i)
            spec.coordinates.push_back({std::cos(i * 0.7), std::sin(i * 0.7)});
        spec.triangles = {order};
        auto mesh = make_mesh(spec);
        mesh->triangles->triangle_points_reorder();
        const fem2d_Triangle& t = *mesh->triangles->head;
        EXPECT_EQ(t.points[0]->id, 3);
        EXPECT_EQ(t.points[1]->id, 5);
        EXPECT_EQ(t.points[2]->id, 7);
        expect_edge_slots_follow_vertices(t);
    }
}

TEST(TriangleListReorder, KeepsAWholeMeshConsistent)
{
    // Neighbouring triangles share edge objects here. Sorting one triangle may move its edge
    // pointers between slots but must not alter the edges, or the check would fail in a neighbour.
    auto mesh = make_annulus(2, 8, 1.0, 2.0);
    mesh->triangles->triangle_points_reorder();
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        SCOPED_TRACE(testing::Message() << "triangle " << t->id);
        EXPECT_LT(t->points[0]->id, t->points[1]->id);
        EXPECT_LT(t->points[1]->id, t->points[2]->id);
        expect_edge_slots_follow_vertices(*t);
    }
}

TEST(TriangleListEdgeRefs, GiveEachSideTheReferenceOfItsColumn)
{
    auto mesh = make_mesh({{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {1, 3, 2}}, {}});
    int side0[] = {10, 20};
    int side1[] = {11, 21};
    int side2[] = {12, 22};
    int* refs[] = {side0, side1, side2};
    // The table is indexed refs[side][triangle], so each array above is the column of one side.
    // The tens digit of a value names the triangle and the units digit the side: 21 is side 1 of
    // the second triangle.
    mesh->triangles->assign_edge_ref(refs);
    const fem2d_Triangle* first = mesh->triangles->head;
    const fem2d_Triangle* second = first->next;
    EXPECT_EQ(first->edges[0]->reference, 10);
    EXPECT_EQ(first->edges[1]->reference, 11);
    EXPECT_EQ(second->edges[0]->reference, 20);
    EXPECT_EQ(second->edges[1]->reference, 21);
    EXPECT_EQ(second->edges[2]->reference, 22);
    // The diagonal 1-2 is side 2 of the first and side 1 of the second
    // triangle; the later triangle's value stays.
    ASSERT_EQ(first->edges[2], second->edges[1]);
    EXPECT_EQ(first->edges[2]->reference, 21);
}

TEST(TriangleListQuality, SetsAreasAndPrintsTheQualityRange)
{
    // Height of the equilateral triangle with side 1, whose area is then 0.5 * h.
    const double h = std::sqrt(3.0) / 2.0;
    // Equilateral (quality 1) and right isosceles with legs 1:
    // quality 2r/R = 2 sqrt(2) - 2.
    auto mesh =
        make_mesh({{{0, 0}, {1, 0}, {0.5, h}, {3, 0}, {4, 0}, {3, 1}}, {{0, 1, 2}, {3, 4, 5}}, {}});
    testing::internal::CaptureStdout();
    // The call also stores each triangle's area, which the checks below read without a separate
    // set_area. For legs of 1, r = (2 - sqrt(2)) / 2 = 0.292893 and R = sqrt(2) / 2 = 0.707107, so
    // 2r/R prints as 0.828427.
    mesh->triangles->triangle_quality_print();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, " quality min = 0.828427, max = 1.000000\n");
    // Areas are closed forms; 1e-15 allows the rounding of a 2x2 determinant.
    EXPECT_NEAR(mesh->triangles->head->area(), 0.5 * h, 1e-15);
    EXPECT_NEAR(mesh->triangles->head->next->area(), 0.5, 1e-15);
}

TEST(TriangleListIds, RenumbersFromZeroInListOrder)
{
    auto mesh = strip();
    // The ids run down from 40 to 37, against the list order. Numbering by the size of the old ids
    // would give 3, 2, 1, 0 instead.
    int id = 40;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->id = id--;
    mesh->triangles->reassign_id_from_0();
    EXPECT_EQ(triangle_ids(*mesh->triangles), (std::vector<int>{0, 1, 2, 3}));
}

TEST(TriangleListRemoveDomain, DestroysFromTheFirstTriangleOfTheDomainOn)
{
    // Regions 1, 2, 1, 2 give domain numbers 0, 1, 0, 1.
    MeshSpec spec{{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {2, 1}},
                  {{0, 1, 2}, {1, 3, 2}, {1, 4, 3}, {4, 5, 3}},
                  {1, 2, 1, 2}};
    auto mesh = make_mesh(spec);
    fem2d_TriangleList& list = *mesh->triangles;

    list.remove_part_related_to_domain(7);
    EXPECT_EQ(list.count, 4) << "no triangle of domain 7: nothing changes";
    EXPECT_EQ(triangle_ids(list), (std::vector<int>{0, 1, 2, 3}));

    // Triangle 1 is the first of domain 1, and everything from there on goes, including triangle 2
    // of domain 0. The method is a cut and not a filter, so it keeps the other domains whole only
    // if the list is grouped by domain.
    list.remove_part_related_to_domain(1);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(triangle_ids(list), (std::vector<int>{0}));
    EXPECT_EQ(list.tail, list.head);
    EXPECT_EQ(list.tail->next, nullptr);

    // The cut now starts at the head, so head and tail must both become null and not point to a
    // destroyed triangle.
    list.remove_part_related_to_domain(0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
}

TEST(TriangleListCut, RemovePartUnlinksTheTailAndReportsItsShownFlag)
{
    auto mesh = strip();
    fem2d_TriangleList& list = *mesh->triangles;
    // Saved before the cut, because afterwards the list no longer leads to these triangles and
    // they could not be freed.
    fem2d_Triangle* first_cut = list.head->next->next;
    first_cut->shown = false;
    // Starts as the opposite of the expected result, so the check proves that the call wrote the
    // flag.
    bool shown = true;
    // The argument 2 keeps the triangles with ids 0 and 1 and cuts from id 2 on.
    list.remove_part(2, shown);
    EXPECT_FALSE(shown);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(triangle_ids(list), (std::vector<int>{0, 1}));
    EXPECT_EQ(list.tail->id, 1);
    // The cut triangles were only unlinked: free them here.
    while (first_cut) {
        // next has to be read before the delete, since the triangle's memory is gone afterwards.
        fem2d_Triangle* following = first_cut->next;
        delete first_cut;
        first_cut = following;
    }
}

TEST(TriangleListCut, MovePartHandsTheTailToTheTargetMesh)
{
    auto mesh = strip();
    auto target = std::make_unique<Fem2d_Mesh>();
    Fem2d_Mesh* target_ptr = target.get();
    bool shown = false;
    // One triangle stays behind, and the three cut ones keep their ids 1..3 in the target instead
    // of being renumbered from 0.
    mesh->triangles->move_part_to_mesh_tobe_replaced(1, target_ptr, shown);
    EXPECT_TRUE(shown);
    EXPECT_EQ(mesh->triangles->count, 1);
    ASSERT_NE(target->triangles, nullptr);
    EXPECT_EQ(target->triangles->count, 3);
    EXPECT_EQ(triangle_ids(*target->triangles), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(target->triangles->tail->id, 3);

    // A hidden first triangle leaves the caller's flag alone.
    auto other = strip();
    auto second_target = std::make_unique<Fem2d_Mesh>();
    Fem2d_Mesh* second_ptr = second_target.get();
    other->triangles->head->next->shown = false;
    shown = false;
    other->triangles->move_part_to_mesh_tobe_replaced(1, second_ptr, shown);
    EXPECT_FALSE(shown);
    EXPECT_EQ(second_target->triangles->count, 3);
    bool untouched = false;
    Fem2d_Mesh* no_target = nullptr;
    // Only triangle 0 is left, so there is nothing to move and the null target must not be
    // touched.
    other->triangles->move_part_to_mesh_tobe_replaced(1, no_target, untouched);
    EXPECT_FALSE(untouched) << "nothing left to cut after id 0";
    EXPECT_EQ(other->triangles->count, 1);
}
