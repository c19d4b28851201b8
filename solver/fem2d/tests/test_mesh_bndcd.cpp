// Mesh-list operations that read the boundary-condition list: edge values
// from Dirichlet entries, point references and conductor terminal marks.
#include "support/mesh_fixtures.h"

#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_Mortar.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace mesh_fixtures;

namespace {

// Runs edge, point and triangle list operations on small rectangular meshes against
// boundary-condition lists built by hand, and compares the results with values worked out from
// references or coordinates. list_with fills a list with Dirichlet and floating entries; tests
// that need pair, mortar or Neumann entries add them directly. Either way the list sits in a
// ListPtr, whose deleter first calls delete_bndcd_list and then deletes the record, an order that
// matters because the call works on the live object. The order in which entries are added is part
// of most set-ups, since the expected values depend on which entry comes first or last.
struct ListDeleter {
    void operator()(fem2d_BndcdList* list) const
    {
        list->delete_bndcd_list();
        delete list;
    }
};
using ListPtr = std::unique_ptr<fem2d_BndcdList, ListDeleter>;

// Keeps the entries in the order given, duplicates included, which a map would lose. The
// first-match tests need both: {kRight, 3.0}, {kTop, 5.0}, {kRight, 8.0} must give 3.0 on the
// right side.
ListPtr list_with(std::vector<std::pair<int, double>> dirichlet, std::vector<int> floating = {})
{
    ListPtr list(new fem2d_BndcdList);
    for (const auto& [id, value] : dirichlet) {
        auto* d = new fem2d_Dirichlet;
        d->id = id;
        d->set_value(value);
        list->add_dirichlet(d);
        // The loop raises the counter itself, once per entry added. The pair, mortar and Neumann
        // entries further down are added without touching a counter.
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
    // One slot per edge, indexed by edge id. The filler 99.0 differs from the expected results
    // 3.0, 5.0 and 0.0, so a slot that was not written shows up.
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
    // The array belongs to the local vector, which is destroyed before the mesh because it is
    // declared after it. Clearing the pointer keeps the mesh from holding released storage when
    // its own destructor runs.
    mesh->edges->solution = nullptr;
}

TEST(EdgeListBndcd, TerminalTestMarksDirichletBeforeFloating)
{
    // Right side: a Dirichlet and a floating entry share reference 2; top
    // side: floating only; left side: Dirichlet but no conductor mark.
    auto mesh = make_rectangle(1, 2);
    // An edge with a second triangle is interior and starts at 0, as does the left side. The
    // remaining outer edges start at 1, the state from which a terminal can be marked.
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        e->conductor_mark = e->reference == kLeft ? 0 : e->triangle2 ? 0 : 1;
    // The is_terminal checks at the end walk the entries by position, so this order fixes them:
    // Dirichlet right then left, floating right then top.
    auto list = list_with({{kRight, 1.0}, {kLeft, 1.0}}, {kRight, kTop});
    mesh->edges->conductor_terminal_test(list.get());

    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        SCOPED_TRACE(e->id);
        // A marked edge goes from 1 to 2 for a Dirichlet entry and to 3 for a floating one. The
        // right side matches both and must end at 2; the bottom has no entry and keeps its 1.
        const short expected = e->triangle2             ? 0
                               : e->reference == kRight ? 2
                               : e->reference == kTop   ? 3
                               : e->reference == kLeft  ? 0
                                                        : 1;
        EXPECT_EQ(e->conductor_mark, expected);
    }
    EXPECT_TRUE(list->dirichlet_head->is_terminal);        // right
    EXPECT_FALSE(list->dirichlet_head->next->is_terminal); // left, unmarked
    EXPECT_FALSE(list->floating_head->is_terminal);        // right, taken by the Dirichlet entry
    EXPECT_TRUE(list->floating_head->next->is_terminal);   // top
}

TEST(PointListBndcd, EntryReferencesReachTheEdgeEndPoints)
{
    auto mesh = make_rectangle(2, 2);
    // Starts the points at 0, so that a reference found afterwards can only come from the call
    // under test.
    mesh->points->clear_reference();
    auto list = list_with({{kBottom, 1.0}, {kRight, 1.0}}, {kTop});
    mesh->points->assign_dirichlet_reference(mesh->edges, list.get());
    // Entry by entry: the corner (1, 0) ends with the later entry's id.
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        // The right side is asked first because its entry is the later one. The point (0, 1) stays
        // 0: it touches only the left side, which has no entry, and the top, whose floating entry
        // this call does not read.
        const int expected = p->x == 1.0 ? kRight : p->y == 0.0 ? kBottom : 0;
        EXPECT_EQ(p->reference, expected) << p->x << ", " << p->y;
    }
    mesh->points->assign_floatingp_reference(mesh->edges, list.get());
    // The last point is (1, 1), which held kRight from the Dirichlet pass, so the floating pass
    // overwrites an existing reference.
    EXPECT_EQ(mesh->points->tail->reference, kTop);
}

