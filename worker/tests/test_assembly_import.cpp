// The assembly graph, the extracted records and cad_assembly.json of inputs
// made here with OpenCASCADE's writers, through the built program.
#include <algorithm>
#include <filesystem>
#include <numbers>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Pln.hxx>

#include "cad_inputs.h"
#include "formwright_runs.h"
#include "temp_folder.h"

using namespace formwright_test;

namespace {

// What one import left behind. The manifest is kept as text as well as parsed, because the
// repeat-import check compares bytes.
struct Imported {
    ProgramRun run;
    std::string assemblyText;
    rapidjson::Document assembly;
    rapidjson::Document result;
};

Imported importInto(const std::filesystem::path& folder, const std::string& file,
                    const std::string& displayName = "Motor")
{
    Imported imported;
    imported.run = importFile(folder, file, 0, "staging/", displayName);
    // A failed import is recorded with its standard error, but the reading below still runs; files
    // that were not written then fail in parseJson.
    EXPECT_EQ(imported.run.exitStatus, 0) << imported.run.err;
    imported.assemblyText = readFile(folder / "staging/cad_assembly.json");
    imported.assembly = parseJson(imported.assemblyText);
    imported.result = parseJson(readFile(folder / "result.json"));
    return imported;
}

std::string text(const rapidjson::Value& value)
{
    // The stored length is used, so a null character inside the string would not cut it short.
    return {value.GetString(), value.GetStringLength()};
}

std::vector<std::string> keysOf(const rapidjson::Value& object)
{
    // RapidJSON keeps members in the order of the text, so the result can be used to check the
    // order in which keys were written.
    std::vector<std::string> keys;
    for (const auto& member : object.GetObject())
        keys.push_back(text(member.name));
    return keys;
}

// The entity numbers of one entity type in an OpenCASCADE-written STEP file,
// whose entities are numbered in file order from 1.
std::set<std::string> entityNumbers(const std::string& step, const std::string& type)
{
    std::set<std::string> numbers;
    // The bracket after the type keeps longer names out: PRODUCT_DEFINITION does not match an
    // entity of type PRODUCT_DEFINITION_SHAPE. The captured number leaves out the "#".
    const std::regex entity("#([0-9]+) *= *" + type + " *\\(");
    for (auto it = std::sregex_iterator(step.begin(), step.end(), entity);
         it != std::sregex_iterator(); ++it)
        numbers.insert((*it)[1].str());
    return numbers;
}

// Definition ids depend on how the STEP writer numbered its entities, so tests look definitions up
// by name. The first match wins, and the pointer lives as long as the document; no match fails the
// test and gives null.
const rapidjson::Value* definitionNamed(const rapidjson::Document& assembly,
                                        const std::string& name)
{
    for (const auto& member : assembly["definitions"].GetObject())
        if (text(member.value["name"]) == name)
            return &member.value;
    ADD_FAILURE() << "no definition named " << name;
    return nullptr;
}

std::vector<int> rgb(const rapidjson::Value& color)
{
    std::vector<int> values;
    for (const auto& c : color.GetArray())
        values.push_back(c.GetInt());
    return values;
}

} // namespace

