// What an evaluation writes, through the built program: the instanced
// preview, the region bridge, the edited STEP (read back by `import`), the
// BREP, IGES and STL exports, the source reader's ids and names, and the
// request-level refusals.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepGProp.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <IGESControl_Reader.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <gp_Trsf.hxx>

#include "EditPreview.h"
#include "cad_inputs.h"
#include "edit_runs.h"
#include "temp_folder.h"

using formwright_test::bodyVolumes;
using formwright_test::editFailure;
using formwright_test::editRequest;
using formwright_test::EditRun;
using formwright_test::evaluateEdit;
using formwright_test::parseJson;
using formwright_test::readFile;
using formwright_test::writeFile;

namespace {

// Returns a request member with a trailing comma, ready to stand in front of others. The path is
// inserted without escaping, so it must not contain quotes or backslashes. The tests pass bare
// file names, which are looked up in the run's folder.
std::string sourced(const std::string& path)
{
    return R"("source_path":")" + path + R"(",)";
}

// Built from pointer and length, so a string with a null character inside is compared whole. The
// value has to be a JSON string.
std::string text(const rapidjson::Value& value)
{
    return {value.GetString(), value.GetStringLength()};
}

// Keeps the order in which the preview lists the bodies, so comparisons with it check the order as
// well as the ids.
std::vector<std::string> bodyIds(const EditRun& run)
{
    std::vector<std::string> ids;
    for (const rapidjson::Value& body : run.preview["bodies"].GetArray())
        ids.push_back(text(body["id"]));
    return ids;
}

// Two placements of one box, a scaled third placement and a wire, as BREP.
void writePlacedBoxes(const std::filesystem::path& path)
{
    // The placements below are made from this one shape with Moved, which changes the location and
    // shares the geometry. That sharing is what the test's count of one geometry rests on.
    const TopoDS_Shape box = formwright_test::box(1, 1, 1);
    gp_Trsf shift, scale;
    shift.SetTranslation(gp_Vec(5, 0, 0));
    // Scaling about the origin by 2 turns the unit box into one of volume 8 and area 24.
    scale.SetScale(gp_Pnt(0, 0, 0), 2);
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    builder.Add(compound, box);
    builder.Add(compound, box.Moved(TopLoc_Location(shift)));
    // An edge has no faces, so it should come out as a reference and not as a body. It stands
    // between the boxes to show that it takes no number from the body sequence.
    builder.Add(compound, BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0)).Edge());
    // The false argument keeps Moved from raising an exception over a location that contains a
    // scale.
    builder.Add(compound, box.Moved(TopLoc_Location(scale), false));
    formwright_test::writeBrep(compound, path);
}

