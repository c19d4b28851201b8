// The document check of an authoring document, the rewrite of complex
// excitations and the single-field ownership check: tables of small
// documents (a valid base with a patch) and the diagnostics they yield.
#include "AuthoringValidation.h"

#include "JsonText.h"

#include <gtest/gtest.h>

#include <string>

using namespace kor::solverinput;
using kor::json::Value;

namespace {

// Each case patches this document, and the first row of the table requires it to yield no
// diagnostics. If an edit here broke a rule, that entry would show up in nearly every case.
const char* const kBase = R"({"schema_version":2,"mode":"mesh_bound",
  "model":{"dimension":2,"problem_type":"ms","unit":"mm"},
  "solver":{"formulation":{"kind":"primal"},
            "linear":{"kind":"iterative","algorithm":"ssorcg","max_iterations":100,"tolerance":1e-8}},
  "parameters":[],"materials":[{"id":"m1","name":"Air","properties":{"mu_r":1}}],
  "assignments":{"materials":[{"id":"a1","material_id":"m1","scope":{"kind":"all"},"domain_flags":{}}],
                 "boundaries":[],"sources":[],"ports":[],"circuits":[],"motions":[],"initial_values":[]}})";

// Objects merge member by member; any other value replaces.
void merge(Value& into, const Value& patch)
{
    // Lists count as other values. A patch that names "materials" or "boundaries" has to write the
    // whole list, since it cannot reach into one item.
    if (!into.is_object() || !patch.is_object()) {
        into = patch;
        return;
    }
    // A null in the patch removes the member. In the "direct with a tolerance" case, null takes
    // max_iterations 100 out of the base and leaves its tolerance 1e-8, so the tolerance is what
    // remains to be reported. A null inside an object that the base lacks is copied instead,
    // because set takes that object whole.
    for (const Value::Member& m : patch.members()) {
        Value* existing = into.find(m.first);
        if (existing && !m.second.is_null())
            merge(*existing, m.second);
        else if (m.second.is_null())
            into.erase(m.first);
        else
            into.set(m.first, m.second);
    }
}

// The base is parsed anew on each call, so cases cannot affect one another. The patched document
// must still decode: a patch may break the rules of the document check, but not the types the
// decoder demands.
ParamsAuthoringDocumentV2 patched(const std::string& patch)
{
    Value doc = kor::json::parse(kBase).value;
    const auto p = kor::json::parse(patch);
    EXPECT_FALSE(p.err) << patch;
    merge(doc, p.value);
    auto decoded = decodeParamsDocument(doc);
    EXPECT_FALSE(decoded.err) << decoded.err.text();
    return decoded.value;
}

// Messages are left out, so their wording can change without touching the tables. The order is
// kept, so an expected list must follow the order in which the check reports.
std::vector<std::string> triples(const std::vector<Diagnostic>& list)
{
    std::vector<std::string> out;
    for (const Diagnostic& d : list)
        out.push_back(d.Severity + " " + d.Code + " @ " + d.Path);
    return out;
}

using Lines = std::vector<std::string>;

// Every diagnostic expected in this file is an error; one with another severity would differ in
// its first word and fail the comparison.
std::string e(const std::string& code, const std::string& path)
{
    return "error " + code + " @ " + path;
}

} // namespace