// Follows the motor model through the event stream, the manifest and the result file, from graph
// counts down to single faces and edges.
TEST(FormwrightAssembly, MotorGraphRecordsAndManifest)
{
    ombrelix_test::TempFolder folder;
    writeMotorStep(folder.path() / "motor.step");
    const Imported motor = importInto(folder.path(), "motor.step");
    const rapidjson::Document& a = motor.assembly;

    // Graph counts in the stage event, the manifest and the result file.
    rapidjson::Document graphEvent;
    // The completed event is picked out by its text, so only that line is parsed.
    for (const std::string& line : motor.run.outLines())
        if (line.find("\"assembly_graph\",\"status\":\"completed\"") != std::string::npos)
            graphEvent = parseJson(line);
    // Must be fatal: the lines below index into the event, which a null document does not allow.
    ASSERT_TRUE(graphEvent.IsObject());
    // Motor, Core and Coil are three definitions. The edges are 3 core placements plus 1 coil
    // placement, and the expanded nodes add the root to these: 1 + 4 = 5. The leaves are the four
    // placed parts.
    EXPECT_EQ(graphEvent["details"]["definitions"].GetUint64(), 3u);
    EXPECT_EQ(graphEvent["details"]["definition_edges"].GetUint64(), 4u);
    EXPECT_EQ(graphEvent["details"]["expanded_nodes"].GetUint64(), 5u);
    EXPECT_EQ(a["expected"]["definitions"].GetUint64(), 3u);
    EXPECT_EQ(a["expected"]["definitionEdges"].GetUint64(), 4u);
    EXPECT_EQ(a["expected"]["expandedNodes"].GetUint64(), 5u);
    EXPECT_EQ(a["expected"]["leafInstances"].GetUint64(), 4u);
    // The manifest counts all three definitions as empty and has no triangles, while the result
    // file below counts two drawable ones, so the two sets of figures must not be swapped.
    EXPECT_EQ(a["expected"]["emptyDefinitions"].GetUint64(), 3u);
    EXPECT_EQ(a["expected"]["meshTriangles"].GetUint64(), 0u);
    EXPECT_EQ(motor.result["statistics"]["occurrences"].GetUint64(), 4u);
    EXPECT_EQ(motor.result["statistics"]["drawable_definitions"].GetUint64(), 2u);

    // Ids are the STEP entity numbers, in byte order.
    const std::string step = readFile(folder.path() / "motor.step");
    const std::vector<std::string> ids = keysOf(a["definitions"]);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()),
              entityNumbers(step, "PRODUCT_DEFINITION"));
    // The order is that of strings, not numbers: "10" comes before "9". The set comparison above
    // ignores order, hence this separate check.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

    const rapidjson::Value* root = definitionNamed(a, "Motor");
    const rapidjson::Value* core = definitionNamed(a, "Core");
    const rapidjson::Value* coil = definitionNamed(a, "Coil");
    // Stops here if a name was not found, before the pointers are followed.
    ASSERT_TRUE(root && core && coil);
    EXPECT_EQ(text(a["rootDefinitionId"]), text((*root)["definitionId"]));
    EXPECT_EQ((*root)["bodies"].Size(), 0u);
    EXPECT_EQ((*root)["faces"].Size(), 0u);
    EXPECT_FALSE((*root)["properties"].HasMember("synthetic"));

    // Four placements: the core three times, the coil once, at their offsets.
    std::set<std::string> occurrenceIds;
    // A multiset, so that a placement listed twice would not go unnoticed.
    std::multiset<std::string> placed;
    for (const auto& child : (*root)["children"].GetArray()) {
        occurrenceIds.insert(text(child["occurrenceId"]));
        // The matrix is stored row by row, four numbers each: 0, 5 and 10 are the diagonal, and 3
        // and 7 the x and y offsets. The second core therefore reads "Core@20,0".
        const auto& m = child["localMatrix3x4"];
        EXPECT_EQ(m[0].GetDouble(), 1.0);
        EXPECT_EQ(m[5].GetDouble(), 1.0);
        EXPECT_EQ(m[10].GetDouble(), 1.0);
        const std::string& childName = text(a["definitions"][child["definitionId"]]["name"]);
        placed.insert(childName + "@" + std::to_string(int(m[3].GetDouble())) + "," +
                      std::to_string(int(m[7].GetDouble())));
        EXPECT_EQ(text(child["properties"]["occurrenceId"]), text(child["occurrenceId"]));
        // The coil was given no colour, so its placement carries no style.
        if (childName == "Coil") {
            EXPECT_TRUE(child["styleOverride"].IsNull());
        }
    }
    EXPECT_EQ(placed,
              (std::multiset<std::string>{"Core@0,0", "Core@20,0", "Core@40,0", "Coil@0,40"}));
    // Comparing with the file's own entities also proves the four ids distinct, since equal ones
    // would merge in the set.
    EXPECT_EQ(occurrenceIds, entityNumbers(step, "NEXT_ASSEMBLY_USAGE_OCCURRENCE"));

    // The core: one solid of 6000 mm3 with six plane faces of 2200 mm2, red
    // with one blue face. Exact geometry: rounding only.
    ASSERT_EQ((*core)["bodies"].Size(), 1u);
    const auto& coreBody = (*core)["bodies"][0];
    EXPECT_STREQ(coreBody["kind"].GetString(), "solid");
    // 10 x 20 x 30 = 6000, and the centroid lies at half the height, 30 / 2 = 15. A solid reports
    // its volume and has no area member.
    EXPECT_NEAR(coreBody["volumeMm3"].GetDouble(), 6000.0, 1e-9);
    EXPECT_FALSE(coreBody.HasMember("areaMm2"));
    EXPECT_NEAR(coreBody["centroidMm"][2].GetDouble(), 15.0, 1e-9);
    EXPECT_EQ(coreBody["faceIds"].Size(), 6u);
    double area = 0;
    int blue = 0, red = 0;
    for (const auto& face : (*core)["faces"].GetArray()) {
        // The sum over the faces is 2 x (10 x 20 + 10 x 30 + 20 x 30) = 2200.
        area += face["areaMm2"].GetDouble();
        EXPECT_STREQ(face["surfaceType"].GetString(), "plane");
        for (const auto& curve : face["curveIds"].GetArray())
            EXPECT_GT(curve.GetInt(), 0);
        // A colour set on the face itself wins over that of the part: one face reports its own
        // blue, and the other five fall back to the red of the definition. Checking source and
        // value together catches a right colour from the wrong place.
        if (text(face["colorSource"]) == "face_surface" &&
            rgb(face["colorRgb"]) == std::vector<int>{0, 0, 255})
            ++blue;
        if (text(face["colorSource"]) == "definition_surface" &&
            rgb(face["colorRgb"]) == std::vector<int>{255, 0, 0})
            ++red;
    }
    EXPECT_NEAR(area, 2200.0, 1e-9);
    EXPECT_EQ(blue, 1);
    EXPECT_EQ(red, 5);
    double length = 0;
    for (const auto& curve : (*core)["curves"].GetArray()) {
        length += curve["lengthMm"].GetDouble();
        // A polyline is a flat list of x, y, z, so its size is a multiple of 3, and 6 numbers are
        // the two end points of a straight edge.
        EXPECT_EQ(curve["polyline"].Size() % 3, 0u);
        EXPECT_GE(curve["polyline"].Size(), 6u);
        for (const auto& point : curve["pointIds"].GetArray())
            EXPECT_GT(point.GetInt(), 0);
    }
    // Each edge borders two faces but is listed once: 12 edges, 4 x (10 + 20 + 30) = 240 mm in
    // total.
    EXPECT_EQ((*core)["curves"].Size(), 12u);
    EXPECT_NEAR(length, 240.0, 1e-9);
    EXPECT_EQ((*core)["points"].Size(), 8u);
    EXPECT_EQ((*core)["properties"]["layers"].Size(), 0u);
    // The core lies on no layer, so the appearance member is left out altogether.
    EXPECT_FALSE(core->HasMember("appearance"));

    // The coil: volume pi (R^2 - r^2) h = 64 pi on the copper layer, no colour.
    ASSERT_EQ((*coil)["bodies"].Size(), 1u);
    // With R 5, r 3 and h 4 this is pi x (25 - 9) x 4, about 201.06.
    EXPECT_NEAR((*coil)["bodies"][0]["volumeMm3"].GetDouble(), 64.0 * std::numbers::pi, 1e-6);
    EXPECT_STREQ((*coil)["appearance"].GetString(), "copper");
    ASSERT_EQ((*coil)["properties"]["layers"].Size(), 1u);
    EXPECT_STREQ((*coil)["properties"]["layers"][0].GetString(), "Ombrelix:appearance:copper");
    // The ring has an outer and an inner cylinder and two flat ends. With no colour on face or
    // part, all four faces get the default source and its fixed colour.
    std::multiset<std::string> coilSurfaces;
    for (const auto& face : (*coil)["faces"].GetArray()) {
        coilSurfaces.insert(text(face["surfaceType"]));
        EXPECT_STREQ(face["colorSource"].GetString(), "default");
        EXPECT_EQ(rgb(face["colorRgb"]), (std::vector<int>{192, 208, 220}));
    }
    EXPECT_EQ(coilSurfaces, (std::multiset<std::string>{"cylinder", "cylinder", "plane", "plane"}));
    const auto& sources = a["expected"]["faceColorSources"];
    // The sources are listed in sorted order, and the four default faces are those of the coil.
    EXPECT_EQ(keysOf(sources),
              (std::vector<std::string>{"default", "definition_surface", "face_surface"}));
    EXPECT_EQ(sources["default"].GetUint64(), 4u);

    // The request's texts, in the manifest.
    EXPECT_STREQ(a["format"].GetString(), "ombrelix-cad-assembly-v1");
    EXPECT_STREQ(a["source"]["displayName"].GetString(), "Motor");
    EXPECT_EQ(a["source"]["byteLength"].GetUint64(), step.size());
    EXPECT_STREQ(a["units"]["length"].GetString(), "mm");
    // Compares the order of the top-level members too, not just their presence.
    EXPECT_EQ(keysOf(a),
              (std::vector<std::string>{"format", "assemblyArtifactId", "source", "units",
                                        "rootDefinitionId", "definitions", "expected"}));

    // A second import of the same file gives the same manifests, byte for byte.
    ombrelix_test::TempFolder again;
    // The file is copied, not written again, because a STEP header holds the time of writing and
    // the two inputs must be identical. The separate folder shows that the manifests do not depend
    // on where the import ran.
    std::filesystem::copy_file(folder.path() / "motor.step", again.path() / "motor.step");
    const Imported second = importInto(again.path(), "motor.step");
    EXPECT_EQ(second.assemblyText, motor.assemblyText);
    EXPECT_EQ(readFile(again.path() / "staging/cad_display.json"),
              readFile(folder.path() / "staging/cad_display.json"));
}