TEST(EditSource, IdsNamesAndPlacementsOfABrepSource)
{
    ombrelix_test::TempFolder folder;
    // The upper-case extension is part of the test: the format has to be recognised whatever its
    // case.
    writePlacedBoxes(folder.path() / "boxes.BREP");
    const EditRun run = evaluateEdit(folder.path(), editRequest("[]", sourced("boxes.BREP")));
    ASSERT_EQ(run.run.exitStatus, 0) << run.message();
    // The box after the edge is source_3, so bodies and references are numbered separately.
    EXPECT_EQ(bodyIds(run), (std::vector<std::string>{"source_1", "source_2", "source_3"}));
    // Shapes in a BREP file carry no names, so the reader makes them up from the kind of entry and
    // its number.
    EXPECT_EQ(text((*run.body("source_2"))["name"]), "Body 2");
    ASSERT_EQ(run.preview["references"].Size(), 1u);
    EXPECT_EQ(text(run.preview["references"][0]["name"]), "Reference 1");
    // One geometry for the three placements, each with its own matrix.
    EXPECT_EQ(run.preview["geometries"].Size(), 1u);
    const rapidjson::Value& shifted = *run.body("source_2");
    EXPECT_EQ(text(shifted["geometry"]), "1");
    // The matrix is stored row by row, so index 3 is the shift in x.
    EXPECT_DOUBLE_EQ(shifted["matrix"][3].GetDouble(), 5);
    // Bounds are given after placement: the box from 0 to 1 starts at 5.
    EXPECT_DOUBLE_EQ(shifted["bounds"][0][0].GetDouble(), 5);
    // The scaled placement's measures are scaled with it.
    const rapidjson::Value& scaled = *run.body("source_3");
    // The scale sits in the matrix's diagonal while the geometry stays the shared unit box, so the
    // measures below have to take it into account.
    EXPECT_DOUBLE_EQ(scaled["matrix"][0].GetDouble(), 2);
    // Lengths double, so volume grows by 2 * 2 * 2 and area by 2 * 2, from 1 and 6 to 8 and 24.
    EXPECT_NEAR(scaled["volume"].GetDouble(), 8, 1e-9);
    EXPECT_NEAR(scaled["area"].GetDouble(), 24, 1e-9);
    EXPECT_NEAR(scaled["solid_volumes"][0].GetDouble(), 8, 1e-9);
    EXPECT_NEAR(scaled["bounds"][1][2].GetDouble(), 2, 1e-9);

    // A reference id cannot be taken by an operation.
    EXPECT_EQ(editFailure(folder.path(),
                          R"([{"id":"reference_1","kind":"box","size":[1,1,1],"origin":[0,0,0]}])",
                          sourced("boxes.BREP")),
              "duplicate operation id");
    // A reference holds its id but is not a body, so an operation cannot target it.
    EXPECT_EQ(
        editFailure(folder.path(),
                    R"([{"id":"x","kind":"translate","target":"reference_1","offset":[0,0,0]}])",
                    sourced("boxes.BREP")),
        "body reference is no longer available: reference_1");

    // A file with nothing but an edge can be read, yet leaves no face to edit, and the source as a
    // whole is refused.
    formwright_test::writeBrep(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0)).Edge(),
                               folder.path() / "edge.brep");
    EXPECT_EQ(editFailure(folder.path(), "[]", sourced("edge.brep")),
              "CAD source contains no editable faces");
    // A STEP file's encoding is read before its model, so an absent file already fails there and
    // gets that step's message.
    EXPECT_EQ(editFailure(folder.path(), "[]", sourced("absent.step")),
              "cannot read STEP source encoding");
    // The opening line is that of a STEP file, so this gets past the encoding step and fails in
    // the STEP reader itself.
    writeFile(folder.path() / "bad.stp", "ISO-10303-21;\nnot a model\n");
    EXPECT_EQ(editFailure(folder.path(), "[]", sourced("bad.stp")), "cannot read source STEP");
}

// The sRGB colour of face i of a geometry, as 8-bit components.
std::vector<int> faceColor(const rapidjson::Value& geometry, unsigned i)
{
    std::vector<int> rgb;
    // Rounding to whole steps absorbs the small errors of colour conversion, so the tests can
    // compare with exact values such as 255, 0, 0.
    for (const rapidjson::Value& c : geometry["faces"][i]["color"].GetArray())
        rgb.push_back(static_cast<int>(std::lround(255 * c.GetDouble())));
    return rgb;
}

// Follows a body's geometry key to the geometry it is drawn with. The result points into the run's
// preview, so the run has to outlive it. The body has to exist; a key without a geometry throws,
// which fails the test.
const rapidjson::Value& geometryOf(const EditRun& run, const std::string& id)
{
    const std::string key = text((*run.body(id))["geometry"]);
    for (const rapidjson::Value& geometry : run.preview["geometries"].GetArray())
        if (text(geometry["id"]) == key)
            return geometry;
    throw std::logic_error("no geometry " + key);
}

