// Boundary-condition entries and the list record: defaults, copies, names,
// components and list ownership.
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_Mortar.h"
#include "fem2d_MtchBndr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Panel and domain references start at -1, which keeps an unset reference distinct from index 0;
// the id itself starts at 0.
TEST(BndcdRecords, EntriesStartWithTheirDeclaredDefaults)
{
    fem2d_Dirichlet d;
    EXPECT_EQ(d.id, 0);
    EXPECT_EQ(d.panel_ref, -1);
    EXPECT_EQ(d.domain_ref, -1);
    EXPECT_FALSE(d.is_terminal || d.is_source_terminal || d.extract);
    EXPECT_EQ(d.value(), 0.0);
    // c only receives the result: the return value tells whether a component was set, and the loop
    // covers all four accepted indices, 0 to 3.
    double c = 0.0;
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(d.component_value(i, c)) << "component " << i;
    EXPECT_EQ(d.name(), nullptr);
    EXPECT_EQ(d.next, nullptr);
    EXPECT_TRUE(d.is_active());
    EXPECT_FALSE(d.is_expression());
    EXPECT_FALSE(d.is_table());
    EXPECT_EQ(d.phase, 0.0);
    EXPECT_EQ(d.spline, nullptr);
    EXPECT_EQ(d.table_times, nullptr);

    fem2d_Floating f;
    EXPECT_EQ(f.panel_ref, -1);
    EXPECT_FALSE(f.is_terminal || f.is_source_terminal);

    fem2d_MtchBndr m;
    EXPECT_EQ(m.kind, 0);
    EXPECT_EQ(m.sign, 1.0);
    EXPECT_EQ(m.master, nullptr);
    EXPECT_EQ(m.slave, nullptr);
    EXPECT_TRUE(m.master_edges.empty() && m.slave_edges.empty());

    fem2d_Mortar mortar;
    EXPECT_EQ(mortar.mortar_parameter, 0.5);
    EXPECT_EQ(mortar.motion_id, -1);
    EXPECT_TRUE(mortar.duplicated_slave());
    EXPECT_FALSE(mortar.is_reverse());
    // The default range runs from 0 to 2 pi, exactly one period, so an untouched mortar covers a
    // whole turn. Values built from pi are compared within a few units in the last place, the
    // others exactly.
    EXPECT_DOUBLE_EQ(mortar.period(), 2.0 * std::numbers::pi);
    EXPECT_EQ(mortar.range_lower, 0.0);
    EXPECT_DOUBLE_EQ(mortar.range_upper, 2.0 * std::numbers::pi);
    EXPECT_EQ(mortar.motion, nullptr);

    fem2d_MasterRef master;
    fem2d_SlaveRef slave;
    EXPECT_EQ(master.id, 0);
    EXPECT_EQ(slave.id, 0);
}

TEST(BndcdRecords, FreshListHasSevenEmptyChains)
{
    auto* list = new fem2d_BndcdList;
    EXPECT_EQ(list->next_reference, 0);
    EXPECT_EQ(list->dirichlet_head, nullptr);
    EXPECT_EQ(list->nodal_head, nullptr);
    EXPECT_EQ(list->floating_head, nullptr);
    EXPECT_EQ(list->neumann_head, nullptr);
    EXPECT_EQ(list->mixed_head, nullptr);
    EXPECT_EQ(list->matching_head, nullptr);
    EXPECT_EQ(list->mortar_head, nullptr);
    EXPECT_EQ(list->num_dirichlet + list->num_nodal + list->num_floats + list->num_neumann +
                  list->num_mixed + list->num_matching + list->num_mortar,
              0);
    // Must cope with seven null heads. It releases the entries but not the list object, which is
    // why the delete still follows.
    list->delete_bndcd_list();
    delete list;
}

// Neither the list nor its two entries is deleted here: once attached, they belong to the system,
// and delete_sys has to release them and null the pointer. Were the pointer left set, the second
// call would free the same list twice.
TEST(BndcdRecords, SystemFreesItsListAndEntries)
{
    Fem2d_Sys sys(0, "case");
    sys.bndcd_list = new fem2d_BndcdList;
    auto* d = new fem2d_Dirichlet;
    d->set_name("wall");
    sys.bndcd_list->add_dirichlet(d);
    sys.bndcd_list->add_mortar(new fem2d_Mortar);
    sys.delete_sys();
    EXPECT_EQ(sys.bndcd_list, nullptr);
    sys.delete_sys(); // nothing left to free
}