// Two parts without a common assembly have no single root, so the importer must add one. The loop
// runs with a display name and with an empty one, where the root is called "STEP roots".
TEST(FormwrightAssembly, SeveralRootsGetTheSyntheticRoot)
{
    for (const std::string displayName : {"Drive", ""}) {
        SCOPED_TRACE(displayName);
        ombrelix_test::TempFolder folder;
        CadDocument cad;
        cad.addPart(box(1.0, 2.0, 3.0), "Stator");
        cad.addPart(annulus(2.0, 1.0, 1.0), "Rotor");
        cad.writeStep(folder.path() / "two.step");
        const Imported two = importInto(folder.path(), "two.step", displayName);
        const rapidjson::Document& a = two.assembly;
        // Fatal, because the next line looks the definition up by this id.
        ASSERT_STREQ(a["rootDefinitionId"].GetString(), "__synthetic_root__");
        const auto& root = a["definitions"]["__synthetic_root__"];
        EXPECT_EQ(text(root["name"]), displayName.empty() ? "STEP roots" : displayName);
        EXPECT_TRUE(root["properties"]["synthetic"].GetBool());
        EXPECT_STREQ(root["properties"]["productId"].GetString(), "__synthetic_root__");
        ASSERT_EQ(root["children"].Size(), 2u);
        for (int k = 0; k < 2; ++k) {
            const auto& child = root["children"][k];
            // The made-up occurrence ids count from 1, so the first child is "__root_1__". Each
            // child takes the name of its definition.
            EXPECT_EQ(text(child["occurrenceId"]), "__root_" + std::to_string(k + 1) + "__");
            EXPECT_EQ(text(child["name"]), text(a["definitions"][child["definitionId"]]["name"]));
            EXPECT_TRUE(child["styleOverride"].IsNull());
        }
        EXPECT_EQ(text(root["children"][0]["name"]), "Stator");
        EXPECT_EQ(text(root["children"][1]["name"]), "Rotor");
        // The synthetic root counts as a node: 1 + 2 = 3.
        EXPECT_EQ(a["expected"]["expandedNodes"].GetUint64(), 3u);
    }
}

