// Sections of the problem JSON on the unit square: boundary-condition
// kinds (and their reference-list variant), material tensors, motions,
// moving-mesh parts, ports, sources, circuits, sensitive parameters and
// initial values.
#include "support/parser_fixtures.h"

#include "yException2D.h"

#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Circuit.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Coupling.h"
#include "fem2d_CouplingList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_Mortar.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_PortList.h"
#include "fem2d_SenstvPrmt.h"
#include "fem2d_SenstvPrmtList.h"
#include "fem_Circuit.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "fem_SourceList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace parser_fixtures;
using json = nlohmann::json;

namespace {

// Vacuum permittivity and permeability, used to turn the relative values written in the JSON into
// the absolute ones that the materials store.
constexpr double kEps0 = 8.8541878176e-12;
constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kRound = 1e-12; // relative: one product of doubles

// Gives the electrostatic square a new list of boundary conditions in place of its own. "num" is
// taken from the list, so the count and the items cannot disagree. The argument must be a JSON
// array, since on an object size() would count keys.
json es_with_bc(const json& items)
{
    json problem = data_json("square_es.json");
    problem["es"]["Boundary Condition"] = {{"num", items.size()}, {"items", items}};
    return problem;
}

// One rotation with id 3 that moves domain 2 about the z axis. The sweep ends at steps * step
// degrees, so (10, 3.0) runs to 30. Mortar items that name motion 3 refer to this id.
json rotation_motion(int steps, double step)
{
    return {
        {"num", 1},
        {"items",
         {{{"id", 3},
           {"name", "rotor"},
           {"num_mov_domains", 1},
           {"mov_domains", {2}},
           {"type", "rotation"},
           {"steps_motion", steps},
           {"rotation", {{"rotation_angle", 2.0}, {"step", step}, {"direction", {0, 0, 1}}}}}}}};
}

} // namespace

// One list with each kind of entry and each way of giving its value. The first item holds a
// Dirichlet and a Neumann object side by side, and both must be read, so the number of entries can
// exceed the number of items.
TEST(ParserBoundary, EntryKinds)
{
    Problem p;
    p.read(es_with_bc({
        {{"Dirichlet",
          {{"geo_type", "p"},
           {"geo_id", 1},
           {"name", "g"},
           {"v_type", "scalar const"},
           {"value", 1.5},
           {"x", 2.0},
           {"phase", 30},
           {"extract", true}}},
         {"Neumann",
          {{"geo_type", "p"},
           {"geo_id", 2},
           {"name", "n"},
           {"v_type", "scalar const"},
           {"value", 3.0}}}},
        {{"Dirichlet",
          {{"geo_type", "d"},
           {"geo_id", 2},
           {"name", "dom"},
           {"v_type", "table"},
           {"value", {{0, 0}, {1, 10}}}}}},
        {{"Dirichlet",
          {{"geo_type", "p"},
           {"geo_id", 3},
           {"name", "e"},
           {"v_type", "expression"},
           {"value", "2*t+1"}}}},
        {{"Neumann", {{"geo_type", "p"}, {"geo_id", 4}, {"name", "ne"}, {"v_type", "expression"}}}},
        {{"Mixed",
          {{"geo_type", "p"},
           {"geo_id", 4},
           {"name", "m"},
           {"v_type", "scalar const"},
           {"Mix:Neumann", 1.0},
           {"Mix:Dirichlet", 2.0}}}},
        {{"Mixed", {{"geo_type", "d"}, {"geo_id", 1}, {"name", "md"}, {"v_type", "other"}}}},
        {{"Floating", {{"geo_type", "p"}, {"geo_id", 2}, {"name", "f"}}}},
        {{"Dirichlet", {{"geo_type", "x"}, {"name", "unplaced"}, {"v_type", "scalar const"}}}},
    }));
    const fem2d_BndcdList& bc = *p.system->bndcd_list;
    // The fourth Dirichlet entry has the unknown geometry type "x": it hangs at the end of the
    // list with id 0. Code that walks the pointers sees four entries, while code that goes by the
    // count sees three.
    EXPECT_EQ(bc.num_dirichlet, 3); // the "x" entry stays linked but uncounted
    const fem2d_Dirichlet* d = bc.dirichlet_head;
    EXPECT_EQ(d->value(), 1.5);
    double x = 0.0;
    // The return value tells whether the component was given. "x" was, so it is true and x is
    // filled; "y" was not, so component 1 returns false.
    EXPECT_TRUE(d->component_value(0, x));
    EXPECT_EQ(x, 2.0);
    EXPECT_FALSE(d->component_value(1, x));
    EXPECT_EQ(d->phase, 30.0);
    EXPECT_TRUE(d->extract);
    const fem2d_Dirichlet* table = d->next;
    EXPECT_TRUE(table->is_table());
    // A condition on a domain sets domain_ref and leaves panel_ref at -1, the mirror image of one
    // on a panel.
    EXPECT_EQ(table->domain_ref, 2);
    EXPECT_EQ(table->panel_ref, -1);
    EXPECT_EQ(table->id, 2);
    const fem2d_Dirichlet* expression = table->next;
    EXPECT_TRUE(expression->is_expression());
    EXPECT_EQ(expression->value(), 1.0); // 2 t + 1 at t = 0
    EXPECT_EQ(expression->next->id, 0);
    EXPECT_EQ(expression->next->next, nullptr);

    EXPECT_EQ(bc.num_neumann, 2);
    EXPECT_EQ(bc.neumann_head->value(), 3.0);
    // The second Neumann entry is an expression without a "value", which reads as 0 and is not an
    // error.
    EXPECT_EQ(bc.neumann_head->next->value(), 0.0);
    // Both mixed entries count, also the one on a domain with an unknown value type.
    EXPECT_EQ(bc.num_mixed, 2);
    EXPECT_EQ(bc.mixed_head->neumann_value, 1.0);
    EXPECT_EQ(bc.mixed_head->dirichlet_value, 2.0);
    EXPECT_EQ(bc.mixed_head->next->panel_ref, -1); // on a domain: never on a line
    EXPECT_EQ(bc.num_floats, 1);
    EXPECT_FALSE(bc.floating_head->on_domain);
    EXPECT_EQ(bc.floating_head->panel_ref, 2);
}

