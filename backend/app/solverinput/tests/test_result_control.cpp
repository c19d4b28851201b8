// The result-control catalog checks and the solver post-processing request:
// tables of catalogs and their diagnostics, and the request's bytes against
// golden texts (member order, compiled keys, quantity mapping).
#include "CompileValidation.h"
#include "PostprocessingRequest.h"

#include "JsonText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace kor::solverinput;
using kor::json::Value;
using Lines = std::vector<std::string>;

namespace {

Lines triples(const std::vector<Diagnostic>& list)
{
    Lines out;
    for (const Diagnostic& d : list)
        out.push_back(d.Code + " @ " + d.Path);
    return out;
}

ResultRequest request(const char* id, const char* type = "FieldQuantity",
                      const char* quantity = "B")
{
    ResultRequest r;
    r.ID = id;
    r.Type = type;
    r.Quantity = quantity;
    r.AllDomains = true;
    return r;
}

ResultRequest sequence(std::int64_t start, std::int64_t end, std::int64_t stride,
                       std::int64_t parameter = 3)
{
    ResultRequest r = request("s");
    r.Sequence = true;
    r.Parameters = {{parameter, "time", {start, end}, {}, stride}};
    return r;
}

// A params document with the time item 3 (11 samples over [0, 10]) and item 4.
Value params()
{
    return kor::json::parse(R"({"Parametric":{"items":[
        {"id":3,"name":"time","kind":"time","unit":"s","sampling_type":"uniform","num_samples":11,"range":[0,10]},
        {"id":4,"name":" speed ","kind":"time","sampling_type":"uniform","num_samples":10,"range":[0,1]},
        {"id":5,"name":"x","sampling_type":"uniform","num_samples":3,"range":[5,5]},
        {"id":3,"name":"dup","sampling_type":"uniform","num_samples":3,"range":[0,1]},
        {"id":6,"name":"","sampling_type":"uniform","num_samples":3,"range":[0,1]}]}})")
        .value;
}

MeshBinding binding(std::int64_t dimension)
{
    MeshBinding b;
    b.SchemaVersion = 1;
    b.Mode = kModeCADBound;
    b.MeshGenerationID = "g1";
    b.ModelDimension = dimension;
    b.Entries = {{"domain", 1, 1, 3}, {"domain", 2, 2, 0}};
    return b;
}

} // namespace