TEST(EditSource, StepNamesColoursAndTheirInheritance)
{
    ombrelix_test::TempFolder folder;
    formwright_test::writeMotorStep(folder.path() / "motor.step");
    // The three operations act on three instances of the same core. Translate and fillet consume
    // theirs, while duplicate keeps source_2 beside the copy.
    const EditRun run = evaluateEdit(folder.path(), editRequest(R"([
        {"id":"moved","kind":"translate","target":"source_1","offset":[0,0,50]},
        {"id":"copy","kind":"duplicate","target":"source_2","offset":[0,0,-50]},
        {"id":"round","kind":"fillet","target":"source_3","edges":[1],"amount":1}])",
                                                                sourced("motor.step")));
    ASSERT_EQ(run.run.exitStatus, 0) << run.message();
    // The preview lists bodies sorted by id and not by creation, so "copy" comes before "moved"
    // although it was made later.
    EXPECT_EQ(bodyIds(run),
              (std::vector<std::string>{"copy", "moved", "round", "source_2", "source_4"}));
    EXPECT_EQ(text((*run.body("source_4"))["name"]), "Coil");
    EXPECT_EQ(text((*run.body("source_4"))["appearance"]), "copper");
    // The core's first face is blue and its other five are red, which shows whether colours stay
    // with their own faces.
    const std::vector<int> blue{0, 0, 255}, red{255, 0, 0};
    // A moved body, a copy and an untouched one have to look alike: name and face colours follow
    // the shape through both operations.
    for (const char* id : {"moved", "copy", "source_2"}) {
        EXPECT_EQ(text((*run.body(id))["name"]), "Core") << id;
        const rapidjson::Value& core = geometryOf(run, id);
        // The size is asserted, not merely expected, because the loop below indexes six faces.
        ASSERT_EQ(core["faces"].Size(), 6u) << id;
        EXPECT_EQ(faceColor(core, 0), blue) << id;
        for (unsigned i = 1; i < 6; ++i)
            EXPECT_EQ(faceColor(core, i), red) << id << " face " << i + 1;
    }
    // The fillet's new rounded face takes the target's first colour.
    const rapidjson::Value& round = geometryOf(run, "round");
    // Filleting one straight edge of a box adds a single curved face, so the only non-planar face
    // is the new one.
    int rounded = 0;
    for (unsigned i = 0; i < round["faces"].Size(); ++i)
        if (!round["faces"][i]["planar"].GetBool()) {
            ++rounded;
            // The new face has no counterpart on the target to take a colour from, so it falls
            // back to that of the target's first face.
            EXPECT_EQ(faceColor(round, i), blue);
        }
    EXPECT_EQ(rounded, 1);
}

TEST(EditPreview, GeometryKeysEdgesAndFaces)
{
    ombrelix_test::TempFolder folder;
    std::string boxes;
    // The boxes are equal in size but made by separate operations, so each has a geometry of its
    // own, ten in all. With the cylinder there are eleven, enough for keys of two digits.
    for (int k = 0; k < 10; ++k)
        boxes += R"({"id":"b)" + std::to_string(k) + R"(","kind":"box","size":[1,1,1],"origin":[)" +
                 std::to_string(2 * k) + ",0,0]},";
    const EditRun run = evaluateEdit(
        folder.path(),
        editRequest(
            "[" + boxes +
            R"({"id":"c","kind":"cylinder","height":1,"radius":1,"axis":[0,0,1],"origin":[0,0,5]}])"));
    ASSERT_EQ(run.run.exitStatus, 0) << run.message();
    std::vector<std::string> keys;
    for (const rapidjson::Value& geometry : run.preview["geometries"].GetArray())
        keys.push_back(text(geometry["id"]));
    ASSERT_EQ(keys.size(), 11u);
    // Keys are numbers written as text and sorted as text, so "10" and "11" come before "2". A
    // position in this array is therefore not the key less one.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
              (std::vector<std::string>{"1", "10", "11", "2"}));
    const rapidjson::Value& cylinder =
        run.preview["geometries"][1]; // "10": the eleventh shape, the cylinder
    // The cylinder was made last and has key "11", which the text order puts at index 2.
    EXPECT_EQ(text((*run.body("c"))["geometry"]), "11");
    EXPECT_EQ(text(run.preview["geometries"][2]["name"]), "cylinder");
    (void)cylinder;
    // A multiset, because the cylinder's two rims have the same number of points and both have to
    // be counted.
    std::multiset<unsigned> pointCounts;
    for (const rapidjson::Value& edge : run.preview["geometries"][2]["edges"].GetArray()) {
        pointCounts.insert(edge["points"].Size());
        // The full circles are written with 49 points and also carry their exact radius and axis.
        // The straight edge needs only its two ends and has no "circle" member.
        if (edge["points"].Size() == 49) {
            ASSERT_TRUE(edge.HasMember("circle"));
            EXPECT_DOUBLE_EQ(edge["circle"]["radius"].GetDouble(), 1);
            EXPECT_DOUBLE_EQ(edge["circle"]["axis"][2].GetDouble(), 1);
        } else {
            EXPECT_FALSE(edge.HasMember("circle"));
        }
    }
    // Three edges in all: the straight seam along the side and the two rims.
    EXPECT_EQ(pointCounts, (std::multiset<unsigned>{2, 49, 49}));
    // Every face is meshed; indices address the face's own positions.
    for (const rapidjson::Value& face : run.preview["geometries"][0]["faces"].GetArray()) {
        // An empty index list would make the loop below pass without checking anything.
        ASSERT_GT(face["indices"].Size(), 0u);
        // Positions are a flat list of x, y, z, so vertex i starts at 3 * i. Indices count from
        // the face's own first vertex and not from that of the whole geometry.
        for (const rapidjson::Value& index : face["indices"].GetArray())
            EXPECT_LT(3 * index.GetUint(), face["positions"].Size());
        EXPECT_TRUE(face["planar"].GetBool());
    }
}

