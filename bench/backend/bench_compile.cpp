// The whole compile of a 2-D magnetostatic document with 2 000 material
// assignments over 2 000 regions (and a flux wall on the boundary): decode,
// checks, projections, feature and "Domain" sections, encoding and the
// manifest digests. Goal: under 300 ms per compile.
#include "Compile.h"

#include "JsonText.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace kor::solverinput;

namespace {

// Builds one large request, then compiles that same request in every timed iteration. Assembling
// the text, parsing it into Params and making the mesh binding happen before the loop and are not
// in the measured time. The encoded size is reported as a counter.
constexpr int kRegions = 2000;

CompileRequest request()
{
    std::string materials;
    // Tags run from 1 to kRegions, matching the domain list built below, so each region gets
    // exactly one assignment. Region 1 has id "a1" and no leading comma; region 2 onwards puts the
    // comma in front, which keeps the array valid JSON.
    for (int r = 1; r <= kRegions; ++r) {
        const std::string n = std::to_string(r);
        materials +=
            (r > 1 ? "," : "") + std::string(R"({"id":"a)") + n + R"(","name":"region )" + n +
            R"(","material_id":"iron","scope":{"kind":"direct","entity_level":"domain","mesh_generation_id":"g1","members":[{"region_tag":)" +
            n + R"(}]},"domain_flags":{}})";
    }
    const std::string text =
        R"({"schema_version":2,"mode":"mesh_bound","model":{"dimension":2,"problem_type":"ms","unit":"mm"},)"
        R"("solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}},"parameters":[],)"
        R"("materials":[{"id":"iron","name":"Iron","properties":{"mu_r":1000}}],)"
        R"("assignments":{"materials":[)" +
        materials +
        R"(],"boundaries":[{"id":"wall","name":"Wall","feature":"Dirichlet","scope":{"kind":"all","entity_level":"boundary"},)"
        R"("properties":{"v_type":"scalar const","value":0}}],"sources":[],"ports":[],"circuits":[],"motions":[],"initial_values":[]}})";
    CompileRequest r;
    r.Snapshot.Params = kor::json::parse(text).value;
    r.Snapshot.ResultControlJSON = R"({"schema_version":2,"requests":[]})";
    std::vector<std::int64_t> domains, boundaries{1};
    for (int i = 1; i <= kRegions; ++i)
        domains.push_back(i);
    // "g1" must equal the mesh_generation_id written into each assignment scope. The single
    // boundary tag 1 is what the wall's "all" scope covers.
    r.MeshBinding = importedMeshBinding("g1", std::string(64, 'e'), 2, domains, boundaries);
    return r;
}

void BM_Compile2000Assignments(benchmark::State& state)
{
    const CompileRequest r = request();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto compiled = Compile(r);
        // A failed compile ends the run with its error text, so no time is reported for it.
        if (compiled.err) {
            state.SkipWithError(compiled.err.text().c_str());
            break;
        }
        bytes = compiled.value.SolverInput.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["kor_json_bytes"] = static_cast<double>(bytes);
}

} // namespace

BENCHMARK(BM_Compile2000Assignments)->Unit(benchmark::kMillisecond);