// Pair entries give master, then slave references entry by entry (the
// mortar form only its first entry); Neumann entries like the others.
TEST(PointListBndcd, PairAndNeumannReferencesReachTheEndPoints)
{
    auto mesh = make_rectangle(2, 2);
    ListPtr list(new fem2d_BndcdList);
    auto* m = new fem2d_MtchBndr;
    m->set_master(new fem2d_MasterRef);
    m->master->id = kRight;
    m->set_slave(new fem2d_SlaveRef);
    m->slave->id = kBottom;
    list->add_matching(m);
    // Both mortar entries share the master kBottom and differ in the slave. If the second entry
    // were read too, the top points would carry kTop.
    for (const int slave : {kLeft, kTop}) {
        auto* mortar = new fem2d_Mortar;
        mortar->set_master(new fem2d_MasterRef);
        mortar->master->id = kBottom;
        mortar->set_slave(new fem2d_SlaveRef);
        mortar->slave->id = slave;
        list->add_mortar(mortar);
    }
    auto* n = new fem2d_Neumann;
    n->id = kTop;
    list->add_neumann(n);

    mesh->points->clear_reference();
    mesh->points->assign_master_slave_reference(mesh->edges, list.get());
    // The corner (1, 0) is on both sides: the slave comes second.
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        const int expected = p->y == 0.0 ? kBottom : p->x == 1.0 ? kRight : 0;
        EXPECT_EQ(p->reference, expected) << p->x << ", " << p->y;
    }
    // Without this the point (1, 1) would still carry kRight from the pair entry and fail the
    // mortar check, which expects 0 there.
    mesh->points->clear_reference();
    mesh->points->assign_mortar_reference(mesh->edges, list.get());
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        // The corner (0, 0) lies on master and slave side and takes the slave's kLeft, hence x is
        // tested first.
        const int expected = p->x == 0.0 ? kLeft : p->y == 0.0 ? kBottom : 0;
        EXPECT_EQ(p->reference, expected) << p->x << ", " << p->y;
    }
    mesh->points->assign_neumann_reference(mesh->edges, list.get());
    EXPECT_EQ(mesh->points->tail->reference, kTop);
}

TEST(PointListBndcd, ResetSolutionTakesTheDirichletValueOfTheReference)
{
    auto mesh = make_rectangle(2, 2);
    std::vector<double> values(mesh->points->count, 99.0);
    mesh->points->solution = values.data();
    auto list = list_with({{kTop, 5.0}, {kLeft, 7.0}, {kTop, 8.0}});
    mesh->points->reset_solution(list.get());
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        // The expectation starts from the reference the point already has, so the test need not
        // decide which side owns the corner shared by top and left. kTop is listed twice and the
        // first value, 5.0, wins.
        const double expected = p->reference == kTop ? 5.0 : p->reference == kLeft ? 7.0 : 0.0;
        EXPECT_EQ(values[p->id], expected) << "point " << p->id;
    }
    values.assign(values.size(), 99.0);
    auto empty = list_with({});
    mesh->points->reset_solution(empty.get());
    EXPECT_EQ(values.front(), 99.0) << "without Dirichlet entries the values stay";
    mesh->points->solution = nullptr;
}

// The strip [0, 2] x [0, 1] in two cells: region 1 left of x = 1, region 2
// right of it.
std::unique_ptr<Fem2d_Mesh> two_region_strip()
{
    auto mesh = make_rectangle(2, 1, 0.0, 0.0, 2.0, 1.0);
    add_domains(*mesh, {DomainSpec(1), DomainSpec(2)});
    // The centroids lie at x = 1/3 and 2/3 in the left cell and at 4/3 and 5/3 in the right one,
    // so the comparison with 1.0 is not sensitive to rounding.
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->domain_index = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3.0 < 1.0 ? 1 : 2;
    bind_domains(*mesh);
    return mesh;
}

bool on_interface(const fem2d_Edge& e)
{
    // Both ends must match, since horizontal edges and diagonals also touch x = 1, but with one
    // end only.
    return e.p1->x == 1.0 && e.p2->x == 1.0;
}

