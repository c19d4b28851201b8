// Coupled problems: the checks of the coupled document as one table, the
// merged solver input, post-processing request and manifest of a
// magnetostatic-structural document, the paths of the fields' diagnostics
// in the authored documents, and the parameter lists of the Joule-heating
// fields.
#include "Compile.h"
#include "Ids.h"
#include "JsonText.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kor;
using namespace kor::solverinput;
using json::Value;

namespace {

// A 2-D coil in air (regions 1 to 3, boundary 1): magnetostatics, then the
// clamped structure under its forces.
const char* const kCoil = R"({"schema_version":2,"mode":"mesh_bound",
  "model":{"dimension":2,"problem_type":"mp-ms-elst","unit":"mm"},
  "solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}},
  "coupling":{"kind":"magnetic_force","solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}}},
  "parameters":[],"materials":[{"id":"air","name":"Air","properties":{"mu_r":1,"YoungsModulus":1e9,"PoissonsRatio":0.3}},
                               {"id":"cu","name":"Copper","properties":{"mu_r":1,"sigma":5.8e7,"YoungsModulus":1.1e11,"PoissonsRatio":0.34}}],
  "assignments":{"materials":[
      {"id":"m-air","name":"Air region","material_id":"air","scope":{"kind":"direct","mesh_generation_id":"g1","entity_level":"domain","members":[{"region_tag":1}]},"domain_flags":{}},
      {"id":"m-coil","name":"Coil","material_id":"cu","scope":{"kind":"direct","mesh_generation_id":"g1","entity_level":"domain","members":[{"region_tag":3},{"region_tag":2}]},"domain_flags":{"is_stranded":true,"is_force":true}}],
    "boundaries":[{"id":"b-wall","name":"","feature":"Dirichlet","scope":{"kind":"all","entity_level":"boundary"},
                   "properties":{"v_type":"scalar const","value":0}},
                  {"physics":"elst","id":"b-clamp","name":"Clamp","feature":"Dirichlet","scope":{"kind":"all","entity_level":"boundary"},
                   "properties":{"v_type":"scalar const","x":0,"y":0}}],
    "sources":[{"id":"s-coil","name":"Coil current","feature":"Coil2d",
                "positive":{"kind":"direct","mesh_generation_id":"g1","members":[{"region_tag":2}]},
                "negative":{"kind":"direct","mesh_generation_id":"g1","members":[{"region_tag":3}]},
                "properties":{"current":10,"turns":100,"v_type":"scalar const","value":10}}],
    "ports":[],"circuits":[],"motions":[],"initial_values":[]}})";

// Two magnetic fields, then the displacement.
const char* const kRequests = R"({"schema_version":2,"requests":[
  {"id":"r-b","name":"B","kind":"field","quantity":"B_Field","target":{"kind":"all_domains"},"sampling":{"kind":"static"}},
  {"physics":"ms","id":"r-a","name":"A","kind":"field","quantity":"A_Field","target":{"kind":"all_domains"},"sampling":{"kind":"static"}},
  {"physics":"elst","id":"r-u","name":"U","kind":"field","quantity":"Displacement_Field","target":{"kind":"scope","scope":{"kind":"direct","mesh_generation_id":"g1","entity_level":"domain","members":[{"region_tag":2}]}},"sampling":{"kind":"static"}}]})";

// Applies the patches in order, each to the result of the one before, and replaces the first
// occurrence only. A later patch can therefore see text that an earlier one put in, and the order
// of a list of patches can matter.
std::string patched(std::string text,
                    const std::vector<std::pair<std::string, std::string>>& patches)
{
    for (const auto& [from, to] : patches) {
        // Where a text occurs twice the first place wins: "solver":{"formulation" stands in the
        // primary solver and again under the coupling block, and the patch reaches the primary
        // one. A text that is not found fails the test, so a changed base document cannot silently
        // turn a case into a plain compile.
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    }
    return text;
}

// A parse error marks the test failed and prints the text, but the caller still receives a value.
Value parse(const std::string& text)
{
    auto v = json::parse(text);
    EXPECT_FALSE(v.err) << v.err.text() << "\n" << text;
    return v.value;
}

