// Boundary-condition list operations: source terminals, the axis and outer
// boundary entries, Dirichlet values in points and edges, local copies and
// time-dependent values.
#include "support/mesh_fixtures.h"

#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_Mortar.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

// The expected text appears with one or three current terminals and is absent with two, with
// voltages alone and with a null source list. The tests search for it inside the captured output,
// because the list is printed there too.
constexpr const char* kWarning =
    "Warning: for current version, only 2 current source is supported.\n";

// A list on the heap, freed the way its owners free it.
struct ListDeleter {
    // The entries are released through the list, so this must happen while the list object still
    // exists; deleting the list comes second. A unique_ptr skips its deleter when empty, so a
    // pointer that was reset early is not freed again at the end of the test.
    void operator()(fem2d_BndcdList* list) const
    {
        list->delete_bndcd_list();
        delete list;
    }
};
using ListPtr = std::unique_ptr<fem2d_BndcdList, ListDeleter>;

ListPtr new_list()
{
    return ListPtr(new fem2d_BndcdList);
}

// Builds an entry whose panel reference equals its id, which is what makes it collide with a
// source on that panel. The returned pointer stays owned by the list and is good for changing the
// entry until the list is freed.
fem2d_Dirichlet* add_dirichlet(fem2d_BndcdList& list, int id, double value, const char* name = "d")
{
    auto* d = new fem2d_Dirichlet;
    d->id = id;
    d->panel_ref = id;
    d->set_value(value);
    d->set_name(name);
    list.add_dirichlet(d);
    // Appending leaves the count alone, so it is raised here. Tests that compare num_dirichlet,
    // and the id given to the out boundary, depend on it being right.
    ++list.num_dirichlet;
    return d;
}

// Sources keep the name pointer, so the names live in the fixture.
struct Sources {
    fem_SourceList list;
    std::vector<std::string> names;

    // Reserving keeps the strings in place: if the vector grew past its capacity it would move
    // them, and the name pointers already handed to sources would dangle. A fixture therefore
    // holds at most eight sources.
    Sources() { names.reserve(8); }

    // The tests use type 2 for a voltage and type 1 for a current. The domain id is the panel plus
    // 100, so panel 5 gives domain 105 and a mix-up of the two references shows.
    fem_Source* add(int type, int panel, double value, double phase = 0.0)
    {
        auto* s = new fem_Source(2);
        s->set_type(type);
        s->set_panel_id(panel);
        s->set_domain_id(panel + 100);
        s->set_value(value);
        s->phase_deg = phase;
        names.push_back("src" + std::to_string(panel));
        s->set_name(names.back().data());
        list.sources.push_back(s);
        return s;
    }
};

// Follows the chain from the head, so a comparison with its result checks both the links and the
// order of the entries. It does not look at num_dirichlet, which the tests check separately.
std::vector<int> dirichlet_ids(const fem2d_BndcdList& list)
{
    std::vector<int> ids;
    for (const fem2d_Dirichlet* d = list.dirichlet_head; d; d = d->next)
        ids.push_back(d->id);
    return ids;
}

