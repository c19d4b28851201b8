// The compile input checks: mesh binding documents, the compile input's
// required parts and id namespace, feature assignments and physics
// capabilities, as tables of small inputs and the (severity, code, path)
// triples they yield.
#include "CompileValidation.h"

#include "JsonText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace kor::solverinput;
using kor::json::Value;
using Lines = std::vector<std::string>;

namespace {

// Messages are left out, so their wording can change without touching the tables. The order of the
// list is kept and compared: a table row fails on a missing, an extra or a moved diagnostic.
Lines triples(const std::vector<Diagnostic>& list)
{
    Lines out;
    for (const Diagnostic& d : list)
        out.push_back(d.Severity + " " + d.Code + " @ " + d.Path);
    return out;
}

// Must build the same text as triples. Every expected line made here has severity error, so a
// check that is weakened to a warning fails its row.
std::string e(const std::string& code, const std::string& path)
{
    return "error " + code + " @ " + path;
}

// A parse error is dropped here, so a typo in a literal shows only through the diagnostics of its
// row. The parser is called by its full name because json means this function in the file.
Value json(const char* text)
{
    return kor::json::parse(text).value;
}

// The base every binding row starts from; it must yield no diagnostics. An entry holds level,
// source tag, physical tag and solver tag. The boundary reuses physical tag 1 and solver tag 0 of
// the first domain, which is valid because tags need to be unique only within a level.
MeshBinding binding(std::int64_t dimension = 2)
{
    MeshBinding b;
    b.SchemaVersion = 1;
    b.Mode = kModeCADBound;
    b.MeshGenerationID = "g1";
    b.MeshHash = "h";
    b.Driver = "gmsh";
    b.ModelDimension = dimension;
    b.Entries = {{"domain", 1, 1, 0}, {"domain", 2, 2, 1}, {"boundary", 3, 1, 0}};
    return b;
}

// A scope of kind "all" lists no members, so the level is the only part that varies between
// callers.
CompiledScope all(const char* level = "domain")
{
    return {"all", "", level, {}};
}

// A valid 2-D magnetostatic input with one material assignment.
AuthoringProjection input(const char* params = R"({"ProblemType":"ms","Dimension":2})")
{
    // The params use the ProblemType and Dimension keys of the projected form, not the
    // problem_type and dimension of an authored document. Dimension 2 has to agree with binding(),
    // or each row would gain a mismatch error.
    AuthoringProjection p;
    p.Mode = "mesh_bound";
    p.Params = json(params);
    p.Binding = binding();
    p.Materials = {{"m1", "material", "Iron", all(), 1, {}}};
    return p;
}

} // namespace