// Runs the same three conditions, a constant, a table and an expression, through problems that
// differ in code, unit and formulation. The two factors of a case say how the value and the x and
// y components change on the way in. For "ms" in "mm" the value 1.5 is stored as 0.0015 and x
// stays 0.002; for "elst" in "mm" the value stays 1.5 and x = 0.002 m becomes 2 mm.
TEST(ParserBoundary, FixedValuesAreSIAndStoredInTheModelUnit)
{
    // The unit square in "mm" (s = 1e-3): a vector potential is stored as
    // s A, a displacement in millimetres; a voltage, the potential of the
    // scalar (inplaneE) road and every unit of "m" keep the file's number.
    const json items = {
        {{"Dirichlet",
          {{"geo_type", "p"},
           {"geo_id", 1},
           {"name", "c"},
           {"v_type", "scalar const"},
           {"value", 1.5},
           {"x", 2e-3},
           {"y", -4e-3}}}},
        {{"Dirichlet",
          {{"geo_type", "p"},
           {"geo_id", 2},
           {"name", "t"},
           {"v_type", "table"},
           {"value", {{0, 0}, {1, 10}}}}}},
        {{"Dirichlet",
          {{"geo_type", "p"},
           {"geo_id", 3},
           {"name", "e"},
           {"v_type", "expression"},
           {"value", "2*t+1"}}}},
    };
    const struct {
        const char* code;
        const char* unit;
        bool inplane;
        double value_factor, component_factor;
    } cases[] = {
        {"es", "mm", false, 1.0, 1.0},   {"ms", "mm", false, 1e-3, 1.0},
        {"ms", "m", false, 1.0, 1.0},    {"ms", "mm", true, 1.0, 1.0},
        {"elst", "mm", false, 1.0, 1e3}, {"elst", "m", false, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " in " + c.unit + (c.inplane ? " (inplaneE)" : ""));
        json problem = data_json("square_es.json");
        problem["Unit"] = c.unit;
        problem["ProblemType"] = c.code;
        // The section is copied under the new code before "es" is erased; the other order would
        // copy nothing. For the "es" case itself the section must stay, hence the condition on the
        // erase.
        problem[c.code] = problem["es"];
        if (std::string(c.code) != "es")
            problem.erase("es");
        problem[c.code]["Boundary Condition"] = {{"num", items.size()}, {"items", items}};
        if (c.inplane)
            problem[c.code]["Problem Description"]["Formulation"] = {{"inplaneE", true}};
        Problem p;
        ASSERT_NO_THROW(p.read(problem));
        const fem2d_Dirichlet* constant = p.system->bndcd_list->dirichlet_head;
        ASSERT_NE(constant, nullptr);
        EXPECT_NEAR(constant->value(), 1.5 * c.value_factor, kRound * 1.5 * c.value_factor);
        double x = 0.0, y = 0.0;
        ASSERT_TRUE(constant->component_value(0, x));
        ASSERT_TRUE(constant->component_value(1, y));
        EXPECT_NEAR(x, 2e-3 * c.component_factor, kRound * 2e-3 * c.component_factor);
        // The expected y is negative, so the tolerance is built from its magnitude; a negative
        // tolerance could never be met.
        EXPECT_NEAR(y, -4e-3 * c.component_factor, kRound * 4e-3 * c.component_factor);
        const fem2d_Dirichlet* table = constant->next;
        ASSERT_TRUE(table->is_table());
        ASSERT_NE(table->table_values, nullptr);
        // Index 1 is the value of the second table row, (1, 10). The times are not in this array,
        // and they are not scaled.
        EXPECT_NEAR(table->table_values[1], 10.0 * c.value_factor, kRound * 10.0 * c.value_factor);
        const fem2d_Dirichlet* expression = table->next;
        ASSERT_TRUE(expression->is_expression());
        // Shows that the factor applies to the result of an expression too, and not just to
        // numbers written in the file.
        EXPECT_NEAR(expression->value(), c.value_factor,
                    kRound * c.value_factor); // 2 t + 1 at t = 0
    }
}

// An entry with an unknown geometry type stays linked when it follows counted ones, as in
// EntryKinds, but on its own it leaves the head null. An empty list is thus recognised by head and
// count alike.
TEST(ParserBoundary, UncountedOnlyEntryLeavesTheListEmpty)
{
    Problem p;
    // json::array states outright that the single entry is a list; with bare braces the library
    // itself decides between array and object.
    p.read(es_with_bc(json::array(
        {{{"Dirichlet", {{"geo_type", "x"}, {"name", "u"}, {"v_type", "scalar const"}}}}})));
    EXPECT_EQ(p.system->bndcd_list->dirichlet_head, nullptr);
    EXPECT_EQ(p.system->bndcd_list->num_dirichlet, 0);
}

// A table needs rows of two numbers and more than one row. The three values break this in turn: a
// plain number, a row of three entries, and a table with a single row.
TEST(ParserBoundary, BadTablesAreRefused)
{
    for (const json& value : {json(5), json{{0, 1, 2}}, json{{0, 1}}}) {
        SCOPED_TRACE(value.dump());
        Problem p;
        EXPECT_THROW(p.read(es_with_bc(json::array({{{"Dirichlet",
                                                      {{"geo_type", "p"},
                                                       {"geo_id", 1},
                                                       {"name", "t"},
                                                       {"v_type", "table"},
                                                       {"value", value}}}}}))),
                     yException2D);
    }
}

// One item with two lists becomes one entry per pair, matched by position: master 4 with slave 2
// and master 1 with slave 3. Sign and name are shared by the pairs. Changing the order of one list
// alone would therefore pair different sides.
TEST(ParserBoundary, MatchingPairsTheSides)
{
    Problem p;
    p.read(es_with_bc(json::array(
        {{{"matching_boundary",
           {{"master", {4, 1}}, {"slave", {2, 3}}, {"name", "period"}, {"sign", -1}}}}})));
    const fem2d_BndcdList& bc = *p.system->bndcd_list;
    ASSERT_EQ(bc.num_matching, 2);
    EXPECT_EQ(bc.matching_head->master->id, 4);
    EXPECT_EQ(bc.matching_head->slave->id, 2);
    EXPECT_EQ(bc.matching_head->sign, -1.0);
    EXPECT_EQ(bc.matching_tail->master->id, 1);
    EXPECT_STREQ(bc.matching_tail->name(), "period");
}

// Both kinds describe the interface to a moving part and are refused when the problem has no
// "Motion" section, as here. The item is otherwise plausible, so the error can be traced to the
// missing motion.
TEST(ParserBoundary, MortarAndMovingBandNeedAMotion)
{
    for (const json& item : {json{{"mortar", {{"name", "m"}, {"master", 2}}}},
                             json{{"movingband_boundary", {{"mvband", 2}}}}}) {
        SCOPED_TRACE(item.dump());
        Problem p;
        try {
            p.read(es_with_bc(json::array({item})));
            FAIL();
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 24);
        }
    }
}

