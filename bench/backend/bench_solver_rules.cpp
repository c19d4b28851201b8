// The solver input rules on a 2-D document of 2 000 material assignments
// and 2 000 permanent-magnet sources over 2 000 regions: the document check,
// the four preparation steps (each magnet is cylindrical, so every scope is
// resolved through the binding) and, on the matching compile input, the
// compile input checks with the physics capability table. One iteration
// checks a fresh copy of the document.
#include "AuthoringValidation.h"
#include "CompileValidation.h"
#include "GlobalParameters.h"
#include "Preparation.h"

#include "JsonText.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace kor::solverinput;

namespace {

// Shared by document() and binding(), which both run from 1 to this count, so each region named in
// a scope has an entry in the binding.
constexpr int kRegions = 2000;

// Returns the JSON text of a scope holding one domain region. The generation id "g1" is the one
// binding() sets, so change the two together.
std::string scope(int region)
{
    return R"({"kind":"direct","entity_level":"domain","mesh_generation_id":"g1","members":[{"region_tag":)" +
           std::to_string(region) + "}]}";
}

// Builds the document as JSON text and decodes it, so the checks start from a decoded document
// rather than from structs filled by hand.
ParamsAuthoringDocumentV2 document()
{
    std::string materials, sources;
    for (int r = 1; r <= kRegions; ++r) {
        const std::string n = std::to_string(r);
        // The std::string around the raw literal makes the + a string concatenation; without it
        // two character pointers would be added, which does not compile. The comma goes before
        // each item but the first, as JSON allows none after the last.
        materials += (r > 1 ? "," : "") + std::string(R"({"id":"a)") + n +
                     R"(","name":"a","material_id":"pm","scope":)" + scope(r) +
                     R"(,"domain_flags":{}})";
        // The angle is the region number, so no two magnets have the same properties: region 1
        // gets 1 degree and region 2000 gets 2000.
        sources += (r > 1 ? "," : "") + std::string(R"({"id":"s)") + n +
                   R"(","name":"m","feature":"PermanentMagnet","scope":)" + scope(r) +
                   R"(,"properties":{"coordinate_type":"Cylindrical","relative_angle_deg":)" + n +
                   "}}";
    }
    const std::string text =
        R"({"schema_version":2,"mode":"mesh_bound","model":{"dimension":2,"problem_type":"ms","unit":"mm"},)"
        R"("solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}},"parameters":[],)"
        R"("materials":[{"id":"pm","name":"NdFeB","properties":{"mu_r":1.05,"Norm_Br":1.2}}],)"
        R"("assignments":{"materials":[)" +
        materials + R"(],"sources":[)" + sources +
        R"(],"boundaries":[],"ports":[],"circuits":[],"motions":[],"initial_values":[]}})";
    return decodeParamsDocument(kor::json::parse(text).value).value;
}

MeshBinding binding()
{
    MeshBinding b;
    b.SchemaVersion = 1;
    b.Mode = kModeCADBound;
    b.MeshGenerationID = "g1";
    b.MeshHash = "h";
    b.Driver = "gmsh";
    b.ModelDimension = 2;
    // Tags start at 1 and the last value at 0: region 1 gives {"domain", 1, 1, 0}, region 2000
    // gives {"domain", 2000, 2000, 1999}.
    for (int r = 1; r <= kRegions; ++r)
        b.Entries.push_back({"domain", r, r, r - 1});
    return b;
}

// The compile input of the prepared document, as the projection builds it.
AuthoringProjection projection(const ParamsAuthoringDocumentV2& doc, const MeshBinding& b)
{
    AuthoringProjection p;
    p.Mode = "mesh_bound";
    // Fixed text, not taken from doc: it repeats the problem type and dimension that document()
    // writes, so a change there is needed here too.
    p.Params = kor::json::parse(R"({"ProblemType":"ms","Dimension":2})").value;
    p.Binding = b;
    const auto compiled = [](const AuthoringScopeV2& s) {
        return CompiledScope{s.Kind, s.MeshGenerationID, s.EntityLevel, s.Members};
    };
    // Both lists and each source's scope are dereferenced untested, so doc must hold them;
    // document() writes them all.
    for (const auto& m : *doc.Assignments.Materials)
        p.Materials.push_back({m.ID, "material", m.Name, compiled(m.Scope), 1, {}});
    for (const auto& s : *doc.Assignments.Sources)
        p.SourceAssignments.push_back(
            {s.ID, "source", s.Name, s.Feature, compiled(*s.Scope), {}, {}, {}, {}, s.Properties});
    return p;
}

void BM_Check2000Assignments(benchmark::State& state)
{
    // Built before the loop, so generating and parsing the JSON is not timed.
    const ParamsAuthoringDocumentV2 original = document();
    const MeshBinding b = binding();
    std::size_t diagnostics = 0;
    for (auto _ : state) {
        // The copy is timed with the checks; it keeps changes made to doc in one pass out of the
        // next.
        ParamsAuthoringDocumentV2 doc = original;
        // Assigns where the later lines add, so the count restarts each pass and the counter
        // reports the last pass, not a sum over iterations.
        diagnostics = resolveGlobalParameterReferences(doc).Diagnostics.size();
        diagnostics += resolveComplexExcitations(doc).size();
        diagnostics += validateSingleFieldOwnership("", doc).size();
        diagnostics += validateParamsAuthoringV2(doc).size();
        diagnostics += prepareElectrostaticPermittivity(doc).size();
        diagnostics += validateExcitationEvidence(doc).size();
        diagnostics += prepare2DCurrentDensity(doc).size();
        diagnostics += prepare2DCylindricalMagnets(doc, b).size();
        // Built after the preparation steps, so it takes the materials and sources as they left
        // them; building it is timed as well.
        const AuthoringProjection p = projection(doc, b);
        diagnostics += validatePhysicsCapability(p).size();
        diagnostics += validateCompileInput(p).size();
        benchmark::DoNotOptimize(diagnostics);
    }
    state.counters["diagnostics"] = static_cast<double>(diagnostics);
}
BENCHMARK(BM_Check2000Assignments)->Unit(benchmark::kMillisecond);

} // namespace
