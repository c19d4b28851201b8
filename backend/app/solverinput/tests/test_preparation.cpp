// The four preparation steps on small documents, before and after: scalar
// permittivity, excitation evidence, 2-D Jz and 2-D cylindrical magnets.
#include "Preparation.h"

#include "JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kor::solverinput;
using kor::json::Value;
using Lines = std::vector<std::string>;

namespace {

ParamsAuthoringDocumentV2 document(const std::string& text)
{
    const auto parsed = kor::json::parse(text);
    EXPECT_FALSE(parsed.err) << text;
    const auto doc = decodeParamsDocument(parsed.value);
    EXPECT_FALSE(doc.err) << doc.err.text();
    return doc.value;
}

Lines triples(const std::vector<Diagnostic>& list)
{
    Lines out;
    for (const Diagnostic& d : list)
        out.push_back(d.Severity + " " + d.Code + " @ " + d.Path);
    return out;
}

std::string model(const char* problem, int dimension,
                  const char* solver = R"({"formulation":{"kind":"primal"}})")
{
    return R"("model":{"problem_type":")" + std::string(problem) + R"(","dimension":)" +
           std::to_string(dimension) + R"(},"solver":)" + solver;
}

} // namespace

TEST(Preparation, ElectrostaticPermittivity)
{
    const std::string materials = R"("materials":[{"id":"a","properties":{"eps_r":[2,2,2]}},
        {"id":"b","properties":{"eps_r":[2,0,0,0,2,0,0,0,2]}},{"id":"c","properties":{"eps_r":[2,0,0,0,3,0,0,0,2]}},
        {"id":"d","properties":{"eps_r":[2,2]}},{"id":"e","properties":{"eps_r":[2,0.5,0,0.5,2,0,0,0,2]}},
        {"id":"f","properties":{"eps_r":[2,0,0,0,2,0,0,0,2]}},{"id":"f","properties":{"eps_r":4}}],
        "assignments":{"materials":[{"material_id":"a"},{"material_id":"c"},{"material_id":"d"},{"material_id":"e"},
                                    {"material_id":"c"},{"material_id":"f"},{"material_id":"x"}]})";
    ParamsAuthoringDocumentV2 doc = document("{" + model("es", 3) + "," + materials + "}");
    EXPECT_EQ(triples(prepareElectrostaticPermittivity(doc)),
              (Lines{"error physics.es_tensor_permittivity_unverified @ "
                     "params.assignments.materials[1].material_id",
                     "error physics.es_tensor_permittivity_unverified @ "
                     "params.assignments.materials[2].material_id",
                     "error physics.es_tensor_permittivity_unverified @ "
                     "params.assignments.materials[3].material_id",
                     "error physics.es_tensor_permittivity_unverified @ "
                     "params.assignments.materials[4].material_id"}));
    EXPECT_EQ(kor::json::to_string((*doc.Materials)[0].Properties), R"({"eps_r":2})");
    EXPECT_EQ(kor::json::to_string((*doc.Materials)[1].Properties), R"({"eps_r":2})");
    EXPECT_EQ(kor::json::to_string((*doc.Materials)[2].Properties),
              R"({"eps_r":[2,0,0,0,3,0,0,0,2]})");
    for (const auto& other : {model("es", 2), model("ms", 3)}) {
        ParamsAuthoringDocumentV2 untouched = document("{" + other + "," + materials + "}");
        EXPECT_TRUE(prepareElectrostaticPermittivity(untouched).empty());
        EXPECT_EQ(kor::json::to_string((*untouched.Materials)[0].Properties),
                  R"({"eps_r":[2,2,2]})");
    }
    const Value nan = kor::json::parse("[1]").value;
    EXPECT_FALSE(
        isotropicTensorScalar({Value(std::nan("")), Value(std::nan("")), Value(std::nan(""))})
            .second);
    EXPECT_EQ(isotropicTensorScalar({Value(-0.0), Value(0.0), Value(0.0)}).second, true);
    EXPECT_FALSE(isotropicTensorScalar(nan.items()).second);
}