// Three voltages cover the two sides of the limit and the limit itself: 10 becomes a Dirichlet
// entry, 2e9 a floating one, and 1e9 leaves no entry on either chain.
TEST(SourceTerminals, VoltageBelowOneGigavoltIsDirichletAboveIsFloating)
{
    Sources sources;
    sources.add(2, 5, 10.0, 30.0);
    sources.add(2, 6, 2e9);
    sources.add(2, 7, 1e9); // exactly 1e9: neither
    auto list = new_list();
    // The call under test prints, so capturing has to start before it. Each capture must be ended
    // by GetCapturedStdout before another can begin.
    testing::internal::CaptureStdout();
    list->add_source_terminals(&sources.list);
    const std::string out = testing::internal::GetCapturedStdout();

    // An ASSERT rather than an EXPECT, since the head is dereferenced next and an empty list must
    // stop the test here. The braces make a vector with the single element 5, not five elements.
    ASSERT_EQ(dirichlet_ids(*list), std::vector<int>{5});
    const fem2d_Dirichlet* d = list->dirichlet_head;
    EXPECT_EQ(d->value(), 10.0);
    EXPECT_EQ(d->phase, 30.0);
    EXPECT_EQ(d->panel_ref, 5);
    EXPECT_EQ(d->domain_ref, 105);
    EXPECT_STREQ(d->name(), "src5");
    EXPECT_TRUE(d->is_terminal && d->is_source_terminal);
    EXPECT_EQ(list->num_dirichlet, 1);
    ASSERT_NE(list->floating_head, nullptr);
    EXPECT_EQ(list->floating_head->id, 6);
    EXPECT_EQ(list->floating_head->next, nullptr);
    EXPECT_TRUE(list->floating_head->is_source_terminal);
    EXPECT_EQ(list->num_floats, 1);
    EXPECT_EQ(list->next_reference, 7);
    // Voltages alone: no current terminal for the warning to be about.
    EXPECT_EQ(out, " dirichlet list:\n"
                   "             src5 5 5 0 10.000000\n"
                   " floatingp list:\n"
                   "             src6 6 6\n");
}

// The value of a current source does not reach its entry: all sources here are given 3.0, yet the
// first entry holds 1.0 and the later ones 0.0.
TEST(SourceTerminals, FirstCurrentTerminalCarriesOneTheOthersZero)
{
    struct Case {
        int n_currents;
        std::vector<double> values;
        bool warns;
    };
    // The warning is expected for any count but two: one current gives {1.0} and warns, two give
    // {1.0, 0.0} silently, three give {1.0, 0.0, 0.0} and warn.
    const Case cases[] = {{1, {1.0}, true}, {2, {1.0, 0.0}, false}, {3, {1.0, 0.0, 0.0}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n_currents);
        Sources sources;
        // The panels 10, 11 and 12 differ because a panel that already has a Dirichlet entry gets
        // no second one; with a shared panel the later currents would add nothing.
        for (int i = 0; i < c.n_currents; ++i)
            sources.add(1, 10 + i, 3.0);
        auto list = new_list();
        testing::internal::CaptureStdout();
        list->add_source_terminals(&sources.list);
        const std::string out = testing::internal::GetCapturedStdout();
        std::vector<double> values;
        for (const fem2d_Dirichlet* d = list->dirichlet_head; d; d = d->next)
            values.push_back(d->value());
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(out.find(kWarning) != std::string::npos, c.warns);
    }
}

// The existing entry wins unchanged: its value stays 1.0 and does not become the source's 5.0, and
// the count stays at one.
TEST(SourceTerminals, PanelWithADirichletEntryGetsNoSecond)
{
    Sources sources;
    sources.add(2, 4, 5.0);
    auto list = new_list();
    add_dirichlet(*list, 4, 1.0, "user");
    testing::internal::CaptureStdout();
    list->add_source_terminals(&sources.list);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dirichlet_ids(*list), std::vector<int>{4});
    EXPECT_EQ(list->num_dirichlet, 1);
    EXPECT_EQ(list->dirichlet_head->value(), 1.0);
}

TEST(SourceTerminals, RemovalTakesOnlyTheAddedTerminals)
{
    // A user entry on the panel of a source is not taken away, even as the
    // first entry of the list; the terminals added for the sources are.
    Sources sources;
    // One source for each outcome: panel 4 already has a user entry, panel 6 gains a Dirichlet
    // terminal, and panel 8 lies above 1e9 and gains a floating one.
    sources.add(2, 4, 5.0);
    sources.add(2, 6, 7.0);
    sources.add(2, 8, 3e9);
    auto list = new_list();
    add_dirichlet(*list, 4, 1.0, "user");
    add_dirichlet(*list, 9, 2.0, "other");
    testing::internal::CaptureStdout();
    list->add_source_terminals(&sources.list);
    ASSERT_EQ(dirichlet_ids(*list), (std::vector<int>{4, 9, 6}));
    list->remove_source_terminals(&sources.list);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(dirichlet_ids(*list), (std::vector<int>{4, 9}));
    EXPECT_EQ(list->num_dirichlet, 2);
    // The removed terminal was the last entry, so the tail has to step back to entry 9 and end the
    // chain there. A stale tail would make the next append write to a freed entry.
    EXPECT_EQ(list->dirichlet_tail->id, 9);
    EXPECT_EQ(list->dirichlet_tail->next, nullptr);
    EXPECT_STREQ(list->dirichlet_head->name(), "user");
    EXPECT_EQ(list->floating_head, nullptr);
    EXPECT_EQ(list->num_floats, 0);

    // Adding again after a removal restores the same terminals.
    testing::internal::CaptureStdout();
    // This also proves the repaired tail: the new terminal for panel 6 must hang behind entry 9
    // and become the tail itself.
    list->add_source_terminals(&sources.list);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dirichlet_ids(*list), (std::vector<int>{4, 9, 6}));
    EXPECT_EQ(list->dirichlet_tail->id, 6);
}