// Formats and shapes without product structure. All imports share one folder, one after the other.
TEST(FormwrightAssembly, FreeShapeInputs)
{
    gp_Trsf away;
    away.SetTranslation(gp_Vec(50.0, 0.0, 0.0));
    // With the copy flag true, the 50 mm shift goes into the geometry itself and not into a
    // location on the shape. That is why the identity matrix is expected for both shapes further
    // down.
    const TopoDS_Shape farBox = BRepBuilderAPI_Transform(box(10.0, 20.0, 30.0), away, true).Shape();
    BRep_Builder builder;
    TopoDS_Compound solidAndFace;
    builder.MakeCompound(solidAndFace);
    builder.Add(solidAndFace, box(10.0, 20.0, 30.0));
    // A 4 x 5 face at z = 100, well above the box, which ends at z = 30, so the two share nothing
    // and the face remains a body of its own.
    builder.Add(
        solidAndFace,
        BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 100), gp_Dir(0, 0, 1)), 0, 4, 0, 5).Shape());
    // The edges meet at (1, 0, 0), which lets them join into one wire; no face is made from it.
    const TopoDS_Shape wire =
        BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0)),
                                BRepBuilderAPI_MakeEdge(gp_Pnt(1, 0, 0), gp_Pnt(1, 1, 0)))
            .Shape();
    ombrelix_test::TempFolder folder;

    // IGES: two free shapes under the synthetic "root".
    writeIges({box(10.0, 20.0, 30.0), farBox}, folder.path() / "two.igs");
    const Imported iges = importInto(folder.path(), "two.igs");
    EXPECT_STREQ(iges.assembly["rootDefinitionId"].GetString(), "root");
    // The root is listed first, then the shapes, numbered from 1.
    EXPECT_EQ(keysOf(iges.assembly["definitions"]),
              (std::vector<std::string>{"root", "shape_1", "shape_2"}));
    const auto& root = iges.assembly["definitions"]["root"];
    EXPECT_STREQ(root["name"].GetString(), "Motor");
    EXPECT_TRUE(root["properties"]["synthetic"].GetBool());
    for (int k = 0; k < 2; ++k) {
        const auto& child = root["children"][k];
        const std::string id = "shape_" + std::to_string(k + 1);
        EXPECT_EQ(text(child["occurrenceId"]), id);
        EXPECT_EQ(text(child["definitionId"]), id);
        // The display name of the request is numbered in the same way, so the first shape is
        // "Motor 1", both as child and as definition.
        EXPECT_EQ(text(child["name"]), "Motor " + std::to_string(k + 1));
        EXPECT_EQ(text(iges.assembly["definitions"][id.c_str()]["name"]),
                  "Motor " + std::to_string(k + 1));
        std::vector<double> matrix;
        for (const auto& v : child["localMatrix3x4"].GetArray())
            matrix.push_back(v.GetDouble());
        // The identity as three rows of four, compared exactly.
        EXPECT_EQ(matrix, (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
        EXPECT_NEAR(iges.assembly["definitions"][id.c_str()]["bodies"][0]["volumeMm3"].GetDouble(),
                    6000.0, 1e-6);
    }

    // BREP: one free shape; a solid and a free face are two bodies.
    writeBrep(solidAndFace, folder.path() / "mixed.brep");
    // The staging folder is cleared before each further import, so the manifest read afterwards
    // can only come from that run.
    std::filesystem::remove_all(folder.path() / "staging");
    const Imported mixed = importInto(folder.path(), "mixed.brep");
    const auto& bodies = mixed.assembly["definitions"]["shape_1"]["bodies"];
    // The solid comes before the sheet, and the fatal check protects both indexes.
    ASSERT_EQ(bodies.Size(), 2u);
    EXPECT_STREQ(bodies[0]["kind"].GetString(), "solid");
    EXPECT_STREQ(bodies[1]["kind"].GetString(), "sheet");
    // A sheet reports an area, 4 x 5 = 20, in place of a volume.
    EXPECT_NEAR(bodies[1]["areaMm2"].GetDouble(), 20.0, 1e-9);
    EXPECT_FALSE(bodies[1].HasMember("volumeMm3"));
    // Six faces of the box and the free one.
    EXPECT_EQ(mixed.assembly["definitions"]["shape_1"]["faces"].Size(), 7u);

    // A wire model has no bodies, and keeps no curves or points either.
    writeBrep(wire, folder.path() / "wire.brep");
    std::filesystem::remove_all(folder.path() / "staging");
    // importInto also expects exit status 0, so an input with nothing to draw is a successful
    // import. Its definition is still listed, with a null mesh in the display manifest.
    const Imported wires = importInto(folder.path(), "wire.brep");
    const auto& wireModel = wires.assembly["definitions"]["shape_1"];
    EXPECT_EQ(wireModel["bodies"].Size(), 0u);
    EXPECT_EQ(wireModel["curves"].Size(), 0u);
    EXPECT_EQ(wireModel["points"].Size(), 0u);
    EXPECT_TRUE(parseJson(readFile(folder.path() /
                                   "staging/cad_display.json"))["definitions"]["shape_1"]["mesh"]
                    .IsNull());

    // A sphere's degenerated edges at the poles: curves with an empty polyline.
    writeBrep(BRepPrimAPI_MakeSphere(5.0).Shape(), folder.path() / "sphere.brep");
    std::filesystem::remove_all(folder.path() / "staging");
    const Imported sphere = importInto(folder.path(), "sphere.brep");
    const auto& ball = sphere.assembly["definitions"]["shape_1"];
    // A sphere has three edges: the seam and one degenerated edge at each pole. The last two have
    // no length to draw, so exactly two polylines are empty, yet they keep positive curve ids like
    // the seam.
    int empty = 0;
    for (const auto& curve : ball["curves"].GetArray()) {
        EXPECT_GT(curve["curveId"].GetInt(), 0);
        if (curve["polyline"].Size() == 0)
            ++empty;
    }
    EXPECT_EQ(empty, 2);
    EXPECT_STREQ(ball["faces"][0]["surfaceType"].GetString(), "sphere");
    // 4/3 x pi x 5^3, about 523.6.
    EXPECT_NEAR(ball["bodies"][0]["volumeMm3"].GetDouble(), 4.0 / 3.0 * std::numbers::pi * 125.0,
                1e-6);
}