TEST(Preparation, ExcitationEvidence)
{
    struct Case {
        const char* name;
        std::string model;
        std::string source;
        Lines expected;
    };
    const std::string path = "params.assignments.sources[0].feature";
    const Case cases[] = {
        {"3-D boundary current density in ms",
         model("ms", 3),
         R"({"feature":"CurrentDensity","scope":{"kind":"all","entity_level":"boundary"}})",
         {"warning physics.terminal_source_numerics_unverified @ " + path}},
        {"planar primal 2-D ms",
         model("ms", 2),
         R"({"feature":"CurrentDensity","scope":{"kind":"all","entity_level":"boundary"}})",
         {"error physics.planar_boundary_current_unverified @ " + path}},
        {"2-D qms both",
         model("qms", 2, R"({"formulation":{"kind":"both"}})"),
         R"({"feature":"BoundaryCurrent"})",
         {"error physics.planar_boundary_current_unverified @ " + path}},
        {"2-D qms both, axisymmetric",
         model("qms", 2, R"({"formulation":{"kind":"both","axisymmetric":true}})"),
         R"({"feature":"BoundaryCurrent"})",
         {}},
        {"QMS is not qms",
         model("QMS", 2, R"({"formulation":{"kind":"both"}})"),
         R"({"feature":"BoundaryCurrent"})",
         {}},
        {"3-D sc boundary current",
         model("sc", 3),
         R"({"feature":"Current","scope":{"kind":"all","entity_level":"boundary"}})",
         {"error physics.sc_terminal_amplitude_unverified @ " + path}},
        {"es surface charge density",
         model("es", 3),
         R"({"feature":"SurfaceChargeDensity"})",
         {"error physics.surface_charge_density_solver_failure @ " + path}},
        {"2-D sc boundary current",
         model("sc", 2),
         R"({"feature":"BoundaryCurrent"})",
         {"error physics.boundary_current_amplitude_unverified @ " + path}},
        {"hcs with MUMPS",
         model(
             "hcs", 2,
             R"({"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}})"),
         R"({"feature":"Heat_Source"})",
         {"error physics.thermal_direct_source_unverified @ " + path}},
        {"hcs iterative",
         model(
             "hcs", 2,
             R"({"formulation":{"kind":"primal"},"linear":{"kind":"iterative","algorithm":"ssorcg"}})"),
         R"({"feature":"Heat_Source"})",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParamsAuthoringDocumentV2 doc =
            document("{" + c.model + R"(,"assignments":{"sources":[)" + c.source + "]}}");
        EXPECT_EQ(triples(validateExcitationEvidence(doc)), c.expected);
    }
}