// Two mortars share a single coupling in the coupling list, so registering must not add a second
// one for the second mortar. Moving band items store nothing in the boundary list checked here;
// they set the band fields of the motion.
TEST(ParserBoundary, MortarsRegisterOneCouplingAndTheMovingBandCounts)
{
    Problem p;
    json problem = es_with_bc(
        {{{"mortar",
           {{"name", "m1"}, {"master", 2}, {"slave", 4}, {"reverse", true}, {"motion", 3}}}},
         {{"mortar", {{"name", "m2"}, {"master", 1}, {"slave", 3}}}},
         {{"movingband_boundary", {{"mvband", 5}}}},
         {{"movingband_boundary", {{"mvband", 6}}}},
         {{"movingband_boundary", {{"mvband", 7}}}}});
    // Without this section the reading would stop at the first mortar, as the test above shows.
    problem["Motion"] = rotation_motion(10, 3.0);
    p.read(problem);
    const Fem2d_Sys& s = *p.system;
    ASSERT_NE(s.coupling_list, nullptr);
    EXPECT_EQ(s.coupling_list->count, 1);
    EXPECT_EQ(s.coupling_list->head->kind, 0);
    EXPECT_EQ(s.coupling_list->head->third_index, 2);
    EXPECT_EQ(s.bndcd_list->num_mortar, 2);
    const fem2d_Mortar* m = s.bndcd_list->mortar_head;
    EXPECT_TRUE(m->is_reverse());
    EXPECT_FALSE(m->duplicated_slave());
    // The mortar refers to the motion by the id in the file, 3, which is the id that
    // rotation_motion writes.
    EXPECT_EQ(m->motion_id, 3);
    const fem2d_Motion* motion = s.motion_list->head;
    // Three moving band items leave the mode at 3. The first two references go, in order, to
    // band_ref and band2_ref.
    EXPECT_EQ(motion->band_mode, 3);
    EXPECT_EQ(motion->band_ref, 5);
    EXPECT_EQ(motion->band2_ref, 6);
}

// This test adds a rotation to the magnetostatic square but no mortar item, and the parser makes
// the mortar itself. Its slave is the negated master reference and is marked as duplicated, which
// a mortar given in the file, as above, is not. The motion id is taken from the rotation.
TEST(ParserBoundary, StaticMachineGetsTheMovingBandMortar)
{
    Problem p;
    json problem = data_json("square_ms.json");
    problem["Motion"] = rotation_motion(10, 3.0);
    p.read(problem);
    const fem2d_BndcdList& bc = *p.system->bndcd_list;
    ASSERT_EQ(bc.num_mortar, 1);
    EXPECT_STREQ(bc.mortar_head->name(), "gamma1");
    EXPECT_EQ(bc.mortar_head->master->id, 120);
    EXPECT_EQ(bc.mortar_head->slave->id, -120);
    EXPECT_TRUE(bc.mortar_head->duplicated_slave());
    EXPECT_EQ(bc.mortar_head->motion_id, 3);
}

// Calls the other boundary reader directly. It stores lists of references where the usual one
// stores a single number, and "geo_id" may be an array or a plain number.
TEST(ParserBoundary, ReferenceListVariant)
{
    Problem p;
    // The ordinary read comes first, so that the system is complete. It leaves two conditions of
    // its own; the second call must replace them, which is why the head below is the new entry.
    p.read(data_json("square_es.json"));
    p.parser.read_bndcds_json_multipleref(
        p.system.get(),
        {{"num", 5},
         {"items",
          {{{"Dirichlet",
             {{"geo_type", "p"}, {"geo_id", {7, 9}}, {"name", "d"}, {"v_type", "scalar const"}}}},
           {{"Neumann",
             {{"geo_type", "d"},
              {"geo_id", 4},
              {"name", "n"},
              {"v_type", "scalar const"},
              {"value", 1}}}},
           {{"Mixed", {{"geo_type", "d"}, {"geo_id", 4}, {"name", "m"}, {"v_type", "x"}}}},
           {{"floating", {{"geo_type", "d"}, {"geo_id", 3}, {"name", "f"}}}},
           {{"Floating", {{"geo_type", "d"}, {"geo_id", 3}, {"name", "ignored"}}}}}}});
    const fem2d_BndcdList& bc = *p.system->bndcd_list;
    EXPECT_EQ(bc.dirichlet_head->panel_refs, (std::vector<int>{7, 9}));
    EXPECT_EQ(bc.dirichlet_head->all_refs, (std::vector<int>{7, 9}));
    // With several references there is no single number to serve as the id, and this entry keeps
    // 0. The floating entry on domain 3 has 3.
    EXPECT_EQ(bc.dirichlet_head->id, 0);
    EXPECT_EQ(bc.neumann_head->domain_refs, (std::vector<int>{4}));
    // Differs from the usual reader, which counts a mixed condition on a domain.
    EXPECT_EQ(bc.num_mixed, 0);
    // This reader knows the lowercase key "floating"; the item with "Floating" is passed over. The
    // usual reader accepts the capitalised key, so the spellings cannot be swapped between the
    // two.
    EXPECT_EQ(bc.num_floats, 1);
    EXPECT_EQ(bc.floating_head->id, 3);
    EXPECT_EQ(bc.floating_head->next, nullptr);
}