TEST(EditPreview, FaceColoursShorterThanTheFaceMapAreRefused)
{
    // This test calls writePreviewModel directly, without a request or the built program, so it
    // can hand over a body whose colours do not fit its shape.
    formwright::BodyMap bodies;
    formwright::Body& body = bodies["b"];
    body.shape = formwright_test::box(1, 1, 1);
    // Two colours for the six faces of a box, so the third face has none.
    body.faceColors =
        std::make_shared<std::vector<Quantity_Color>>(2, Quantity_Color(Quantity_NOC_RED));
    formwright::JsonWriter writer("preview");
    writer.startObject();
    // A try block is used where EXPECT_THROW would check only the type, since the message matters
    // as well. An exception of another type is not caught here and fails the test through the
    // framework.
    try {
        formwright::writePreviewModel(writer, bodies, false);
        // Reached only if nothing was thrown, which would mean that the short list was accepted.
        ADD_FAILURE() << "a short face colour list was written";
    } catch (const std::out_of_range& e) {
        // The text is fixed, so an out_of_range raised for another reason does not pass.
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
}

TEST(EditPreview, RegionBridgeOfASolidAndAShell)
{
    ombrelix_test::TempFolder folder;
    // The solid is made first and has the later id, so the order of the definitions below can be
    // told from the order of creation.
    const EditRun run =
        evaluateEdit(folder.path(), editRequest(R"([
        {"id":"z","kind":"box","size":[1,2,3],"origin":[1,0,0]},
        {"id":"a","kind":"planar_face","profile":{"x_axis":[1,0,0],"normal":[0,0,1],"origin":[0,0,0],
            "kind":"polygon","points":[[0,0],[2,0],[2,2],[0,2]]}}])",
                                                R"("output_region_assembly":"bridge.json",)"));
    ASSERT_EQ(run.run.exitStatus, 0) << run.message();
    const std::string bridgeText = readFile(folder.path() / "bridge.json");
    // The bridge file ends with its JSON text, without a final line break.
    EXPECT_NE(bridgeText.back(), '\n');
    const rapidjson::Document bridge = parseJson(bridgeText);
    EXPECT_EQ(text(bridge["rootDefinitionId"]), "@regions");
    std::vector<std::string> keys;
    for (const auto& member : bridge["definitions"].GetObject())
        keys.push_back(text(member.name));
    // Definitions are sorted by id, and "@" sorts before the letters, which puts the root first.
    EXPECT_EQ(keys, (std::vector<std::string>{"@regions", "a", "z"}));
    // The root has one child for each of the two bodies, and each body has a definition under its
    // own id.
    EXPECT_EQ(bridge["definitions"]["@regions"]["children"].Size(), 2u);
    const rapidjson::Value& box = bridge["definitions"]["z"]["bodies"][0];
    EXPECT_EQ(text(box["kind"]), "solid");
    EXPECT_NEAR(box["volumeMm3"].GetDouble(), 6, 1e-9);
    // The box starts at x 1 and is 1 wide, so its centre is at 1.5.
    EXPECT_NEAR(box["centroidMm"][0].GetDouble(), 1.5, 1e-9);
    EXPECT_EQ(box["faceIds"].Size(), 6u);
    const rapidjson::Value& shell = bridge["definitions"]["a"]["bodies"][0];
    // A lone planar face becomes a shell: it has an area of 2 * 2 but no volume member, not even a
    // zero.
    EXPECT_EQ(text(shell["kind"]), "shell");
    EXPECT_NEAR(shell["areaMm2"].GetDouble(), 4, 1e-9);
    EXPECT_FALSE(shell.HasMember("volumeMm3"));
    // The 1 by 2 by 3 box has sides of 2, 3 and 6, so the first face is one of the two that look
    // along x.
    EXPECT_NEAR(bridge["definitions"]["z"]["faces"][0]["areaMm2"].GetDouble(), 6, 1e-9);
}

