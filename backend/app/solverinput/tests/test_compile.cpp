// The compile pipeline end to end: golden bytes of the solver input, the
// post-processing request and the manifest for small 2-D documents, the
// same bytes whatever the member order of the snapshot, and a table of
// documents that must fail with their diagnostics.
#include "Compile.h"
#include "JsonText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kor;
using namespace kor::solverinput;
using json::Value;

namespace {

// Two plates at 1 V and 0 V around one air region (the capacitor mesh of
// the examples: domain 1, boundary references 1 to 4).
const char* const kPlates = R"({"schema_version":2,"mode":"mesh_bound",
  "model":{"dimension":2,"problem_type":"es","unit":"mm"},
  "solver":{"formulation":{"kind":"primal"},
            "linear":{"kind":"iterative","algorithm":"ssorcg","max_iterations":1000,"tolerance":1e-12}},
  "parameters":[],"materials":[{"id":"air","name":"Air","properties":{"eps_r":1}}],
  "assignments":{"materials":[{"id":"m-air","name":"","material_id":"air","scope":{"kind":"all"},"domain_flags":{}}],
    "boundaries":[
      {"id":"b-top","name":"Top","feature":"Dirichlet","scope":{"kind":"direct","mesh_generation_id":"g1","members":[{"region_tag":3}]},
       "properties":{"v_type":"scalar const","value":1}},
      {"id":"b-bottom","name":"Bottom","feature":"Dirichlet","scope":{"kind":"direct","mesh_generation_id":"g1","members":[{"region_tag":1}]},
       "properties":{"v_type":"scalar const","value":0}}],
    "sources":[],"ports":[],"circuits":[],"motions":[],"initial_values":[]}})";

// A square of air with a two-sided coil and a flux wall around it.
const char* const kSquareCoil = R"({"schema_version":2,"mode":"mesh_bound",
  "model":{"dimension":2,"problem_type":"ms","unit":"mm"},
  "solver":{"formulation":{"kind":"primal"},
            "linear":{"kind":"direct","algorithm":"mumps"}},
  "parameters":[],"materials":[{"id":"air","name":"Air","properties":{"mu_r":1}},
                               {"id":"cu","name":"Copper","properties":{"mu_r":1,"sigma":5.8e7}}],
  "assignments":{"materials":[
      {"id":"m-air","name":"Air region","material_id":"air","scope":{"kind":"direct","mesh_generation_id":"g1","entity_level":"domain","members":[{"region_tag":1}]},"domain_flags":{}},
      {"id":"m-coil","name":"Coil","material_id":"cu","scope":{"kind":"direct","mesh_generation_id":"g1","entity_level":"domain","members":[{"region_tag":3},{"region_tag":2}]},"domain_flags":{"is_stranded":true}}],
    "boundaries":[{"id":"b-wall","name":"","feature":"Dirichlet","scope":{"kind":"all","entity_level":"boundary"},
                   "properties":{"v_type":"scalar const","value":0}}],
    "sources":[{"id":"s-coil","name":"Coil current","feature":"Coil2d",
                "positive":{"kind":"direct","mesh_generation_id":"g1","members":[{"region_tag":2}]},
                "negative":{"kind":"direct","mesh_generation_id":"g1","members":[{"region_tag":3}]},
                "properties":{"current":10,"turns":100,"v_type":"scalar const","value":10}}],
    "ports":[],"circuits":[],"motions":[],"initial_values":[]}})";

// Steady heat conduction: a heated copper block held at 300 K on one side.
const char* const kHeat = R"({"schema_version":2,"mode":"mesh_bound",
  "model":{"dimension":2,"problem_type":"hcs","unit":"m"},
  "solver":{"formulation":{"kind":"primal"},
            "linear":{"kind":"iterative","algorithm":"ssorcg","max_iterations":500,"tolerance":1e-10}},
  "parameters":[],"materials":[{"id":"cu","name":" Copper ","properties":{"k":401,"category":"metal"}}],
  "assignments":{"materials":[{"id":"m-cu","name":"Block","material_id":"cu","scope":{"kind":"all"},"domain_flags":{}}],
    "boundaries":[{"id":"b-cold","name":"Cold side","feature":"Dirichlet","scope":{"kind":"direct","mesh_generation_id":"g1","members":[{"region_tag":1}]},
                   "properties":{"v_type":"scalar const","value":300}}],
    "sources":[{"id":"s-heat","name":"Heating","feature":"Heat_Source","scope":{"kind":"all"},
                "properties":{"v_type":"scalar const","value":1e6}}],
    "ports":[],"circuits":[],"motions":[],"initial_values":[]}})";