// The length of a property's value decides its meaning: one number is isotropic, three are the
// diagonal, nine the full matrix by rows. The material's own flag is set for three and for nine.
// The system's flag follows a narrower rule: both forms of "mu_r" and the diagonal "eps_r" set it,
// while the full "eps_r", "sigma" and "k" do not.
TEST(ParserMaterial, TensorLengths)
{
    struct Case {
        const char* name;
        const char* key;
        json value;
        bool material_anisotropic, system_flag;
    };
    const Case cases[] = {
        {"eps_r scalar", "eps_r", 3.0, false, false},
        {"eps_r diagonal", "eps_r", {1, 2, 3}, true, true},
        {"eps_r full", "eps_r", {1, 0, 0, 0, 2, 0, 0, 0, 3}, true, false},
        {"mu_r scalar", "mu_r", 1000, false, false},
        {"mu_r diagonal", "mu_r", {1, 2, 3}, true, true},
        {"mu_r full", "mu_r", {1, 0, 0, 0, 2, 0, 0, 0, 3}, true, true},
        {"sigma diagonal", "sigma", {1, 2, 3}, true, false},
        {"k of length 3", "k", {1, 2, 3}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p;
        json problem = data_json("square_es.json");
        // The file's own eps_r is removed first, so that the key of the case is the one that
        // decides the flags.
        problem["Material"]["items"][0].erase("eps_r");
        problem["Material"]["items"][0][c.key] = c.value;
        p.read(problem);
        const fem_Material* m = p.system->material_list->head;
        EXPECT_EQ(m->is_anisotropic(), c.material_anisotropic);
        EXPECT_EQ(p.system->anisotropic_material, c.system_flag);
        if (std::string(c.name) == "eps_r diagonal") {
            // The second of the diagonal entries 1, 2, 3 lands in row 1, column 1, and is
            // multiplied by eps0 like a scalar would be.
            EXPECT_NEAR(m->epsilon_tensor[1][1], 2 * kEps0, 2 * kEps0 * kRound);
        }
        if (std::string(c.name) == "mu_r scalar") {
            EXPECT_NEAR(m->mu, 1000 * kMu0, 1000 * kMu0 * kRound);
        }
        if (std::string(c.name) == "sigma diagonal") {
            EXPECT_EQ(m->sigma_tensor[2][2], 3.0);
            // The scalar is filled as well, for code that needs one number: the third diagonal
            // entry and not a mean, which would be 2.
            EXPECT_EQ(m->sigma, 3.0); // the out-of-plane component
        }
        if (std::string(c.name) == "k of length 3") {
            // For "k" the scalar is not filled from the tensor. Code that reads the scalar alone
            // would see a conductivity of 0, so it has to look at the tensor first.
            EXPECT_EQ(m->thermal_conductivity, 0.0); // the tensor form
            EXPECT_EQ(m->thermal_conductivity_tensor[1][1], 2.0);
        }
    }
}

// A tensor property of another length than 1, 3 or 9 (two entries are no
// documented form: "mu_r" [x, y] is no anisotropic permeability) is refused
// by name, never read as the default or a tensor of 0.
TEST(ParserMaterial, WrongTensorLengthsAreRefused)
{
    // The third field is the part of the message that must appear. The first case also checks that
    // the material is named; the others leave that out.
    struct Case {
        const char* key;
        json value;
        const char* refused;
    };
    const Case cases[] = {
        {"mu_r",
         {1000, 1000},
         "material \"dielectric\": the length of mu_r should be 1,3 or 9, not 2"},
        {"mu_r", {1, 2, 3, 4}, "the length of mu_r should be 1,3 or 9, not 4"},
        {"eps_r", {1, 2}, "the length of eps_r should be 1,3 or 9, not 2"},
        {"eps_r", json::array(), "the length of eps_r should be 1,3 or 9, not 0"},
        {"sigma", {1, 2}, "the length of sigma should be 1,3 or 9, not 2"},
        {"k", {1, 2}, "the length of k should be 1,3 or 9, not 2"},
        // An in-plane entry off the diagonal, which the 2-D forms would drop.
        {"mu_r",
         {2, 0.5, 0, 0.5, 2, 0, 0, 0, 1},
         "mu_r has an in-plane entry off its diagonal (0.5)"},
        {"eps_r",
         {2, 0, 0, 0.25, 2, 0, 0, 0, 1},
         "eps_r has an in-plane entry off its diagonal (0.25)"},
        {"sigma",
         {1e6, -2e5, 0, 0, 1e6, 0, 0, 0, 1e6},
         "sigma has an in-plane entry off its diagonal (-200000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
        Problem p;
        json problem = data_json("square_es.json");
        problem["Material"]["items"][0][c.key] = c.value;
        try {
            p.read(problem);
            ADD_FAILURE() << "read";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.code, 1050042);
            // The message has two parts, the section's general sentence and the precise cause.
            // Both are looked for separately, so the text between them is free to change.
            EXPECT_NE(e.message.find("The material input is problematic!"), std::string::npos)
                << e.message;
            EXPECT_NE(e.message.find(c.refused), std::string::npos) << e.message;
        }
    }
}

// A frame turned by a right angle leaves only rounding off the diagonal:
// such a tensor is read, its diagonal as given.
TEST(ParserMaterial, RoundingOffATurnedTensorsDiagonalIsRead)
{
    Problem p;
    json problem = data_json("square_es.json");
    // The off-diagonal entries are about 1e-16 of the diagonal, the size of double rounding,
    // whereas the refused tensors above have entries from a tenth of it upwards. The limit lies
    // somewhere between; an exact comparison with zero would refuse this input.
    problem["Material"]["items"][0]["eps_r"] = {2, 1.2e-16, 0, -1.2e-16, 1, 0, 0, 0, 3};
    p.read(problem);
    const fem_Material* m = p.system->material_list->head;
    ASSERT_TRUE(m->is_anisotropic());
    EXPECT_NEAR(m->epsilon_tensor[0][0], 2 * kEps0, 2 * kEps0 * kRound);
    EXPECT_NEAR(m->epsilon_tensor[1][1], kEps0, kEps0 * kRound);
}

// A material anisotropic in one property takes the others given as
// numbers (or left at the vacuum's) as their tensors' diagonals; a tensor
// given stays as given.
TEST(ParserMaterial, AnisotropicMaterialsNumbersFillTheirTensors)
{
    Problem p;
    json problem = data_json("square_es.json");
    // A reference into the problem and not a copy: what is changed through it here, and erased
    // through it further down, is what the next read sees.
    json& item = problem["Material"]["items"][0];
    item["eps_r"] = {2, 2, 3};
    item["mu_r"] = 1000;
    item["sigma"] = {1, 2, 3};
    p.read(problem);
    const fem_Material* m = p.system->material_list->head;
    ASSERT_TRUE(m->is_anisotropic());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The tolerance is the diagonal's size times kRound for all nine entries, because a
            // relative one would be 0 where the expected value is 0.
            EXPECT_NEAR(m->mu_tensor[i][j], i == j ? 1000 * kMu0 : 0.0, 1000 * kMu0 * kRound)
                << i << j;
            EXPECT_EQ(m->sigma_tensor[i][j], i == j ? i + 1.0 : 0.0) << i << j;
        }
    EXPECT_NEAR(m->epsilon_tensor[2][2], 3 * kEps0, 3 * kEps0 * kRound);
    // With both keys gone the tensors must fall back to the vacuum: mu0 on the diagonal of mu and
    // 0 for sigma. The eps_r tensor stays, which keeps the material anisotropic.
    item.erase("mu_r");
    item.erase("sigma");
    // A fresh Problem is read, so the tensors filled by the first one cannot carry over.
    Problem vacuum;
    vacuum.read(problem);
    const fem_Material* v = vacuum.system->material_list->head;
    EXPECT_NEAR(v->mu_tensor[1][1], kMu0, kMu0 * kRound);
    EXPECT_EQ(v->sigma_tensor[1][1], 0.0);
}

// Collects the constants that are copied without conversion, a second spelling of one of them, and
// a material list longer than its count.
TEST(ParserMaterial, MechanicalConstantsAndCountMismatch)
{
    Problem p;
    json problem = data_json("square_es.json");
    json& m = problem["Material"]["items"][0];
    m["Density"] = 7800;
    // Both density keys are present on purpose: "rho" wins over "Density", so 7650 is expected
    // below and not 7800.
    m["rho"] = 7650;
    m["PoissonsRatio"] = 0.5;
    m["Cp"] = 450;
    m["Curve_BP"] = {{"bp_curve", {{"num", 3}, {"P", {0, 1, 4}}, {"B", {0, 1, 2}}}}};
    problem["Material"]["items"].push_back(
        problem["Material"]["items"][0]); // three items for num 1... then 2
    p.read(problem);
    const fem_Material* mat = p.system->material_list->head;
    // "num" decides how many materials are made. The item beyond it is neither linked nor
    // reported.
    EXPECT_EQ(p.system->material_list->count, 1);
    EXPECT_EQ(mat->next, nullptr);
    EXPECT_EQ(mat->density, 7650.0);
    EXPECT_EQ(mat->poissons_ratio, 0.5);
    EXPECT_EQ(mat->heat_capacity, 450.0);
    EXPECT_EQ(mat->bp_count, 3);
    EXPECT_NE(mat->BP_spline(0), nullptr); // built by the binding step
}