TEST(BndcdRecords, NamesAreZeroPaddedCopies)
{
    // A writable array, so that changing its first letter afterwards would show in the entry if
    // set_name kept the pointer instead of copying.
    char text[] = "terminal";
    fem2d_Dirichlet d;
    d.set_name(text);
    text[0] = 'X';
    ASSERT_NE(d.name(), nullptr);
    EXPECT_STREQ(d.name(), "terminal");
    // "terminal" has 8 letters, so byte 8 is the terminator and bytes 9 to 11 lie beyond it;
    // reading them relies on the buffer being longer than the string.
    for (int i = 8; i < 12; ++i)
        EXPECT_EQ(d.name()[i], '\0') << "byte " << i;
    d.set_name("b"); // replaces (and frees) the earlier copy
    EXPECT_STREQ(d.name(), "b");
}

TEST(BndcdRecords, ComponentsOutsideZeroToThreeAreIgnored)
{
    fem2d_Bndcd b;
    b.set_component_value(2.5, 1);
    // Out-of-range writes use 9.0, so one landing in a neighbouring slot would differ from the 2.5
    // stored at index 1.
    b.set_component_value(9.0, 4);
    b.set_component_value(9.0, -1);
    double v = 0.0;
    EXPECT_TRUE(b.component_value(1, v));
    EXPECT_EQ(v, 2.5);
    EXPECT_FALSE(b.component_value(0, v));
    EXPECT_FALSE(b.component_value(4, v));
    EXPECT_FALSE(b.component_value(-1, v));
    // get_reference reads the same stored component through a pointer and must agree with
    // component_value.
    double raw = 0.0;
    EXPECT_TRUE(b.get_reference(1, &raw));
    EXPECT_EQ(raw, 2.5);
}

TEST(BndcdRecords, CopiesTakeTheDeclaredFieldsOnly)
{
    fem2d_Dirichlet d;
    // Every field set below differs from its default, so one that the copy constructor skips shows
    // up as the default in the copy.
    d.id = 5;
    d.panel_ref = 5;
    d.domain_ref = 2;
    d.is_terminal = true;
    d.value_ = 10.0;
    d.phase = 30.0;
    d.set_name("v1");
    d.set_component_value(1.5, 0);
    d.set_active(false);
    d.panel_refs = {1, 2};
    const double times[] = {0.0, 1.0};
    const double values[] = {0.0, 10.0};
    d.set_time_table(2, times, values);

    const fem2d_Dirichlet copy(d);
    EXPECT_EQ(copy.id, 5);
    EXPECT_EQ(copy.domain_ref, 2);
    EXPECT_TRUE(copy.is_terminal);
    EXPECT_EQ(copy.value(), 10.0);
    EXPECT_STREQ(copy.name(), "v1");
    // Equal text at different addresses: each entry frees its own name, so a shared buffer would
    // be freed twice.
    EXPECT_NE(copy.name(), d.name());
    double c = 0.0;
    EXPECT_TRUE(copy.component_value(0, c));
    EXPECT_FALSE(copy.is_active());
    EXPECT_TRUE(copy.is_table());
    EXPECT_EQ(copy.phase, 0.0) << "the phase is copied by copy_dirichlet_to";
    EXPECT_TRUE(copy.panel_refs.empty());
    // The copy reports a table while its spline is null, so is_table() alone does not mean that a
    // spline is there to evaluate.
    EXPECT_EQ(copy.spline, nullptr);

    fem2d_MtchBndr m;
    m.kind = 1;
    m.angle = 45.0;
    m.center_x = 1.0;
    m.shift_y = -2.0;
    m.sign = -1.0;
    m.set_master(new fem2d_MasterRef);
    m.angle_offset = 3.0;
    const fem2d_MtchBndr mc(m);
    EXPECT_EQ(mc.kind, 1);
    EXPECT_EQ(mc.angle, 45.0);
    EXPECT_EQ(mc.center(0), 1.0);
    EXPECT_EQ(mc.shift(1), -2.0);
    // Index 1 returns shift_y, while index 3 yields 0.0 instead of failing.
    EXPECT_EQ(mc.shift(3), 0.0);
    EXPECT_EQ(mc.sign, -1.0);
    // The copy does not share the source's master, and its angle offset falls back from 3.0 to
    // 0.0; code that needs either on a copy has to set it again.
    EXPECT_EQ(mc.master, nullptr);
    EXPECT_EQ(mc.angle_offset, 0.0);
}

} // namespace