// An empty request list is still a request document: the golden test expects a post-processing
// output for it. Leaving that output out takes an empty string, as in the heat row of kGoldens.
const char* const kNoRequests = R"({"schema_version":2,"requests":[]})";
const char* const kEnergyRequest =
    R"({"schema_version":2,"requests":[{"id":"r-e","name":"E field","kind":"field",
  "quantity":"Mag_E","target":{"kind":"all_domains"},"sampling":{"kind":"static"}}]})";

// One compile input as plain data. The name doubles as the folder of the golden files, and the two
// lists hold the region tags the mesh offers. The char pointers own nothing, so text built inside
// a test must outlive its row.
struct Golden {
    const char* name;
    const char* params;
    std::vector<std::int64_t> domains, boundaries;
    const char* resultControl;
};

// The tag lists must cover every region_tag the document names. The coil document uses domains 2
// and 3 and so gets {1, 2, 3}; a tag outside the lists fails with scope.binding_not_found, as a
// case further down shows.
const Golden kGoldens[] = {
    {"electrostatic_plates", kPlates, {1}, {1, 2, 3, 4}, kEnergyRequest},
    {"magnetostatic_square_coil", kSquareCoil, {1, 2, 3}, {1}, kNoRequests},
    {"heat_conduction", kHeat, {1}, {1}, ""},
};

// EXPECT is used because ASSERT cannot return from a function with a result. A bad literal is
// therefore recorded as a failure, and the test goes on with whatever value came back.
Value parse(const char* text)
{
    auto v = json::parse(text);
    EXPECT_FALSE(v.err) << v.err.text();
    return v.value;
}

// The params go in as a parsed tree, while the result control stays JSON text.
CompileRequest request(const Golden& g)
{
    CompileRequest r;
    r.Snapshot.Params = parse(g.params);
    r.Snapshot.ResultControlJSON = g.resultControl;
    // "g1" has to equal the mesh_generation_id written in the direct scopes of the documents
    // above. The hash is a fixed 64-character filler, so the golden bytes do not depend on a real
    // mesh.
    r.MeshBinding = importedMeshBinding("g1", std::string(64, 'e'), 2, g.domains, g.boundaries);
    return r;
}

std::string dataPath(const std::string& name, const char* file)
{
    // getenv gives null for an unset variable, and a std::string must not be built from null. With
    // the variable unset the path starts at "/compile/", so the golden files are not found in the
    // usual data folder.
    const char* root = std::getenv("OMBRELIX_TEST_DATA");
    return std::string(root ? root : "") + "/compile/" + name + "/" + file;
}

// Binary mode keeps line endings as stored, which a byte comparison needs. A file that cannot be
// opened reads as an empty string, so a missing golden shows up as a mismatch unless the expected
// bytes are empty too.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// OMBRELIX_WRITE_GOLDEN=1 rewrites the files instead of comparing.
void expectGolden(const std::string& name, const char* file, const std::string& bytes)
{
    const std::string path = dataPath(name, file);
    // Only the presence of the variable counts, so a value of 0 also switches to writing. In that
    // mode nothing is compared.
    if (std::getenv("OMBRELIX_WRITE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the return.
        std::ofstream(path, std::ios::binary) << bytes;
        return;
    }
    EXPECT_EQ(bytes, readFile(path)) << name << "/" << file;
}

// The same document with every object's members in reverse order.
Value reversed(const Value& v)
{
    // Arrays keep their order because it carries meaning, for instance in paths such as
    // materials[0]; only the objects inside them are turned round. {"a":1,"b":[2,3]} becomes
    // {"b":[2,3],"a":1}.
    if (v.is_array()) {
        Value out = Value::array();
        for (const Value& item : v.items())
            out.push_back(reversed(item));
        return out;
    }
    if (!v.is_object())
        return v;
    Value out = Value::record();
    for (auto it = v.members().rbegin(); it != v.members().rend(); ++it)
        out.set(it->first, reversed(it->second));
    return out;
}

} // namespace

