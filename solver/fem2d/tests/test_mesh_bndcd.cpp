// Mesh-list operations that read the boundary-condition list: edge values
// from Dirichlet entries, point references and conductor terminal marks.
#include "support/mesh_fixtures.h"

#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace mesh_fixtures;

namespace {

struct ListDeleter {
    void operator()(fem2d_BndcdList* list) const
    {
        list->delete_bndcd_list();
        delete list;
    }
};
using ListPtr = std::unique_ptr<fem2d_BndcdList, ListDeleter>;

ListPtr list_with(std::vector<std::pair<int, double>> dirichlet, std::vector<int> floating = {})
{
    ListPtr list(new fem2d_BndcdList);
    for (const auto& [id, value] : dirichlet) {
        auto* d = new fem2d_Dirichlet;
        d->id = id;
        d->set_value(value);
        list->add_dirichlet(d);
        ++list->num_dirichlet;
    }
    for (int id : floating) {
        auto* f = new fem2d_Floating;
        f->id = id;
        list->add_floating(f);
        ++list->num_floats;
    }
    return list;
}

TEST(EdgeListBndcd, ResetSolutionTakesTheFirstMatchingDirichletValue)
{
    auto mesh = make_rectangle(2, 2);
    std::vector<double> values(mesh->edges->count, 99.0);
    mesh->edges->solution = values.data();
    auto list = list_with({{kRight, 3.0}, {kTop, 5.0}, {kRight, 8.0}});
    mesh->edges->reset_solution(list.get());
    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        const double expected = e->reference == kRight ? 3.0 : e->reference == kTop ? 5.0 : 0.0;
        EXPECT_EQ(values[e->id], expected) << "edge " << e->id;
    }

    // Without Dirichlet entries the array is left alone.
    values.assign(values.size(), 99.0);
    auto empty = list_with({});
    mesh->edges->reset_solution(empty.get());
    EXPECT_EQ(values.front(), 99.0);
    mesh->edges->solution = nullptr;
}

TEST(EdgeListBndcd, TerminalTestMarksDirichletBeforeFloating)
{
    // Right side: a Dirichlet and a floating entry share reference 2; top
    // side: floating only; left side: Dirichlet but no conductor mark.
    auto mesh = make_rectangle(1, 2);
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        e->conductor_mark = e->reference == kLeft ? 0 : e->triangle2 ? 0 : 1;
    auto list = list_with({{kRight, 1.0}, {kLeft, 1.0}}, {kRight, kTop});
    mesh->edges->conductor_terminal_test(list.get());

    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        SCOPED_TRACE(e->id);
        const short expected = e->triangle2 ? 0 : e->reference == kRight ? 2 : e->reference == kTop ? 3
                                                 : e->reference == kLeft  ? 0
                                                                          : 1;
        EXPECT_EQ(e->conductor_mark, expected);
    }
    EXPECT_TRUE(list->dirichlet_head->is_terminal);         // right
    EXPECT_FALSE(list->dirichlet_head->next->is_terminal);  // left, unmarked
    EXPECT_FALSE(list->floating_head->is_terminal);         // right, taken by the Dirichlet entry
    EXPECT_TRUE(list->floating_head->next->is_terminal);    // top
}

TEST(PointListBndcd, EntryReferencesReachTheEdgeEndPoints)
{
    auto mesh = make_rectangle(2, 2);
    mesh->points->clear_reference();
    auto list = list_with({{kBottom, 1.0}, {kRight, 1.0}}, {kTop});
    mesh->points->assign_dirichlet_reference(mesh->edges, list.get());
    // Entry by entry: the corner (1, 0) ends with the later entry's id.
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        const int expected = p->x == 1.0 ? kRight : p->y == 0.0 ? kBottom : 0;
        EXPECT_EQ(p->reference, expected) << p->x << ", " << p->y;
    }
    mesh->points->assign_floatingp_reference(mesh->edges, list.get());
    EXPECT_EQ(mesh->points->tail->reference, kTop);
}

}  // namespace