TEST(EditExport, EditedStepKeepsPartsInstancesAndAppearance)
{
    ombrelix_test::TempFolder folder;
    formwright_test::writeMotorStep(folder.path() / "motor.step");
    // Reading without operations fixes the starting point: four bodies drawn from two geometries,
    // so the deletion below can be judged against it.
    const EditRun read = evaluateEdit(folder.path(), editRequest("[]", sourced("motor.step")));
    ASSERT_EQ(read.run.exitStatus, 0) << read.message();
    EXPECT_EQ(bodyIds(read),
              (std::vector<std::string>{"source_1", "source_2", "source_3", "source_4"}));
    // Three instances of the core share one geometry.
    EXPECT_EQ(read.preview["geometries"].Size(), 2u);

    // Deleting one of the three core instances must remove that placement alone and leave the
    // shared part with the other two.
    const EditRun edit = evaluateEdit(
        folder.path(), editRequest(R"([{"id":"gone","kind":"delete_body","target":"source_3"}])",
                                   sourced("motor.step") + R"("output_step":"edited.step",)"));
    ASSERT_EQ(edit.run.exitStatus, 0) << edit.message();
    // The written STEP is judged through the program's own import, which describes the assembly
    // tree in cad_assembly.json under "staging".
    const formwright_test::ProgramRun import =
        formwright_test::importFile(folder.path(), "edited.step");
    ASSERT_EQ(import.exitStatus, 0) << import.err;
    const rapidjson::Document assembly =
        parseJson(readFile(folder.path() / "staging" / "cad_assembly.json"));
    // Definitions are found by name, because their ids are chosen by the import.
    int cores = 0;
    std::string coreId, coilId;
    for (const auto& member : assembly["definitions"].GetObject()) {
        const std::string name = text(member.value["name"]);
        // The comma joins both steps under the one condition. A second definition named "Core"
        // would replace the id, but the count would then fail the check below.
        if (name == "Core")
            ++cores, coreId = text(member.name);
        if (name == "Coil")
            coilId = text(member.name);
    }
    EXPECT_EQ(cores, 1);
    // An empty id would make the look-up by name below fail on a missing member, so the test stops
    // here first.
    ASSERT_FALSE(coilId.empty());
    EXPECT_EQ(text(assembly["definitions"][coilId.c_str()]["appearance"]), "copper");
    // Children in the whole tree are searched, because the placements may sit at any level. Index
    // 3 of the row-wise matrix is the shift in x.
    std::vector<double> coreOffsets;
    for (const auto& member : assembly["definitions"].GetObject())
        for (const rapidjson::Value& child : member.value["children"].GetArray())
            if (text(child["definitionId"]) == coreId)
                coreOffsets.push_back(child["localMatrix3x4"][3].GetDouble());
    // Two placements remain, at x 0 and 20. The comparison also fixes their order.
    EXPECT_EQ(coreOffsets, (std::vector<double>{0, 20}));
}