TEST(Compile, GoldenDocumentsOfSmall2DProblems)
{
    for (const Golden& g : kGoldens) {
        auto r = Compile(request(g));
        // ASSERT ends the test here, since the lines below read r.value, which only a successful
        // compile fills in.
        ASSERT_FALSE(r.err) << g.name << ": " << r.err.text();
        expectGolden(g.name, "Kor.json", r.value.SolverInput);
        // Without a post-processing request an empty string is compared, so the heat row matches
        // an empty golden file as well as a missing one. The check on has_value below is what
        // tells the two outcomes apart.
        expectGolden(g.name, "postprocessing.json", r.value.Postprocessing.value_or(""));
        expectGolden(g.name, "compilation_manifest.json",
                     json::to_string(r.value.Manifest.toJSON()));
        // The first character decides: a null terminator there means an empty result control text,
        // and only then must the output be absent. The manifest's hash has to be empty in exactly
        // the same rows.
        EXPECT_EQ(r.value.Postprocessing.has_value(), *g.resultControl != '\0') << g.name;
        EXPECT_EQ(r.value.Manifest.PostprocessingSHA256.empty(), !r.value.Postprocessing) << g.name;
    }
}

TEST(Compile, SameSnapshotSameBytesWhateverTheMemberOrder)
{
    for (const Golden& g : kGoldens) {
        const CompileRequest forward = request(g);
        CompileRequest backward = forward;
        // Only the params are reversed. The binding and the result control are the same in both
        // requests, so any difference in the output comes from member order.
        backward.Snapshot.Params = reversed(forward.Snapshot.Params);
        auto a = Compile(forward);
        auto b = Compile(backward);
        ASSERT_FALSE(a.err) << g.name;
        ASSERT_FALSE(b.err) << g.name;
        EXPECT_EQ(a.value.SolverInput, b.value.SolverInput) << g.name;
        EXPECT_EQ(json::to_string(a.value.Manifest.toJSON()),
                  json::to_string(b.value.Manifest.toJSON()))
            << g.name;
    }
}

TEST(Compile, DocumentsThatFailCarryTheirDiagnostics)
{
    // Each row makes one edit to the plates document. An empty code means the row only asks for a
    // validation failure and does not pin down a diagnostic.
    struct Case {
        const char* name;
        const char* patchFrom; // text replaced in the plates document
        const char* patchTo;
        std::string code, path;
    };
    // The edit hits the first match of patchFrom, which fixes the index in the expected path. The
    // text with region_tag 1 first matches in b-bottom, the second boundary, because b-top uses
    // tag 3; hence boundary_assignments[1]. Scope errors are given against the compiled lists, the
    // other paths against the authored params.
    const Case cases[] = {
        {"unknown material", R"("material_id":"air")", R"("material_id":"steel")",
         "authoring_v2.material_not_found", "params.assignments.materials[0].material_id"},
        {"region outside the binding", R"("members":[{"region_tag":1}])",
         R"("members":[{"region_tag":7}])", "scope.binding_not_found",
         "boundary_assignments[1].scope.members[0].region_tag"},
        {"no problem type", R"("problem_type":"es")", R"("problem_type":"")", "", ""},
        {"coupled problem of another type", R"("parameters":[])",
         R"("coupling":{"kind":"magnetic_force"},"parameters":[])", "coupling.unsupported",
         "params.coupling"},
        {"unknown coordinate system", R"("material_id":"air")",
         R"("material_id":"air","coordinate_system_id":"cs1")", "coordinates.not_found",
         "params.assignments.materials[0].coordinate_system_id"},
    };
    for (const Case& c : cases) {
        std::string text = kPlates;
        const auto at = text.find(c.patchFrom);
        // Stops a row whose search text is no longer in kPlates; replace would throw
        // std::out_of_range for npos.
        ASSERT_NE(at, std::string::npos) << c.name;
        text.replace(at, std::strlen(c.patchFrom), c.patchTo);
        // The pointer is taken after the replacement, which may move the string's buffer, and text
        // stays alive until request has parsed it.
        Golden g{c.name, text.c_str(), {1}, {1, 2, 3, 4}, kNoRequests};
        auto r = Compile(request(g));
        ASSERT_TRUE(r.err) << c.name;
        EXPECT_TRUE(r.err.is(ErrValidationFailed())) << c.name << ": " << r.err.text();
        // The error is checked in two ways: by its kind above, and here by the structured error it
        // carries, whose diagnostics the loop below searches.
        const auto* v = r.err.find<ValidationError>();
        ASSERT_NE(v, nullptr) << c.name;
        if (c.code.empty())
            continue;
        bool found = false;
        // Code and path must match in the same diagnostic. Further diagnostics are allowed, so a
        // row does not break when one edit causes several errors.
        for (const Diagnostic& d : v->Diagnostics)
            found = found || (d.Code == c.code && d.Path == c.path);
        EXPECT_TRUE(found) << c.name << ": " << r.err.text();
    }
}