// The parameters go in as a parsed value and the result control as raw text, a difference that the
// digest of the authored snapshot depends on. The dimension describes the mesh alone; a test that
// patches the model to 3-D has to pass 3 here if mesh and model are to agree.
CompileRequest request(const std::string& params, const std::string& results = kRequests,
                       std::int64_t dimension = 2)
{
    CompileRequest r;
    r.Snapshot.Params = parse(params);
    r.Snapshot.ResultControlJSON = results;
    // The generation id has to be the "g1" that the scopes of the documents name, and the tag
    // lists are the regions and boundaries those scopes may refer to: regions 1 to 3 and boundary
    // 1.
    r.MeshBinding = importedMeshBinding("g1", std::string(64, 'e'), dimension, {1, 2, 3}, {1});
    return r;
}

// Lowercase hex, the form in which the manifest holds its digests; the comparison is by text, so
// upper case would not match.
std::string sha(const std::string& bytes)
{
    const auto d = Sha256::of(bytes);
    return hex_lower(d.data(), d.size());
}

// Code, path and severity must agree in the same entry. The default asks for an error, so a
// diagnostic that was lowered to a warning is not found unless the caller says so.
bool hasDiagnostic(const std::vector<Diagnostic>& list, const std::string& code,
                   const std::string& path, const std::string& severity = kSeverityError)
{
    for (const Diagnostic& d : list)
        if (d.Code == code && d.Path == path && d.Severity == severity)
            return true;
    return false;
}

// A refused compile carries its list inside the validation error, a successful one in the value.
// The reference points into r, so the result must be kept in a variable while the list is in use.
// With an error of another kind the list of the value is returned.
const std::vector<Diagnostic>& diagnosticsOf(const Result<CompileResult>& r)
{
    if (const auto* v = r.err.find<ValidationError>())
        return v->Diagnostics;
    return r.value.Diagnostics;
}

} // namespace

TEST(Coupling, MagneticForceMergesBothFields)
{
    // "ms" with a magnetic-force block reads as the coupled code.
    const auto r = Compile(
        request(patched(kCoil, {{R"("problem_type":"mp-ms-elst")", R"("problem_type":"ms")"}})));
    ASSERT_FALSE(r.err) << r.err.text();
    // From here to the end of the test this name hides the namespace of the same name.
    const Value kor = parse(r.value.SolverInput);
    EXPECT_EQ(kor.find("ProblemType")->text(), "mp-ms-elst");
    // Comparing the written JSON rather than the text tells a boolean true from a string "true",
    // which would show its quotes.
    EXPECT_EQ(json::to_string(*kor.find("coupling")), "true");
    EXPECT_EQ(json::to_string(*kor.find("coupling_info")),
              R"({"ProblemType":"mp-ms-elst","analysis":["ms","elst"],"type":"weak"})");
    EXPECT_EQ(json::to_string(*kor.find("TimeDependent")), "false")
        << "the primary's, for magnetic force";
    // Each block holds its own field's boundaries: the wall in "ms", the clamp in "elst".
    const auto boundaryNames = [&](const char* code) {
        // Each item is an object whose key is the feature and whose value is the body, so the
        // names are one level further down. The order of the items is kept.
        std::vector<std::string> names;
        const Value* items = kor.find(code)->find("Boundary Condition")->find("items");
        for (const Value& item : items->items())
            for (const auto& [feature, body] : item.members())
                names.push_back(body.find("name")->text());
        return names;
    };
    // The wall was authored with an empty name and appears under its feature, "Dirichlet"; the
    // clamp keeps its own name.
    EXPECT_EQ(boundaryNames("ms"), std::vector<std::string>{"Dirichlet"});
    EXPECT_EQ(boundaryNames("elst"), std::vector<std::string>{"Clamp"});
    // The written form: keys sorted, numbers through doubles.
    std::string again;
    // write() returns an error, so a false value means success. Since the text went through
    // parse() and came out unchanged, the output is already in the form the writer produces.
    ASSERT_FALSE(json::write(kor, again));
    EXPECT_EQ(again, r.value.SolverInput);

    // Entries numbered across both fields, the primary's first; the
    // projections and the trace follow the new keys.
    const Value post = parse(*r.value.Postprocessing);
    std::vector<std::string> keys;
    for (const auto& [key, entry] : post.members())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"postprocessing_1", "postprocessing_2",
                                              "postprocessing_3"}));
    const CompilationManifest& m = r.value.Manifest;
    ASSERT_EQ(m.PostprocessingProjections.size(), 3u);
    // The request without a tag and the one tagged "ms" both belong to the primary field and keep
    // their authored order; the "elst" request follows as number 3. On its own the structure has
    // just this one request, so its key must have been moved on from the start of the numbering.
    const char* const order[][2] = {
        {"r-b", "postprocessing_1"}, {"r-a", "postprocessing_2"}, {"r-u", "postprocessing_3"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m.PostprocessingProjections[i].AssignmentID, order[i][0]);
        EXPECT_EQ(m.PostprocessingProjections[i].CompiledKey, order[i][1]);
    }
    // The keys alone do not show that the right entry was stored under them, so the content of the
    // third is checked too.
    EXPECT_NE(json::to_string(*post.find("postprocessing_3")).find("Displacement"),
              std::string::npos);
    bool tracedU = false;
    int materialTraces = 0;
    for (const CompilationTrace& t : m.Trace) {
        if (t.AssignmentID == "r-u")
            for (const std::string& path : t.VendorPaths) {
                // Set inside the loop over the paths, so a trace for r-u that lists no path does
                // not count as proof. rfind with position 0 matches at the start of the text only.
                tracedU = true;
                EXPECT_EQ(path.rfind("postprocessing_3.", 0), 0u) << path;
            }
        // Adds 1 when both conditions hold. The materials carry magnetic and elastic properties
        // and serve both fields, so taking over the traces of the second field as well would count
        // the same assignment twice.
        materialTraces += t.AssignmentID == "m-air" && t.SlotName == "scope";
    }
    EXPECT_TRUE(tracedU);
    EXPECT_EQ(materialTraces, 1) << "material traces come from the primary only";
    // The digests: the merged bytes and the authored snapshot.
    EXPECT_EQ(m.KorSHA256, sha(r.value.SolverInput));
    EXPECT_EQ(m.PostprocessingSHA256, sha(*r.value.Postprocessing));
    EXPECT_EQ(m.MeshGenerationID, "g1");
    // The same document twice compiles to the same bytes.
    const auto twice = Compile(
        request(patched(kCoil, {{R"("problem_type":"mp-ms-elst")", R"("problem_type":"ms")"}})));
    // Both the output and the digest of the input must be repeatable, or the digests could not be
    // used to tell whether two compilations are the same.
    EXPECT_EQ(twice.value.SolverInput, r.value.SolverInput);
    EXPECT_EQ(twice.value.Manifest.AuthoredInputSHA256, m.AuthoredInputSHA256);
}