TEST(Preparation, TwoDimensionalCurrentDensity)
{
    struct Case {
        const char* name;
        const char* problem;
        std::string properties, after;
        bool reported;
    };
    const Case cases[] = {
        {"qmst time expression keeps its value", "qmst",
         R"({"v_type":"expression","value":"1e6*sin(t)+0","coordinate_type":"Cartesian"})",
         R"({"v_type":"expression","value":"1e6*sin(t)+0"})", false},
        {"the same in qms", "qms",
         R"({"v_type":"expression","value":"1e6*sin(t)+0","coordinate_type":"Cartesian"})",
         R"({"coordinate_type":"Cartesian","v_type":"expression","value":"1e6*sin(t)+0"})", true},
        {"Cartesian [0,0,Jz]", "qms",
         R"({"v_type":"vector const","value":[0,0,5e6],"coordinate_type":"Cartesian"})",
         R"({"v_type":"scalar const","value":5000000})", false},
        {"a small x component", "qms",
         R"({"v_type":"vector const","value":[1e-12,0,5e6],"coordinate_type":"Cartesian"})",
         R"({"coordinate_type":"Cartesian","v_type":"vector const","value":[1e-12,0,5e6]})", true},
        {"cylindrical", "qms",
         R"({"v_type":"vector const","value":[0,0,5e6],"coordinate_type":"Cylindrical"})",
         R"({"coordinate_type":"Cylindrical","v_type":"vector const","value":[0,0,5e6]})", true},
        {"value as text", "qmst", R"({"v_type":"scalar const","value":"5e6"})",
         R"({"v_type":"scalar const","value":"5e6"})", true},
        {"scalar", "qmst", R"({"v_type":"scalar const","value":2.5e6,"coordinate_type":"x"})",
         R"({"v_type":"scalar const","value":2500000})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamsAuthoringDocumentV2 doc =
            document("{" + model(c.problem, 2) +
                     R"(,"assignments":{"sources":[{"feature":"CurrentDensity","properties":)" +
                     c.properties + "}]}}");
        const auto d = prepare2DCurrentDensity(doc);
        EXPECT_EQ(kor::json::to_string((*doc.Assignments.Sources)[0].Properties), c.after);
        EXPECT_EQ(triples(d), c.reported ? Lines{"error physics.invalid_2d_current_density @ "
                                                 "params.assignments.sources[0].properties.value"}
                                         : Lines{});
    }
}

TEST(Preparation, TwoDimensionalCylindricalMagnets)
{
    MeshBinding binding;
    binding.MeshGenerationID = "g1";
    binding.Entries = {
        {"domain", 11, 1, 3}, {"domain", 12, 2, 7}, {"domain", 13, 3, 9}, {"boundary", 14, 1, 3}};
    const std::string materials =
        R"("materials":[{"id":"pm","properties":{"mu_r":1.05,"Norm_Br":1.2}},
        {"id":"air","properties":{"mu_r":0,"Norm_Br":1}}],
        "assignments":{"materials":[{"material_id":"pm","scope":{"kind":"all"}},
                                    {"material_id":"air","scope":{"kind":"direct","mesh_generation_id":"g1","members":[{"region_tag":3}]}}],
        "sources":[{"id":"c","feature":"Current"},
                   {"id":"m1","feature":"PermanentMagnet","scope":{"kind":"direct","mesh_generation_id":"g1",
                    "members":[{"region_tag":1},{"region_tag":2},{"region_tag":3}]},
                    "properties":{"coordinate_type":"Cylindrical","relative_angle_deg":90,"v_type":"x","value":[1,0]}},
                   {"id":"m2","feature":"PermanentMagnet","scope":{"kind":"all"},
                    "properties":{"coordinate_type":"Cylindrical","relative_angle_deg":"90"}},
                   {"id":"m3","feature":"PermanentMagnet","properties":{"coordinate_type":"Cylindrical","relative_angle_deg":0}},
                   {"id":"m4","feature":"PermanentMagnet","properties":{"coordinate_type":"Cartesian"}}]})";
    ParamsAuthoringDocumentV2 doc = document("{" + model("ms", 2) + "," + materials + "}");
    const auto d = prepare2DCylindricalMagnets(doc, binding);
    EXPECT_EQ(triples(d), (Lines{"error physics.magnet_material_missing @ "
                                 "params.assignments.sources[1].properties.relative_angle_deg",
                                 "error physics.legacy_2d_cylindrical_magnet @ "
                                 "params.assignments.sources[2].properties.relative_angle_deg"}));
    EXPECT_EQ(d[0].Message, "永磁体区域 9 需要材料中的正数 mu_r 和 Norm_Br");
    std::string ids;
    for (const auto& s : *doc.Assignments.Sources)
        ids += s.ID + " ";
    EXPECT_EQ(ids, "c m1@3 m1@7 m4 ");
    const auto& first = (*doc.Assignments.Sources)[1];
    // 1.2 / (1.25663706127e-6 * 1.05), written in its shortest form.
    EXPECT_EQ(
        kor::json::to_string(first.Properties),
        R"({"coordinate_type":"Cylindrical","v_type":"vector const","value":[909456.8177880513,90]})");
    const auto& second = *(*doc.Assignments.Sources)[2].Scope;
    EXPECT_EQ(second.Kind + " " + second.EntityLevel + " " + second.MeshGenerationID,
              "direct domain g1");
    ASSERT_EQ(second.Members.size(), 1u);
    EXPECT_EQ(second.Members[0].RegionTag, 2);

    ParamsAuthoringDocumentV2 threeD = document("{" + model("ms", 3) + "," + materials + "}");
    EXPECT_TRUE(prepare2DCylindricalMagnets(threeD, binding).empty());
    EXPECT_EQ(threeD.Assignments.Sources->size(), 5u);
}