TEST(CompileValidation, MeshBindingTable)
{
    // The change is applied to a fresh valid binding, so the expected lines come from that change
    // alone.
    struct Case {
        const char* name;
        std::function<void(MeshBinding&)> change;
        Lines expected;
    };
    // Errors of the document as a whole come before those of its entries. The allowed levels
    // depend on the model dimension, so with dimension 4 each entry is reported as well as the
    // dimension itself.
    const Case cases[] = {
        {"valid", [](MeshBinding&) {}, {}},
        {"schema, mode and driver before entries",
         [](MeshBinding& b) {
             // Each of the four edits breaks a different check. The mode is compared with its
             // exact case, so "CAD_bound" fails, and a driver of one blank counts as missing. The
             // bad entry comes last, which shows the order of the checks.
             b.SchemaVersion = 2;
             b.Mode = "CAD_bound";
             b.Driver = " ";
             b.Entries[0].PhysicalTag = 0;
         },
         {e("mesh_binding.unsupported_schema", "mesh_binding.schema_version"),
          e("mesh_binding.invalid_mode", "mesh_binding.mode"),
          e("mesh_binding.missing_driver", "mesh_binding.driver"),
          e("mesh_binding.invalid_physical_tag", "mesh_binding.entries[0].physical_tag")}},
        {"blank hash, empty ids not checked",
         [](MeshBinding& b) {
             // A hash of blanks only counts as missing, while the two cleared fields below may be
             // empty.
             b.MeshHash = "  ";
             b.GeometryGenerationID.clear();
             b.TopologyHash.clear();
         },
         {e("mesh_binding.missing_mesh_hash", "mesh_binding.mesh_hash")}},
        {"dimension 4",
         [](MeshBinding& b) { b.ModelDimension = 4; },
         {e("mesh_binding.invalid_model_dimension", "mesh_binding.model_dimension"),
          e("mesh_binding.unsupported_entity_level", "mesh_binding.entries[0].entity_level"),
          e("mesh_binding.unsupported_entity_level", "mesh_binding.entries[1].entity_level"),
          e("mesh_binding.unsupported_entity_level", "mesh_binding.entries[2].entity_level")}},
        {"2-D point and edge",
         [](MeshBinding& b) {
             // In a 2-D model an edge is a valid level and a point is not, so only entry 0 is
             // reported.
             b.Entries = {{"point", 1, 1, 0}, {"edge", 2, 1, 0}};
         },
         {e("mesh_binding.unsupported_entity_level", "mesh_binding.entries[0].entity_level")}},
        {"no entries",
         [](MeshBinding& b) { b.Entries.clear(); },
         {e("mesh_binding.empty", "mesh_binding.entries")}},
        {"tags",
         [](MeshBinding& b) {
             // A CAD-bound entry needs a source tag above 0 and a solver tag that is not negative.
             // An invalid tag still takes part in the search for duplicates: the second -1 is
             // reported as invalid and again as a duplicate. Duplicates are placed on the later
             // entry.
             b.Entries = {{"domain", 0, 1, -1}, {"domain", 5, 1, -1}};
         },
         {e("mesh_binding.invalid_source_tag", "mesh_binding.entries[0].source_tag"),
          e("mesh_binding.invalid_solver_tag", "mesh_binding.entries[0].solver_tag"),
          e("mesh_binding.invalid_solver_tag", "mesh_binding.entries[1].solver_tag"),
          e("mesh_binding.duplicate_physical_tag", "mesh_binding.entries[1].physical_tag"),
          e("mesh_binding.duplicate_solver_tag", "mesh_binding.entries[1].solver_tag")}},
        {"one CAD entity bound twice",
         [](MeshBinding& b) {
             // Physical and solver tags differ, but level and source tag are the same, so one
             // entity has two bindings. The path names the whole entry because no single tag is at
             // fault.
             b.Entries = {{"domain", 4, 1, 0}, {"domain", 4, 2, 1}};
         },
         {e("mesh_binding.duplicate_entity", "mesh_binding.entries[1]")}},
        {"imported mesh: source tags 0",
         [](MeshBinding& b) {
             // Replaces the whole base binding, so this row checks that what importedMeshBinding
             // builds passes the validator with three domains and two boundaries.
             b = importedMeshBinding("g1", "h", 2, {1, 2, 3}, {1, 2});
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshBinding b = binding();
        c.change(b);
        EXPECT_EQ(triples(validateMeshBinding(b)), c.expected);
    }
}

TEST(CompileValidation, CompileInputTable)
{
    struct Case {
        const char* name;
        std::function<void(AuthoringProjection&)> change;
        Lines expected;
    };
    const Case cases[] = {
        {"valid", [](AuthoringProjection&) {}, {}},
        {"no params and another mode",
         [](AuthoringProjection& p) {
             // Without params the physics checks have nothing to read, so no physics error is
             // expected beside these two.
             p.Params.reset();
             p.Mode = "cad_bound";
         },
         {e("compile.missing_params", "params"), e("compile.invalid_mode", "mode")}},
        {"no binding, no dimension",
         [](AuthoringProjection& p) {
             // The dimension is missing too, but it is reported only through the physics check.
             // The separate missing_model_dimension error appears in the row with 2.0, where a
             // binding is present to compare against.
             p.Binding.reset();
             p.Params = json(R"({"ProblemType":"ms"})");
         },
         {e("compile.missing_mesh_binding", "mesh_binding"),
          e("physics.unsupported_problem_type", "params.ProblemType")}},
        {"dimension as the text \" 2 \"",
         [](AuthoringProjection& p) {
             // Text is trimmed and read as an integer, so " 2 " counts as 2. The next row shows
             // that a number written 2.0 does not count, and the dimension is then treated as
             // missing.
             p.Params = json(R"({"ProblemType":"ms","Dimension":" 2 "})");
         },
         {}},
        {"dimension as the number text 2.0",
         [](AuthoringProjection& p) { p.Params = json(R"({"ProblemType":"ms","Dimension":2.0})"); },
         {e("compile.missing_model_dimension", "params.Dimension"),
          e("physics.unsupported_problem_type", "params.ProblemType")}},
        {"dimension differs",
         [](AuthoringProjection& p) { p.Params = json(R"({"ProblemType":"ms","Dimension":3})"); },
         {e("compile.params_dimension_mismatch", "params.Dimension")}},
        {"material items",
         [](AuthoringProjection& p) {
             // Ids are trimmed before they are compared, so " a " and "a" collide. The kind must
             // match in case, and a material id of 0 is accepted while -1 is not. The collision is
             // reported twice, first by the material check and at the end by the check over all
             // assignment ids. An empty id is reported as missing and never as a duplicate.
             p.Materials = {{" a ", "material", "x", all(), 0, {}},
                            {"a", "Material", " ", {"none", "", "domain", {}}, -1, {}},
                            {"", "material", "y", all(), 2, {}}};
         },
         {e("material.duplicate_id", "material_assignments[1].id"),
          e("material.missing_name", "material_assignments[1].name"),
          e("material.invalid_kind", "material_assignments[1].kind"),
          e("material.invalid_material_id", "material_assignments[1].material_id"),
          e("scope.invalid_kind", "material_assignments[1].scope.kind"),
          e("material.missing_id", "material_assignments[2].id"),
          e("assignment.duplicate_id", "material_assignments[1].id")}},
        {"no materials",
         [](AuthoringProjection& p) { p.Materials.clear(); },
         {e("material.empty", "material_assignments")}},
        {"a result request reuses a boundary id",
         [](AuthoringProjection& p) {
             // Ids are shared between assignments and result requests. The boundary is seen first,
             // so the error falls on the request that uses "b1" again.
             p.BoundaryAssignments = {{"b1",
                                       "boundary",
                                       "wall",
                                       "Dirichlet",
                                       all("boundary"),
                                       {},
                                       {},
                                       json(R"({"v_type":"scalar const","value":0})")}};
             ResultRequest r;
             r.ID = "b1";
             r.Type = "GlobalQuantity";
             r.Quantity = "torque";
             r.AllDomains = true;
             p.ResultControl = ResultControlCatalog{1, {r}, 1};
         },
         {e("assignment.duplicate_id", "result_control.items[0].id")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new input for each row keeps one row's change out of the next.
        AuthoringProjection p = input();
        c.change(p);
        EXPECT_EQ(triples(validateCompileInput(p)), c.expected);
    }
    // The tables compare no messages, so the wording is checked here. The diagnostic sits on the
    // second use of "m1", and its message points back to the first, material_assignments[0].
    AuthoringProjection p = input();
    p.Materials.push_back({"m1", "material", "Copper", all(), 2, {}});
    const auto d = validateAssignmentIDNamespace(p);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].Message, "assignment id \"m1\" is already used by material_assignments[0]");
}

TEST(CompileValidation, FeatureAssignmentTable)
{
    // The problem type is passed to the validator as an argument, so these rows need no params.
    // Each one fills an empty projection, and lists it leaves empty must cause no diagnostics.
    struct Case {
        const char* name;
        std::string problem;
        std::function<void(AuthoringProjection&)> add;
        Lines expected;
    };
    // Kind, name and scope are valid here, so a row's diagnostics come from the id, the feature or
    // the properties it passes.
    const auto boundary = [](const char* id, const char* feature, const char* props) {
        return BoundaryAssignment{id, "boundary", "n",        feature, all("boundary"),
                                  {}, {},         json(props)};
    };
    // The kind can be overridden, which one row uses to show when the kind is not looked at.
    const auto source = [](const char* id, const char* feature, const char* props,
                           const char* kind = "source") {
        return SourceAssignment{id, kind, "n", feature, all(), {}, {}, {}, {}, json(props)};
    };
    // Path prefixes of the first item in each list; rows that expect an error on a later item
    // write the path out.
    const std::string B = "boundary_assignments[0]", S = "source_assignments[0]",
                      C = "circuit_assignments[0]";
    const Case cases[] = {
        {"two initial values",
         "ms",
         [](AuthoringProjection& p) {
             // Having two initial values is an error of the list, placed ahead of the errors of
             // its items. The first item is valid by itself; the second has a wrong kind and a
             // value that is not a number.
             p.InitialAssignments = {{"i1", "initial_value", "a", all(), json(R"({"value":1})")},
                                     {"i2", "initial", "b", all(), json(R"({"value":"x"})")}};
         },
         {e("feature.multiple_initial_values", "initial_value_assignments"),
          e("feature.invalid_kind", "initial_value_assignments[1].kind"),
          e("feature.invalid_property", "initial_value_assignments[1].properties.value")}},
        {"bem with a property, floating without",
         "ms",
         [&](AuthoringProjection& p) {
             // A bem boundary must carry no properties at all, and a floating one is valid with
             // none.
             p.BoundaryAssignments = {boundary("b1", "bem", R"({"x":1})"),
                                      boundary("b2", "floating", "{}")};
         },
         {e("feature.bem_properties", B + ".properties")}},
        {"codec names match exactly; blank ids",
         "ms",
         [&](AuthoringProjection& p) {
             // Feature names are compared without trimming or folding case, so both spellings
             // fail. A blank id is reported as missing on each item, and the two do not count as
             // duplicates of each other.
             p.BoundaryAssignments = {boundary(" ", "dirichlet", "{}"),
                                      boundary("", " Dirichlet", "{}")};
         },
         {e("feature.missing_id", B + ".id"), e("feature.unsupported_codec", B + ".feature"),
          e("feature.missing_id", "boundary_assignments[1].id"),
          e("feature.unsupported_codec", "boundary_assignments[1].feature")}},
        {"ids across kinds; reserved keys",
         "ms",
         [&](AuthoringProjection& p) {
             // Reserved keys are found at any depth, and the path leads to the nested one. The ids
             // "a" and " a " are equal after trimming, and since they are compared across kinds
             // the error falls on the source, which is checked after the boundaries.
             p.BoundaryAssignments = {boundary(
                 "a", "Neumann", R"({"v_type":"x","value":1,"name":"n","items":[{"geo_id":1}]})")};
             p.SourceAssignments = {source(" a ", "Voltage", R"({"v_type":"x","value":"v"})")};
         },
         {e("feature.reserved_property", B + ".properties.name"),
          e("feature.reserved_property", B + ".properties.items[0].geo_id"),
          e("feature.duplicate_id", S + ".id")}},
        {"Dirichlet values",
         "es",
         [&](AuthoringProjection& p) {
             // A nested matrix is a valid value. An empty array is present but unusable, so it is
             // invalid, while null is treated as if the property were missing.
             p.BoundaryAssignments = {
                 boundary("b1", "Dirichlet", R"({"v_type":"t","value":[[0,1],[2,3]]})"),
                 boundary("b2", "Dirichlet", R"({"v_type":"t","value":[]})"),
                 boundary("b3", "Dirichlet", R"({"v_type":"t","value":null})")};
         },
         {e("feature.invalid_property", "boundary_assignments[1].properties.value"),
          e("feature.missing_property", "boundary_assignments[2].properties.value")}},
        {"piezo and mechanical Dirichlet",
         "elst",
         [&](AuthoringProjection& p) {
             // Under elst a Dirichlet condition needs a displacement component, and e does not
             // count as one. A component that is present but null is reported under its own name.
             p.BoundaryAssignments = {boundary("b1", "Dirichlet", R"({"v_type":"c","e":1})"),
                                      boundary("b2", "Dirichlet", R"({"v_type":"c","x":null})")};
         },
         {e("feature.displacement_components", B + ".properties"),
          e("feature.missing_property", "boundary_assignments[1].properties.x")}},
        {"piezo with e only",
         "pzef",
         [&](AuthoringProjection& p) {
             // The same properties that fail under elst in the row above pass under pzef, so the
             // problem type decides what e is worth.
             p.BoundaryAssignments = {boundary("b1", "Dirichlet", R"({"v_type":"c","e":1})")};
         },
         {}},
        {"Acceleration without v_type",
         "elst",
         [&](AuthoringProjection& p) {
             // A missing v_type gives two diagnostics at the same path, one for being missing and
             // one for not being an allowed value. Both are expected, in this order.
             p.SourceAssignments = {source("s", "Acceleration", R"({"value":[1,2]})")};
         },
         {e("feature.missing_property", S + ".properties.v_type"),
          e("feature.invalid_property", S + ".properties.v_type")}},
        {"CurrentDensity expression under qmst",
         "qmst",
         [&](AuthoringProjection& p) {
             // The raw string needs the delimiter j because "sin(t)" contains a closing
             // parenthesis followed by a quote, which would end a plain raw string early.
             p.SourceAssignments = {
                 source("s", "CurrentDensity", R"j({"v_type":"expression","value":"sin(t)"})j")};
         },
         {}},
        {"CurrentDensity expression under qms",
         "qms",
         [&](AuthoringProjection& p) {
             // The same source passes under qmst. Under qms it needs a coordinate_type and must
             // not have an expression as its value.
             p.SourceAssignments = {
                 source("s", "CurrentDensity", R"j({"v_type":"expression","value":"sin(t)"})j")};
         },
         {e("feature.missing_property", S + ".properties.coordinate_type"),
          e("feature.invalid_property", S + ".properties.value")}},
        {"unsupported source ignores its kind",
         "ms",
         [&](AuthoringProjection& p) {
             // An unknown feature ends the checks of this source, so the wrong kind "sauce" is not
             // reported.
             p.SourceAssignments = {source("s", "Laser", "{}", "sauce")};
         },
         {e("feature.unsupported_codec", S + ".feature")}},
        {"turns as number text 2.0",
         "ms",
         [&](AuthoringProjection& p) {
             // The number of turns must be written as an integer; 2.0 is refused although its
             // value is whole, just as for Dimension in the compile input table.
             p.SourceAssignments = {source(
                 "s", "Current", R"({"v_type":"c","value":1,"direction":1,"num_turns":2.0})")};
         },
         {e("feature.invalid_property", S + ".properties.num_turns")}},
        {"circuits",
         "ms",
         [&](AuthoringProjection& p) {
             // Unlike a source, a circuit with an unknown feature is still checked further, so its
             // scope and properties are reported too. The phase of 1 is accepted; the null
             // frequency, the fractional pole number and the v_type "table" are not.
             p.CircuitAssignments = {
                 {"c",
                  "circuit",
                  "n",
                  "LC",
                  {},
                  {},
                  json(R"({"phase":1,"frequency":null,"pole_num":1.5,"v_type":"table"})")}};
         },
         {e("feature.unsupported_codec", C + ".feature"), e("feature.missing_scope", C),
          e("feature.invalid_property", C + ".properties.frequency"),
          e("feature.invalid_property", C + ".properties.pole_num"),
          e("feature.invalid_property", C + ".properties.v_type")}},
        {"RL value against v_type",
         "ms",
         [&](AuthoringProjection& p) {
             // The v_type is valid here, but an expression must contain more than blanks.
             p.CircuitAssignments = {{"c",
                                      "circuit",
                                      "n",
                                      "RL",
                                      all(),
                                      {},
                                      json(R"({"v_type":"expression","value":" "})")}};
         },
         {e("feature.invalid_property", C + ".properties.value")}},
        {"motions and ports",
         "ms",
         [&](AuthoringProjection& p) {
             // Ports are checked before motions, whatever the order in which the lists are filled.
             // The motion shows the order within an item: name, then properties, then kind.
             p.MotionAssignments = {{"m", "move", "", all(), json(R"({"id":3})")}};
             p.PortAssignments = {{"excited", "p", "port", "n", "X_Port", all("boundary"), {}}};
         },
         {e("feature.unsupported_codec", "port_assignments[0].feature"),
          e("feature.missing_name", "motion_assignments[0].name"),
          e("feature.reserved_property", "motion_assignments[0].properties.id"),
          e("feature.invalid_kind", "motion_assignments[0].kind")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from an empty projection and not from input(), because the feature checks receive
        // only the lists passed below.
        AuthoringProjection p;
        c.add(p);
        EXPECT_EQ(triples(validateFeatureAssignments(
                      p.BoundaryAssignments, p.SourceAssignments, p.PortAssignments,
                      p.CircuitAssignments, p.MotionAssignments, p.InitialAssignments, c.problem)),
                  c.expected);
    }
}

TEST(CompileValidation, PhysicsCapabilityTable)
{
    // The validator reads the problem type and dimension from the params itself, so each row
    // supplies them as text, blanks and case included.
    struct Case {
        const char* name;
        const char* params;
        std::function<void(AuthoringProjection&)> add;
        Lines expected;
    };
    const auto source = [](const char* feature, const char* props, const char* level = "domain") {
        return SourceAssignment{"s", "source", "n", feature, all(level),
                                {},  {},       {},  {},      json(props)};
    };
    // The first panel is set for every port and the second only on request, since a missing and an
    // unexpected second panel are both errors.
    const auto port = [](const char* role, const char* feature, bool twoPanels) {
        PortAssignment p{role, "p", "port", "n", feature, all("boundary"), {}};
        if (twoPanels)
            p.Panel1 = all("boundary");
        return p;
    };
    const std::string S = "source_assignments[0]";
    // Problem types are trimmed and matched without regard to case. Without a dimension the check
    // stops at the problem type, so the unknown source "Laser" goes unreported. In the row with
    // blocks, empty items with num 0 count as no content, and so does the coil type "virtual
    // coil"; the additional key "enabled" makes the Sensitive Parameter block count as filled even
    // though it is false.
    const Case cases[] = {
        {"EQS with blanks finds qes",
         R"({"ProblemType":" EQS ","Dimension":2})",
         [](AuthoringProjection&) {},
         {}},
        {"no dimension",
         R"({"ProblemType":"ms"})",
         [&](AuthoringProjection& p) { p.SourceAssignments = {source("Laser", "{}")}; },
         {e("physics.unsupported_problem_type", "params.ProblemType")}},
        {"pzef in 2-D",
         R"({"ProblemType":"pzef","Dimension":2})",
         [](AuthoringProjection&) {},
         {e("physics.unsupported_problem_type", "params.ProblemType")}},
        {"Voltage in 2-D qms, named as authored",
         R"({"ProblemType":" QMS ","Dimension":2})",
         [&](AuthoringProjection& p) {
             p.SourceAssignments = {source("Voltage", R"({"v_type":"scalar const","value":1})")};
         },
         {e("physics.unsupported_source", S + ".feature")}},
        {"coupling and blocks",
         R"({"ProblemType":"ms","Dimension":3,"coupling":true,
            "ms":{"PortList":{"items":[],"num":0},"Sensitive Parameter":{"items":[],"num":0,"enabled":false},
                  "Bioelectromagnetic Configuration":{"coil type":"virtual coil","items":[],"num":0}}})",
         [](AuthoringProjection&) {},
         {e("physics.multiphysics_unverified", "params.coupling"),
          e("physics.unverified_authoring_block", "params.ms.Sensitive Parameter")}},
        {"thermal Neumann",
         R"({"ProblemType":"hcs","Dimension":2})",
         [](AuthoringProjection& p) {
             // A thermal Neumann value passes only if it is a numeric zero. -0 qualifies, while
             // the text "0" does not. The floating boundary is refused for the problem type
             // itself, so its path is the feature.
             p.BoundaryAssignments = {
                 {"b",
                  "boundary",
                  "n",
                  "Neumann",
                  all("boundary"),
                  {},
                  {},
                  json(R"({"v_type":"scalar const","value":-0})")},
                 {"c",
                  "boundary",
                  "n",
                  "Neumann",
                  all("boundary"),
                  {},
                  {},
                  json(R"({"v_type":"scalar const","value":"0"})")},
                 {"d", "boundary", "n", "floating", all("boundary"), {}, {}, json("{}")}};
         },
         {e("physics.thermal_flux_unverified", "boundary_assignments[1].properties.value"),
          e("physics.unsupported_boundary", "boundary_assignments[2].feature")}},
        {"time in a 3-D heat source",
         R"({"ProblemType":"hct","Dimension":3})",
         [&](AuthoringProjection& p) {
             // The variable t is matched as a whole name: "300*t" is refused, but the t that
             // begins "time" does not count.
             p.SourceAssignments = {
                 source("Heat_Source", R"({"v_type":"expression","value":"300*t"})"),
                 source("Heat_Source", R"({"v_type":"expression","value":"300*time"})")};
         },
         {e("physics.thermal_time_source_unverified", S + ".properties.value")}},
        {"3-D current density vectors",
         R"({"ProblemType":"ms","Dimension":3})",
         [&](AuthoringProjection& p) {
             // A list of one component is reported twice at the same path and a bare number once,
             // so the repeated line is intended. [0,0,5] passes. The last source sits on a
             // boundary and gets the error for boundary current density in place of the one for
             // the vector length.
             p.SourceAssignments = {source("CurrentDensity", R"({"value":[5]})"),
                                    source("CurrentDensity", R"({"value":5})"),
                                    source("CurrentDensity", R"({"value":[0,0,5]})"),
                                    source("CurrentDensity",
                                           R"({"v_type":"vector const","value":[0,5]})",
                                           "boundary")};
         },
         {e("physics.invalid_source_vector_dimension", S + ".properties.value"),
          e("physics.invalid_source_vector_dimension", S + ".properties.value"),
          e("physics.invalid_source_vector_dimension", "source_assignments[1].properties.value"),
          e("physics.invalid_boundary_current_density", "source_assignments[3].properties.value")}},
        {"2-D force with three components",
         R"({"ProblemType":"elst","Dimension":2})",
         [&](AuthoringProjection& p) {
             // The length must equal the model dimension, so a third component is refused in 2-D.
             p.SourceAssignments = {source("Force", R"({"value":[1,2,3]})")};
         },
         {e("physics.invalid_source_vector_dimension", S + ".properties.value")}},
        {"reference C_Port in 3-D es",
         R"({"ProblemType":"es","Dimension":3})",
         [&](AuthoringProjection& p) {
             // For 3-D es a C_Port may be a reference with no excited port beside it, and an empty
             // role is accepted as well. The next row shows reference ports refused under ms.
             p.PortAssignments = {port("reference", "C_Port", false), port("", "C_Port", false)};
         },
         {}},
        {"reference ports alone",
         R"({"ProblemType":"ms","Dimension":3})",
         [&](AuthoringProjection& p) {
             p.PortAssignments = {port("reference", "L_Port", false),
                                  port("master", "C_Port", true)};
             // Turns the second port into a reference, so the list has no excited port. That error
             // is repeated for each reference port, with the path of the list and not of the item.
             // The third port has an unknown role and a panel on a domain, and gets only those two
             // errors.
             p.PortAssignments[1].Role = "reference";
             p.PortAssignments.push_back(port("boss", "L_Port", true));
             p.PortAssignments[2].Panel0.EntityLevel = "domain";
         },
         {e("physics.unsupported_reference_port", "port_assignments[0].role"),
          e("physics.missing_excited_port", "port_assignments"),
          e("physics.missing_port_panel", "port_assignments[0].panel_1"),
          e("physics.unsupported_reference_port", "port_assignments[1].role"),
          e("physics.missing_excited_port", "port_assignments"),
          e("physics.unsupported_port", "port_assignments[1].feature"),
          e("physics.unexpected_port_panel", "port_assignments[1].panel_1"),
          e("physics.invalid_port_role", "port_assignments[2].role"),
          e("physics.invalid_port_scope", "port_assignments[2]")}},
        {"RL in 3-D, motion and initial values",
         R"({"ProblemType":"es","Dimension":3})",
         [](AuthoringProjection& p) {
             // The circuit is refused for its feature and for its boundary scope separately.
             // Motions and initial values are not available here at all, so each is reported once
             // with the path of its list.
             p.CircuitAssignments = {{"c", "circuit", "n", "RL", all("boundary"), {}, json("{}")}};
             p.MotionAssignments = {{"m", "motion", "n", all(), json("{}")}};
             p.InitialAssignments = {{"i", "initial_value", "n", all(), json("{}")}};
         },
         {e("physics.unsupported_circuit", "circuit_assignments[0].feature"),
          e("physics.invalid_circuit_scope", "circuit_assignments[0]"),
          e("physics.unsupported_motion", "motion_assignments"),
          e("physics.unsupported_initial_value", "initial_value_assignments")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthoringProjection p;
        p.Params = json(c.params);
        c.add(p);
        EXPECT_EQ(triples(validatePhysicsCapability(p)), c.expected);
    }
    // Returns the text of the first diagnostic. at(0) throws when there is none, so a check that
    // stops reporting fails the test instead of reading past the end.
    const auto messages = [](const char* params, const char* feature) {
        AuthoringProjection p;
        p.Params = json(params);
        p.SourceAssignments = {{"s", "source", "n", feature, all(), {}, {}, {}, {}, json("{}")}};
        return validatePhysicsCapability(p).at(0).Message;
    };
    // The message shows the problem type trimmed but in its authored case: " MS " appears as MS.
    EXPECT_EQ(messages(R"({"ProblemType":" MS ","Dimension":2})", "Voltage"),
              "Voltage is not enabled for MS in 2D");
    EXPECT_EQ(messages(R"({"ProblemType":"ms","Dimension":3})", "CurrentDensity"),
              "3D CurrentDensity requires three components");
    // A null pointer, meaning no value, is not zero, and neither is the text "0". The thermal
    // Neumann check depends on that difference.
    EXPECT_FALSE(isNumericZero(nullptr));
    const Value zeroText("0");
    EXPECT_FALSE(isNumericZero(&zeroText));
    // An empty object counts as no content, like an empty list. In the check after it, num is 1
    // with an empty list and the default coil type, and that number alone makes the block count as
    // filled.
    EXPECT_FALSE(unverifiedBlockHasContent("PortList", json(R"({"items":{}})")));
    EXPECT_TRUE(
        unverifiedBlockHasContent("Bioelectromagnetic Configuration",
                                  json(R"({"coil type":"virtual coil","items":[],"num":1})")));
}