TEST(Coupling, AuthoredSnapshotDigestCoversBothDocuments)
{
    // {"Params": <params>, "ResultControlJSON": <base64 of the bytes>}
    const std::string results =
        R"({"schema_version":2,"requests":[{"id":"r-b","name":"B","kind":"field",)"
        R"("quantity":"B_Field","target":{"kind":"all_domains"},"sampling":{"kind":"static"}}]})";
    // One request for the primary field is enough for the coupled document to compile; the
    // structure may go without output.
    const CompileRequest req = request(kCoil, results);
    const auto r = Compile(req);
    ASSERT_FALSE(r.err) << r.err.text();
    std::string params;
    // The parameters enter the digest in the form json::write gives them, so spacing and line
    // breaks in the authored text have no influence. The result control is different: its bytes
    // count as they stand.
    ASSERT_FALSE(json::write(req.Snapshot.Params, params));
    // base64 by hand of the result control's bytes.
    static const char* const digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // bits collects the input and count says how many of its low bits are still unused. The text
    // starts with {" : the first byte 01111011 gives 011110 = 30 = 'e' and leaves 11; the second,
    // 00100010, completes 110010 = 50 = 'y'.
    std::string b64;
    std::uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : results) {
        // Older bits are shifted out at the top of the 32-bit value, which does no harm: at most
        // 12 low bits are unused at this point, and the mask with 63 removes whatever stands above
        // the digit.
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) {
            b64 += digits[(bits >> (count - 6)) & 63];
            count -= 6;
        }
    }
    // Two or four bits can be left over. They are moved to the top of a last digit and filled with
    // zeros, then '=' brings the length to a multiple of four.
    if (count > 0)
        b64 += digits[(bits << (6 - count)) & 63];
    while (b64.size() % 4)
        b64 += '=';
    // Params comes before ResultControlJSON and there is no space between the tokens, since one
    // different byte gives another digest. Base64 text contains no quote or backslash and can
    // stand between the quotes without escaping.
    EXPECT_EQ(r.value.Manifest.AuthoredInputSHA256,
              sha(R"({"Params":)" + params + R"(,"ResultControlJSON":")" + b64 + R"("})"));
}