TEST(ResultControl, CatalogTable)
{
    struct Case {
        const char* name;
        std::function<void(ResultControlCatalog&)> change;
        Lines expected;
    };
    const Case cases[] = {
        {"valid", [](ResultControlCatalog&) {}, {}},
        {"num 0 with items", [](ResultControlCatalog& c) { c.Num = 0; }, {}},
        {"schema and count",
         [](ResultControlCatalog& c) {
             c.SchemaVersion = 2;
             c.Num = 5;
         },
         {"result_control.unsupported_schema @ result_control.schema_version",
          "result_control.count_mismatch @ result_control.num"}},
        {"ids, type, quantity, target",
         [](ResultControlCatalog& c) {
             c.Items[1].ID = " a ";
             c.Items[1].Type = "fieldquantity";
             c.Items[1].Quantity = " ";
             c.Items[1].AllDomains = false;
             c.Items.push_back(request(""));
             c.Items.back().Scope = CompiledScope{"all", "", "domain", {}};
             c.Num = 0;
         },
         {"result_control.duplicate_id @ result_control.items[1].id",
          "result_control.unsupported_type @ result_control.items[1].type",
          "result_control.missing_quantity @ result_control.items[1].quantity",
          "result_control.invalid_target @ result_control.items[1]",
          "result_control.missing_id @ result_control.items[2].id",
          "result_control.invalid_target @ result_control.items[2]"}},
        {"sequence without samplings",
         [](ResultControlCatalog& c) { c.Items[0].Sequence = true; },
         {"result_control.missing_parameters @ result_control.items[0].parameters",
          "result_control.invalid_sequence_axis @ result_control.items[0].parameters"}},
        {"3 to 4 by 2 is one frame",
         [](ResultControlCatalog& c) { c.Items[0] = sequence(3, 4, 2); },
         {"result_control.insufficient_sequence_frames @ "
          "result_control.items[0].parameters[0].sample_id"}},
        {"3 to 5 by 2", [](ResultControlCatalog& c) { c.Items[0] = sequence(3, 5, 2); }, {}},
        {"0 to 5 by 6",
         [](ResultControlCatalog& c) { c.Items[0] = sequence(0, 5, 6); },
         {"result_control.invalid_sample_range @ result_control.items[0].parameters[0].sample_id",
          "result_control.insufficient_sequence_frames @ "
          "result_control.items[0].parameters[0].sample_id"}},
        {"extreme range counts without stepping",
         [](ResultControlCatalog& c) { c.Items[0] = sequence(INT64_MIN, INT64_MAX, 1); },
         {"result_control.invalid_sample_range @ result_control.items[0].parameters[0].sample_id"}},
        {"stride and ids",
         [](ResultControlCatalog& c) {
             c.Items[0] = sequence(1, 10, 0, 0);
             c.Items[0].Parameters[0].Name = "";
         },
         {"result_control.invalid_parameter_id @ result_control.items[0].parameters[0].id",
          "result_control.missing_parameter_name @ result_control.items[0].parameters[0].name",
          "result_control.invalid_sample_stride @ "
          "result_control.items[0].parameters[0].every_k_slice"}},
        {"single samples",
         [](ResultControlCatalog& c) {
             c.Items[0].Parameters = {{3, "time", {}, 2, 0}, {3, "time", {1, 2}, 1, 0}};
         },
         {"result_control.invalid_single_sample_axis @ result_control.items[0].parameters",
          "result_control.duplicate_parameter @ result_control.items[0].parameters[1].id",
          "result_control.invalid_single_sample @ "
          "result_control.items[0].parameters[1].single_sample_id"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResultControlCatalog catalog{1, {request("a"), request("b")}, 2};
        c.change(catalog);
        EXPECT_EQ(triples(validateResultControlCatalog(catalog.SchemaVersion, catalog.Items,
                                                       catalog.Num)),
                  c.expected);
    }
}

TEST(ResultControl, DimensionOptionsAndParameterReferences)
{
    ResultRequest fieldCoreLoss = request("a", "FieldQuantity", "Core_Loss");
    fieldCoreLoss.CoreLossMethod = 1;
    ResultRequest globalCoreLoss = request("b", "GlobalQuantity", "Total_Core_Loss_BrBt");
    globalCoreLoss.CoreLossCoefficients = ResultCoreLossCoefficients{1, 2, 3, {}};
    globalCoreLoss.Phase = Value("30");
    globalCoreLoss.ModalOrder = 2;
    const ResultControlCatalog catalog{1, {fieldCoreLoss, globalCoreLoss}, 2};
    EXPECT_EQ(triples(validateResultControlDimensionOptions(catalog, 3)),
              (Lines{"result_control.inapplicable_core_loss_options @ "
                     "result_control.items[0].core_loss_coefficients",
                     "result_control.invalid_phase @ result_control.items[1].phase",
                     "result_control.unsupported_quantity @ result_control.items[1].quantity",
                     "result_control.missing_kc_stein @ "
                     "result_control.items[1].core_loss_coefficients.kc_stein"}));
    ResultControlCatalog twoD = catalog;
    twoD.Items[1].CoreLossCoefficients->KcStein = 1;
    twoD.Items[1].Phase = Value(30);
    EXPECT_EQ(
        triples(validateResultControlDimensionOptions(twoD, 2)),
        (Lines{"result_control.inapplicable_core_loss_options @ "
               "result_control.items[0].core_loss_coefficients",
               "result_control.unsupported_kc_stein @ "
               "result_control.items[1].core_loss_coefficients.kc_stein",
               "result_control.unsupported_modal_order @ result_control.items[1].modal_order"}));
    EXPECT_EQ(
        triples(validateResultControlDimensionOptions(twoD, 4)),
        (Lines{"result_control.inapplicable_core_loss_options @ "
               "result_control.items[0].core_loss_coefficients",
               "result_control.unsupported_modal_order @ result_control.items[1].modal_order"}));

    ResultRequest a = sequence(1, 12, 1);
    ResultRequest b = request("b");
    b.Parameters = {{4, "speed", {}, 11, 0}, {5, "x", {}, 1, 0}, {3, "Time", {}, 1, 0}};
    const ResultControlCatalog sampled{1, {a, b}, 2};
    EXPECT_EQ(
        triples(validateResultControlParameterReferences(sampled, params())),
        (Lines{
            "result_control.duplicate_parametric_id @ Parametric.items[3].id",
            "result_control.invalid_parametric @ Parametric.items[4]",
            "result_control.sample_out_of_range @ result_control.items[0].parameters[0].sample_id",
            "result_control.parameter_metadata_missing @ result_control.items[1].parameters[0]",
            "result_control.sample_out_of_range @ "
            "result_control.items[1].parameters[0].single_sample_id",
            "result_control.parameter_not_found @ result_control.items[1].parameters[1].id",
            "result_control.parameter_identity_mismatch @ "
            "result_control.items[1].parameters[2].name"}));
}

// A params header of one problem code and formulation, as the projection
// writes it: an object in 2-D, a text in 3-D.
Value header(const char* code, std::int64_t dimension, const char* formulation,
             bool inplaneE = false)
{
    const std::string f = dimension == 3 ? std::string("\"") + formulation + "\""
                                         : std::string(R"({"type":")") + formulation + "\"" +
                                               (inplaneE ? R"(,"inplaneE":true})" : "}");
    return kor::json::parse(std::string(R"({"ProblemType":")") + code + R"(",")" + code +
                            R"(":{"Problem Description":{"Formulation":)" + f + "}}}")
        .value;
}

TEST(ResultControl, QuantitiesTheCatalogDoesNotOfferAreRefused)
{
    struct Case {
        const char* code;
        std::int64_t dimension;
        const char* formulation;
        bool inplaneE;
        const char* type;
        const char* quantity;
        bool offered;
    };
    const Case cases[] = {
        {"es", 2, "primal", false, "FieldQuantity", "Mag_E", true},
        {"es", 2, "primal", false, "FieldQuantity", "E", false},
        {"es", 2, "primal", false, "FieldQuantity", "B_Field", false},
        {"es", 2, "primal", false, "FieldQuantity", "ComplexMag_E", false}, // not harmonic
        {"qes", 2, "primal", false, "FieldQuantity", "ComplexMag_E", true},
        {"ms", 2, "primal", false, "FieldQuantity", "A_Field", true},
        {"ms", 2, "primal", true, "FieldQuantity", "A_Field", false}, // in-plane E
        {"ms", 2, "dual", false, "FieldQuantity", "A_Field", false},
        {"ms", 2, "primal", false, "FieldQuantity", "Jz", true},
        {"ms", 3, "primal", false, "FieldQuantity", "Jz", false},
        {"ms", 3, "primal", false, "FieldQuantity", "Magnetic_Scalar_Potential", false},
        {"ms", 3, "dual", false, "FieldQuantity", "Magnetic_Scalar_Potential", true},
        {"ms", 3, "primal", false, "FieldQuantity", "nodeForce", true},
        {"hct", 2, "primal", false, "FieldQuantity", " temp ", true}, // alias, trimmed
        {"hct", 2, "dual", false, "FieldQuantity", "Temperature", false},
        {"ms", 2, "primal", false, "GlobalQuantity", "Torque", true},
        {"ms", 2, "primal", false, "GlobalQuantity", "torque", true},
        {"ms", 2, "primal", false, "GlobalQuantity", "energy", true},
        {"ms", 2, "primal", false, "GlobalQuantity", "Mag_B", false},
        {"hcs", 2, "primal", false, "GlobalQuantity", "Torque", false},
        {"es", 2, "primal", false, "GlobalQuantity", "Total_OhmLoss", false},
        {"es", 2, "primal", false, "GlobalQuantity", "EMF", true},
        {"es", 3, "primal", false, "GlobalQuantity", "EMF", false},
        {"es", 3, "primal", false, "GlobalQuantity", "Flux", false},
        {"qmst", 3, "primal", false, "GlobalQuantity", "Flux", true},
        {"wv", 2, "primal", false, "GlobalQuantity", "energy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.dimension) + "-D " +
                     c.formulation + " " + c.type + " \"" + c.quantity + "\"");
        const ResultControlCatalog catalog{1, {request("r-1", c.type, c.quantity)}, 1};
        const auto found = validateResultControlQuantities(
            catalog, header(c.code, c.dimension, c.formulation, c.inplaneE), c.dimension);
        EXPECT_EQ(found.empty(), c.offered);
        if (!found.empty()) {
            EXPECT_EQ(
                triples(found),
                Lines{"result_control.unsupported_quantity @ result_control.items[0].quantity"});
            EXPECT_NE(found[0].Message.find("\"r-1\""), std::string::npos) << found[0].Message;
            EXPECT_NE(found[0].Message.find(std::string("\"") + c.quantity + "\""),
                      std::string::npos)
                << found[0].Message;
        }
    }
    // The 3-D-only refusal of the radial-tangential loss is the dimension check's.
    const ResultControlCatalog brbt{1, {request("r", "GlobalQuantity", "Total_Core_Loss_BrBt")}, 1};
    EXPECT_TRUE(validateResultControlQuantities(brbt, header("ms", 3, "primal"), 3).empty());
}

TEST(ResultControl, PostprocessingRequestGoldenBytes)
{
    AuthoringProjection p;
    p.Params = params();
    p.Binding = binding(2);
    ResultRequest temperature = sequence(1, 11, 2);
    temperature.ID = "temp";
    temperature.Quantity = "Temperature";
    temperature.AllDomains = false;
    temperature.Scope = CompiledScope{"direct", "g1", "domain", {{1}, {2}, {1}}};
    ResultRequest torque = request("torque", "GlobalQuantity", "torque");
    torque.Name = "Torque <&>";
    torque.Phase = Value(30.5);
    torque.CoreLossMethod = 2;
    torque.CoreLossCoefficients = ResultCoreLossCoefficients{1.5, 2, {}, 4};
    ResultRequest slice = request("slice", "FieldQuantity", "torque");
    slice.Parameters = {{3, "time", {}, 3, 0}};
    std::vector<ResultRequest> items = {temperature, torque, slice};
    for (int k = 3; k < 12; ++k)
        items.push_back(request(("r" + std::to_string(k)).c_str(), "FieldQuantity", "Loss"));
    p.ResultControl = ResultControlCatalog{1, items, 12};

    const SolverPostprocessing out = compileSolverPostprocessing("hct", p);
    ASSERT_FALSE(out.Err);
    ASSERT_TRUE(out.Request);
    const std::string loss =
        R"({"FieldQuantity":{"name":"Ohmic_Loss"},"physics":"hct","type":"FieldQuantity"})";
    EXPECT_EQ(
        *out.Request,
        R"({"postprocessing_1":{"Domain":[1,4],"FieldQuantity":{"name":"Temp"},"Parameters":{"items":[{"every_k_slice":2,)"
        R"("id":3,"name":"time","sample_id":[1,11]}],"num":1},"physics":"hct","sequence":true,"type":"FieldQuantity"},)"
        R"("postprocessing_10":)" +
            loss + R"(,"postprocessing_11":)" + loss + R"(,"postprocessing_12":)" + loss +
            R"(,"postprocessing_2":{"GlobalQuantity":{"Coe_Coreloss":{"kc":2,"kh":1.5},"Method_Coreloss":2,)"
            R"("name":"Torque","phase":30.5},"physics":"hct","type":"GlobalQuantity"},)"
            R"("postprocessing_3":{"FieldQuantity":{"name":"torque"},"Parameters":{"items":[{"id":3,"name":"time",)"
            R"("sample_id":3}],"num":1},"physics":"hct","type":"FieldQuantity"},"postprocessing_4":)" +
            loss + R"(,"postprocessing_5":)" + loss + R"(,"postprocessing_6":)" + loss +
            R"(,"postprocessing_7":)" + loss + R"(,"postprocessing_8":)" + loss +
            R"(,"postprocessing_9":)" + loss + "}");
    ASSERT_EQ(out.Projections.size(), 12u);
    EXPECT_EQ(
        kor::json::to_string(out.Projections[0].toJSON()),
        R"({"assignment_id":"temp","compiled_key":"postprocessing_1","output_kind":"field_frames",)"
        R"("type":"FieldQuantity","quantity":"Temp","physics":"hct","parameter":{"id":3,"name":"time","kind":"time",)"
        R"("unit":"s","sampling_type":"uniform","num_samples":11,"range":[0,10],"mode":"sequence",)"
        R"("sample_ids":[1,3,5,7,9,11],"sample_values":[0,2,4,6,8,10]}})");
    EXPECT_EQ(
        kor::json::to_string(out.Projections[1].toJSON()),
        R"({"assignment_id":"torque","assignment_name":"Torque \u003c\u0026\u003e","compiled_key":"postprocessing_2",)"
        R"("output_kind":"static","type":"GlobalQuantity","quantity":"Torque","physics":"hct"})");
    EXPECT_EQ(out.Projections[2].OutputKind, "parametric_slice");
    EXPECT_EQ(out.Projections[2].Parameter->SampleValues, std::vector<double>{2});
    ASSERT_EQ(out.Traces.size(), 1u);
    EXPECT_EQ(out.Traces[0].SolverTags, (std::vector<std::int64_t>{0, 3}));
    EXPECT_EQ(out.Traces[0].VendorPaths, std::vector<std::string>{"postprocessing_1.Domain"});

    p.Binding = binding(3);
    EXPECT_NE(compileSolverPostprocessing("hct", p).Request->find(R"("kcStein":4)"),
              std::string::npos);
    p.ResultControl->Items.clear();
    EXPECT_EQ(*compileSolverPostprocessing("hct", p).Request, "{}");
    p.ResultControl.reset();
    EXPECT_FALSE(compileSolverPostprocessing("hct", p).Request);
}

TEST(ResultControl, FramesAreCountedArithmetically)
{
    const parametricIdentity id{"t", "time", "s", "", "uniform", 1, {5, 6}};
    ResultControlParameterSampling s{3, "t", {1, 10}, {}, 3};
    EXPECT_EQ(projectionAxis(s, true, id).SampleIDs, (std::vector<std::int64_t>{1, 4, 7, 10}));
    EXPECT_EQ(projectionAxis(s, true, id).SampleValues, (std::vector<double>{5, 5, 5, 5}));
    EXPECT_EQ(sequenceFrameCount(1, 1000000000000, 1), 1000000000000);
    EXPECT_EQ(sequenceFrameCount(INT64_MIN, INT64_MAX, INT64_MAX), 3);
    EXPECT_EQ(sequenceFrameCount(5, 4, 1), 0);

    AuthoringProjection p;
    p.Params = params();
    p.Binding = binding(2);
    ResultRequest huge = sequence(1, 1000000000000, 1);
    p.ResultControl = ResultControlCatalog{1, {huge}, 1};
    const SolverPostprocessing out = compileSolverPostprocessing("hct", p);
    EXPECT_EQ(
        triples(out.Diagnostics),
        Lines{"result_control.too_many_frames @ result_control.items[0].parameters[0].sample_id"});
    EXPECT_FALSE(out.Projections[0].Parameter);
}