// Null is a valid argument for both the adding and the removing call; the list stays empty and no
// warning about currents is printed.
TEST(SourceTerminals, NullSourceListAddsNothing)
{
    auto list = new_list();
    testing::internal::CaptureStdout();
    list->add_source_terminals(nullptr);
    list->remove_source_terminals(nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(list->dirichlet_head, nullptr);
    EXPECT_EQ(out.find(kWarning), std::string::npos);
}

TEST(AxisDirichlet, AddsOneEntryPerAxisReferenceOnce)
{
    // Unit square: left side x = 0 carries reference 4; relabel its upper
    // half 3 so the axis has two references.
    auto mesh = make_rectangle(2, 4);
    // The sum of the end points' y exceeds 1 when the edge's midpoint lies above 0.5. With four
    // cells the sums on the left side are 0.25, 0.75, 1.25 and 1.75, so the upper two edges change
    // reference.
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        if (e->reference == kLeft && e->p1->y + e->p2->y > 1.0)
            e->reference = kTop;
    auto list = new_list();
    testing::internal::CaptureStdout();
    list->add_axis_dirichlet(*mesh->edges);
    const std::string first = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dirichlet_ids(*list), (std::vector<int>{kLeft, kTop}));
    EXPECT_STREQ(list->dirichlet_head->name(), "axis");
    EXPECT_EQ(list->dirichlet_head->value(), 0.0);
    EXPECT_EQ(first, "One dirichlet boundary is added: 4, (total 1)\n"
                     "One dirichlet boundary is added: 3, (total 2)\n");

    // Both references now have an entry, so the second call neither adds nor prints anything.
    testing::internal::CaptureStdout();
    list->add_axis_dirichlet(*mesh->edges);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(list->num_dirichlet, 2);
}

// All three edges touch x = 0 with at least one end, but just the edge between points 0 and 2 lies
// on it. The other two carry reference 7, which must not appear in the list.
TEST(AxisDirichlet, EdgeLeavingTheAxisAddsNothing)
{
    auto mesh = make_mesh(MeshSpec{{{0.0, 0.0}, {0.5, 0.0}, {0.0, 1.0}}, {{0, 1, 2}}, {}});
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        e->reference = 7;
    fem2d_Edge* axis = edge_between(*mesh, 0, 2);
    axis->reference = 2;
    auto list = new_list();
    testing::internal::CaptureStdout();
    list->add_axis_dirichlet(*mesh->edges);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dirichlet_ids(*list), std::vector<int>{2});
}

