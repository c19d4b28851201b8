// The road of a source value from the authoring document to the field: the
// backend compiles a millimetre authoring into Kor.json and runnex solves
// it. Runs on one rank.
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include "Compile.h"
#include "JsonText.h"
#include "ms_problem_files.h"

#include <cmath>
#include <numbers>
#include <string>

using namespace runnex_test;

namespace {

// A copper slab (domain 1, y from 25 to 35 mm) across a 60 x 60 mm box of
// air (domain 2) carrying J = 1e6 A/m^2 as the front end shows it; A = 0 on
// the bottom (1) and the top (3), the sides free.
const char* const kSlab = R"({"schema_version":2,"mode":"mesh_bound",
  "model":{"dimension":2,"problem_type":"ms","unit":"mm"},
  "solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}},
  "parameters":[],"materials":[{"id":"air","name":"Air","properties":{"mu_r":1}},
                               {"id":"cu","name":"Copper","properties":{"mu_r":1,"sigma":5.8e7}}],
  "assignments":{"materials":[
      {"id":"m-cu","name":"Slab","material_id":"cu","scope":{"kind":"direct","mesh_generation_id":"g1","entity_level":"domain","members":[{"region_tag":1}]},"domain_flags":{}},
      {"id":"m-air","name":"Air","material_id":"air","scope":{"kind":"direct","mesh_generation_id":"g1","entity_level":"domain","members":[{"region_tag":2}]},"domain_flags":{}}],
    "boundaries":[{"id":"b-wall","name":"Walls","feature":"Dirichlet","scope":{"kind":"direct","mesh_generation_id":"g1","entity_level":"boundary","members":[{"region_tag":1},{"region_tag":3}]},
                   "properties":{"v_type":"scalar const","value":0}}],
    "sources":[{"id":"s-j","name":"J","feature":"CurrentDensity","scope":{"kind":"direct","mesh_generation_id":"g1","entity_level":"domain","members":[{"region_tag":1}]},
                "properties":{"v_type":"scalar const","value":1e6}}],
    "ports":[],"circuits":[],"motions":[],"initial_values":[]}})";

} // namespace

TEST(RunnexCompiled, MillimetreSlabOfCurrentDensityStoresTheSIEnergy)
{
    namespace si = kor::solverinput;
    si::CompileRequest request;
    const auto params = kor::json::parse(kSlab);
    ASSERT_FALSE(params.err) << params.err.text();
    request.Snapshot.Params = params.value;
    request.Snapshot.ResultControlJSON = R"({"schema_version":2,"requests":[]})";
    request.MeshBinding =
        si::importedMeshBinding("g1", std::string(64, 'e'), 2, {1, 2}, {1, 2, 3, 4});
    const auto compiled = si::Compile(request);
    ASSERT_FALSE(compiled.err) << compiled.err.text();

    RunFolder run;
    write_file(run.path() / "output/Kor.json", compiled.value.SolverInput);
    ms_files::write_prbmsh((run.path() / "output/Kor.prbmsh").string(),
                           ms_files::rectangle(12, 60, 60.0, 60.0, [](double, double y) {
                               return y > 25.0 && y < 35.0 ? 1 : 2;
                           }));
    write_file(
        run.path() / "output/postprocessing.json",
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;

    // The field is one-dimensional: B = mu0 J t / 2 outside the slab and
    // falls linearly to 0 at its middle, so the energy per metre of depth is
    // W = mu0 J^2 w t^2 (a / 4 + t / 24) with w = 60 mm, t = 10 mm and a =
    // 25 mm the air gap on each side: 0.050265 J/m. Planix gives it per
    // millimetre of depth in a millimetre model.
    const double mu0 = 4e-7 * std::numbers::pi, J = 1e6, w = 0.06, t = 0.01, a = 0.025;
    const double expected = mu0 * J * J * w * t * t * (a / 4 + t / 24);
    const double energy =
        last_number(read_file(run.path() / "output/table_energy_POST1.txt")) * 1e3;
    // Linear elements on 1 mm layers miss the quadratic potential in the slab
    // by h^2 / (24 t (a/4 + t/24)) = 0.06 % of the energy.
    EXPECT_NEAR(energy, expected, 1e-3 * expected);
}
