// The problem document's boundary conditions, sources, ports and auxiliary
// sections read into the model (good and refused), the domain list's groups
// and the boundary values they fix.
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "bem_Mesh.h"
#include "box_mesh.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Motion.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SenstvPrmtList.h"
#include "fem3d_SourceList.h"
#include "fem_CircuitList.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "problem_sections_fixture.h"
#include "reader/detail/json_items.h"
#include "temp_folder.h"
#include "yException3D.h"
#include "yExceptionLib.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace problem_sections;
using nlohmann::json;

// One section carries an entry of each kind, and the checks then walk the list's separate chain
// per kind, where entries stand in reading order. The item at the end of the section holds just a
// gauge flag and an unknown key; it is read without an error and adds nothing to the counted
// Dirichlet and Neumann chains.
TEST(BoundaryConditionInput, EachKindBecomesItsEntry)
{
    BoundaryReading r;
    json domain_neumann = condition("Neumann", 0, {{"v_type", "scalar const"}, {"value", 2.5}});
    // The entry is moved from a panel to a domain by overwriting its geometry keys. Further down
    // it must come back with domain_id 3 and panel_id -1, the mirror image of a panel entry.
    domain_neumann["Neumann"]["geo_type"] = "d";
    domain_neumann["Neumann"]["geo_id"] = 3;
    json both =
        condition("Dirichlet", 7,
                  {{"v_type", "scalar const"}, {"value", 1}, {"extract", true}, {"phase", 30}});
    // The update merges a second kind into the same JSON object, so a single item has to yield two
    // entries, a Dirichlet and a Neumann one, both for panel 7.
    both.update(condition("Neumann", 7, {{"v_type", "expression"}})); // keeps the value 0
    r.read(section(json::array({
        both,
        condition("Dirichlet", 8, {{"v_type", "expression"}, {"value", "2*pi + 3*t"}}),
        condition("TangElectricField", 9, {{"x", 1}, {"y", 2}, {"z", 3}}),
        condition("Dirichlet", 10, {{"v_type", "scalar const"}, {"x", 0.5}, {"e", 4}}),
        domain_neumann,
        condition("Mixed", 11,
                  {{"v_type", "scalar const"}, {"Mix:Neumann", 2}, {"Mix:Dirichlet", 3}}),
        condition(
            "Radiation", 12,
            {{"v_type", "scalar const"}, {"Radiation:Neumann", 4}, {"Radiation:Dirichlet", 5}}),
        condition("floating", 13, json::object()),
        condition("impedence", 14, {{"v_type", "scalar const"}, {"value", 50}}),
        condition("Absorbing", 15, json::object()),
        condition("ElectricInsulating", 16, json::object()),
        {{"EPGauge", true}, {"unknown kind", 1}},
    })));
    const fem3d_BndcdList& l = r.list();
    // The next free id is one above the highest id read: the insulating entry has 16, which gives
    // 17. An empty section leaves it at 1.
    EXPECT_EQ(l.out_ref, 17);
    ASSERT_EQ(l.dirichlet.count, 4);
    // The stored count and the number of linked entries are compared separately, since a wrong
    // link would not show in the count alone.
    EXPECT_EQ(chain_length(l.dirichlet), 4);
    const fem3d_Dirichlet& d7 = *l.dirichlet.head;
    EXPECT_EQ(d7.id, 7);
    EXPECT_EQ(d7.panel_id, 7);
    EXPECT_EQ(d7.domain_id, -1);
    EXPECT_STREQ(d7.name, "Dirichlet7");
    EXPECT_EQ(d7.extract, 1);
    EXPECT_DOUBLE_EQ(d7.phase, 30.0);
    EXPECT_DOUBLE_EQ(d7.value, 1.0);
    const fem3d_Dirichlet& d8 = *d7.next;
    EXPECT_EQ(d8.is_expression, 1);
    // The text is evaluated during reading with t still 0, so 2*pi + 3*t gives 2*pi.
    EXPECT_DOUBLE_EQ(d8.value, 2 * std::numbers::pi); // at t = 0
    // A tangential field has no chain of its own. It is stored as a Dirichlet entry with
    // per-component values, which is why it sits third here, between panels 8 and 10.
    const fem3d_Dirichlet& tangential = *d8.next;
    EXPECT_EQ(tangential.component_set[2], 1);
    EXPECT_DOUBLE_EQ(tangential.component_value[2], 3.0);
    const fem3d_Dirichlet& d10 = *tangential.next;
    // The item names x and e only, so two of the four flags are set and y and z stay free. The "e"
    // value lands in slot 3, behind the three space components.
    EXPECT_EQ(d10.component_set[0] + d10.component_set[1] + d10.component_set[2] +
                  d10.component_set[3],
              2);
    EXPECT_DOUBLE_EQ(d10.component_value[3], 4.0);

    ASSERT_EQ(l.neumann.count, 2);
    // This is the Neumann half of the item for panel 7. It is an expression without a text, so
    // there is nothing to evaluate and the value stays 0.
    EXPECT_DOUBLE_EQ(l.neumann.head->value, 0.0);
    EXPECT_EQ(l.neumann.tail->id, 3);
    EXPECT_EQ(l.neumann.tail->domain_id, 3);
    EXPECT_EQ(l.neumann.tail->panel_id, -1);
    EXPECT_DOUBLE_EQ(l.neumann.tail->value, 2.5);
    EXPECT_DOUBLE_EQ(l.mixed.head->dirichlet_coefficient, 3.0);
    EXPECT_DOUBLE_EQ(l.radiation.head->neumann_coefficient, 4.0);
    EXPECT_EQ(l.floating.head->panel_id, 13);
    EXPECT_DOUBLE_EQ(l.impedance.head->value, 50.0);
    // The item was an empty object, so 1 and -0.5 are the coefficients an absorbing entry gets
    // when the input names none.
    EXPECT_DOUBLE_EQ(l.absorbing.head->coefficient_a, 1.0);
    EXPECT_DOUBLE_EQ(l.absorbing.head->coefficient_b, -0.5);
    ASSERT_NE(l.insulating_head, nullptr);
    EXPECT_EQ(l.insulating_head->panel_id, 16);
    // The insulating entries are held by a bare head and tail rather than a counted chain. With
    // one entry both must point at it.
    EXPECT_EQ(l.insulating_head, l.insulating_tail);
}