// Each kind of motion sets its own flags, and a stepped motion also makes a swept parameter bound
// to motion_position. With 10 steps there are 11 samples, the start included: the rotation ends at
// 10 * 3 = 30 degrees, the translation at 10 * 0.002 m = 20 mm.
TEST(ParserMotion, RotationTranslationLevitationAndLorentz)
{
    struct Case {
        const char* name;
        json item;
        bool rotation, translation, levitation;
        const char* parameter; // swept parameter made, or null
        double parameter_max;
    };
    const json base = {
        {"id", 3}, {"num_mov_domains", 1}, {"mov_domains", {2}}, {"steps_motion", 10}};
    // Adds a case's keys to a copy of the common item, so the base stays unchanged for the next
    // case.
    const auto with = [&base](json extra) {
        json item = base;
        item.update(extra);
        return item;
    };
    const Case cases[] = {
        {"rotation",
         with({{"type", "rotation"},
               {"rotation", {{"rotation_angle", 2}, {"step", 3}, {"direction", {0, 0, 1}}}}}),
         true, false, false, "angle", 30.0},
        {"rotation without its object", with({{"type", "rotation"}}), true, false, false, nullptr,
         0},
        {"translation in mm",
         with({{"type", "translation"},
               {"translation", {{"speed", 0.5}, {"step", 0.002}, {"direction", {1, 0, 0}}}}}),
         false, true, false, "displacement", 20.0},
        {"levitation with a Lorentz translation",
         with({{"type", "levitation"},
               {"levitation", {{"mass", 2.0}}},
               {"lorenz", {{"translation", true}, {"direction", {1, 0}}}}}),
         false, true, true, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p;
        json problem = data_json("square_es.json");
        problem["Motion"] = {{"num", 1}, {"items", {c.item}}};
        p.read(problem);
        const Fem2d_Sys& s = *p.system;
        ASSERT_NE(s.motion_list, nullptr);
        const fem2d_Motion* m = s.motion_list->head;
        // The field holds the "id" from the file, 3 here and 5 for the moving mesh further down.
        EXPECT_EQ(m->kind, 3);
        EXPECT_EQ(m->is_rotation(), c.rotation);
        EXPECT_EQ(m->is_translation(), c.translation);
        EXPECT_EQ(m->is_levitation(), c.levitation);
        ASSERT_EQ(m->moving_domains.size(), 1u);
        // The link goes both ways: the motion lists its domains and each domain points back to the
        // motion.
        EXPECT_EQ(m->moving_domains[0]->motion, m);
        if (c.parameter) {
            ASSERT_EQ(s.parameters.size(), 1u);
            EXPECT_STREQ(s.parameters[0]->name(), c.parameter);
            EXPECT_EQ(s.parameters[0]->num_samples(), 11);
            EXPECT_NEAR(s.parameters[0]->sample(10), c.parameter_max, c.parameter_max * kRound);
            EXPECT_EQ(s.parameters[0]->value_ptr, &s.motion_position);
        } else {
            EXPECT_TRUE(s.parameters.empty());
        }
        if (c.translation && !c.levitation) {
            // The speed is the fourth entry of the vector, after the three of the direction, and
            // like the step it is converted from metres to the model's millimetres.
            EXPECT_NEAR(m->motion_vector[3], 500.0, 500.0 * kRound); // 0.5 m/s in mm/s
            EXPECT_NEAR(m->step, 2.0, 2.0 * kRound);
        }
        if (c.levitation) {
            EXPECT_EQ(m->mass, 2.0);
            EXPECT_TRUE(s.lorentz_motion);
            EXPECT_TRUE(m->moving_domains[0]->lorenz());
        }
    }
}

// The cases are built so that each source of the speed gives a different or recognisable number.
// In the first, "anglevelocity" and "speed" describe the same 100 rad/s in two units.
TEST(ParserMotion, VelocityTermTurnsInRadiansPerSecond)
{
    // The velocity term's speed (motion_vector[9]): "anglevelocity" as
    // given (rad/s), else the rotation's "speed" (degrees per second)
    // converted; an unknown-speed rotation keeps its "initial_velocity"
    // (rad/s). A rotation without "lorenz" keeps "speed" in degrees per
    // second for the band and the mortar.
    const double speed = 5729.5779513082325; // degrees per second: 100 rad/s
    const json mechanics = {{"inertial_momentum", 1e-3},
                            {"friction_constant", 0.0},
                            {"driving_torque", 0.0},
                            {"initial_velocity", 30.0},
                            {"initial_angle", 0.0}};
    struct Case {
        const char* name;
        json lorenz, rotation;
        double expected;
    };
    const Case cases[] = {
        {"anglevelocity",
         {{"rotation", true}, {"anglevelocity", 100.0}},
         {{"speed", speed}},
         100.0},
        {"speed", {{"rotation", true}}, {{"speed", speed}}, 100.0},
        {"unknown speed",
         {{"rotation", true}},
         {{"speed", speed}, {"unknown_speed", mechanics}},
         30.0},
        {"no lorenz", nullptr, {{"speed", speed}}, speed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json rotation = c.rotation;
        // The direction is the same in all cases and is added here, so the table shows only what
        // differs.
        rotation["direction"] = {0, 0, 1};
        json item = {{"id", 1},
                     {"num_mov_domains", 1},
                     {"mov_domains", {2}},
                     {"type", "rotation"},
                     {"rotation", rotation}};
        // The key must be left out altogether for a null; storing a null under "lorenz" would test
        // a different input.
        if (!c.lorenz.is_null())
            item["lorenz"] = c.lorenz;
        Problem p;
        json problem = data_json("square_es.json");
        problem["Motion"] = {{"num", 1}, {"items", {item}}};
        p.read(problem);
        EXPECT_NEAR(p.system->motion_list->head->motion_vector[9], c.expected, c.expected * kRound);
    }
}

// The expression yields metres, while the mesh is in millimetres, so the parser divides its text
// by the unit 0.001. The parentheses matter: without them "a+b" would become a+b/0.001 and only b
// would be scaled.
TEST(ParserMotion, TransverseExpressionIsScaledToModelUnits)
{
    Problem p;
    json problem = data_json("square_es.json");
    problem["Motion"] = {
        {"num", 1},
        {"items",
         {{{"id", 0},
           {"num_mov_domains", 1},
           {"mov_domains", {1}},
           {"type", "translation"},
           {"translation", {{"direction", {1, 0, 0}}, {"transverse", "sin(t)"}}}}}}};
    p.read(problem);
    const fem2d_Motion* m = p.system->motion_list->head;
    EXPECT_EQ(m->transverse_text, "(sin(t))/0.001");
    EXPECT_TRUE(m->has_transverse_expression);
}

// Two rotations must not make two "angle" parameters. The item "angle" from "Parametric" is
// dropped as well, and the one made from the motion goes to the end, so "current" moves from id 2
// to position 1.
TEST(ParserMotion, SecondRotationSharesTheAngleAndParametersKeepPositions)
{
    Problem p;
    json problem = data_json("square_es.json");
    json motions = rotation_motion(10, 3.0);
    json second = motions["items"][0];
    // The copy differs only in its id and its moving domain, so both rotations ask for the same
    // sweep.
    second["id"] = 4;
    second["mov_domains"] = {1};
    motions["items"].push_back(second);
    motions["num"] = 2;
    problem["Motion"] = motions;
    problem["Parametric"] = {{"num", 2},
                             {"items",
                              {{{"id", 1},
                                {"name", "angle"},
                                {"range", {0, 1}},
                                {"num_samples", 2},
                                {"sampling_type", "equal-spaced"}},
                               {{"id", 2},
                                {"name", "current"},
                                {"range", {0, 1}},
                                {"num_samples", 2},
                                {"sampling_type", "equal-spaced"}}}}};
    problem["Frequency"] = {{"param", 2}};
    p.read(problem);
    const Fem2d_Sys& s = *p.system;
    ASSERT_EQ(s.parameters.size(), 2u);
    EXPECT_STREQ(s.parameters[0]->name(), "current");
    EXPECT_STREQ(s.parameters[1]->name(), "angle");
    for (std::size_t i = 0; i < s.parameters.size(); ++i)
        EXPECT_EQ(s.parameters[i]->id, static_cast<int>(i) + 1);
    // "Frequency" names id 2 as the file numbers the items. After the move this must still mean
    // "current", now in front, and not the "angle" that has taken over id 2.
    EXPECT_EQ(s.parameters[0]->value_ptr, &s.frequency);
    // The lookup returns the id counted from 1, not the index into the vector, which would be 1
    // here.
    EXPECT_EQ(p.system->find_parameter_by_name("angle"), 2);
}

// With both sections present the moving mesh has the last word: the head of the list is its own
// entry with id 5, and the rotation's flag is gone.
TEST(ParserMotion, MovingMeshReplacesTheMotions)
{
    Problem p;
    json problem = data_json("square_es.json");
    problem["Motion"] = rotation_motion(4, 1.0);
    json item = {{"id", 5}, {"num_mid", 1}, {"mid", {2}}};
    for (const char* key :
         {"mid_left", "mid_right", "up", "up_left", "up_right", "down", "down_left", "down_right"})
        item[key] = {1, 2};
    const char* bounds[] = {"y_top",   "object_height", "initial_position", "y_bottom",
                            "x_left1", "x_right1",      "x_left2",          "x_right2"};
    // Gives the bounds the values 1 to 8 in the order of the names, so that a mix-up between two
    // of them would show; "x_right2" is the last and must be 8.
    for (int i = 0; i < 8; ++i)
        item[bounds[i]] = i + 1.0;
    problem["Moving_mesh"] = {{"num", 1}, {"items", {item}}};
    p.read(problem);
    const fem2d_Motion* m = p.system->motion_list->head;
    EXPECT_EQ(m->kind, 5);
    EXPECT_EQ(m->mid_domains.size(), 1u);
    // The file's "up" list names the domains 1 and 2, yet one domain is taken, the first. Its
    // number equals "num_mid".
    EXPECT_EQ(m->up_domains.size(), 1u);
    EXPECT_EQ(m->up_domains[0]->id, 1);
    EXPECT_EQ(m->x_right2, 8.0);
    EXPECT_FALSE(m->is_rotation());
}

// Reads three kinds of port and one item that is none of them. Panel numbers are stored
// differently by kind: the inductance port keeps them counted from 0, so 3 and 4 become 2 and 3,
// while the resistance port keeps the file's 3. Code that uses pid_0 has to know the kind of port
// first.
TEST(ParserPorts, PortKindsAndCapacitanceElectrodes)
{
    Problem p;
    json problem = data_json("square_es.json");
    problem["es"]["PortList"] = {{"num", 4},
                                 {"items",
                                  {{{"L_Port",
                                     {{"domain_id_0", 1},
                                      {"domain_id_1", 2},
                                      {"num_panel_0_id", 2},
                                      {"num_panel_1_id", 1},
                                      {"panel_id_0", {3, 4}},
                                      {"panel_id_1", {5}},
                                      {"name", "L"}}}},
                                   {{"note", 1}},
                                   {{"C_Port",
                                     {{"domain_id_0", 1},
                                      {"domain_id_1", 2},
                                      {"num_panel_0_id", 2},
                                      {"panel_id_0", {1, 4}},
                                      {"panel_id_1", 2},
                                      {"name", "C"}}}},
                                   {{"R_Port",
                                     {{"domain_id_0", 1},
                                      {"domain_id_1", 2},
                                      {"num_panel_0_id", 2},
                                      {"num_panel_1_id", 1},
                                      {"panel_id_0", {3, 4}},
                                      {"panel_id_1", {5}},
                                      {"name", "R"}}}}}}};
    p.read(problem);
    const Fem2d_Sys& s = *p.system;
    EXPECT_TRUE(s.has_ports);
    const auto* ports = static_cast<const fem2d_PortList*>(s.port_list);
    ASSERT_NE(ports, nullptr);
    // The count is the file's "num" and includes the item with the unknown key "note", but only
    // three ports are linked. A loop must follow the pointers to their end and not run up to the
    // count.
    EXPECT_EQ(ports->count, 4);
    const fem_Circuit_Port* l = ports->head;
    EXPECT_EQ(l->pid_0[0], 2);
    EXPECT_EQ(l->pid_0[1], 3);
    const fem_Circuit_Port* c = l->next;
    // "panel_id_1" is a plain number for this port and there is no "num_panel_1_id"; the count is
    // 1 all the same.
    EXPECT_EQ(c->count_1, 1);
    EXPECT_EQ(c->pid_0[0], 1);
    EXPECT_EQ(c->pid_0[1], 0);
    EXPECT_EQ(c->pid_1[0], 2);
    EXPECT_EQ(c->next->pid_0[0], 3);
    EXPECT_EQ(c->next->next, nullptr);
    // Panel 1 has the Dirichlet entry "ground"; panel 4 gets a new one named after it.
    const fem2d_BndcdList& bc = *s.bndcd_list;
    // The file brings two Dirichlet entries, and the port adds one for panel 4, held at 0. Panel 1
    // must not be given a second entry.
    EXPECT_EQ(bc.num_dirichlet, 3);
    EXPECT_EQ(bc.dirichlet_tail->panel_ref, 4);
    EXPECT_STREQ(bc.dirichlet_tail->name(), "ground");
    EXPECT_EQ(bc.dirichlet_tail->value(), 0.0);
}

// The port needs a Dirichlet entry for its panel, and here there is no list to put it in, so the
// parser has to make the list as well. With no existing entry on its panels to take a name from,
// the new one is named after the port.
TEST(ParserPorts, CapacitancePortWithoutBoundaryConditionsCreatesTheList)
{
    Problem p;
    json problem = data_json("square_es.json");
    problem["es"].erase("Boundary Condition");
    problem["es"]["PortList"] = {{"num", 1},
                                 {"items",
                                  {{{"C_Port",
                                     {{"domain_id_0", 1},
                                      {"domain_id_1", 2},
                                      {"num_panel_0_id", 1},
                                      {"panel_id_0", {4}},
                                      {"panel_id_1", 2},
                                      {"name", "C1"}}}}}}};
    p.read(problem);
    ASSERT_NE(p.system->bndcd_list, nullptr);
    EXPECT_EQ(p.system->bndcd_list->num_dirichlet, 1);
    EXPECT_STREQ(p.system->bndcd_list->dirichlet_head->name(), "C1");
    EXPECT_EQ(p.system->bndcd_list->dirichlet_head->panel_ref, 4);
}

// The count of 0 is what matters, although the array beside it holds a panel. The port must not go
// on to use a first panel that, by its count, does not exist.
TEST(ParserPorts, CapacitancePortWithoutPanelsIsTheRangeError)
{
    Problem p;
    json problem = data_json("square_es.json");
    problem["es"]["PortList"] = {{"num", 1},
                                 {"items",
                                  {{{"C_Port",
                                     {{"domain_id_0", 1},
                                      {"domain_id_1", 2},
                                      {"num_panel_0_id", 0},
                                      {"panel_id_0", {4}},
                                      {"panel_id_1", 2},
                                      {"name", "C1"}}}}}}};
    EXPECT_ANY_THROW(p.read(problem));
}

// Follows a current from the source list into a circuit. The source "I2" sits on domain 2, which
// no circuit in the file names, so the parser generates one for it. Domain 1 is named by the first
// "RL" item and keeps that circuit.
TEST(ParserItems, SourcesCircuitsAndGeneratedCircuits)
{
    Problem p;
    json problem = data_json("square_es.json");
    problem["ProblemType"] = "qms";
    problem["Frequency"] = 50;
    // A "qms" problem without eddy domains is refused before its circuits matter, so both domains
    // are marked.
    problem["Domain"]["items"][0]["is_eddycurrent"] = true;
    problem["Domain"]["items"][1]["is_eddycurrent"] = true;
    problem["Material"]["items"][0]["sigma"] = 5.8e7;
    problem["qms"] = problem["es"];
    problem["qms"]["Source"] = {{"num", 1},
                                {"items",
                                 {{{"Current",
                                    {{"name", "I2"},
                                     {"value", 5.0},
                                     {"v_type", "scalar const"},
                                     {"geo_type", "d"},
                                     {"geo_id", 2},
                                     {"direction", -1}}}},
                                  {{"Current",
                                    {{"name", "Ie"},
                                     {"value", "2*t"},
                                     {"v_type", "expression"},
                                     {"geo_type", "p"},
                                     {"geo_id", 7}}}}}}};
    problem["qms"]["Circuits"] = {
        {"num", 3},
        {"items",
         {{{"RL", {{"pole_name", "a"}, {"geo_id_pos", {1}}, {"resistance", 1}}}},
          {{"RL", {{"pole_name", "b"}, {"geo_id_pos", {5}}}}},
          {{"RL", {{"pole_name", "c"}, {"geo_id_neg", {6}}}}}}}};
    p.read(problem);
    const Fem2d_Sys& s = *p.system;
    ASSERT_NE(s.source_list, nullptr);
    EXPECT_EQ(s.source_list->count, 1); // "num", although two items were read
    ASSERT_EQ(s.source_list->sources.size(), 2u);
    EXPECT_EQ(s.source_list->sources[0]->type(), 1);
    // The second source lies on a panel, geometry type "p", and this makes it a terminal; the
    // first lies on a domain.
    EXPECT_TRUE(s.source_list->sources[1]->is_terminal());
    EXPECT_TRUE(s.source_list->sources[1]->is_expr());
    // One generated circuit, for domain 2, driven by "I2"; it replaces the count.
    ASSERT_NE(s.circuit_list, nullptr);
    EXPECT_EQ(s.circuit_list->count, 1);
    const fem2d_Circuit* g = s.circuit_list->domain_circuits;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->domain_id, 2);
    // Generated circuits hang on a list of their own and their index starts at 0 there, separately
    // from the ids of the circuits in the file.
    EXPECT_EQ(g->index, 0);
    EXPECT_STREQ(g->name(), "I2");
    const fem2d_Domain* right = p.mesh.domains->tail;
    EXPECT_EQ(right->circuit_, g);
    // The "direction" of -1 is passed from the source to the domain it drives.
    EXPECT_EQ(right->source_direction, -1.0);
    std::vector<int> ids;
    for (const fem_Circuit* c = s.circuit_list->head; c; c = c->next)
        ids.push_back(c->id());
    // The file's three circuits are all still linked, with ids counted from 0 in file order,
    // although the count above now says 1.
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));
    // Binding again compares addresses: domain 1 must point to the very first circuit of the list.
    EXPECT_EQ(p.mesh.domains->head->circuit(), s.circuit_list->head);
}