TEST(EditExport, IdenticalSubAssembliesAreWrittenOnce)
{
    ombrelix_test::TempFolder folder;
    formwright_test::CadDocument cad;
    // Rig holds Stage twice, at x 0 and 10, and Stage holds one Core raised by 2 in z. Sharing
    // therefore happens at the level of the sub-assembly and not only at that of the part.
    const TDF_Label rig = cad.addAssembly("Rig");
    const TDF_Label stage = cad.addAssembly("Stage");
    cad.place(stage, cad.addPart(formwright_test::box(1, 1, 1), "Core"), gp_Vec(0, 0, 2));
    cad.place(rig, stage, gp_Vec(0, 0, 0));
    cad.place(rig, stage, gp_Vec(10, 0, 0));
    cad.writeStep(folder.path() / "rig.step");
    const EditRun edit = evaluateEdit(
        folder.path(), editRequest("[]", sourced("rig.step") + R"("output_step":"edited.step",)"));
    ASSERT_EQ(edit.run.exitStatus, 0) << edit.message();
    // Editing works on a flat list, so the one part placed through two stages appears as two
    // bodies.
    EXPECT_EQ(bodyIds(edit), (std::vector<std::string>{"source_1", "source_2"}));
    // The second body's bounds include the shift of the stage that contains it.
    EXPECT_NEAR((*edit.body("source_2"))["bounds"][0][0].GetDouble(), 10, 1e-9);

    ASSERT_EQ(formwright_test::importFile(folder.path(), "edited.step").exitStatus, 0);
    const rapidjson::Document assembly =
        parseJson(readFile(folder.path() / "staging" / "cad_assembly.json"));
    // A multiset keeps duplicates, so a stage written twice would be counted as two.
    std::multiset<std::string> names;
    std::string stageId;
    for (const auto& member : assembly["definitions"].GetObject()) {
        names.insert(text(member.value["name"]));
        if (text(member.value["name"]) == "Stage")
            stageId = text(member.name);
    }
    // The two bodies have to be folded back into one Stage holding one Core; writing one stage for
    // each body would give two.
    EXPECT_EQ(names.count("Stage"), 1u);
    EXPECT_EQ(names.count("Core"), 1u);
    EXPECT_EQ(names.count("CAD"), 1u);
    std::vector<double> stageOffsets;
    for (const auto& member : assembly["definitions"].GetObject())
        for (const rapidjson::Value& child : member.value["children"].GetArray())
            if (text(child["definitionId"]) == stageId)
                stageOffsets.push_back(child["localMatrix3x4"][3].GetDouble());
    // The single definition is placed twice, at the original offsets.
    EXPECT_EQ(stageOffsets, (std::vector<double>{0, 10}));
}

