// The "Motion" section and the motion record: the sweep parameter of a
// stepped motion, rotation and translation settings, the sliding and
// remeshing switches, the Lorentz settings, the refused inputs and the
// coupled variant; the record's axis type, copies and moving boundary.
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Motion.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem_Param.h"
#include "yException3D.h"

#include "support/box_mesh.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace {

using json = nlohmann::json;

// Runs f while stdout is captured and returns what it printed. googletest allows one stdout
// capture at a time, so the capture has to end on both paths: if it stayed open after an
// exception, the next CaptureStdout() would abort the run.
template <class F> std::string printed_by(F f)
{
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        // The text printed before the exception is dropped here, so a caller that wants to check
        // it has to capture by hand, as TheProblemReaderReportsTheMotionInput does.
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// Wraps an item array in the reader's "num" and "items" form. The count comes from the array, so
// the two agree; a case that needs a wrong count has to write the object itself.
json section(const json& items)
{
    return {{"num", items.size()}, {"items", items}};
}

// A system with domains 1 (stator), 2 (rotor) and 3 (band) and a parser.
struct MotionReading {
    // Declared before the parser, which is built with the addresses of sys and mesh. Members are
    // constructed in declaration order and destroyed in reverse, so both outlive it.
    Fem3d_Sys sys{0};
    Fem3d_Mesh mesh;
    fem3d_Parser parser{&sys, &mesh};
    // What the last read() that returned had printed. A read() that throws leaves the earlier text
    // in place, because the assignment is never reached.
    std::string printed;

    // The domains are read first because motion items name their moving domains by id. With ids 1
    // to 3 in the mesh, 2 can be found and 9 cannot, which the refused inputs rely on.
    MotionReading()
    {
        json domains = json::array();
        for (int id = 1; id <= 3; ++id)
            domains.push_back({{"id", id},
                               {"name", "d" + std::to_string(id)},
                               {"materialID", 1},
                               {"is_force", false},
                               {"is_eddycurrent", false}});
        printed_by([&] { parser.read_domains_json(section(domains)); });
    }
    void read(const json& motion)
    {
        printed = printed_by([&] { parser.read_motions_json(motion); });
    }
    // Dereferences the list head unchecked, so call it only after a read that has made at least
    // one motion.
    fem3d_Motion& first() { return *sys.motions->head; }
    // Finds a parameter of the system by its exact name and returns null if there is none. Null
    // entries in the list are skipped, but a listed parameter must have a name, since strcmp
    // cannot take null.
    fem_Param* parameter(const char* name)
    {
        for (fem_Param* p : sys.parameters)
            if (p && std::strcmp(p->name(), name) == 0)
                return p;
        return nullptr;
    }
};

// One rotating domain, 2, about the z direction through (0.5, 0.25, 0). The total sweep is
// step_angle times steps, so 7.5 and 24 give 180. There is no "speed" key; a case that needs one
// adds it.
json rotation_item(double step_angle, int steps)
{
    return {{"id", 1},
            {"name", "rotor"},
            {"num_mov_domains", 1},
            {"mov_domains", {2}},
            {"type", "rotation"},
            {"steps_motion", steps},
            {"rotation",
             {{"rotation_angle", step_angle},
              {"direction", {0, 0, 1}},
              {"ref_point", {0.5, 0.25, 0}}}}};
}

// The same moving domain 2, shifted along x. It carries id 2 so that it can stand beside a
// rotation item, and it has no "name", which the reader accepts.
json translation_item(double speed, int steps)
{
    return {{"id", 2},
            {"num_mov_domains", 1},
            {"mov_domains", {2}},
            {"type", "translation"},
            {"steps_motion", steps},
            {"translation", {{"speed", speed}, {"direction", {1, 0, 0}}}}};
}

// 24 steps of 7.5 have 25 end points, so the parameter runs from 0 to 24 * 7.5 = 180 with 25
// samples, and sample 3 is 3 * 7.5 = 22.5.
TEST(MotionInput, ARotationOfAStaticProblemSweepsTheAngle)
{
    MotionReading r;
    // json::array is spelled out because braces around a single json value can be taken as a copy
    // of that value instead of a one-element array, depending on the compiler.
    r.read(section(json::array({rotation_item(7.5, 24)})));
    fem3d_Motion& m = r.first();
    EXPECT_EQ(m.kind, 1);
    EXPECT_STREQ(m.name(), "rotor");
    EXPECT_TRUE(m.is_rotation());
    EXPECT_FALSE(m.is_translation());
    EXPECT_EQ(m.steps, 24);
    EXPECT_DOUBLE_EQ(m.step_angle, 7.5);
    EXPECT_DOUBLE_EQ(m.rotation_speed, 7.5); // "rotation_angle" overrides "speed"
    EXPECT_EQ(m.get_local_coordinate_type(), 0);
    double c[3];
    m.get_ref_pt(c);
    EXPECT_DOUBLE_EQ(c[0], 0.5);
    EXPECT_DOUBLE_EQ(c[1], 0.25);
    ASSERT_EQ(m.domains.size(), 1u);
    // The link runs both ways: the motion lists the domain and the domain points back to the
    // motion. Domain 1 is not listed and keeps a null motion.
    EXPECT_EQ(m.domains[0]->id, 2);
    EXPECT_EQ(m.domains[0]->motion, &m);
    EXPECT_EQ(r.mesh.domains->get_domain_by_id(1)->motion, nullptr);
    EXPECT_EQ(r.sys.motions->count, 1);
    EXPECT_EQ(r.sys.motions->tail, &m);
    EXPECT_EQ(m.next, nullptr);

    const fem_Param* angle = r.parameter("angle");
    ASSERT_NE(angle, nullptr);
    // The system had no parameters before the read, so the numbering starts at 1.
    EXPECT_EQ(angle->id, 1);
    EXPECT_DOUBLE_EQ(angle->thresMin(), 0.0);
    EXPECT_DOUBLE_EQ(angle->thresMax(), 180.0);
    ASSERT_EQ(angle->num_samples(), 25);
    EXPECT_DOUBLE_EQ(angle->sample(3), 22.5);
    EXPECT_TRUE(angle->is_bound);
    // The parameter is bound to the system's motion_value by address, so the system has to stay
    // where it is for as long as the parameter is used.
    EXPECT_EQ(angle->value_ptr, &r.sys.motion_value);
    EXPECT_TRUE(m.parametric);
    EXPECT_TRUE(r.sys.parameter_bound);
}

// Each row gets a fresh reading. "before" changes the system or the mesh ahead of the read, since
// the reader decides from their state whether to make a parameter and with what range; "check"
// looks at the result.
TEST(MotionInput, TheSweepParameterFollowsTheProblem)
{
    struct Row {
        const char* what;
        json item;
        std::function<void(MotionReading&)> before;
        std::function<void(MotionReading&)> check;
    };
    // The last two rows differ in the mesh alone: the same translation makes a "displacement"
    // parameter on an ordinary mesh and none once subproblem is 0. Zero therefore counts as a
    // sub-problem index, not as "no sub-problem".
    const Row rows[] = {
        {"a time-dependent problem makes no parameter", rotation_item(7.5, 24),
         [](MotionReading& r) { r.sys.sys_flags[0] = true; },
         [](MotionReading& r) {
             EXPECT_TRUE(r.sys.parameters.empty());
             EXPECT_FALSE(r.first().parametric);
         }},
        {"an existing angle keeps its range and count", rotation_item(7.5, 24),
         [](MotionReading& r) {
             auto* p = new fem_Param;
             p->id = 4;
             p->set_name("angle");
             p->set_min(10.0);
             p->set_max(20.0);
             p->set_num_samples(3);
             r.sys.parameters.push_back(p);
         },
         [](MotionReading& r) {
             // The parameter found by name is reused, not doubled. Its range stays 10 to 20 with 3
             // samples, although the item alone would give 0 to 180 with 25, and sample 1 is 10 +
             // 10 / 2 = 15.
             ASSERT_EQ(r.sys.parameters.size(), 1u);
             const fem_Param* p = r.sys.parameters[0];
             EXPECT_DOUBLE_EQ(p->thresMax(), 20.0);
             ASSERT_EQ(p->num_samples(), 3);
             EXPECT_DOUBLE_EQ(p->sample(1), 15.0); // resampled equal-spaced
             EXPECT_EQ(p->value_ptr, &r.sys.motion_value);
         }},
        {"a new parameter takes the next free id", rotation_item(5.0, 2),
         [](MotionReading& r) {
             auto* p = new fem_Param;
             p->id = 6;
             p->set_name("current");
             r.sys.parameters.push_back(p);
         },
         [](MotionReading& r) {
             ASSERT_NE(r.parameter("angle"), nullptr);
             // One more than the largest id present, 6 + 1 = 7. The upper end is 2 steps of 5, so
             // 10.
             EXPECT_EQ(r.parameter("angle")->id, 7);
             EXPECT_DOUBLE_EQ(r.parameter("angle")->thresMax(), 10.0);
         }},
        {"a translation steps speed / scaling factor", translation_item(2.0, 5),
         [](MotionReading& r) { r.mesh.scaling_factor = 1000.0; },
         [](MotionReading& r) {
             // The speed 2 divided by the scaling factor 1000 gives a step of 0.002; five steps
             // reach 0.01 and have 6 end points.
             EXPECT_DOUBLE_EQ(r.first().translation_step, 0.002);
             EXPECT_TRUE(r.first().is_translation());
             ASSERT_NE(r.parameter("displacement"), nullptr);
             EXPECT_DOUBLE_EQ(r.parameter("displacement")->thresMax(), 0.01);
             EXPECT_EQ(r.parameter("displacement")->num_samples(), 6);
         }},
        {"a sub-problem mesh does not sweep a translation", translation_item(2.0, 5),
         [](MotionReading& r) { r.mesh.subproblem = 0; },
         [](MotionReading& r) { EXPECT_EQ(r.parameter("displacement"), nullptr); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MotionReading r;
        // The order matters: flags, existing parameters and the scaling factor are looked at
        // during the read, so setting them afterwards would change nothing in the motion or its
        // parameter.
        row.before(r);
        r.read(section(json::array({row.item})));
        row.check(r);
    }
}

// "slip_boundary" counts only when the "remesh" key is absent altogether. Merely writing "remesh":
// false is enough to hide it, so a caller who wants sliding must leave the key out.
TEST(MotionInput, SlidingIsReadOnlyWithoutTheRemeshKey)
{
    struct Case {
        const char* what;
        // An object even when it adds nothing: json::update merges the keys of an object and
        // throws when it is given null.
        json extra;
        bool slip, remesh;
    };
    const Case rows[] = {
        {"slip_boundary alone", {{"slip_boundary", true}}, true, false},
        {"remesh false hides slip_boundary",
         {{"remesh", false}, {"slip_boundary", true}},
         false,
         false},
        {"remesh true hides slip_boundary",
         {{"remesh", true}, {"slip_boundary", true}},
         false,
         true},
        {"neither", json::object(), false, false},
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(row.what);
        MotionReading r;
        json item = rotation_item(5.0, 4);
        item.update(row.extra);
        r.read(section(json::array({item})));
        EXPECT_EQ(r.first().slip_boundary(), row.slip);
        EXPECT_EQ(r.first().remesh(), row.remesh);
        // The moving groups exist exactly in the case where remeshing is on; with sliding or
        // neither the pointer stays null.
        EXPECT_EQ(r.first().moving_groups != nullptr, row.remesh);
    }
}

// A count that disagrees with the items is reported in the output but is not an exception. With
// "num" 2 and three items, the rotation and the translation are read, and the third item is left
// out.
TEST(MotionInput, ACountBelowTheItemsReadsThatMany)
{
    MotionReading r;
    // Written by hand because section() would set "num" to 3.
    r.read({{"num", 2},
            {"items", {rotation_item(5.0, 1), translation_item(1.0, 1), rotation_item(5.0, 1)}}});
    EXPECT_NE(r.printed.find("Error: The number of motions is set incorrectly!\n"),
              std::string::npos);
    ASSERT_NE(r.sys.motions->head, nullptr);
    // The second record is both the head's successor and the tail, and nothing follows it, so the
    // list ends cleanly after two.
    EXPECT_EQ(r.sys.motions->head->next, r.sys.motions->tail);
    EXPECT_TRUE(r.sys.motions->tail->is_translation());
    EXPECT_EQ(r.sys.motions->tail->next, nullptr);
}

// Speed and steps are 0, so the item describes no stepping; what counts is the "lorenz" block,
// spelled as the reader expects it. The velocity reaches the motion and its listed domain 2, while
// domain 1 keeps a null pointer.
TEST(MotionInput, LorentzItemsGiveTheirDomainsTheVelocity)
{
    MotionReading r;
    json item = translation_item(0.0, 0);
    item["lorenz"] = {{"translation", true}, {"velocity", {3.0, 0.0, -1.0}}};
    r.read(section(json::array({item})));
    const fem3d_Domain* d = r.mesh.domains->get_domain_by_id(2);
    ASSERT_NE(d->lorenz_velocity, nullptr);
    EXPECT_DOUBLE_EQ(d->lorenz_velocity[0], 3.0);
    EXPECT_DOUBLE_EQ(d->lorenz_velocity[2], -1.0);
    EXPECT_TRUE(d->lorenz_flag);
    EXPECT_TRUE(r.sys.lorenz_gauge);
    ASSERT_NE(r.first().velocity, nullptr);
    EXPECT_DOUBLE_EQ(r.first().velocity[0], 3.0);
    EXPECT_EQ(r.mesh.domains->get_domain_by_id(1)->lorenz_velocity, nullptr);
}

// "anglevelocity" may be a plain number or {"param": id}. In the second form the parameter's first
// sample is taken at once, and the parameter is bound to the member for later samples.
TEST(MotionInput, TheAngularVelocityIsANumberOrAParameter)
{
    fem_Param speed;
    speed.id = 3;
    speed.set_name("speed");
    speed.set_min(40.0);
    speed.set_max(60.0);
    speed.set_num_samples(3);
    // The samples have to exist before set_lorenz uses them. Equal spacing over 40 to 60 gives 40,
    // 50 and 60, so the bound motion starts at 40.
    speed.sampling("equal-spaced", nullptr, 0);
    fem3d_Motion number, bound;
    number.set_rotation();
    bound.set_rotation();
    number.set_lorenz({{"anglevelocity", 50}}, {});
    bound.set_lorenz({{"anglevelocity", {{"param", 3}}}}, {&speed});
    EXPECT_DOUBLE_EQ(number.anglevelocity, 50.0);
    EXPECT_DOUBLE_EQ(bound.anglevelocity, 40.0);
    // The parameter keeps the address of the member inside this motion, so a motion bound in this
    // way must not be moved or destroyed while the parameter is still in use.
    EXPECT_EQ(speed.value_ptr, &bound.anglevelocity);
    fem3d_Motion translation;
    translation.set_translation();
    // "anglevelocity" belongs to rotations. A translation looks for keys that this object lacks,
    // and the json library's out_of_range comes out unconverted.
    EXPECT_THROW(translation.set_lorenz({{"anglevelocity", 50}}, {}), json::out_of_range);
}

// Each edit spoils one thing in a valid rotation item. All three refusals share type 4 and code
// 1050032, so the message text is what tells them apart.
TEST(MotionInput, RefusedItemsNameWhatIsWrong)
{
    struct Row {
        const char* what;
        std::function<void(json&)> edit;
        int type, code;
        const char* message;
    };
    const Row rows[] = {
        {"no moving domain", [](json& i) { i["num_mov_domains"] = 0; }, 4, 1050032,
         "No moving domain is assigned!"},
        {"a domain the mesh lacks", [](json& i) { i["mov_domains"] = {9}; }, 4, 1050032,
         "moving domain 9"},
        {"one domain twice",
         [](json& i) {
             i["num_mov_domains"] = 2;
             i["mov_domains"] = {2, 2};
         },
         4, 1050032, "moving domain 2 is listed twice"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MotionReading r;
        json item = rotation_item(5.0, 4);
        row.edit(item);
        try {
            r.read(section(json::array({item})));
            // Reached only if the reader accepts the spoiled item; without it, a missing refusal
            // would pass unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, row.type);
            EXPECT_EQ(e.code, row.code);
            EXPECT_NE(e.message.find(row.message), std::string::npos) << e.message;
        }
    }
    MotionReading missing;
    json item = rotation_item(5.0, 4);
    // A missing "type" is not one of the reader's own refusals: the json lookup error leaves
    // read_motions_json as it is. Only the problem reader wraps such failures.
    item.erase("type");
    EXPECT_THROW(missing.read(section(json::array({item}))), json::out_of_range);
}

// Through the problem reader a reader failure becomes (3, 1050043) after
// the line "reading motion settings".
TEST(MotionInput, TheProblemReaderReportsTheMotionInput)
{
    // Declared first so that it is destroyed last, after the system, mesh and parser that work
    // with files under its path.
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    Fem3d_Sys sys{0};
    Fem3d_Mesh mesh;
    printed_by([&] { sys.initiation_sys(base.c_str()); });
    voluna_test::write_box_prbmsh(base + ".prbmsh", 1, 1.0);
    json item = rotation_item(5.0, 4);
    item["mov_domains"] = {1};
    // This provokes the refusal seen above as (4, 1050032), so the checks below show that the
    // problem reader replaces it with its own type and code.
    item["num_mov_domains"] = 0;
    const json doc = {
        {"title", "t"},
        {"Unit", "m"},
        {"ProblemType", "ms"},
        {"Domain", section(json::array({{{"id", 1},
                                         {"name", "air"},
                                         {"materialID", 1},
                                         {"is_force", false},
                                         {"is_eddycurrent", false}}}))},
        {"Material", section(json::array({{{"name", "air"}, {"id", 1}, {"mu_r", 1.0}}}))},
        {"Motion", section(json::array({item}))}};
    std::ofstream(base + ".json") << doc.dump();
    std::string out;
    try {
        fem3d_Parser parser;
        // Captured by hand and not through printed_by, because the line printed before the
        // exception is part of what is checked.
        testing::internal::CaptureStdout();
        parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
        out = testing::internal::GetCapturedStdout();
        ADD_FAILURE() << "no exception: " << out;
    } catch (const yException3D& e) {
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.type, 3);
        EXPECT_EQ(e.code, 1050043);
        EXPECT_NE(e.message.find("The motion input is problematic!"), std::string::npos)
            << e.message;
    }
    EXPECT_NE(out.find("reading motion settings\n"), std::string::npos) << out;
}

// read_motions_json_cp_ms_elst differs from the ordinary reader in several ways: it accepts a
// rotation with no moving domains, keeps a given "speed" beside the step angle, and leaves a
// translation item as a record that is not a translation. The sweep still covers 3 steps of 6, so
// 18 with 4 samples.
TEST(MotionInput, TheCoupledVariantReadsRotationsOnly)
{
    MotionReading r;
    json rotation = rotation_item(6.0, 3);
    rotation["num_mov_domains"] = 0;
    rotation["rotation"]["speed"] = 2.0;
    r.printed = printed_by([&] {
        r.parser.read_motions_json_cp_ms_elst(
            section(json::array({rotation, translation_item(1.0, 2)})));
    });
    fem3d_Motion& first = r.first();
    EXPECT_TRUE(first.is_rotation());
    EXPECT_DOUBLE_EQ(first.step_angle, 6.0);
    EXPECT_DOUBLE_EQ(first.rotation_speed, 2.0); // "rotation_angle" sets the step only
    // The motion is not marked parametric although the system holds a bound parameter, so the two
    // flags cannot stand in for each other here.
    EXPECT_FALSE(first.parametric);
    ASSERT_NE(first.next, nullptr);
    EXPECT_FALSE(first.next->is_translation());
    EXPECT_EQ(r.mesh.domains->get_domain_by_id(2)->motion, nullptr); // listed, not given the motion
    ASSERT_EQ(r.sys.parameters.size(), 1u);
    EXPECT_DOUBLE_EQ(r.sys.parameters[0]->thresMax(), 18.0);
    EXPECT_EQ(r.sys.parameters[0]->num_samples(), 4);
    EXPECT_TRUE(r.sys.parameter_bound);
}

// Types 0, 1 and 2 stand for the z, y and x directions of either sign, and 3 for anything else.
// The axis is not normalised first, so (0, 0, 2) is type 3 although it points along z.
TEST(MotionModel, TheAxisTypeUsesTheDirectionAsGiven)
{
    struct Row {
        double axis[3];
        int type;
    };
    const Row rows[] = {{{0, 0, 1}, 0},  {{0, 0, -1}, 0}, {{0, 0, 2}, 3},
                        {{0, -1, 0}, 1}, {{1, 0, 0}, 2},  {{0.6, 0.8, 0}, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.axis[0] << " " << row.axis[1] << " " << row.axis[2]);
        fem3d_Motion m;
        // The axis is written directly into the member, so the type has to be worked out again by
        // the call that follows.
        std::copy(row.axis, row.axis + 3, m.axis);
        m.set_local_coordinate_type();
        EXPECT_EQ(m.get_local_coordinate_type(), row.type);
    }
}

// Covers the copy constructor and the assignment. Sharing the name or the point between two
// motions would have both free the same memory.
TEST(MotionModel, ACopyOwnsItsNameAndReferencePoint)
{
    fem3d_Motion m;
    m.set_name("rotor");
    m.ref_point = new fem3d_Point;
    m.ref_point->set_coor(1.0, 2.0, 3.0);
    m.step_angle = 5.0;
    fem3d_Motion copy(m);
    fem3d_Motion assigned;
    // The target already has a name of its own, so the assignment must replace an existing string,
    // not just fill an empty one.
    assigned.set_name("other");
    assigned = m;
    for (const fem3d_Motion* c : {&copy, &assigned}) {
        EXPECT_STREQ(c->name(), "rotor");
        // Compares the pointers, not the text, which was found equal on the line before.
        EXPECT_NE(c->name(), m.name());
        ASSERT_NE(c->ref_point, nullptr);
        EXPECT_NE(c->ref_point, m.ref_point);
        EXPECT_DOUBLE_EQ(c->ref_point->z, 3.0);
        EXPECT_DOUBLE_EQ(c->step_angle, 5.0);
    }
}

// Panels between a moving and a fixed domain are the sliding interface;
// panels between two fixed or two moving domains, or on the outside, are not.
TEST(MotionModel, TheMovingBoundaryLiesBetweenMovingAndFixedDomains)
{
    fem3d_Motion m;
    fem3d_Domain fixed_a, fixed_b, moving_a, moving_b;
    // Being moving means having a motion set; the two fixed domains keep none.
    moving_a.set_motion(&m);
    moving_b.set_motion(&m);
    struct Side {
        int id;
        fem3d_Domain *a, *b;
    };
    const Side sides[] = {{11, &moving_a, &fixed_a},
                          {12, &fixed_a, &fixed_b},
                          {13, &moving_a, &moving_b},
                          {14, &fixed_b, &moving_b},
                          {15, &moving_a, nullptr}};
    fem3d_Panel panels[5];
    fem3d_PanelList list;
    for (int k = 0; k < 5; ++k) {
        panels[k].id = sides[k].id;
        panels[k].side_domain[0] = sides[k].a;
        panels[k].side_domain[1] = sides[k].b;
        // Links the panels by hand in the order 11 to 15, the order in which the list is walked.
        if (k > 0)
            panels[k - 1].next = &panels[k];
    }
    list.head = &panels[0];
    Fem3d_Mesh mesh;
    mesh.panels = &list;
    std::vector<int> ids;
    m.get_moving_boundary_for_mortar(&mesh, ids);
    // The list and the panels live on the stack. They are detached before the mesh and the list
    // are destroyed, so that neither destructor tries to free them.
    mesh.panels = nullptr;
    list.head = nullptr;
    // Panel 11 has the moving domain on its first side and panel 14 on its second, so the order of
    // the sides does not matter.
    EXPECT_EQ(ids, (std::vector<int>{11, 14}));
    EXPECT_EQ(m.get_remesh_domain_id(), -1);
}

} // namespace