// Each case lists all the diagnostics its document yields, in order, so an additional one fails
// the case just like a missing one. Several patches break more than one rule to show that the
// check goes on after the first finding: "pzef" in 2-D is reported as unsupported and still as
// lacking its frequency.
TEST(AuthoringValidation, DocumentTable)
{
    struct Case {
        // Shown by the scoped trace when a case fails, as the table has no other index.
        const char* name;
        // A std::string rather than a pointer, because some patches are put together from the
        // shared motion text below.
        std::string patch;
        Lines expected;
    };
    // Kind, iteration limit and tolerance are all acceptable here, which leaves the restart value
    // beside "bicgstab" as the one thing to report.
    const std::string iterativeBicg =
        R"({"solver":{"linear":{"kind":"iterative","algorithm":"bicgstab","max_iterations":10,"tolerance":1e-6,"gmres_restart":5}}})";
    // Valid on its own, with 2 steps. Listed twice, it breaks the limit of one motion and gives a
    // single entry on the list; put against a time block of 3 steps, it gives the step mismatch.
    const std::string motion =
        R"({"scope":{"kind":"all"},"properties":{"mode":"prescribed","axis":"rotation_z","increment":1,"steps":2,"reference_point":[0,0,0]}})";
    // Some cases fix how rules combine. Tags 3, 0, 3, 0 give invalid, duplicate, invalid: the
    // second 0 is not also called a duplicate. A direct scope lacking both generation and members
    // reports the generation alone, and with a generation it reports the empty members. A modal
    // count of 0 in 2-D "ms" is both unexpected and out of range. The initial value 2.5 gives one
    // entry in 3-D, but in 2-D a second one on the time block itself.
    const Case cases[] = {
        {"valid base", "{}", {}},
        {"schema and mode",
         R"({"schema_version":1,"mode":"cad_bound"})",
         {e("authoring_v2.unsupported_schema", "params.schema_version"),
          e("authoring_v2.invalid_mode", "params.mode")}},
        {"problem in a dimension it lacks",
         R"({"model":{"problem_type":"pzef"}})",
         {e("authoring_v2.unsupported_problem", "params.model"),
          e("authoring_v2.missing_frequency", "params.solver.frequency")}},
        {"qes with dual",
         R"({"model":{"problem_type":"qes"},"solver":{"formulation":{"kind":"dual"},"frequency":{"kind":"constant","value":50}}})",
         {e("authoring_v2.unsupported_problem_formulation", "params.solver.formulation.kind")}},
        {"qes with an unknown kind",
         R"({"model":{"problem_type":"qes"},"solver":{"formulation":{"kind":"x"},"frequency":{"kind":"constant","value":50}}})",
         {e("authoring_v2.invalid_formulation", "params.solver.formulation.kind"),
          e("authoring_v2.unsupported_problem_formulation", "params.solver.formulation.kind")}},
        {"blank-padded code skips the formulation row",
         R"({"model":{"problem_type":" qes "},"solver":{"formulation":{"kind":"dual"},"frequency":{"kind":"constant","value":50}}})",
         {}},
        {"units",
         R"({"model":{"unit":"M"},"unit_preferences":{"temperature":"K","time":"h","frequency":"Hz","angle":""}})",
         {e("authoring_v2.invalid_unit", "params.model.unit"),
          e("authoring_v2.invalid_unit_preference", "params.unit_preferences.time"),
          e("authoring_v2.invalid_unit_preference", "params.unit_preferences.angle")}},
        {"3-D with 2-D options and nr_sym",
         R"({"model":{"dimension":3,"nr_sym":2},"solver":{"formulation":{"plane_strain":false}}})",
         {e("authoring_v2.invalid_formulation", "params.solver.formulation"),
          e("authoring_v2.invalid_nr_sym", "params.model.nr_sym")}},
        {"2-D gauge, axis without axisymmetry, nr_sym 0, thickness 0",
         R"({"model":{"nr_sym":0,"thickness":0},"solver":{"formulation":{"ep_gauge":true,"symmetry_axis_coordinates":[0,0,0,1]}}})",
         {e("authoring_v2.invalid_formulation", "params.solver.formulation.ep_gauge"),
          e("authoring_v2.invalid_formulation",
            "params.solver.formulation.symmetry_axis_coordinates"),
          e("authoring_v2.invalid_nr_sym", "params.model.nr_sym"),
          e("authoring_v2.invalid_thickness", "params.model.thickness")}},
        {"direct with a tolerance",
         R"({"solver":{"linear":{"kind":"direct","algorithm":"mumps","max_iterations":null}}})",
         {e("authoring_v2.invalid_linear_solver", "params.solver.linear")}},
        {"bicgstab with a restart",
         iterativeBicg,
         {e("authoring_v2.invalid_gmres_restart", "params.solver.linear.gmres_restart")}},
        {"unknown solver kind",
         R"({"solver":{"linear":{"kind":"auto"}}})",
         {e("authoring_v2.invalid_linear_solver", "params.solver.linear.kind")}},
        {"harmonic without frequency",
         R"({"model":{"problem_type":"qms"}})",
         {e("authoring_v2.missing_frequency", "params.solver.frequency")}},
        {"frequency shapes",
         R"({"model":{"problem_type":"qms"},"solver":{"frequency":{"kind":"constant","parameter_id":"f"}}})",
         {e("authoring_v2.invalid_frequency", "params.solver.frequency")}},
        {"frequency outside harmonics",
         R"({"solver":{"frequency":{"kind":"sweep"}}})",
         {e("authoring_v2.unexpected_frequency", "params.solver.frequency"),
          e("authoring_v2.invalid_frequency", "params.solver.frequency.kind")}},
        {"steady current with time",
         R"({"model":{"problem_type":"sc"},"solver":{"time":{"dt":1,"steps":2}}})",
         {e("authoring_v2.unexpected_time", "params.solver.time")}},
        {"transient without time",
         R"({"model":{"problem_type":"hct"}})",
         {e("authoring_v2.missing_time", "params.solver.time")}},
        {"3-D fractional initial value",
         R"({"model":{"problem_type":"hct","dimension":3},"solver":{"time":{"dt":1,"steps":2,"initial_value":2.5}}})",
         {e("authoring_v2.invalid_time", "params.solver.time.initial_value")}},
        {"2-D fractional initial value",
         R"({"model":{"problem_type":"hct"},"solver":{"time":{"dt":1,"steps":2,"initial_value":2.5}}})",
         {e("authoring_v2.invalid_time", "params.solver.time"),
          e("authoring_v2.invalid_time", "params.solver.time.initial_value")}},
        {"modal count in 2-D ms",
         R"({"solver":{"modal_count":0}})",
         {e("authoring_v2.unexpected_modal_count", "params.solver.modal_count"),
          e("authoring_v2.invalid_modal_count", "params.solver.modal_count")}},
        {"missing collections",
         R"({"parameters":null,"assignments":{"ports":null}})",
         {e("authoring_v2.missing_collection", "params"),
          e("authoring_v2.missing_collection", "params.assignments")}},
        {"material and parameter items",
         R"({"materials":[{"id":"m1"}],"parameters":[{"id":"p","kind":"speed"}],
            "assignments":{"materials":[{"id":"a1","material_id":"m1","scope":{"kind":"all","members":[{"region_tag":1}]}}]}})",
         {e("authoring_v2.missing_properties", "params.materials[0].properties"),
          e("authoring_v2.invalid_parameter_kind", "params.parameters[0].kind"),
          e("authoring_v2.missing_domain_flags", "params.assignments.materials[0].domain_flags"),
          e("authoring_v2.invalid_scope", "params.assignments.materials[0].scope.members")}},
        {"direct scope without generation or members",
         R"({"assignments":{"boundaries":[{"id":"b","feature":"Dirichlet","scope":{"kind":"direct"}}]}})",
         {e("scope.missing_mesh_generation",
            "params.assignments.boundaries[0].scope.mesh_generation_id")}},
        {"region tags 3, 0, 3, 0",
         R"({"assignments":{"sources":[{"id":"s","feature":"Current","scope":{"kind":"direct","mesh_generation_id":"g",
            "members":[{"region_tag":3},{"region_tag":0},{"region_tag":3},{"region_tag":0}]},"boundary":{"kind":"Direct"}}]}})",
         {e("authoring_v2.invalid_region_tag",
            "params.assignments.sources[0].scope.members[1].region_tag"),
          e("authoring_v2.duplicate_region_tag",
            "params.assignments.sources[0].scope.members[2].region_tag"),
          e("authoring_v2.invalid_region_tag",
            "params.assignments.sources[0].scope.members[3].region_tag"),
          e("authoring_v2.invalid_scope", "params.assignments.sources[0].boundary.kind")}},
        {"ports and circuits",
         R"({"assignments":{"ports":[{"id":"p","panel_0":{"kind":"direct","mesh_generation_id":"g"},"panel_1":{"kind":""}}],
            "circuits":[{"id":"c","negative":{"kind":"all"}}]}})",
         {e("authoring_v2.empty_scope", "params.assignments.ports[0].panel_0.members"),
          e("authoring_v2.invalid_scope", "params.assignments.ports[0].panel_1.kind")}},
        {"two motions",
         R"({"assignments":{"motions":[)" + motion + "," + motion + "]}}",
         {e("authoring_v2.multiple_motions_unsupported", "params.assignments.motions")}},
        {"motion settings",
         R"({"assignments":{"motions":[{"scope":{"kind":"all"},"properties":{"mode":"jump","axis":"rotation_x","increment":0,"steps":0,"reference_point":[0,0,0],"initial_position":1}}]}})",
         {e("authoring_v2.invalid_motion_mode", "params.assignments.motions[0].properties.mode"),
          e("authoring_v2.invalid_motion_axis", "params.assignments.motions[0].properties.axis"),
          e("authoring_v2.invalid_motion_increment",
            "params.assignments.motions[0].properties.increment"),
          e("authoring_v2.invalid_motion_steps",
            "params.assignments.motions[0].properties.steps")}},
        {"3-D rotation about z with an initial position",
         R"({"model":{"dimension":3},"assignments":{"motions":[{"scope":{"kind":"all"},
            "properties":{"axis":"rotation_z","increment":1,"steps":1,"reference_point":[0,0,0],"initial_position":1}}]}})",
         {e("authoring_v2.unexpected_motion_initial_position",
            "params.assignments.motions[0].properties.initial_position")}},
        {"motion against the time steps",
         R"({"model":{"problem_type":"qmst"},"solver":{"time":{"dt":1,"steps":3}},"assignments":{"motions":[)" +
             motion + "]}}",
         {e("authoring_v2.motion_time_step_mismatch",
            "params.assignments.motions[0].properties.steps")}},
        {"speed scan on an angle parameter",
         R"({"model":{"problem_type":"qms"},"solver":{"frequency":{"kind":"constant","value":50}},
            "parameters":[{"id":"w","kind":"angle"}],
            "assignments":{"motions":[{"scope":{"kind":"all"},"properties":{"mode":"speed_scan","axis":"rotation_z","speed_parameter_id":"w"}}]}})",
         {e("authoring_v2.invalid_speed_scan",
            "params.assignments.motions[0].properties.speed_parameter_id")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The options argument is left at its default here; the checks after the loop pass it
        // explicitly.
        EXPECT_EQ(triples(validateParamsAuthoringV2(patched(c.patch))), c.expected);
    }
    // The same patch as the steady-current case in the table, where the time block is reported.
    // With the option set to true the document yields nothing.
    const ParamsAuthoringDocumentV2 sc =
        patched(R"({"model":{"problem_type":"sc"},"solver":{"time":{"dt":1,"steps":2}}})");
    EXPECT_TRUE(validateParamsAuthoringV2(sc, {true}).empty());
    // The option does not lift the rule for every steady problem: "es" with the same time block is
    // still reported.
    const ParamsAuthoringDocumentV2 es =
        patched(R"({"model":{"problem_type":"es"},"solver":{"time":{"dt":1,"steps":2}}})");
    EXPECT_EQ(triples(validateParamsAuthoringV2(es, {true})),
              Lines{e("authoring_v2.unexpected_time", "params.solver.time")});
}