TEST(ParserItems, CoilSourcesTakeTheirTurnsAndDirectionFromTheItem)
{
    // "num_turns" and "direction" become the turns and sign that the
    // machine maps and ports read; an item without them is one forward turn.
    struct Case {
        json keys;
        int turns, sign;
    };
    const Case cases[] = {{json::object(), 1, 1},
                          {{{"num_turns", 10}, {"direction", -1}}, 10, -1},
                          {{{"num_turns", 4}, {"direction", 1}}, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.dump());
        Problem p;
        json problem = data_json("square_es.json");
        json item = {{"name", "A"},
                     {"value", 5.0},
                     {"v_type", "scalar const"},
                     {"geo_type", "d"},
                     {"geo_id", 2}};
        // Only the keys of the case are added, so the first case really lacks both and shows the
        // defaults.
        item.update(c.keys);
        problem["es"]["Source"] = {{"num", 1}, {"items", {{{"CurrentDensity", item}}}}};
        p.read(problem);
        const fem_Source* s = p.system->source_list->sources.at(0);
        EXPECT_EQ(s->s_turns(), c.turns);
        EXPECT_EQ(s->s_direction(), c.sign);
        EXPECT_EQ(s->num_turns(), c.turns);
    }
    // The number of turns must be at least 1. Zero and a negative number are refused by the source
    // section, and the message names the key, so that the user can find it.
    for (const int turns : {0, -3}) {
        SCOPED_TRACE(turns);
        Problem p;
        json problem = data_json("square_es.json");
        problem["es"]["Source"] = {{"num", 1},
                                   {"items",
                                    {{{"Current",
                                       {{"name", "A"},
                                        {"value", 5.0},
                                        {"geo_type", "d"},
                                        {"geo_id", 2},
                                        {"num_turns", turns}}}}}}};
        try {
            p.read(problem);
            ADD_FAILURE() << "accepted";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.code, 1050045);
            EXPECT_NE(e.message.find("num_turns"), std::string::npos) << e.message;
        }
    }
}