TEST(EdgeListBndcd, ConductorBoundaryMarksEdgesBetweenConductingAndNot)
{
    auto mesh = two_region_strip();
    mesh->domains->head->conductor_flag = true; // region 1
    fem2d_Edge* premarked = nullptr;
    // The interior edges of the strip are the interface and the two cell diagonals, so this picks
    // a diagonal, whose two triangles lie in the same region.
    for (fem2d_Edge* e = mesh->edges->head; e && !premarked; e = e->next)
        if (e->triangle2 && !on_interface(*e))
            premarked = e;
    premarked->conductor_mark = 2; // sides agree: the mark stays

    mesh->edges->conductor_boundary_test();
    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        SCOPED_TRACE(e->id);
        // An outer edge of the conducting region counts as a boundary as well, as if the outside
        // did not conduct. Outer edges of region 2 have no conductor on either side and stay 0.
        const bool left_border =
            !e->triangle2 && std::max(e->p1->x, e->p2->x) <= 1.0 && !on_interface(*e);
        const short expected = e == premarked ? 2 : (on_interface(*e) || left_border) ? 1 : 0;
        EXPECT_EQ(e->conductor_mark, expected);
    }
}

TEST(TriangleListMortar, SlaveSideMovesOntoTheDuplicatedInterface)
{
    constexpr int kInterface = 9;
    auto mesh = two_region_strip();
    mesh->domains->head->set_mortar_master(true);
    std::vector<fem2d_Edge*> interface;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        if (on_interface(*e))
            interface.push_back(e);
    // The strip is one cell high, so exactly one edge lies on x = 1; the rest of the test handles
    // that single edge.
    ASSERT_EQ(interface.size(), 1u);
    fem2d_Edge* edge = interface.front();
    edge->reference = kInterface;
    // The end points are duplicated ahead of the edge. The checks below reach the copies through
    // the twin pointers of the points and of the edge.
    mesh->points->duplicate(edge->p1);
    mesh->points->duplicate(edge->p2);
    fem2d_Edge* twin = mesh->edges->duplicate(edge, -kInterface);
    ASSERT_EQ(twin, edge->twin);

    ListPtr bc(new fem2d_BndcdList);
    auto* mortar = new fem2d_Mortar;
    mortar->set_master(new fem2d_MasterRef);
    // This id equals the reference given to the original edge, which ties the entry to the
    // interface. No slave reference is set on the entry.
    mortar->master->id = kInterface;
    bc->add_mortar(mortar);
    mesh->triangles->link_mortar_slave(mesh->domains, bc.get());

    ASSERT_NE(edge->triangle1, nullptr);
    EXPECT_EQ(edge->triangle1->domain_index, 1);
    // The interface edge had a triangle on each side; afterwards the original keeps only the one
    // in region 1 and the twin only the one in region 2.
    EXPECT_EQ(edge->triangle2, nullptr);
    ASSERT_NE(twin->triangle1, nullptr);
    EXPECT_EQ(twin->triangle1->domain_index, 2);
    EXPECT_TRUE(std::find(std::begin(twin->triangle1->edges), std::end(twin->triangle1->edges),
                          twin) != std::end(twin->triangle1->edges));

    const fem2d_Point* originals[2] = {edge->p1, edge->p2};
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        SCOPED_TRACE(t->id);
        const bool slave = t->domain_index == 2;
        int on_twins = 0;
        for (const fem2d_Point* p : t->points) {
            if (slave) {
                EXPECT_TRUE(p != originals[0] && p != originals[1]);
            }
            on_twins += p == originals[0]->twin || p == originals[1]->twin;
        }
        if (!slave) {
            EXPECT_EQ(on_twins, 0);
        }
        // Every edge joins the vertices its slot names.
        EXPECT_EQ(t->edges[0]->p1, t->points[0]);
        // Ends are compared by pointer, so a triangle whose vertices were moved to the twins while
        // one of these edge ends still names an original point fails here.
        EXPECT_EQ(t->edges[0]->p2, t->points[1]);
        EXPECT_EQ(t->edges[1]->p2, t->points[2]);
        EXPECT_EQ(t->edges[2]->p1, t->points[1]);
    }
    // Both right triangles touch the interface: one along the edge, one at
    // the corner (1, 0) only.
    int slave_on_twins = 0;
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (t->domain_index == 2)
            for (const fem2d_Point* p : t->points)
                slave_on_twins += p == originals[0]->twin || p == originals[1]->twin;
    // Two vertices from the triangle along the edge plus one from the triangle at the corner.
    EXPECT_EQ(slave_on_twins, 3);
}

} // namespace