// The id of the added entry follows from the counts: two Dirichlet, one floating and three Neumann
// entries make six, so the out boundary gets 7. The counts must therefore be set before the call.
TEST(OutBoundary, AddThenRemoveRestoresTheNeumannChain)
{
    auto list = new_list();
    add_dirichlet(*list, 1, 1.0);
    add_dirichlet(*list, 2, 2.0);
    list->add_floating(new fem2d_Floating);
    list->num_floats = 1;
    for (int i = 0; i < 3; ++i) {
        auto* n = new fem2d_Neumann;
        n->id = 20 + i;
        list->add_neumann(n);
    }
    list->num_neumann = 3;

    list->add_out_boundary();
    EXPECT_EQ(list->num_neumann, 4);
    EXPECT_EQ(list->neumann_tail->id, 7);
    EXPECT_STREQ(list->neumann_tail->name(), "out_boundary");

    list->remove_out_boundary();
    EXPECT_EQ(list->num_neumann, 3);
    EXPECT_EQ(list->neumann_tail->id, 22);
    EXPECT_EQ(list->neumann_tail->next, nullptr);

    list->remove_out_boundary(); // no entry with id 6: unchanged
    EXPECT_EQ(list->num_neumann, 3);

    // Without an out-boundary entry the user's Neumann entry of that id stays.
    list->neumann_tail->id = 6;
    // The counts again add up to 2 + 1 + 3 = 6, the id now worn by a user entry. A matching id
    // alone must not be enough for removal.
    list->remove_out_boundary();
    EXPECT_EQ(list->num_neumann, 3);
    EXPECT_EQ(list->neumann_tail->id, 6);
}

// Mode 0 labels border edges alone; mode 1 adds the interior edge that separates excluded from
// included triangles. The label is 2, one more than the single Dirichlet entry in the list.
TEST(OutBoundary, LabelsUnreferencedBorderEdgesAndTheirPoints)
{
    struct Case {
        int mode;
        int labelled_interior; // interior edges between excluded and included triangles
    };
    // Unit square split into 2 x 1 cells; the left cell's triangles are
    // excluded. One border edge keeps its reference 5.
    for (const Case c : {Case{0, 0}, Case{1, 1}}) {
        SCOPED_TRACE(c.mode);
        auto mesh = make_rectangle(2, 1);
        // The mesh comes with references on its sides, and an edge that has one is left as it is.
        // Clearing them makes the border eligible for labelling; the points are cleared so that a
        // new label on them can be seen.
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
            e->reference = 0;
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            p->reference = 0;
        fem2d_Edge* kept = mesh->edges->head;
        // An edge without a second triangle lies on the border. The loop has no end check and
        // relies on the mesh having such an edge.
        while (kept->triangle2)
            kept = kept->next;
        kept->reference = 5;
        // The centroids lie at x = 1/6 and 1/3 in the left cell and at 2/3 and 5/6 in the right
        // one. Of the three interior edges, just the middle one then parts an excluded from an
        // included triangle; the two diagonals do not.
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->excluded = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3.0 < 0.5;

        auto list = new_list();
        add_dirichlet(*list, 1, 1.0);
        list->label_out_boundary_edges(*mesh->edges, c.mode);
        int border = 0, interior = 0;
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
            if (e == kept) {
                EXPECT_EQ(e->reference, 5);
                continue;
            }
            if (e->reference == 2) {
                EXPECT_EQ(e->p1->reference, 2);
                EXPECT_EQ(e->p2->reference, 2);
                (e->triangle2 ? interior : border) += 1;
            } else {
                EXPECT_EQ(e->reference, 0);
            }
        }
        EXPECT_EQ(border, 5); // six border edges, one kept
        EXPECT_EQ(interior, c.labelled_interior);
    }
}

// A 2 x 1 strip: points 0 (0,0), 1 (1,0), 2 (2,0), 3 (0,1), 4 (1,1), 5 (2,1).
struct ValueMesh {
    std::unique_ptr<Fem2d_Mesh> mesh = make_rectangle(2, 1, 0.0, 0.0, 2.0, 1.0);
    std::vector<double> point_values;
    std::vector<double> edge_values;

    // The arrays start at 99 so that a slot the code under test fails to write stands out from a
    // proper zero. The mesh merely borrows their memory.
    ValueMesh()
    {
        point_values.assign(mesh->points->count, 99.0);
        edge_values.assign(mesh->edges->count, 99.0);
        mesh->points->solution = point_values.data();
        mesh->edges->solution = edge_values.data();
    }
    // Members are destroyed in reverse order, the vectors before the mesh. Without detaching them
    // here, the mesh's destructor would run with pointers to arrays that are already gone.
    ~ValueMesh()
    {
        mesh->points->solution = nullptr;
        mesh->edges->solution = nullptr;
    }
};