TEST(Coupling, ChecksOfTheCoupledDocument)
{
    // Must repeat the block in kCoil character for character, with the comma at its end, so that
    // removing it leaves valid JSON.
    const std::string noCoupling =
        R"("coupling":{"kind":"magnetic_force","solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}}},)";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> patches;
        std::string results;
        // Asks the compiler to continue past problems that it can lower to warnings. The table has
        // both outcomes: a missing coupling block stays an error, a tag of neither field does not.
        bool force;
        std::string code, path;  // expected error; empty: the compile succeeds
        std::string absent = ""; // a code that must not be reported
    };
    const std::string onlyB =
        R"({"schema_version":2,"requests":[{"id":"r-b","name":"B","kind":"field","quantity":"B_Field","target":{"kind":"all_domains"},"sampling":{"kind":"static"}}]})";
    const std::string noField = R"({"schema_version":2,"requests":[]})";
    // Each case starts from the valid document and changes little, so the expected code can be
    // traced to the patch. Coupling kind, problem type and dimension must fit together: fvbr is
    // refused in 3-D, sc-hct in 2-D, and joule_heating for ms-elst. Time stepping of the primary
    // field is reported at the motions, not at the solver. Ids are shared by assignments and
    // requests, and the later item gets the diagnostic.
    const Case cases[] = {
        {"no coupling block",
         {{noCoupling, ""}},
         kRequests,
         false,
         "coupling.unsupported",
         "params.coupling"},
        {"no coupling block, forced",
         {{noCoupling, ""}},
         kRequests,
         true,
         "coupling.unsupported",
         "params.coupling"},
        {"joule kind on ms-elst",
         {{R"("kind":"magnetic_force")", R"("kind":"joule_heating")"}},
         kRequests,
         false,
         "coupling.unsupported",
         "params.coupling"},
        {"fvbr in 3-D",
         {{R"("problem_type":"mp-ms-elst")", R"("problem_type":"mp-qms-fvbr")"},
          {R"("dimension":2)", R"("dimension":3)"}},
         kRequests,
         false,
         "coupling.unsupported",
         "params.coupling"},
        {"sc-hct in 2-D",
         {{R"("problem_type":"mp-ms-elst")", R"("problem_type":"mp-sc-hct")"},
          {R"("kind":"magnetic_force")", R"("kind":"joule_heating")"}},
         kRequests,
         false,
         "coupling.unsupported",
         "params.coupling"},
        {"primary time stepping",
         {{R"("parameters":[])", R"("parameters":[])"},
          {R"("solver":{"formulation")", R"("solver":{"time":{"dt":1,"steps":2},"formulation")"}},
         kRequests,
         false,
         "coupling.motion_unsupported",
         "params.assignments.motions"},
        {"structural solver with a frequency",
         {{R"("coupling":{"kind":"magnetic_force","solver":{)",
           R"("coupling":{"kind":"magnetic_force","solver":{"frequency":{"kind":"constant","value":50},)"}},
         kRequests,
         false,
         "coupling.static_required",
         "params.coupling.solver"},
        {"no field output",
         {},
         noField,
         false,
         "coupling.field_required",
         "result_control.requests"},
        {"a tag of neither field",
         {{R"("physics":"elst","id":"b-clamp")", R"("physics":"hct","id":"b-clamp")"}},
         kRequests,
         false,
         "coupling.invalid_physics",
         "params.assignments.boundaries[1].physics"},
        // Forced, the boundary of neither field is compiled in neither.
        {"a tag of neither field, forced",
         {{R"("physics":"elst","id":"b-clamp")", R"("physics":"hct","id":"b-clamp")"}},
         kRequests,
         true,
         "",
         ""},
        {"a boundary and a request share an id",
         {{R"("id":"b-clamp")", R"("id":"r-b")"}},
         kRequests,
         false,
         "coupling.duplicate_id",
         "result_control.requests[0].id"},
        {"a material and a source share an id",
         {{R"("id":"s-coil")", R"("id":"m-air")"}},
         kRequests,
         false,
         "coupling.duplicate_id",
         "params.assignments.sources[0].id"},
        {"the ms tag and the untagged both primary", {}, onlyB, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompileRequest req = request(patched(kCoil, c.patches), c.results);
        req.Force = c.force;
        const auto r = Compile(req);
        // An empty code marks the cases that must succeed. Among them the forced one must also
        // report its problem as a warning.
        if (c.code.empty()) {
            ASSERT_FALSE(r.err) << r.err.text();
            if (c.force) {
                EXPECT_TRUE(hasDiagnostic(r.value.Diagnostics, "coupling.invalid_physics",
                                          "params.assignments.boundaries[1].physics",
                                          kSeverityWarning));
                const Value kor = parse(r.value.SolverInput);
                // The clamp lost its place in "elst" and must not turn up in "ms" either, so the
                // counts are 1 and 0. The comparison goes through std::string because code is a
                // pointer, and comparing pointers would not compare the text.
                for (const char* code : {"ms", "elst"})
                    EXPECT_EQ(kor.find(code)->find("Boundary Condition")->find("num")->text(),
                              code == std::string("ms") ? "1" : "0");
            }
            continue;
        }
        ASSERT_TRUE(r.err);
        EXPECT_TRUE(r.err.is(ErrValidationFailed())) << r.err.text();
        // Looks for the expected entry and tolerates others next to it, since a patched document
        // may break more than one rule.
        EXPECT_TRUE(hasDiagnostic(diagnosticsOf(r), c.code, c.path)) << r.err.text();
        // A refused compile must not hand out a partly built solver input.
        EXPECT_TRUE(r.value.SolverInput.empty());
    }

    // The duplicate id is reported once, at the later item.
    const auto dup = Compile(request(patched(kCoil, {{R"("id":"b-clamp")", R"("id":"r-b")"}})));
    int n = 0;
    for (const Diagnostic& d : diagnosticsOf(dup))
        n += d.Code == "coupling.duplicate_id";
    EXPECT_EQ(n, 1);
}