TEST(BoundaryConditionInput, ExpressionsFollowTheirVariables)
{
    BoundaryReading r;
    r.read(section(json::array(
        {condition("Dirichlet", 1, {{"v_type", "expression"}, {"value", "10*t + x*y - z"}})})));
    fem3d_Dirichlet& d = *r.list().dirichlet.head;
    // At reading t, x, y and z are all 0, so 10*t + x*y - z gives 0. The value follows the
    // variables when update_value() is called after they are set.
    EXPECT_DOUBLE_EQ(d.value, 0.0);
    d.t = 0.5;
    d.x = 2.0;
    d.y = 3.0;
    d.z = 1.0;
    d.update_value();
    // Traced with the values set above: 10*0.5 + 2*3 - 1 = 5 + 6 - 1 = 10.
    EXPECT_DOUBLE_EQ(d.value, 10.0);

    // A copy keeps the value it had, without the expression.
    fem3d_BndcdList local;
    r.list().copy_dirichlet_to(&local);
    ASSERT_EQ(local.dirichlet.count, 1);
    EXPECT_EQ(local.dirichlet.head->is_expression, 0);
    EXPECT_EQ(local.dirichlet.head->expression, nullptr);
    EXPECT_DOUBLE_EQ(local.dirichlet.head->value, 10.0);
    EXPECT_STREQ(local.dirichlet.head->name, "Dirichlet1");
    // The copied entries belong to the local list and are released by this explicit call, apart
    // from those of the list that was read.
    local.delete_bndcd_list();
}

// A "bem" entry names its panel and symmetry flags and raises the next free
// id; on a domain it keeps panel 0. An unset method becomes "fem_bem_fmm"
// with the dual formulation; a method read before stays.
TEST(BoundaryConditionInput, BoundaryElementEntriesNameTheirPanels)
{
    const json items =
        json::array({condition("bem", 4, {{"sym", {1, 0, 2}}}),
                     {{"bem", {{"geo_type", "d"}, {"geo_id", 3}, {"name", "on a domain"}}}}});
    // Method 0 stands for unset and gets replaced, together with the formulation. Method 1 stands
    // for a choice made before and must survive, with the formulation left at 0.
    for (const int method : {0, 1}) {
        SCOPED_TRACE(method);
        BoundaryReading r;
        r.sys.bem_method = method;
        testing::internal::CaptureStdout();
        r.read(section(items));
        // The order of the printed lines matters: the domain entry is reported as an error, and
        // yet it goes on to print its reference 0 and is counted in the list.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  " bem ref = 4\nError: BEM can not set in domain!\n bem ref = 0\n");
        ASSERT_EQ(r.list().bem.count, 2);
        const fem3d_BemBoundary* first = r.list().bem.head;
        EXPECT_EQ(first->panel_id, 4);
        EXPECT_STREQ(first->name, "bem4");
        EXPECT_EQ(first->symmetry[0], 1);
        EXPECT_EQ(first->symmetry[1], 0);
        // The flags are normalised: the input 2 is stored as 1, so a flag says only whether the
        // input was non-zero.
        EXPECT_EQ(first->symmetry[2], 1);
        EXPECT_EQ(first->next->panel_id, 0);
        // Panel 4 raises the next free id to 5. The domain entry is kept with panel 0 and does not
        // move it.
        EXPECT_EQ(r.list().out_ref, 5);
        EXPECT_EQ(r.sys.bem_method, method == 0 ? 4 : 1);
        EXPECT_EQ(r.sys.formulation, method == 0 ? 1 : 0);
    }
}