// Points that no entry fixes are expected to read 0 as well, in place of the initial 99. The nodal
// entry addresses a point by its id, here point 1 at (1, 0), while the others go by reference.
TEST(DirichletValues, PointsOfEachEntryAreFixedToItsValue)
{
    ValueMesh vm;
    auto list = new_list();
    add_dirichlet(*list, kLeft, 0.0);
    add_dirichlet(*list, kRight, 7.0);
    auto* nodal = new fem2d_NodalBndcd;
    nodal->id = 1;
    nodal->set_value(-3.0);
    list->add_nodal_bndcd(nodal);
    list->num_nodal = 1;

    list->assign_dirichlet_values(*vm.mesh->points, *vm.mesh->edges);
    for (fem2d_Point* p = vm.mesh->points->head; p; p = p->next) {
        SCOPED_TRACE(p->id);
        const double expected = p->reference == kRight ? 7.0 : p->id == 1 ? -3.0 : 0.0;
        EXPECT_EQ(vm.point_values[p->id], expected);
        // A point fixed to a non-zero value is marked -2. One fixed to zero and one not fixed at
        // all both carry -1, so this number does not tell those two apart.
        EXPECT_EQ(p->current_dof_number[0], expected != 0.0 ? -2 : -1);
    }
    // The call for points also resets the edge array, from 99 to 0.
    for (double v : vm.edge_values)
        EXPECT_EQ(v, 0.0);
}

// The rule is about non-zero values, not different ones, so 7 and 7 conflict. A NaN compares
// unequal to zero and thus counts as non-zero.
TEST(DirichletValues, TwoNonZeroValuesOnOnePointOrEdgeConflict)
{
    struct Case {
        double first, second;
        bool conflict;
    };
    // Equal values conflict too; a zero-valued entry never takes part.
    const Case cases[] = {{7.0, 7.0, true},
                          {7.0, 2.0, true},
                          {0.0, 7.0, false},
                          {7.0, 0.0, false},
                          {std::numeric_limits<double>::quiet_NaN(), 1.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        for (const bool on_edges : {false, true}) {
            // Each run needs a fresh mesh and list, because values and marks left by an earlier
            // run could cause or hide a conflict.
            ValueMesh vm;
            auto list = new_list();
            add_dirichlet(*list, kRight, c.first);
            add_dirichlet(*list, kRight, c.second);
            testing::internal::CaptureStdout();
            try {
                if (on_edges)
                    list->assign_dirichlet_values_to_edges(*vm.mesh->edges);
                else
                    list->assign_dirichlet_values(*vm.mesh->points, *vm.mesh->edges);
                // Reached just when nothing was thrown, so a conflict that goes unnoticed fails
                // here; an unwanted exception fails in the handler instead.
                EXPECT_FALSE(c.conflict);
            } catch (const yException2D& e) {
                EXPECT_TRUE(c.conflict);
                EXPECT_EQ(e.type, 11);
                EXPECT_EQ(e.code, on_edges ? 15 : 16);
                EXPECT_EQ(e.message, "dirichlet boundary condition contradictory!");
            }
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(out, c.conflict ? "dirichlet boundary condition contradictory!\n" : "");
            if (!c.conflict) {
                // The non-zero value survives in either order: 0 then 7 and 7 then 0 both leave 7.
                const double kept = c.first != 0.0 ? c.first : c.second;
                const fem2d_Edge* right = edges_with_reference(*vm.mesh, kRight).front();
                // The edge call leaves its result in the edge's aux_value, while the point call
                // writes to the array attached to the points.
                EXPECT_EQ(on_edges ? right->aux_value : vm.point_values[right->p1->id], kept);
            }
        }
    }
}

// The mesh is used without ValueMesh, so no value array is attached to its points.
TEST(DirichletValues, MissingPointArrayIsAnError)
{
    auto mesh = make_rectangle(1, 1);
    auto list = new_list();
    add_dirichlet(*list, kLeft, 1.0);
    EXPECT_THROW(list->assign_dirichlet_values(*mesh->points, *mesh->edges), yException2D);
}

// The phase of 45 travels with the copy, and the copy is a separate object, so freeing the local
// list cannot take a system entry with it. With no active entry left, the local list stays empty.
TEST(LocalCopies, OnlyActiveDirichletEntriesAreCopiedWithTheirPhase)
{
    auto system = new_list();
    fem2d_Dirichlet* a = add_dirichlet(*system, 1, 1.0, "a");
    a->phase = 45.0;
    add_dirichlet(*system, 2, 2.0, "b")->set_active(false);
    auto local = new_list();
    system->copy_dirichlet_to(local.get());
    ASSERT_EQ(dirichlet_ids(*local), std::vector<int>{1});
    EXPECT_EQ(local->num_dirichlet, 1);
    EXPECT_EQ(local->dirichlet_head->phase, 45.0);
    EXPECT_NE(local->dirichlet_head, a);

    a->set_active(false);
    auto none = new_list();
    system->copy_dirichlet_to(none.get());
    EXPECT_EQ(none->dirichlet_head, nullptr);
    EXPECT_EQ(none->num_dirichlet, 0);

    // Freeing the local list leaves the system entries alive.
    local.reset();
    EXPECT_STREQ(system->dirichlet_head->name(), "a");
}

// One capture spans both calls, so the expected text starts with the copy's line and goes on with
// the listing, which runs through Dirichlet, floating and Neumann entries in that order.
TEST(LocalCopies, FloatingCopiesAndListInfoPrintTheirLines)
{
    auto system = new_list();
    add_dirichlet(*system, 4, 1.0);
    for (int id : {6, 7}) {
        auto* f = new fem2d_Floating;
        f->id = id;
        f->is_terminal = true;
        f->potential = 3.0;
        system->add_floating(f);
    }
    system->num_floats = 2;
    auto* n = new fem2d_Neumann;
    n->id = 9;
    system->add_neumann(n);
    system->num_neumann = 1;

    auto local = new_list();
    testing::internal::CaptureStdout();
    system->copy_floating_to(local.get());
    system->info();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " set local floating potential boundary. num_floats = 2\n"
              " printing boundary condition list.\n"
              " dirichlet ref =4\n"
              " floating potential ref =6\n"
              " floating potential ref =7\n"
              " neumann ref =9\n");
    EXPECT_EQ(local->num_floats, 2);
    ASSERT_NE(local->floating_tail, nullptr);
    EXPECT_EQ(local->floating_tail->id, 7);
    EXPECT_TRUE(local->floating_tail->is_terminal);
    EXPECT_EQ(local->floating_tail->potential, 0.0) << "the potential is not copied";
}