TEST(Coupling, StepCountsOfTheTransientJouleHeating)
{
    // The step check alone: only its diagnostic is looked at.
    const std::string doc = patched(
        kCoil,
        {{R"("problem_type":"mp-ms-elst")", R"("problem_type":"mp-qmst-hct")"},
         {R"("dimension":2)", R"("dimension":3)"},
         {R"("kind":"magnetic_force","solver":{)",
          R"("kind":"joule_heating","solver":{"time":{"dt":1,"steps":STEPS},)"},
         {R"("solver":{"formulation")", R"("solver":{"time":{"dt":1,"steps":100},"formulation")"}});
    // With 50 thermal steps against 100 magnetic ones the diagnostic is due; with 100 against 100
    // it is not, so equal counts are allowed. std::pair turns both literals into const char*,
    // without which the two elements would have different types and the list could not be deduced.
    for (const auto& [steps, reported] : {std::pair{"50", true}, std::pair{"100", false}}) {
        SCOPED_TRACE(steps);
        const auto r = Compile(request(patched(doc, {{"STEPS", steps}}), kRequests, 3));
        EXPECT_EQ(hasDiagnostic(diagnosticsOf(r), "coupling.thermal_steps_shorter_than_magnetic",
                                "params.coupling.solver.time.steps"),
                  reported)
            << r.err.text();
        // Time stepping of the primary is refused for the magnetic force, but here the magnetic
        // field is transient by its problem type, so the same setting must pass that check.
        EXPECT_FALSE(hasDiagnostic(diagnosticsOf(r), "coupling.motion_unsupported",
                                   "params.assignments.motions"));
    }
}