// A complex value becomes its modulus and its angle in degrees. For 3 + 4i the modulus is sqrt(9 +
// 16) = 5 and the angle atan2(4, 3) = 53.13 degrees. A value that cannot be rewritten is reported
// and its properties stay as they were.
TEST(AuthoringValidation, ComplexExcitations)
{
    struct Case {
        const char* name;
        // The kind is the name of the assignment list, "boundaries" or "sources"; it goes into the
        // patch and into the expected path. The properties are JSON text and are pasted in without
        // quotes.
        std::string problem, kind, feature, properties;
        // Keys come out in byte order, which is why "imag" precedes "real" even where the input
        // has them the other way round.
        std::string after; // compact JSON of the properties afterwards
        // False has two meanings: the value was rewritten, or, as in the "no v_type" case, it was
        // not marked complex and was left alone without an error.
        bool reported;
    };
    // The angle keeps its quadrant: -1 gives 180 and -i gives -90, and a phase already present, 7,
    // is overwritten. Zero gets phase 0. For 1e300 + 1e300i the squares would be 1e600, beyond the
    // range of a double (about 1.8e308), so the modulus has to be formed without squaring the raw
    // parts. The reported cases differ in one respect each: the feature, the problem type, an
    // extra member or a part that is text.
    const Case cases[] = {
        {"3 + 4i", "qms", "boundaries", "Dirichlet",
         R"({"v_type":"complex","value":{"real":3,"imag":4}})",
         R"({"phase":53.13010235415598,"v_type":"scalar const","value":5})", false},
        {"-1", "qms", "sources", "Current",
         R"({"v_type":"complex","value":{"real":-1,"imag":0},"phase":7})",
         R"({"phase":180,"v_type":"scalar const","value":1})", false},
        {"-i", "fvbr", "sources", "Coil2d", R"({"v_type":"complex","value":{"real":0,"imag":-1}})",
         R"({"phase":-90,"v_type":"scalar const","value":1})", false},
        {"zero", "qes", "sources", "Voltage", R"({"v_type":"complex","value":{"real":0,"imag":0}})",
         R"({"phase":0,"v_type":"scalar const","value":0})", false},
        {"overflowing parts stay finite", "qms", "sources", "Current",
         R"({"v_type":"complex","value":{"real":1e300,"imag":1e300}})",
         R"({"phase":45,"v_type":"scalar const","value":1.4142135623730952e+300})", false},
        {"Neumann boundary", "qms", "boundaries", "Neumann",
         R"({"v_type":"complex","value":{"real":3,"imag":4}})",
         R"({"v_type":"complex","value":{"imag":4,"real":3}})", true},
        {"heat source", "qms", "sources", "Heat_Source",
         R"({"v_type":"complex","value":{"real":3,"imag":4}})",
         R"({"v_type":"complex","value":{"imag":4,"real":3}})", true},
        {"steady problem", "ms", "sources", "Current",
         R"({"v_type":"complex","value":{"real":3,"imag":4}})",
         R"({"v_type":"complex","value":{"imag":4,"real":3}})", true},
        {"blank before the code", " qms", "sources", "Current",
         R"({"v_type":"complex","value":{"real":3,"imag":4}})",
         R"({"v_type":"complex","value":{"imag":4,"real":3}})", true},
        {"third member", "qms", "sources", "Current",
         R"({"v_type":"complex","value":{"real":3,"imag":4,"unit":"A"}})",
         R"({"v_type":"complex","value":{"imag":4,"real":3,"unit":"A"}})", true},
        {"text part", "qms", "sources", "Current",
         R"({"v_type":"complex","value":{"real":"3","imag":4}})",
         R"({"v_type":"complex","value":{"imag":4,"real":"3"}})", true},
        {"no v_type", "qms", "sources", "Current", R"({"value":{"real":3,"imag":4}})",
         R"({"value":{"imag":4,"real":3}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly one item is built per case, so it always sits at index 0 of its list, in the
        // document as well as in the expected path.
        const std::string item =
            R"({"id":"x","feature":")" + c.feature + R"(","properties":)" + c.properties + "}";
        // The document is decoded but not run through the document check, so a harmonic problem
        // needs no frequency here. The new list replaces the empty one of the base.
        ParamsAuthoringDocumentV2 doc =
            patched(R"({"model":{"problem_type":")" + c.problem + R"("},"assignments":{")" +
                    c.kind + R"(":[)" + item + "]}}");
        // Works on the document in place, so the call has to come before the properties are read.
        const auto diagnostics = resolveComplexExcitations(doc);
        // Looks in the list the item was put into; the other one is empty in the base, and element
        // 0 of it would not exist.
        const Value& props = c.kind == "sources" ? (*doc.Assignments.Sources)[0].Properties
                                                 : (*doc.Assignments.Boundaries)[0].Properties;
        // The comparison is on text, so it also fixes the printed digits: a modulus or angle off
        // in its last place would fail. Whole results are written without a fraction, 5 and not
        // 5.0.
        EXPECT_EQ(kor::json::to_string(props), c.after);
        EXPECT_EQ(diagnostics.empty(), !c.reported);
        if (c.reported) {
            // One error per item, on its properties as a whole and not on the part that caused it.
            EXPECT_EQ(triples(diagnostics),
                      Lines{e("authoring_v2.invalid_complex_excitation",
                              "params.assignments." + c.kind + "[0].properties")});
        }
    }
}