// Id and name are kept, but the Neumann value 5.0 is dropped: the copy fixes the boundary to zero.
TEST(LocalCopies, NeumannEntriesBecomeZeroDirichletEntries)
{
    auto system = new_list();
    auto* n = new fem2d_Neumann;
    n->id = 3;
    n->panel_ref = 3;
    n->set_value(5.0);
    n->set_name("wall");
    system->add_neumann(n);
    system->num_neumann = 1;
    auto local = new_list();
    system->copy_neumann_as_dirichlet_to(local.get());
    ASSERT_NE(local->dirichlet_head, nullptr);
    EXPECT_EQ(local->dirichlet_head->id, 3);
    EXPECT_EQ(local->dirichlet_head->value(), 0.0);
    EXPECT_STREQ(local->dirichlet_head->name(), "wall");
    EXPECT_EQ(local->num_dirichlet, 1);
}

TEST(LocalCopies, MatchingAndMortarCopiesCarryTheSideIdsAndCentre)
{
    auto system = new_list();
    auto* m = new fem2d_MtchBndr;
    m->center_x = 0.25;
    m->center_y = -1.0;
    m->set_master(new fem2d_MasterRef);
    m->master->id = 3;
    m->master->angle = 12.0;
    m->set_slave(new fem2d_SlaveRef);
    m->slave->id = 4;
    // The matching pair has to be added before the mortar, since the mortar takes its centre
    // (0.25, -1.0) from it on being added. These two add calls raise their counts themselves.
    system->add_matching(m);
    auto* mortar = new fem2d_Mortar;
    mortar->set_master(new fem2d_MasterRef);
    mortar->master->id = 8;
    system->add_mortar(mortar);
    EXPECT_EQ(mortar->center(0), 0.25) << "the first mortar takes the matching centre";
    EXPECT_EQ(system->num_matching, 1);
    EXPECT_EQ(system->num_mortar, 1);

    auto local = new_list();
    system->copy_matching_to(local.get());
    system->copy_mortar_to(local.get());
    ASSERT_NE(local->matching_head, nullptr);
    EXPECT_EQ(local->matching_head->master->id, 3);
    // The master's angle of 12 is not carried over; the copy starts again at 0.
    EXPECT_EQ(local->matching_head->master->angle, 0.0);
    EXPECT_EQ(local->matching_head->slave->id, 4);
    ASSERT_NE(local->mortar_head, nullptr);
    EXPECT_EQ(local->mortar_head->master->id, 8);
    // A mortar without a slave side is copied without one, and no empty side is made up for it.
    EXPECT_EQ(local->mortar_head->slave, nullptr);
    EXPECT_EQ(local->mortar_head->center(1), -1.0);

    std::vector<int> refs;
    system->collect_matching_references(refs);
    // The mortar's master id 8 is absent: the references come from the matching pairs alone.
    EXPECT_EQ(refs, (std::vector<int>{3, 4}));
}