TEST(Coupling, FieldDiagnosticsPointAtTheAuthoredItems)
{
    // Authored boundaries 0 to 2 belong to the structure, 3 to the magnetic
    // field: the magnetic field's boundary 0 is authored boundary 3.
    const std::string clamp =
        R"({"physics":"elst","id":"b-cID","name":"Clamp","feature":"Dirichlet","scope":{"kind":"all","entity_level":"boundary"},"properties":{"v_type":"scalar const","x":0,"y":0}},)";
    std::string boundaries;
    for (const char* id : {"1", "2", "3"})
        boundaries += patched(clamp, {{"ID", id}});
    // The three clamps are put before the wall, and the wall now names boundary tag 7, which the
    // mesh binding does not have. The result is the order clamp, clamp, clamp, wall, clamp, with
    // the faulty item at index 3.
    const std::string bad = patched(
        kCoil,
        {{R"("boundaries":[{"id":"b-wall","name":"","feature":"Dirichlet","scope":{"kind":"all","entity_level":"boundary"})",
          R"("boundaries":[)" + boundaries +
              R"({"id":"b-wall","name":"","feature":"Dirichlet","scope":{"kind":"direct","mesh_generation_id":"g1","entity_level":"boundary","members":[{"region_tag":7}]})"},
         {R"("physics":"elst","id":"b-clamp")", R"("physics":"elst","id":"b-clamp4")"}});
    const auto r = Compile(request(bad));
    ASSERT_TRUE(r.err);
    // Without translation the index would be 0, the wall's place among the magnetic boundaries,
    // and would send the user to a clamp that has nothing wrong with it.
    EXPECT_TRUE(hasDiagnostic(diagnosticsOf(r), "scope.binding_not_found",
                              "params.assignments.boundaries[3].scope.members[0].region_tag"))
        << r.err.text();
    // The authored documents call this list boundaries. A path with the other name would point to
    // a place the user cannot find in them.
    for (const Diagnostic& d : diagnosticsOf(r))
        EXPECT_EQ(d.Path.find("boundary_assignments"), std::string::npos) << d.Path;

    // The structure's solver is authored under the coupling block.
    const auto s = Compile(request(patched(
        kCoil,
        {{R"("coupling":{"kind":"magnetic_force","solver":{"formulation":{"kind":"primal"})",
          R"("coupling":{"kind":"magnetic_force","solver":{"formulation":{"kind":"sideways"})"}})));
    ASSERT_TRUE(s.err);
    EXPECT_TRUE(hasDiagnostic(diagnosticsOf(s), "authoring_v2.invalid_formulation",
                              "params.coupling.solver.formulation.kind"))
        << s.err.text();
}

TEST(Coupling, SingleFieldCompileRefusesAnotherFieldsTag)
{
    // Plain magnetostatics: "ms" passes, "elst" is another field's.
    const std::string plain = patched(
        kCoil,
        {{R"("problem_type":"mp-ms-elst")", R"("problem_type":"ms")"},
         {R"("coupling":{"kind":"magnetic_force","solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}}},)",
          ""}});
    // The request list is empty here. The default requests include one tagged "elst", which does
    // not belong in a plain magnetostatic document and would blur where a refusal comes from.
    const std::string onlyB = R"({"schema_version":2,"requests":[]})";
    // Besides the tag, the components x and y are replaced by a single value, so that the former
    // clamp has the same form as the wall.
    const auto own = Compile(request(patched(plain, {{R"("physics":"elst")", R"("physics":"ms")"},
                                                     {R"("x":0,"y":0)", R"("value":0)"}}),
                                     onlyB));
    EXPECT_FALSE(own.err) << own.err.text();
    const auto r = Compile(request(plain, onlyB));
    ASSERT_TRUE(r.err);
    // The code differs from the one for coupled documents: there a tag of neither field is
    // coupling.invalid_physics, here a tag other than the single field's is
    // coupling.inactive_physics.
    EXPECT_TRUE(hasDiagnostic(diagnosticsOf(r), "coupling.inactive_physics",
                              "params.assignments.boundaries[1].physics"))
        << r.err.text();
}