// Covers conversions that change what the file says: directions are cut toward zero to integers,
// so 1.9 becomes 1 and -1.9 becomes -1, and any number other than 0, here 2, counts as true for
// the normal flag.
TEST(ParserItems, SensitiveParametersAndInitialValue)
{
    Problem p;
    json problem = data_json("square_es.json");
    problem["es"]["Sensitive Parameter"] = {
        {"num", 2},
        {"items",
         {{{"Domain_oriented",
            {{"num_domain_id", 1}, {"domain_id", {2}}, {"name", "d"}, {"Direction", {1.9, -1.9}}}}},
          {{"Panel_oriented",
            {{"num_panel_id", 2},
             {"panel_id", {3, 4}},
             {"name", "p"},
             {"Out_normal or not", 2},
             {"Direction", {0, 1}}}}}}}};
    problem["es"]["InitialValueList"] = {{"items", {{{"InitialValue", {{"value", 293.15}}}}}}};
    p.read(problem);
    const fem2d_SenstvPrmtList& list = *p.system->senstv_prmt_list;
    EXPECT_EQ(list.count, 2);
    EXPECT_TRUE(list.head->domain_oriented);
    EXPECT_EQ(list.head->direction[0], 1);
    EXPECT_EQ(list.head->direction[1], -1);
    EXPECT_EQ(list.tail->panel_ids, (std::vector<int>{3, 4}));
    EXPECT_TRUE(list.tail->outward_normal);
    EXPECT_EQ(p.system->initial_value, 293.15);

    // The second half reads lists that yield nothing. With "num" 0 no list is made and the pointer
    // stays null. The initial value is looked for in the first item alone, so the one in the
    // second item is ignored and 0 remains.
    Problem q;
    problem["es"]["Sensitive Parameter"] = {{"num", 0}, {"items", json::array()}};
    problem["es"]["InitialValueList"] = {
        {"items", {{{"other", 1}}, {{"InitialValue", {{"value", 5}}}}}}};
    q.read(problem);
    EXPECT_EQ(q.system->senstv_prmt_list, nullptr);
    EXPECT_EQ(q.system->initial_value, 0.0);
}