TEST(Compile, LocalFrameTurnsTheMaterialTensorIntoGlobalAxes)
{
    std::string text = kPlates;
    // A failed ASSERT leaves only this lambda, not the test, so the test would run on with the
    // text unpatched and fail again further down.
    auto patch = [&text](const char* from, const char* to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, std::strlen(from), to);
    };
    // Three values are the diagonal of a tensor. They differ from each other so that a swap of
    // axes is visible in the result.
    patch(R"("properties":{"eps_r":1})", R"("properties":{"eps_r":[1,2,3]})");
    patch(R"("material_id":"air")", R"("material_id":"air","coordinate_system_id":"cs1")");
    patch(
        R"("parameters":[],)",
        R"("parameters":[],"coordinate_systems":[{"id":"cs1","name":"Turned","origin":[0,0,0],"rotation":[0,0,90]}],)");
    Golden g{"local frame", text.c_str(), {1}, {1, 2, 3, 4}, kNoRequests};
    auto r = Compile(request(g));
    ASSERT_FALSE(r.err) << r.err.text();
    auto kor = json::parse(r.value.SolverInput);
    ASSERT_FALSE(kor.err);
    // The domain's material is the rotated copy; the authored one is as it was.
    const Value& domain = kor.value.find("Domain")->find("items")->items().at(0);
    // Stays null if no material carries the id the domain refers to; the size check after the loop
    // catches that before the pointer is used.
    const Value* eps = nullptr;
    for (const Value& m : kor.value.find("Material")->find("items")->items()) {
        if (*m.find("id") == *domain.find("materialID"))
            eps = m.find("eps_r");
        else
            EXPECT_EQ(json::to_string(*m.find("eps_r")), "[1,2,3]");
    }
    ASSERT_TRUE(eps && eps->items().size() == 9u) << r.value.SolverInput;
    // Row by row, the tensor diag(1, 2, 3) after a turn of 90 degrees about z. The local x axis
    // then points along global y, so 1 moves to the yy place and 2 to xx, while 3 stays on zz. The
    // small tolerance below leaves room for rounding in the sine and cosine.
    const double expected[9] = {2, 0, 0, 0, 1, 0, 0, 0, 3};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(*eps->items()[i].as_double(), expected[i], 1e-15) << i;
    // Searching for the bare word covers both the list of coordinate systems and the reference on
    // the assignment.
    EXPECT_EQ(r.value.SolverInput.find("coordinate"), std::string::npos)
        << "the solver sees no frame";
}

TEST(Compile, ForcedCompileTurnsErrorsIntoWarnings)
{
    std::string text = kPlates;
    // The trailing comma is part of the text removed, so the rest is still valid JSON. What is
    // missing afterwards is a setting of the iterative solver, which makes the plain compile fail.
    text.replace(text.find(R"("max_iterations":1000,)"), std::strlen(R"("max_iterations":1000,)"),
                 "");
    Golden g{"forced", text.c_str(), {1}, {1, 2, 3, 4}, kNoRequests};
    CompileRequest r = request(g);
    auto refused = Compile(r);
    ASSERT_TRUE(refused.err);
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(refused.err.text().rfind("solver input validation failed: ", 0), 0u)
        << refused.err.text();
    r.Force = true;
    auto forced = Compile(r);
    ASSERT_FALSE(forced.err) << forced.err.text();
    // Without this check the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(forced.value.Diagnostics.empty());
    for (const Diagnostic& d : forced.value.Diagnostics)
        EXPECT_EQ(d.Severity, "warning") << d.Code;
    // The document no longer contains an iteration limit, so this 1000 has to be filled in by the
    // compile.
    EXPECT_NE(forced.value.SolverInput.find(R"("max_iter":1000)"), std::string::npos);
}

TEST(Compile, ValidationErrorTextNamesTheFirstError)
{
    // The warning comes first on purpose: the text must skip it and name the first entry of
    // severity error, in the form code, " at ", path, ": ", message.
    const Error e = validationError({{"warning", "w.code", "p0", "just a warning"},
                                     {"error", "authoring_v2.invalid_time", "params.solver.time",
                                      "time dt and steps must be positive"}});
    EXPECT_EQ(e.text(), "solver input validation failed: authoring_v2.invalid_time at "
                        "params.solver.time: time dt and "
                        "steps must be positive");
    EXPECT_TRUE(e.is(ErrValidationFailed()));
    // With warnings only there is no error to name, so the text ends after the fixed words,
    // without a colon.
    EXPECT_EQ(validationError({{"warning", "w", "", "m"}}).text(),
              "solver input validation failed");
}