TEST(BoundaryConditionInput, RefusedItemsLeaveAConsistentList)
{
    // One digit and 255 blanks make exactly 256 characters, a text that stands out by its length
    // and not by its content.
    const std::string long_text = "1" + std::string(255, ' ');
    // A row names the bad item and the error it must raise. Type 0 selects the JSON library's
    // exception; other rows compare both type and code of the solver's own exception.
    struct Row {
        const char* what;
        json bad_item;
        int type, code; // 0, 0: the JSON library's error
    };
    const std::vector<Row> rows = {
        {"geo_type neither d nor p",
         {{"Neumann", {{"geo_type", "x"}, {"geo_id", 2}, {"v_type", "scalar const"}}}},
         3,
         1050044},
        {"expression that does not compile",
         condition("Dirichlet", 2, {{"v_type", "expression"}, {"value", "1 +* t"}}), 3, 1050044},
        {"expression of 256 characters",
         condition("Dirichlet", 2, {{"v_type", "expression"}, {"value", long_text}}), 3, 1050044},
        {"number as an expression",
         condition("Dirichlet", 2, {{"v_type", "vector const"}, {"value", 3}}), 0, 0},
        {"Neumann without its value", condition("Neumann", 2, {{"v_type", "scalar const"}}), 0, 0},
        {"matching boundaries without facets",
         {{"matching_boundary", {{"name", "m"}, {"master", 7}, {"slave", 9}, {"sign", 1}}}},
         5,
         1050004},
        {"boundary elements without a name", {{"bem", {{"geo_type", "p"}, {"geo_id", 2}}}}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BoundaryReading r;
        // The bad item comes third, behind two good ones, so the checks after the failure can tell
        // whether the entries read earlier survived and whether a half-built one was linked in.
        const json items =
            json::array({condition("Dirichlet", 1, {{"v_type", "scalar const"}, {"value", 5}}),
                         condition("floating", 3, json::object()), row.bad_item});
        testing::internal::CaptureStdout();
        if (row.type == 0) {
            EXPECT_THROW(r.read(section(items)), json::exception);
        } else {
            const yException3D e = thrown([&] { r.read(section(items)); });
            EXPECT_EQ(e.type, row.type);
            EXPECT_EQ(e.code, row.code);
            // Refusals of type 3 must name the culprit. The one Neumann row of that type fails on
            // its geometry key, so its message has to mention "geo_type"; the others fail in the
            // expression and have to mention the kind.
            const char* named = row.bad_item.contains("Neumann") ? "geo_type" : "Dirichlet";
            if (row.type == 3) {
                EXPECT_NE(e.message.find(named), std::string::npos) << e.message;
            }
        }
        testing::internal::GetCapturedStdout();
        // One Dirichlet entry is left in each row, also when the refused item was itself a
        // Dirichlet one: the failed entry must not have been appended.
        EXPECT_EQ(r.list().dirichlet.count, 1);
        EXPECT_EQ(chain_length(r.list().dirichlet), 1);
        // The Neumann count itself is left open. What is required is that it agrees with the
        // chain, whether or not the refused entry got as far as the list.
        EXPECT_EQ(chain_length(r.list().neumann), r.list().neumann.count);
        EXPECT_EQ(r.list().floating.count, 1);
    }
    // A "num" of 2 over a single item runs past the array, and the JSON library's range error
    // reaches the caller.
    BoundaryReading past;
    EXPECT_THROW(
        past.read({{"num", 2}, {"items", json::array({condition("floating", 3, json::object())})}}),
        json::out_of_range);
    BoundaryReading empty;
    empty.read({{"num", 0}, {"items", json::array()}});
    EXPECT_EQ(empty.list().out_ref, 1);
    EXPECT_EQ(empty.list().dirichlet.head, nullptr);
}

TEST(SourceInput, SourcesAndTheirCircuitEntries)
{
    const json voltage = {
        {"Voltage", {{"name", "v"}, {"geo_type", "p"}, {"geo_id", {5}}, {"value", 10.0}}}};
    const json pair_current = {{"Current",
                                {{"name", "i"},
                                 {"geo_type", "p"},
                                 {"geo_id", {5, 6}},
                                 {"value", 2.0},
                                 {"connection_type", 1}}}};
    json unconnected = pair_current;
    // With connection type 0 the same two panels make no circuit entry, while type 1 makes one
    // entry per panel.
    unconnected["Current"]["connection_type"] = 0;
    // Voltage terminals on panels of a conductor ("dom_id").
    const auto terminal = [](json panels, int dom, double v) {
        // Builds a voltage item that names both its panels and, through "dom_id", the conductor
        // they belong to. The plain voltage item has no such key, and its circuit entry therefore
        // reports domain -1.
        return json{{"Voltage",
                     {{"name", "v"},
                      {"geo_type", "p"},
                      {"geo_id", panels},
                      {"dom_id", dom},
                      {"value", v}}}};
    };
    struct Row {
        const char* what;
        int problem_type;
        json items;
        // A value of -1 means that no circuit list may be created at all, which differs from a
        // list with no entries. The two vectors below it hold the expected ids in chain order.
        int circuit_entries;
        std::vector<int> geo_ids;
        std::vector<int> domain_ids;
    };
    // An entry's domain is the conductor's (a panel id named no domain, so
    // no conductor carried the row); the terminals of one conductor are
    // one circuit.
    const std::vector<Row> rows = {
        {"voltage in magnetostatics", 2, json::array({voltage}), -1, {}, {}},
        {"voltage in eddy currents", 3, json::array({voltage}), 1, {5}, {-1}},
        {"voltage on a panel of its conductor",
         4,
         json::array({terminal({9}, 3, 1.0)}),
         1,
         {9},
         {3}},
        {"V and 0 on the two ends of one conductor",
         4,
         json::array({terminal({10}, 3, 1.0), terminal({9}, 3, 0.0)}),
         1,
         {10},
         {3}},
        {"one source on both ends", 4, json::array({terminal({9, 10}, 3, 1.0)}), 1, {9}, {3}},
        {"coils on two conductors",
         4,
         json::array({terminal({7}, 1, 1.0), terminal({9}, 3, 1.0)}),
         2,
         {7, 9},
         {1, 3}},
        {"two-pair current, connected", 3, json::array({pair_current}), 2, {5, 6}, {-1, -1}},
        {"two-pair current, unconnected", 4, json::array({unconnected}), -1, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Reading r(row.problem_type);
        printed_by([&] { r.parser.read_sources_json(&r.sys, section(row.items)); });
        ASSERT_NE(r.sys.source_list, nullptr);
        EXPECT_EQ(r.sys.source_list->sources.size(), row.items.size());
        // The source list and this flag are expected in each row, including those without a
        // circuit list: whether a circuit is built depends on the problem type and on the
        // connection, not on the sources being read.
        EXPECT_TRUE(r.sys.circuit_sources);
        if (row.circuit_entries < 0) {
            EXPECT_EQ(r.mesh.circuit_list, nullptr);
            continue;
        }
        ASSERT_NE(r.mesh.circuit_list, nullptr);
        // Entries are counted per conductor, not per terminal. Terminals on panels 10 and 9 of
        // conductor 3 give one entry that keeps panel 10, the first one read; one source on panels
        // 9 and 10 likewise keeps 9.
        EXPECT_EQ(r.mesh.circuit_list->count, row.circuit_entries);
        std::vector<int> ids, domains;
        for (const fem_CircuitNode* c = r.mesh.circuit_list->head; c != nullptr; c = c->next) {
            ids.push_back(c->geo_id);
            domains.push_back(c->domain_id);
        }
        EXPECT_EQ(ids, row.geo_ids);
        EXPECT_EQ(domains, row.domain_ids);
    }
    // More items than "num": the line is printed and every item read.
    Reading counted;
    const std::string out = printed_by([&] {
        counted.parser.read_sources_json(&counted.sys, {{"num", 1}, {"items", {voltage, voltage}}});
    });
    EXPECT_EQ(out, "Error: The number of sources is set incorrectly!\n");
    EXPECT_EQ(counted.sys.source_list->sources.size(), 2u);

    // Three shapes of bad input: an unknown kind, a known kind whose body is a number, and an item
    // that is no object at all. They must all end in the same error code, so a caller sees one
    // kind of refusal.
    for (const json& bad : {json{{"NoSuchKind", {{"value", 1}}}}, json{{"Voltage", 5}}, json(3)}) {
        Reading r;
        const yException3D e =
            thrown([&] { r.parser.read_sources_json(&r.sys, section(json::array({bad}))); });
        EXPECT_EQ(e.code, 1053010) << bad.dump();
        // A reverse search limited to position 0 tests whether the message starts with this text;
        // whatever follows it is free to vary.
        EXPECT_EQ(e.message.rfind("source input is not compatible.", 0), 0u) << e.message;
        // The model must be left without a source list after a refusal, not with a partly filled
        // one.
        EXPECT_EQ(r.sys.source_list, nullptr);
    }
}

// Turns a port's raw id array into a vector that can be compared. A null array gives an empty
// vector; otherwise the array must hold at least count entries, because that many are read.
std::vector<int> ids_of(const int* ids, int count)
{
    return ids ? std::vector<int>(ids, ids + count) : std::vector<int>{};
}

TEST(PortInput, PortsOfEveryKindWithTheirPanels)
{
    const json resistance = {{"R_Port",
                              {{"num_panel_0_id", 2},
                               {"num_panel_1_id", 1},
                               {"domain_id_0", 3},
                               {"domain_id_1", 4},
                               {"panel_id_0", {7, 8}},
                               {"panel_id_1", {9}},
                               {"name", "r"}}}};
    // Panels 5 and 6 on the first side; only 5 has a Dirichlet entry.
    const json capacitance = {{"C_Port",
                               {{"domain_id_0", 1},
                                {"domain_id_1", 2},
                                {"num_panel_0_id", 2},
                                {"panel_id_0", {5, 6}},
                                {"panel_id_1", 11},
                                {"name", "c"}}}};
    Reading r;
    // The boundary list has to exist before the ports are read, since a capacitance port looks up
    // its panels there and adds the entries that are missing.
    r.sys.bndcd_list = new fem3d_BndcdList();
    auto* plate = new fem3d_Dirichlet;
    plate->id = plate->panel_id = 5;
    plate->value = 2.5;
    plate->name = voluna::reader::copy_name("plate");
    r.sys.bndcd_list->add_dirichlet(plate);
    const json empty_item = {{"note", "no port"}};
    // The item without a port stands between the two real ones, so the test also shows that
    // skipping it does not break the link from the first port to the second.
    r.parser.read_port_json(&r.sys, section(json::array({resistance, empty_item, capacitance})));

    EXPECT_EQ(r.sys.port_mark, 1);
    EXPECT_EQ(r.sys.port_extraction, 1);
    ASSERT_EQ(r.sys.num_ports, 2); // the item without a port adds none
    // The system holds the head of the chain under a less specific pointer type, so it is cast
    // back here before the port's fields and its next link can be used.
    auto* first = static_cast<fem_Circuit_Port*>(r.sys.port_list);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "r");
    EXPECT_EQ(ids_of(first->pid_0, first->count_0), (std::vector<int>{7, 8}));
    EXPECT_EQ(ids_of(first->pid_1, first->count_1), (std::vector<int>{9}));
    EXPECT_EQ(first->did_0, 3);
    EXPECT_EQ(first->did_1, 4);
    fem_Circuit_Port* second = first->next;
    // The last-port pointer must name the end of the chain, and that end must have no successor.
    ASSERT_EQ(second, r.sys.last_port);
    EXPECT_EQ(second->next, nullptr);
    EXPECT_STREQ(second->name, "c");
    // Only the first entry of panel_id_0 is stored; the second side has
    // one entry by default.
    EXPECT_EQ(ids_of(second->pid_0, second->count_0), (std::vector<int>{5, 0}));
    // Panel 11 is given as a plain number instead of an array, and without a count for its side;
    // it is still read as a single id.
    EXPECT_EQ(ids_of(second->pid_1, second->count_1), (std::vector<int>{11}));
    // Panel 6 became a Dirichlet panel at 0 under the name of panel 5's entry.
    fem3d_BndcdList& list = *r.sys.bndcd_list;
    // The count of 2 covers panel 5, which had its entry already and is not duplicated, and panel
    // 6. Neither panel 11 on the second side nor the panels of the resistance port get an entry.
    ASSERT_EQ(list.dirichlet.count, 2);
    const fem3d_Dirichlet* added = list.dirichlet.tail;
    EXPECT_EQ(added->panel_id, 6);
    EXPECT_EQ(added->id, 6);
    EXPECT_EQ(added->value, 0.0);
    EXPECT_STREQ(added->name, "plate");
    // The entry that was there before keeps its value of 2.5; just the new one is set to 0.
    EXPECT_EQ(list.dirichlet.head->value, 2.5);

    // Without any entry on its panels the new entries take the port's name;
    // a second section replaces the first list.
    r.sys.bndcd_list->delete_bndcd_list();
    // The entries are released by delete_bndcd_list() first, and the list object itself goes
    // afterwards. A fresh list then has no entry from which a name could be taken.
    delete r.sys.bndcd_list;
    r.sys.bndcd_list = new fem3d_BndcdList();
    r.parser.read_port_json(&r.sys, section(json::array({capacitance})));
    ASSERT_EQ(r.sys.num_ports, 1);
    EXPECT_STREQ(static_cast<fem_Circuit_Port*>(r.sys.port_list)->name, "c");
    ASSERT_EQ(r.sys.bndcd_list->dirichlet.count, 2);
    for (const fem3d_Dirichlet* d = r.sys.bndcd_list->dirichlet.head; d; d = d->next)
        EXPECT_STREQ(d->name, "c");
}

TEST(PortInput, RefusedSectionsLeaveAConsistentList)
{
    const json port = {{"L_Port",
                        {{"num_panel_0_id", 1},
                         {"num_panel_1_id", 1},
                         {"domain_id_0", 1},
                         {"domain_id_1", 2},
                         {"panel_id_0", {3}},
                         {"panel_id_1", {4}},
                         {"name", "l"}}}};
    json too_long = port;
    // The count for the first side stays 1 while the array now has two ids, so the second id has
    // no room in the port.
    too_long["L_Port"]["panel_id_0"] = {3, 5};
    Reading r;
    r.parser.read_port_json(&r.sys, section(json::array({port})));
    ASSERT_EQ(r.sys.num_ports, 1);

    // "num" past the end of "items": the JSON library's range error before
    // anything is read or replaced.
    EXPECT_THROW(r.parser.read_port_json(&r.sys, {{"num", 3}, {"items", {port}}}),
                 json::out_of_range);
    EXPECT_EQ(r.sys.num_ports, 1);
    EXPECT_STREQ(static_cast<fem_Circuit_Port*>(r.sys.port_list)->name, "l");
    // More panel ids than their count: the port's own range error.
    try {
        // The error is caught by hand because its code has to be checked too, and the explicit
        // failure covers the case where nothing is thrown.
        r.parser.read_port_json(&r.sys, section(json::array({too_long})));
        ADD_FAILURE() << "no yExceptionLib";
    } catch (const yExceptionLib& e) {
        EXPECT_EQ(e.code, 1050031);
    }
    // "num" of 0 or less: an empty list.
    for (int num : {0, -2}) {
        // The items array still holds a port, so an empty result shows that "num" alone decides
        // how many items are read.
        r.parser.read_port_json(&r.sys, {{"num", num}, {"items", {port}}});
        EXPECT_EQ(r.sys.num_ports, 0) << num;
        EXPECT_EQ(r.sys.port_list, nullptr);
    }
}

TEST(AuxiliaryInput, ParametersDesignParametersAndCoils)
{
    Reading r;
    printed_by([&] {
        r.parser.read_parameters_json(section(json::array({{{"name", "time"}},
                                                           {{"name", "angle"}},
                                                           {{"name", "gap"},
                                                            {"id", 4},
                                                            {"range", {1, 3}},
                                                            {"num_samples", 3},
                                                            {"sampling_type", "equal-spaced"}}})));
    });
    // Three items go in and one parameter comes out: "time" and "angle" are accepted without an id
    // or a range, but they are not stored in the list.
    ASSERT_EQ(r.sys.parameters.size(), 1u);
    EXPECT_EQ(r.sys.num_parameters, 1);
    const fem_Param& gap = *r.sys.parameters[0];
    EXPECT_STREQ(gap.name(), "gap");
    EXPECT_EQ(gap.id, 4);
    EXPECT_TRUE(gap.is_bound);
    // Three equally spaced samples over 1 to 3 are 1, 2 and 3. The index starts at 0, so sample 1
    // is the middle one.
    EXPECT_DOUBLE_EQ(gap.sample(1), 2.0);
    const yException3D many = thrown([&] {
        r.parser.read_parameters_json(section(json::array({{{"name", "g"},
                                                            {"id", 1},
                                                            {"range", {0, 1}},
                                                            {"num_samples", 0},
                                                            {"sampling_type", "equal-spaced"}}})));
    });
    EXPECT_EQ(many.code, 1050040);
    // The refused parameter, which asks for 0 samples, is not added; the size stays at 1.
    EXPECT_EQ(r.sys.parameters.size(), 1u);

    r.parser.read_senstvprmt_json(&r.sys, section(json::array({
                                              {{"Domain_oriented",
                                                {{"num_domain_id", 2},
                                                 {"domain_id", {3, 4}},
                                                 {"name", "d"},
                                                 {"Direction", {0.9, -1.5, 2}}}}},
                                              {{"Panel_oriented",
                                                {{"num_panel_id", 1},
                                                 {"panel_id", {7}},
                                                 {"name", "p"},
                                                 {"Out_normal or not", true},
                                                 {"Direction", {1, 0, 0}}}}},
                                              {{"neither", 1}},
                                          })));
    const fem3d_SenstvPrmtList& params = *r.sys.senstv_params;
    ASSERT_EQ(params.count, 2);
    const fem3d_SenstvPrmt& d = *params.head;
    EXPECT_EQ(d.domain_oriented, 1);
    EXPECT_EQ(d.domain_ids[1], 4);
    // Directions are stored as integers, and the fraction is cut off towards zero: 0.9 becomes 0
    // and -1.5 becomes -1, not -2.
    EXPECT_EQ(d.direction[0], 0);
    EXPECT_EQ(d.direction[1], -1);
    EXPECT_EQ(d.direction[2], 2);
    // Each entry carries two links, and both must lead to the same successor, whichever of them a
    // loop follows.
    EXPECT_EQ(d.next, d.next2);
    EXPECT_EQ(params.tail->out_normal, 1);
    EXPECT_EQ(params.tail->panel_ids[0], 7);

    // The key texts, odd spellings included, are what the reader looks up, so they have to stay
    // exactly as they are. The last direction component is a boolean and is read as 1.
    const json circle = {{"Circle",
                          {{"name", "c"},
                           {"excitation value", 1.5},
                           {"outter Radius", 0.02},
                           {"inner Radius", 0.01},
                           {"centre position", {0, 0, 0.1}},
                           {"normal direction", {0, 0, true}}}}};
    r.parser.read_bioele_json(&r.sys,
                              {{"coil type", "virtual coil"}, {"num", 1}, {"items", {circle}}});
    EXPECT_EQ(r.sys.coil_list->coil_type, 2);
    ASSERT_EQ(r.sys.coil_list->count, 1);
    EXPECT_DOUBLE_EQ(r.sys.coil_list->head->outer_radius, 0.02);
    EXPECT_EQ(r.sys.coil_list->head->normal[2], 1);
    EXPECT_TRUE(r.sys.circle_coils);
    // The coil type is matched as a whole text: one trailing blank makes it unknown, which gives
    // type 0. The section replaces the earlier coils, so the list is empty again, and it needs
    // neither "num" nor "items".
    r.parser.read_bioele_json(&r.sys, {{"coil type", "virtual coil "}});
    EXPECT_EQ(r.sys.coil_list->coil_type, 0);
    EXPECT_EQ(r.sys.coil_list->head, nullptr);
    r.parser.read_bioele_json(&r.sys, {{"coil type", "coil without air region"}});
    EXPECT_EQ(r.sys.coil_list->coil_type, 1);
    EXPECT_EQ(r.sys.no_air_region, 1);
}

// Conductor domains d1..dn and panels between them (side id -1: outside).
struct ConductorModel {
    fem3d_DomainList domains;
    fem3d_PanelList panels;
    // Declared last, the mesh is destroyed first, while the domains and panels it refers to still
    // exist.
    Fem3d_Mesh mesh;

    explicit ConductorModel(int n)
    {
        for (int id = 1; id <= n; ++id) {
            auto* d = new fem3d_Domain();
            d->id = id;
            d->set_conductor(true);
            domains.add_domain(d);
        }
        // The mesh borrows the panel list, which is a plain member of this struct. The destructor
        // takes the pointer back so that the mesh does not go down holding a list it does not own.
        mesh.panels = &panels;
    }
    ~ConductorModel() { mesh.panels = nullptr; }
    // Appends a panel between two domains, numbered from 1 in the order of the calls. Index and
    // domain pointer of a side are set together: an id of -1 gives a null domain. The ids must be
    // those made by the constructor.
    void panel(int side0, int side1)
    {
        auto* p = new fem3d_Panel();
        p->id = panels.count + 1;
        const int sides[2] = {side0, side1};
        for (int s = 0; s < 2; ++s) {
            p->side_index[s] = sides[s];
            p->side_domain[s] = sides[s] >= 0 ? domains.get_domain_by_id(sides[s]) : nullptr;
        }
        panels.add_panel(p);
    }
    // The group number is kept in the domain's auxiliary integer and means something only after
    // the group identification has run. The id must exist, since the looked-up domain is
    // dereferenced without a check.
    int group(int id) const { return domains.get_domain_by_id(id)->aux_int_a; }
};

TEST(DomainList, ConductorsTouchingThroughPanelsShareAGroup)
{
    ConductorModel shared(3);
    shared.panel(1, 2);
    shared.panel(3, -1);
    const std::string out = printed_by(
        [&] { EXPECT_EQ(shared.domains.conductor_group_identification(&shared.mesh), 2); });
    // The printed number is 3 although the call returns 2, so the text cannot be read as the
    // resulting group count.
    EXPECT_EQ(out, "atlast num_groups=3\n");
    EXPECT_EQ(shared.group(1), 1);
    EXPECT_EQ(shared.group(2), 1);
    EXPECT_EQ(shared.group(3), 2);

    // Groups 1, 2 and 3 are made first; the last panel joins 1 and 2, and 3 moves down.
    ConductorModel merged(4);
    merged.panel(1, -1);
    merged.panel(2, -1);
    merged.panel(3, -1);
    // The sides are given with the higher domain first, so the merge has to settle on the lower
    // group whatever the order of the sides. Domain 2 moves from group 2 to 1, and domain 3 from
    // group 3 to 2.
    merged.panel(2, 1);
    // Domain 4 is no conductor and touches no panel. It must end with group 0 and must not count
    // towards the two groups.
    merged.domains.get_domain_by_id(4)->set_conductor(false);
    printed_by([&] { EXPECT_EQ(merged.domains.conductor_group_identification(&merged.mesh), 2); });
    EXPECT_EQ(merged.group(1), 1);
    EXPECT_EQ(merged.group(2), 1);
    EXPECT_EQ(merged.group(3), 2);
    EXPECT_EQ(merged.group(4), 0);
}

// A voltage terminal on a panel of conductor 3 ("dom_id" 3, among three
// conductors of their own groups): its sub-group and the circuit entry of
// that conductor take conductor 3's group (the pair's input domain was
// compared with the panel side less one: the sub-group stayed unset and
// the coil was refused).
TEST(DomainList, VoltageTerminalsTakeTheirConductorsGroup)
{
    ConductorModel model(3);
    // Each conductor gets one panel to the outside and none to a neighbour, so the three stay in
    // three different groups.
    model.panel(1, -1);
    model.panel(2, -1);
    model.panel(3, -1);
    fem_Source s(3);
    // The kind is set on its own because the JSON passed to the parser is only the body of the
    // item, without the "Voltage" key around it.
    s.set_string_type("Voltage");
    ASSERT_EQ(s.parsefromJsonSolver(json{{"name", "v"},
                                         {"value", 1.0},
                                         {"v_type", "scalar const"},
                                         {"geo_type", "p"},
                                         {"geo_id", {3}},
                                         {"dom_id", 3}},
                                    1.0),
              0)
        << s.error_message();
    s.sub_group_id_initial();
    fem3d_Panel* terminal = model.panels.head->next->next;
    // The source is a local object and the panel merely points at it. It is destroyed before the
    // model, which is why the pointer is cleared again at the end of the test.
    terminal->source = &s;
    model.mesh.circuit_list = new fem_CircuitList();
    auto* entry = new fem_CircuitNode();
    entry->domain_id = 3;
    printed_by([&] {
        // The entry has to be in the circuit list before the groups are identified, because it is
        // that call which writes the group into it.
        model.mesh.circuit_list->add_circuit_port(entry);
        model.domains.conductor_group_identification(&model.mesh);
    });
    EXPECT_EQ(s.sub_group_id(0), model.group(3));
    EXPECT_EQ(entry->group, model.group(3));
    // Without this the two checks above would prove little: if conductors 2 and 3 shared a group,
    // a value taken from the wrong conductor would pass.
    EXPECT_NE(model.group(3), model.group(2));
    terminal->source = nullptr;
}

TEST(DomainList, MirrorsAndSelections)
{
    ConductorModel model(2);
    fem3d_Domain& d = *model.domains.head;
    d.set_name("rotor");
    d.unset_energy();
    d.set_coreloss();
    fem3d_Domain* mirror = model.domains.add_reflected_domain(&d);
    // Asking for the same reflection again returns the mirror already made, so the domain count
    // goes up by one only.
    EXPECT_EQ(model.domains.add_reflected_domain(&d), mirror);
    EXPECT_EQ(mirror->id, 2); // the count before the append
    EXPECT_EQ(model.domains.count, 3);
    EXPECT_STREQ(mirror->name(), "rotor");
    EXPECT_TRUE(mirror->is_conductor());
    EXPECT_TRUE(mirror->is_coreloss());
    EXPECT_EQ(model.domains.tail, mirror);
    // The mirror follows the last domain through the 3-D link only.
    EXPECT_EQ(d.next->next, mirror);
    // The derived domain has a next link that hides the one of its base class. The qualified name
    // reaches the base link, which still ends at the last original domain.
    EXPECT_EQ(d.next->fem_Domain::next, nullptr);

    const int ids[] = {2};
    // The mirror was given id 2, which the second domain has as well. Selecting id 2 therefore
    // switches on the flux for both of them, as the loop below expects.
    model.domains.select_flux_domains(ids, 1);
    // A null array with a count of 0 is a valid, empty selection and leaves no domain with an
    // energy computation.
    model.domains.select_energy_domains(nullptr, 0);
    for (const fem3d_Domain* x = model.domains.head; x != nullptr; x = x->next) {
        EXPECT_EQ(x->flux_computation(), x->id == 2) << x->id;
        EXPECT_FALSE(x->energy_computation());
    }
}

// The read box with a nodal array of its own; the points of box side
// `ref` are labelled with it.
struct LinkedBox : BoxCase {
    std::vector<double> nodal;

    explicit LinkedBox(const json& boundary)
    {
        // The document has to be read before the array is sized, because the number of points is
        // known only from the mesh.
        read(es_document(section(json::array({domain_item(1, 1)})), boundary));
        nodal.assign(static_cast<std::size_t>(mesh.points->count), 0.0);
        // The point list keeps a raw pointer into the vector. Refilling the vector at the same
        // size keeps its storage, but growing it may move the storage, and the pointer must then
        // be set again.
        mesh.points->solution = nodal.data();
    }
    // The vector is destroyed before the base class that holds the mesh, so the pointer is cleared
    // while both still exist.
    ~LinkedBox() { mesh.points->solution = nullptr; }
    fem3d_BndcdList& list() { return *sys.bndcd_list; }
    // Labels the points on the side x = 0 and returns how many there were. The exact comparison is
    // enough because the points of that side lie at exactly 0.
    int label_side_x0(int ref)
    {
        int n = 0;
        for (fem3d_Point* p = mesh.points->head; p != nullptr; p = p->next)
            if (p->x == 0.0) {
                p->ref = ref;
                ++n;
            }
        return n;
    }
};

json scalar_dirichlet(int panel, double value)
{
    return condition("Dirichlet", panel, {{"v_type", "scalar const"}, {"value", value}});
}

TEST(BoundaryValues, DirichletValuesFixTheirPoints)
{
    LinkedBox box(section(json::array({scalar_dirichlet(1, 10.0), scalar_dirichlet(1, 20.0)})));
    const int on_side = box.label_side_x0(1);
    ASSERT_EQ(on_side, 9);
    // The value 7 occurs in no entry, so a 0 found off the fixed side proves that the call cleared
    // the array. The size does not change, and the linked pointer stays valid.
    box.nodal.assign(box.nodal.size(), 7.0); // cleared first
    const std::string out = printed_by([&] { box.list().assign_dirichlet_values(&box.mesh); });
    // The second entry on the same points is reported once per point and dropped.
    std::string expected = "27\n";
    for (int k = 0; k < 9; ++k)
        expected += "dirichlet boundary condition contradictory!\n";
    EXPECT_EQ(out, expected);
    for (const fem3d_Point* p = box.mesh.points->head; p != nullptr; p = p->next) {
        EXPECT_DOUBLE_EQ(box.nodal[static_cast<std::size_t>(p->id)], p->x == 0.0 ? 10.0 : 0.0);
        // The first entry wins with 10. A degree-of-freedom number of -2 marks a point as fixed,
        // and only those on the side may carry it.
        EXPECT_EQ(p->dof_no[0] == -2, p->x == 0.0);
    }
}

TEST(BoundaryValues, VectorComponentsFixTheirSlotsAndRefuseASecondValue)
{
    // Two entries on side x = 0 (label 1): components x = 1.5 and y = -2
    // fill their own slots; a second x value on the same points is refused.
    // The slots' stride is the class-wide largest unknown count, as the
    // solves size the arrays (an earlier mesh's, or piezoelectric run's,
    // four: the stride of the list's own points had put the values beside
    // the slots the assembly reads).
    struct Row {
        const char* what;
        // The unknowns each point of this row's mesh has. This may be less than the stride of the
        // nodal array, which comes from the class-wide maximum.
        int dofs_per_point;
        int second_component;
        bool refused;
    };
    const std::vector<Row> rows = {
        {"three unknowns, x then y", 3, 1, false},
        {"three unknowns, x twice", 3, 0, true},
        // A later mesh of one unknown per point: y is not its point's.
        {"one unknown, x then y", 1, 1, false},
        // After a point of four unknowns (a piezoelectric run's).
        {"three unknowns after four, x then y", 3, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LinkedBox box(section(json::array({scalar_dirichlet(1, 10.0)})));
        // The entry from the document would set values as well, so the list is emptied first, and
        // the entries built by hand below are the only ones applied.
        box.list().delete_bndcd_list();
        box.label_side_x0(1);
        // The step is picked by the row's text, so renaming that row would drop it. A temporary
        // point is enough, because the maximum it raises belongs to the class and outlasts it.
        if (std::string(row.what).find("after four") != std::string::npos)
            fem3d_Point().set_number_of_avilable_dofs(4);
        for (fem3d_Point* p = box.mesh.points->head; p != nullptr; p = p->next)
            p->set_number_of_avilable_dofs(row.dofs_per_point);
        // The stride is read after the points have been given their unknowns, since that step can
        // raise it. The array built from it holds stride times count values.
        const int stride = fem3d_Point::get_max_num_dof();
        box.nodal.assign(static_cast<std::size_t>(stride * box.mesh.points->count), 9.0);
        // The array has grown from one value per point to several and may have moved, so the list
        // is pointed at it anew.
        box.mesh.points->solution = box.nodal.data();
        // Both entries go on the same label. With second component 1 they fill slots 0 and 1; with
        // second component 0 the values 1.5 and -2 compete for slot 0, which is the refused case.
        for (const auto& [component, v] :
             {std::pair{0, 1.5}, std::pair{row.second_component, -2.0}}) {
            auto* d = new fem3d_Dirichlet;
            d->id = 1;
            d->value = 1.0;
            d->set_component(v, component);
            box.list().add_dirichlet(d);
        }
        if (row.refused) {
            std::string out;
            const yException3D e = thrown([&] {
                out = printed_by([&] { box.list().assign_dirichlet_values_mech(&box.mesh); });
            });
            EXPECT_EQ(e.type, 5);
            EXPECT_EQ(e.code, 1050003);
            EXPECT_NE(e.message.find("contradictory"), std::string::npos) << e.message;
            // A refused list promises nothing about the nodal values, so the checks below are left
            // out for it.
            continue;
        }
        printed_by([&] { box.list().assign_dirichlet_values_mech(&box.mesh); });
        for (const fem3d_Point* p = box.mesh.points->head; p != nullptr; p = p->next) {
            const bool fixed = p->x == 0.0;
            // Point ids count from 0 and a point's slots lie side by side: with a stride of 4,
            // point 5 owns the values 20 to 23.
            const double* slots = &box.nodal[static_cast<std::size_t>(stride * p->id)];
            EXPECT_DOUBLE_EQ(slots[0], fixed ? 1.5 : 0.0) << p->id;
            EXPECT_EQ(p->dof_no[0] == -2, fixed);
            if (row.dofs_per_point > 1) {
                EXPECT_DOUBLE_EQ(slots[1], fixed ? -2.0 : 0.0) << p->id;
                EXPECT_DOUBLE_EQ(slots[2], 0.0);
            } else {
                // This slot belongs to the same point only because earlier rows raised the stride
                // above 1. The row with one unknown therefore depends on its place in the table.
                EXPECT_DOUBLE_EQ(slots[1], 0.0) << p->id; // cleared, not prescribed
            }
        }
    }
}

TEST(BoundaryValues, AuxiliaryNeumannIsRemovedWithItsLabels)
{
    LinkedBox box(section(json::array({scalar_dirichlet(1, 10.0)})));
    std::vector<int> before;
    for (fem3d_Facet* f = box.mesh.facets->head; f != nullptr; f = f->next) {
        if (f->ref == 2)
            f->ref = 0; // one outer side left unlabelled
        // The label is recorded after the change, so the facets of the cleared side are remembered
        // as 0 and must return to 0 when the auxiliary label is removed.
        before.push_back(f->ref);
    }
    fem3d_BndcdList& l = box.list();
    const int neumann_before = l.neumann.count;
    l.add_conductor_neumann(box.mesh.facets);
    int labelled = 0;
    for (const fem3d_Facet* f = box.mesh.facets->head; f != nullptr; f = f->next)
        labelled += f->ref == l.out_ref;
    // The side has 3 by 3 points, hence 2 by 2 squares of two triangles each, which makes 8
    // facets. Unlabelled facets inside the box must not be counted among them.
    EXPECT_EQ(labelled, 8); // the outer facets of the unlabelled side
    EXPECT_EQ(l.neumann.tail->id, l.out_ref);
    l.remove_conductor_neumann(box.mesh.facets);
    std::size_t k = 0;
    // The facet chain is walked in the same order as when the labels were recorded, so the
    // position alone pairs a facet with its old label.
    for (const fem3d_Facet* f = box.mesh.facets->head; f != nullptr; f = f->next, ++k)
        EXPECT_EQ(f->ref, before[k]);
    EXPECT_EQ(l.neumann.count, neumann_before);
    EXPECT_EQ(chain_length(l.neumann), neumann_before);
}

// The auxiliary Neumann label of the unlabelled outer sides, as the vector
// potential's numbering sets it, leaves the rim of a fixed side fixed: an edge on x = 0 that also
// bounds an unlabelled side keeps its Dirichlet reference (freed, it left the gradient of its fixed
// corner in the curl-curl's null space), and the edges off the fixed side take the label.
TEST(BoundaryValues, AuxiliaryNeumannKeepsTheRimOfAFixedSide)
{
    LinkedBox box(section(json::array({scalar_dirichlet(1, 0.0)})));
    // Only the side x = 0 keeps its label. The five other sides become unlabelled, so each edge
    // around the fixed side also borders a side that is to receive the auxiliary label.
    for (fem3d_Facet* f = box.mesh.facets->head; f != nullptr; f = f->next)
        if (f->ref != 1)
            f->ref = 0;
    fem3d_BndcdList& l = box.list();
    fem3d_EdgeList& edges = *box.mesh.edges;
    edges.clear_reference();
    // The Dirichlet references must be on the edges before the auxiliary label is added; otherwise
    // that call would find no fixed rim to leave alone.
    edges.assign_dirichlet_reference(&l, box.mesh.facets, nullptr);
    l.add_conductor_neumann(box.mesh.facets, true);
    int rim = 0, labelled = 0;
    for (const fem3d_Edge* e = edges.head; e != nullptr; e = e->next) {
        // An edge lies on the fixed side when both its ends do. One end at x = 0 is not enough, as
        // such an edge leads away into the box.
        const bool fixed_side = e->p[0]->x == 0.0 && e->p[1]->x == 0.0;
        if (fixed_side) {
            EXPECT_EQ(e->ref, 1) << "edge " << e->id;
        }
        // Counts the edges of the fixed side that run along its borders y = 0 and y = 1, where
        // both ends share that y. The borders in z are not counted, though their references are
        // checked above.
        rim += fixed_side && (e->p[0]->y == e->p[1]->y && (e->p[0]->y == 0.0 || e->p[0]->y == 1.0));
        // Every edge of the side x = 1, which touches no fixed side.
        if (e->p[0]->x == 1.0 && e->p[1]->x == 1.0) {
            EXPECT_EQ(e->ref, l.out_ref) << "edge " << e->id;
        }
        labelled += e->ref == l.out_ref;
    }
    // The checks in the loop are conditional and would pass without comparing anything if no such
    // edge existed. These two counts rule that out.
    EXPECT_GT(rim, 0);
    EXPECT_GT(labelled, 0);
    l.remove_conductor_neumann(box.mesh.facets);
}

TEST(BoundaryValues, OuterPanelsOfEddyCurrentDomainsFloat)
{
    LinkedBox box(section(json::array({condition("floating", 3, json::object())})));
    // The sides float only because their domain is marked as carrying eddy currents, so the mark
    // has to be set before the update.
    box.mesh.domains->head->set_eddycurrent();
    fem3d_BndcdList& l = box.list();
    l.update_floating_list(&box.mesh);
    EXPECT_EQ(l.floating.count, 7); // the entry read, then the six sides
    EXPECT_EQ(chain_length(l.floating), 7);
    EXPECT_STREQ(l.floating.head->name, "floating3");
    // If the derived entries were simply added again, the count would rise from 7 to 13. The entry
    // that was read must survive the renewal.
    l.update_floating_list(&box.mesh); // derived entries are made anew
    EXPECT_EQ(l.floating.count, 7);
}

TEST(BoundaryValues, VoltageSourcesBecomeDirichletEntriesAndGoAgain)
{
    fem3d_BndcdList l;
    auto* read = new fem3d_Dirichlet();
    read->id = read->panel_id = 1;
    l.add_dirichlet(read);
    fem3d_SourceList sources;
    auto* voltage = new fem_Source(3);
    // The list stores the pointer, so the type and the values given to the source afterwards are
    // seen through the list too.
    sources.sources.push_back(voltage);
    voltage->set_string_type("Voltage");
    ASSERT_EQ(voltage->parsefromJsonSolver(
                  {{"name", "v"}, {"geo_type", "p"}, {"geo_id", {2}}, {"value", 5.0}}, 1.0),
              0);
    // The second pass has to find the entry made by the first one; a duplicate would raise the
    // count to 3.
    for (int pass = 0; pass < 2; ++pass) // the second pass only refreshes the value
        printed_by([&] { l.add_VI_soucre_to_dirichlet(&sources); });
    ASSERT_EQ(l.dirichlet.count, 2);
    const fem3d_Dirichlet& made = *l.dirichlet.tail;
    EXPECT_EQ(made.id, 2);
    // This mark tells an entry made from a source from one that was read. The next free id has
    // also moved to 3, one above the source's panel 2.
    EXPECT_EQ(made.from_source, 1);
    EXPECT_DOUBLE_EQ(made.value, 5.0);
    EXPECT_STREQ(made.name, "v");
    EXPECT_EQ(l.out_ref, 3);
    printed_by([&] { l.remove_source_terminals(&sources); });
    ASSERT_EQ(l.dirichlet.count, 1);
    EXPECT_EQ(l.dirichlet.head, read);
    // The removed entry was the last one, so the tail has to move back to the entry that was read.
    // A tail left behind would make the next append link to a removed entry.
    EXPECT_EQ(l.dirichlet.tail, read);
    l.delete_bndcd_list();
}