TEST(TransientValues, TableAndExpressionFollowTime)
{
    auto list = new_list();
    fem2d_Dirichlet* table = add_dirichlet(*list, 1, 0.0, "ramp");
    const double times[] = {0.0, 1.0};
    const double values[] = {0.0, 10.0};
    table->set_time_table(2, times, values);
    fem2d_Dirichlet* expr = add_dirichlet(*list, 2, 0.0, "wave");
    expr->set_expression("3*t + sin(pi*t)");
    EXPECT_EQ(expr->value(), 0.0);
    EXPECT_TRUE(expr->is_expression());
    fem2d_Dirichlet* fixed = add_dirichlet(*list, 3, 4.0, "fixed");

    testing::internal::CaptureStdout();
    list->update_transient_values(0.5);
    const std::string out = testing::internal::GetCapturedStdout();
    // Two points: the spline is the straight line through them.
    EXPECT_NEAR(table->value(), 5.0, 1e-12);
    EXPECT_NEAR(expr->value(), 2.5, 1e-15); // 1.5 + sin(pi/2)
    EXPECT_EQ(fixed->value(), 4.0);
    // The table entry prints a line when it is updated; the expression and the fixed entry change
    // or stay silently.
    EXPECT_EQ(out, "dr:ramp, time:5.000000e-01, value:5.000000e+00\n");

    // Local copies carry neither expression nor table.
    auto local = new_list();
    // The copy is taken after the update, so it holds the values of t = 0.5. Were the expression
    // copied too, t = 0.75 would give about 2.96 instead of the 2.5 expected below.
    list->copy_dirichlet_to(local.get());
    testing::internal::CaptureStdout();
    local->update_transient_values(0.75);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NEAR(local->dirichlet_head->next->value(), 2.5, 1e-15);
}

// A rejected expression or table must leave the entry as it was: still a plain constant of 1.0.
// The exception's message quotes the rejected text.
TEST(TransientValues, BadExpressionsAndTablesAreRejected)
{
    fem2d_Dirichlet d;
    d.set_name("bad");
    d.set_value(1.0);
    try {
        d.set_expression("3*t +");
        FAIL() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_NE(e.message.find("3*t +"), std::string::npos) << e.message;
    }
    EXPECT_FALSE(d.is_expression());
    EXPECT_EQ(d.value(), 1.0);

    // Two equal times do not form an increasing table, and a single point, tried next, is too few;
    // both are refused.
    const double times[] = {0.0, 0.0};
    const double values[] = {1.0, 2.0};
    EXPECT_THROW(d.set_time_table(2, times, values), yException2D);
    EXPECT_THROW(d.set_time_table(1, times, values), yException2D);
    EXPECT_FALSE(d.is_table());
}

} // namespace