// Eddy-current losses heating a bar (3-D, regions 1 to 3): the thermal field
// takes the coupling block's time; the "qms" field has no time parameter.
TEST(Coupling, JouleHeatingJoinsTheParameterLists)
{
    // The authored time parameter runs from 0 to 5 with 6 samples, while the thermal solver makes
    // 10 steps of length 2. The two disagree on purpose, to show which one reaches the output.
    const std::string doc = R"({"schema_version":2,"mode":"mesh_bound",
  "model":{"dimension":3,"problem_type":"mp-qms-hct","unit":"m"},
  "solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"},"frequency":{"kind":"constant","value":50}},
  "coupling":{"kind":"joule_heating","solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"},
              "time":{"dt":2,"steps":10,"initial_value":0}}},
  "parameters":[{"id":"a","name":"angle","kind":"angle","unit":"deg","sampling":{"kind":"uniform","range":[0,90],"samples":4}},
                {"id":"t","name":"time","kind":"time","unit":"s","sampling":{"kind":"uniform","range":[0,5],"samples":6}}],
  "materials":[{"id":"steel","name":"Steel","properties":{"mu_r":1,"sigma":1.4e6,"k":16,"rho":7900,"Cp":500}}],
  "assignments":{"materials":[{"id":"m-steel","name":"Steel","material_id":"steel","scope":{"kind":"all"},"domain_flags":{"is_eddycurrent":true}}],
    "boundaries":[{"id":"b-flux","name":"Flux wall","feature":"Dirichlet","scope":{"kind":"all","entity_level":"boundary"},
                   "properties":{"v_type":"scalar const","value":0}},
                  {"physics":"hct","id":"b-cold","name":"Cold","feature":"Dirichlet","scope":{"kind":"all","entity_level":"boundary"},
                   "properties":{"v_type":"scalar const","value":300}}],
    "sources":[],"ports":[],"circuits":[],"motions":[],
    "initial_values":[{"id":"iv","name":"Start","scope":{"kind":"all"},"properties":{"value":300}}]}})";
    // Each request samples over a different parameter, the magnetic one over the angle and the
    // thermal one over the time, which makes the pruning of the two lists visible.
    const std::string rc = R"({"schema_version":2,"requests":[
  {"id":"r-b","name":"B","kind":"field","quantity":"B_Field","target":{"kind":"all_domains"},
   "sampling":{"kind":"sequence","parameter_id":"a"}},
  {"physics":"hct","id":"r-t","name":"T","kind":"field","quantity":"Temperature","target":{"kind":"all_domains"},
   "sampling":{"kind":"sequence","parameter_id":"t"}}]})";
    const auto r = Compile(request(doc, rc, 3));
    ASSERT_FALSE(r.err) << r.err.text();
    const Value kor = parse(r.value.SolverInput);
    // The magnetic field works at a fixed frequency, so this value comes from the thermal field.
    // For the magnetic force the same key follows the primary.
    EXPECT_EQ(json::to_string(*kor.find("TimeDependent")), "true");
    EXPECT_EQ(json::to_string(*kor.find("coupling_info")),
              R"({"ProblemType":"mp-qms-hct","analysis":["qms","hct"],"type":"weak"})");
    // The magnetic field's parameters (without the time), then the thermal
    // field's numbered on, each list pruned to what its requests use; the
    // time spans the thermal steps.
    const Value* parametric = kor.find("Parametric");
    ASSERT_NE(parametric, nullptr) << r.value.SolverInput.substr(0, 400);
    // The magnetic list holds the angle as 1. The thermal list, angle and time, is numbered on as
    // 2 and 3, and its unused angle is dropped, which leaves a gap at 2. num counts the entries
    // and is not the highest id. Ten steps of 2 end at 20 and give 11 samples with the starting
    // point.
    EXPECT_EQ(
        json::to_string(*parametric),
        R"({"items":[{"id":1,"name":"angle","num_samples":4,"range":[0,90],"sampling_type":"uniform"},)"
        R"({"id":3,"name":"time","num_samples":11,"range":[0,20],"sampling_type":"uniform"}],"num":2})");
    // The thermal block is the thermal field's, with its initial value.
    EXPECT_NE(json::to_string(*kor.find("hct")).find("InitialValue"), std::string::npos);
    // The initial temperature has no meaning for the magnetic field, so its list must be empty and
    // not a copy of the thermal one.
    EXPECT_EQ(json::to_string(*kor.find("qms")->find("InitialValueList")->find("num")), "0");
    // The sequence's axis follows the shifted parameter id.
    const auto& projections = r.value.Manifest.PostprocessingProjections;
    ASSERT_EQ(projections.size(), 2u);
    // Parameter is optional, and both must be present before the lines below dereference them.
    ASSERT_TRUE(projections[0].Parameter && projections[1].Parameter);
    // The manifest and the request must use the ids of the merged list. An id left as it was in
    // the thermal list alone would be 2, which no longer names an entry.
    EXPECT_EQ(projections[0].Parameter->ID, 1);
    EXPECT_EQ(projections[1].Parameter->ID, 3);
    const Value post = parse(*r.value.Postprocessing);
    const std::string second = json::to_string(*post.find("postprocessing_2"));
    EXPECT_NE(second.find(R"("id":3)"), std::string::npos) << second;
}