// A coupled problem has no "ProblemType"; the two codes under "analysis" take its place, and each
// one needs a section of its own name. Every code becomes a part with its own type, here 3 for
// "qms".
TEST(ParserItems, CoupledProblemGetsTwoPartsAndItsNumber)
{
    Problem p;
    json problem = data_json("square_es.json");
    problem.erase("ProblemType");
    problem["coupling"] = true;
    problem["Frequency"] = 50;
    // The "qms" part has the same need for an eddy domain as a single problem of that type.
    problem["Domain"]["items"][0]["is_eddycurrent"] = true;
    problem["coupling_info"] = {{"type", "strong"}, {"analysis", {"qms", "hcs"}}};
    problem["qms"] = problem["es"];
    problem["hcs"] = problem["es"];
    p.read(problem);
    ASSERT_NE(p.parser.coupling, nullptr);
    EXPECT_TRUE(p.parser.coupling->strong);
    EXPECT_EQ(p.parser.coupling->kind, 2);
    ASSERT_EQ(p.parser.coupling->parts.size(), 2u);
    EXPECT_EQ(p.parser.coupling->parts[0]->problem_type, 3);
    // Settings from the top level are handed to the parts, and the material list is shared by
    // pointer. A change to a material made through one part is therefore seen by the whole system.
    EXPECT_EQ(p.parser.coupling->parts[0]->frequency, 50.0);
    EXPECT_EQ(p.parser.coupling->parts[1]->material_list, p.system->material_list);
}

// What a count of zero or less means depends on the section: no list for the motions, an empty
// list for sources and ports, and an error for the moving mesh. Callers thus have to check the
// motion list for null, but may use the source list directly.
TEST(ParserItems, NonPositiveCountsGiveEmptyListsOrTheSectionsError)
{
    {
        Problem p;
        json problem = data_json("square_es.json");
        problem["Motion"] = {{"num", -3}, {"items", json::array()}};
        problem["es"]["Source"] = {{"num", -1}, {"items", json::array()}};
        problem["es"]["PortList"] = {{"num", 0}, {"items", json::array()}};
        p.read(problem);
        EXPECT_EQ(p.system->motion_list, nullptr);
        ASSERT_NE(p.system->source_list, nullptr);
        // The negative "num" is not stored as it stands; the count is raised to 0.
        EXPECT_EQ(p.system->source_list->count, 0);
        EXPECT_TRUE(p.system->source_list->sources.empty());
        ASSERT_NE(p.system->port_list, nullptr);
        EXPECT_EQ(static_cast<fem2d_PortList*>(p.system->port_list)->head, nullptr);
        EXPECT_FALSE(p.system->has_ports);
    }
    {
        Problem p;
        json problem = data_json("square_es.json");
        problem["Moving_mesh"] = {{"num", 0}, {"items", json::array()}};
        try {
            p.read(problem);
            FAIL();
        } catch (const yException2D& e) {
            EXPECT_EQ(e.code, 1050043);
        }
    }
    {
        // No domains: the list is empty, and binding the triangles refuses the problem.
        Problem p;
        json problem = data_json("square_es.json");
        problem["Domain"] = {{"num", 0}, {"items", json::array()}};
        EXPECT_THROW(p.read(problem), yException2D);
        // The list must exist and be empty even after the exception, since the mesh outlives the
        // failed read.
        ASSERT_NE(p.mesh.domains, nullptr);
        EXPECT_EQ(p.mesh.domains->head, nullptr);
        EXPECT_EQ(p.mesh.domains->count, 0);
    }
}

// Each of the two items lacks one key, first "name" and then "sign". The JSON library's error
// comes through unwrapped, unlike the errors of most sections above, and no half-filled entry may
// be left in the list.
TEST(ParserBoundary, MatchingWithoutANameIsTheJsonErrorAndLeaksNothing)
{
    // Found by fuzzing: the entry was made before its keys were read.
    for (const json& matching : {json{{"master", 4}, {"slave", 2}, {"sign", -1}},
                                 json{{"master", 4}, {"slave", 2}, {"name", "p"}}}) {
        SCOPED_TRACE(matching.dump());
        Problem p;
        EXPECT_THROW(p.read(es_with_bc(json::array({{{"matching_boundary", matching}}}))),
                     json::out_of_range);
        // The boundary list itself has already been made when the error is raised, so it can be
        // inspected; its matching part must still be empty.
        EXPECT_EQ(p.system->bndcd_list->matching_head, nullptr);
    }
}