// The triangle areas of a binary STL file.
double stlArea(const std::string& stl)
{
    // A binary STL has 80 bytes of header, a 4-byte triangle count and then 50 bytes for each
    // triangle. The count is copied out as it stands, which needs a little-endian host like the
    // format.
    std::uint32_t count = 0;
    std::memcpy(&count, stl.data() + 80, 4);
    // Twelve triangles, for example, make a file of 84 + 600 = 684 bytes.
    EXPECT_EQ(stl.size(), 84u + 50u * count);
    double area = 0;
    // The size check above does not stop the function, so the second condition keeps a wrong count
    // from reading past the end of the data.
    for (std::uint32_t t = 0; t < count && 84 + 50 * (t + 1) <= stl.size(); ++t) {
        float v[9];
        // Each record starts with a normal of 12 bytes, which is skipped. The nine floats after it
        // are the three corners, and the last two bytes are not needed.
        std::memcpy(v, stl.data() + 84 + 50 * t + 12, sizeof v);
        // a and b are the edges from the first corner and c is their cross product, whose length
        // is twice the triangle's area. Corners (0, 0, 0), (1, 0, 0) and (0, 2, 0) give c = (0, 0,
        // 2) and an area of 1.
        const double a[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
        const double b[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
        const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                             a[0] * b[1] - a[1] * b[0]};
        area += 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    }
    return area;
}

TEST(EditExport, BrepIgesAndStlOfABox)
{
    ombrelix_test::TempFolder folder;
    const std::string box = R"([{"id":"b","kind":"box","size":[1,2,3],"origin":[0,0,0]}])";
    // Evaluates the same box for a given export. The extra text needs its own trailing comma, as
    // it is joined to the other request members.
    const auto exported = [&](const std::string& format, const std::string& file,
                              const std::string& extra = "") {
        return evaluateEdit(folder.path(), editRequest(box, R"("output_model":")" + file +
                                                                R"(","export_format":")" + format +
                                                                R"(",)" + extra));
    };
    // A deflection of 0 is accepted here, because its limit applies only to the STL format.
    ASSERT_EQ(exported("brep", "box.brep", R"("linear_deflection":0,)").run.exitStatus, 0);
    // The exported file is read back as a source, so the box returns under the id source_1 and not
    // as "b".
    const EditRun reread = evaluateEdit(folder.path(), editRequest("[]", sourced("box.brep")));
    ASSERT_EQ(reread.run.exitStatus, 0) << reread.message();
    EXPECT_NEAR(bodyVolumes(reread)["source_1"], 6, 1e-9);

    ASSERT_EQ(exported("iges", "box.igs").run.exitStatus, 0);
    // The IGES file is checked with Open CASCADE's own reader. Its roots have to be transferred
    // before OneShape has a result to return.
    IGESControl_Reader iges;
    ASSERT_EQ(iges.ReadFile((folder.path() / "box.igs").c_str()), IFSelect_RetDone);
    iges.TransferRoots();
    GProp_GProps props;
    BRepGProp::VolumeProperties(iges.OneShape(), props);
    EXPECT_NEAR(props.Mass(), 6, 1e-6);

    ASSERT_EQ(exported("stl", "box.stl", R"("linear_deflection":0.1,)").run.exitStatus, 0);
    // Flat faces are covered exactly by triangles, so the area does not depend on the deflection.
    // The corners are whole numbers and lose nothing as 32-bit floats, which allows the tight
    // tolerance.
    EXPECT_NEAR(stlArea(readFile(folder.path() / "box.stl")), 22, 1e-9 * 22);

    // Format names are matched with their case, so "STL" is unknown. A deflection of 1e-8 is above
    // zero yet refused with the same message as 0, so the smallest accepted value lies higher than
    // that.
    const struct {
        std::string format;
        std::string extra;
        std::string message;
    } cases[] = {
        {"STL", R"("linear_deflection":0.1,)", "unsupported export format"},
        {"stl", R"("linear_deflection":0,)", "STL deflection must be positive"},
        {"stl", R"("linear_deflection":1e-8,)", "STL deflection must be positive"},
        {"stl", R"("linear_deflection":"fine",)", "expected finite number"},
        {"stl", "", "missing linear_deflection"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exported(c.format, "box.out", c.extra).message(), c.message) << c.format;
    // Without "output_model" no format is needed, but once it is given the format has no default.
    EXPECT_EQ(editFailure(folder.path(), box, R"("output_model":"box.out",)"),
              "missing export_format");
}

TEST(EditEvaluate, RequestRefusalsAndFailureRecords)
{
    ombrelix_test::TempFolder folder;
    // The rows go from text that does not parse to operations that fail. The nested brackets check
    // that extreme depth ends in an ordinary refusal, and the row before them that a byte order
    // mark is not skipped.
    const struct {
        std::string request;
        std::string message;
        // Empty when the request failed outside an operation that has an id. An entry without an
        // id is also recorded this way; the last two rows name the operation that failed.
        std::string operationId;
    } cases[] = {
        {"{\"protocol\":", "invalid edit request JSON", ""},
        {"[1]", "invalid edit request JSON", ""},
        {"\xEF\xBB\xBF{}", "invalid edit request JSON", ""},
        {std::string(200000, '[') + std::string(200000, ']'), "invalid edit request JSON", ""},
        {R"({"protocol":"ombrelix-cad-edit-v2","operations":[]})", "unsupported edit protocol", ""},
        {R"({"protocol":"ombrelix-cad-edit-v1"})", "missing operations", ""},
        {R"({"protocol":"ombrelix-cad-edit-v1","operations":{}})", "operations must be an array",
         ""},
        {R"({"protocol":"ombrelix-cad-edit-v1","operations":[{"kind":"box"}]})", "missing id", ""},
        {R"({"protocol":"ombrelix-cad-edit-v1","operations":[]})", "missing output_preview", ""},
        {R"({"protocol":"ombrelix-cad-edit-v1","operations":[],"output_preview":""})",
         "invalid output_preview", ""},
        {R"({"protocol":"ombrelix-cad-edit-v1","source_path":"absent.brep","operations":[],"output_preview":"p"})",
         "cannot read source BREP", ""},
        {R"({"protocol":"ombrelix-cad-edit-v1","operations":[{"id":"a","kind":"box","size":[1,1,1],"origin":[0,0,0]},
            {"id":"a","kind":"box","size":[1,1,1],"origin":[0,0,0]}],"output_preview":"p"})",
         "duplicate operation id", "a"},
        {R"({"protocol":"ombrelix-cad-edit-v1","operations":[{"id":"s","kind":"sphere","radius":0,"origin":[0,0,0]}],
            "output_preview":"p"})",
         "radius must be positive", "s"},
    };
    for (const auto& c : cases) {
        const EditRun run = evaluateEdit(folder.path(), c.request);
        EXPECT_EQ(run.run.exitStatus, 1) << c.request;
        EXPECT_EQ(run.message(), c.message) << c.request;
        EXPECT_EQ(run.operationId(), c.operationId) << c.request;
        // Failures are told through the exit status and the result record, and standard output
        // stays empty.
        EXPECT_EQ(run.run.out, "");
    }
    // No source and no operations is a valid request and gives an empty model, not an error.
    const EditRun none = evaluateEdit(folder.path(), editRequest("[]"));
    ASSERT_EQ(none.run.exitStatus, 0);
    EXPECT_EQ(none.result["body_count"].GetUint(), 0u);
    EXPECT_FALSE(none.result["reused_source"].GetBool());
    // The five stages are listed in alphabetical order, including those that had nothing to do,
    // such as reading a source. A consumer can rely on the keys being there.
    std::vector<std::string> stages;
    for (const auto& member : none.result["timings_ms"].GetObject())
        stages.push_back(text(member.name));
    EXPECT_EQ(stages, (std::vector<std::string>{"apply_operations", "export_model", "read_source",
                                                "region_assembly", "write_preview"}));
    // The array is present even when it is empty.
    EXPECT_EQ(none.preview["references"].Size(), 0u);

    // Exports and the bridge are written before a missing preview fails.
    writeFile(
        folder.path() / "edit.json",
        R"({"protocol":"ombrelix-cad-edit-v1","operations":[{"id":"b","kind":"box","size":[1,1,1],)"
        R"("origin":[0,0,0]}],"output_region_assembly":"r.json","output_step":"s.step"})");
    // The program is started directly with the request written above, which names a bridge and a
    // STEP file but no preview.
    const formwright_test::ProgramRun missing = formwright_test::runFormwright(
        {"evaluate", "--request", "edit.json", "--result", "result.json"}, folder.path());
    EXPECT_EQ(missing.exitStatus, 1);
    // A failed run can leave finished files behind, so their presence does not prove success; the
    // exit status does.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "r.json"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "s.step"));

    // In these rows --result comes before the mistake, so the program already knows where to
    // record the failure.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } lines[] = {
        {{"evaluate", "--result", "cl.json", "--request"}, "missing command argument"},
        {{"evaluate", "--result", "cl.json", "--verbose", "1"}, "unknown evaluate argument"},
        {{"evaluate", "--result", "cl.json"}, "evaluate requires --request and --result"},
    };
    for (const auto& c : lines) {
        // Removing the previous record makes sure that the text read below was written by this
        // run. Removing a file that is not there is no error.
        std::filesystem::remove(folder.path() / "cl.json");
        const formwright_test::ProgramRun run =
            formwright_test::runFormwright(c.arguments, folder.path());
        EXPECT_EQ(run.exitStatus, 1);
        // The record is compared as raw text, which fixes the order of its members and the absence
        // of spaces and of a final line break.
        EXPECT_EQ(readFile(folder.path() / "cl.json"),
                  R"({"outcome":"failed","operation_id":"","message":")" + c.message + R"("})");
    }
}

} // namespace