// In a single-field problem, an item that names a physics must name the one of the document, here
// "ms" from the base. An item without the member, such as b2, passes. The comparison respects
// case, so "MS" on s0 is reported.
TEST(AuthoringValidation, SingleFieldOwnership)
{
    const ParamsAuthoringDocumentV2 doc = patched(R"({"assignments":{
        "boundaries":[{"id":"b0","physics":"ms"},{"id":"b1","physics":"elst"},{"id":"b2"}],
        "sources":[{"id":"s0","physics":"MS"}]}})");
    // The mismatch is in the first request and the second one matches, so the index in the
    // expected path shows that the check names the right request.
    const std::string rc =
        R"({"schema_version":1,"requests":[{"id":"r0","physics":"hct"},{"id":"r1","physics":"ms"}]})";
    // Boundaries come first, then sources, then the requests of the result control. The extra
    // parentheses keep the commas of the braced list from splitting the macro's arguments.
    EXPECT_EQ(triples(validateSingleFieldOwnership(rc, doc)),
              (Lines{e("coupling.inactive_physics", "params.assignments.boundaries[1].physics"),
                     e("coupling.inactive_physics", "params.assignments.sources[0].physics"),
                     e("coupling.inactive_physics", "result_control.requests[0].physics")}));
    // Result-control text that cannot be parsed, or is empty, adds no diagnostic of its own and
    // does not stop the check. The 2 entries left are those of the document, b1 and s0.
    EXPECT_EQ(validateSingleFieldOwnership("{not json", doc).size(), 2u);
    EXPECT_EQ(validateSingleFieldOwnership("", doc).size(), 2u);
}
