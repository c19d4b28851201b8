// Repairs and inspection through the built `evaluate`, on small sources
// written as BREP here: sewing faces into a solid, filling an opening,
// removing a drilled hole, the gas-domain cut with its Chinese messages,
// shape repair, and the inspection issues of faces, boxes and spheres.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Wire.hxx>

#include "cad_inputs.h"
#include "edit_runs.h"
#include "temp_folder.h"

using formwright_test::bodyVolumes;
using formwright_test::editFailure;
using formwright_test::editRequest;
using formwright_test::EditRun;
using formwright_test::evaluateEdit;
using formwright_test::operationFailure;

namespace {

// Gives the expected values of the round shapes below: the coil's volume, and the length pi * 1 of
// the unit sphere's seam, which is half a great circle.
constexpr double kPi = 3.141592653589793;

// The faces of a unit cube, all (a compound of faces) or the top left out
// (one open shell).
TopoDS_Shape cubeFaces(bool asCompound, bool withTop)
{
    const TopoDS_Shape cube = formwright_test::box(1, 1, 1);
    BRep_Builder builder;
    TopoDS_Compound compound;
    TopoDS_Shell shell;
    builder.MakeCompound(compound);
    builder.MakeShell(shell);
    // Counts faces only when withTop is false, because `withTop ||` short-circuits before the
    // increment. The sixth face visited is then dropped. The checks on the open box hold for
    // whichever side is missing, since each one leaves four free edges and a volume of 1 once
    // closed.
    int k = 0;
    for (TopExp_Explorer faces(cube, TopAbs_FACE); faces.More(); faces.Next())
        if (withTop || ++k != 6) {
            if (asCompound)
                builder.Add(compound, faces.Current());
            else
                builder.Add(shell, faces.Current());
        } else {
            ++k;
        }
    // Both forms therefore return a compound: its children are either the loose faces or a single
    // shell. That difference decides how the source is numbered when read, as surface_1 to
    // surface_6 for loose faces but as surface_1 alone for a shell.
    if (!asCompound)
        builder.Add(compound, shell);
    return compound;
}

// Builds a fragment of request members, not a whole object. "faces.brep" becomes
// "source_path":"faces.brep", with the trailing comma, so that fragments such as kInspectAll can
// be appended directly. The path goes in unescaped and must hold no quotes or backslashes.
std::string sourced(const std::string& path)
{
    return R"("source_path":")" + path + R"(",)";
}

// Needs a run whose request had an "inspection" member, since the edge ids are read from the
// inspection part of the preview. The ids can be handed back as "edges" of a fill_opening on the
// same body.
std::vector<int> freeEdges(const EditRun& run, std::size_t entry = 0)
{
    std::vector<int> edges;
    // RapidJSON indexes arrays with its unsigned SizeType, hence the cast from std::size_t.
    for (const rapidjson::Value& k :
         run.preview["inspection"][static_cast<unsigned>(entry)]["free_edges"].GetArray())
        edges.push_back(k.GetInt());
    return edges;
}

std::string jsonList(const std::vector<int>& numbers)
{
    std::string text = "[";
    // The text is longer than "[" once a number has been written, so a comma goes before each
    // number but the first: {3, 7} gives "[3,7]" and an empty list gives "[]".
    for (const int k : numbers)
        text += (text.size() > 1 ? "," : "") + std::to_string(k);
    return text + "]";
}

// Flattens the issues to "code:entity_id " in the order reported, so one string comparison checks
// kinds, ids, count and order together. Each item ends in a space, which expected strings must
// keep, and a body without issues gives "".
std::string issueCodes(const rapidjson::Value& entry)
{
    std::string codes;
    for (const rapidjson::Value& issue : entry["issues"].GetArray())
        codes += std::string(issue["code"].GetString()) + ":" +
                 std::to_string(issue["entity_id"].GetInt()) + " ";
    return codes;
}

// An empty target list inspects all bodies left at the end, and thresholds of 0 keep ordinary
// edges and faces from being reported as too small. Like the result of sourced(), it ends in a
// comma.
const std::string kInspectAll = R"("inspection":{"short_edge":0,"small_face":0,"targets":[]},)";

TEST(EditRepairs, SewingSixFacesGivesTheUnitSolid)
{
    ombrelix_test::TempFolder folder;
    // The faces are written loose, so the file is read as six surface bodies and the sewing has
    // one target and five tools to join.
    formwright_test::writeBrep(cubeFaces(true, true), folder.path() / "faces.brep");
    const EditRun run =
        evaluateEdit(folder.path(), editRequest(R"([{"id":"s","kind":"sew","target":"surface_1",
        "tools":["surface_2","surface_3","surface_4","surface_5","surface_6"],"tolerance":1e-6}])",
                                                sourced("faces.brep") + kInspectAll));
    ASSERT_EQ(run.run.exitStatus, 0) << run.message();
    EXPECT_EQ(bodyVolumes(run).size(), 1u);
    EXPECT_NEAR(bodyVolumes(run)["s"], 1, 1e-9);
    EXPECT_EQ(run.preview["inspection"][0]["solid_count"].GetInt(), 1);
    EXPECT_EQ(issueCodes(run.preview["inspection"][0]), "");

    // Stops after "tools": so that each case below supplies its own value: the target repeated, a
    // number in place of a body id, and a string in place of an array.
    const std::string sew = R"([{"id":"s","kind":"sew","target":"surface_1","tools":)";
    EXPECT_EQ(editFailure(folder.path(), sew + R"(["surface_1"],"tolerance":1e-6}])",
                          sourced("faces.brep")),
              "duplicate sewing target");
    EXPECT_EQ(editFailure(folder.path(), sew + R"([2],"tolerance":1e-6}])", sourced("faces.brep")),
              "invalid sewing target");
    EXPECT_EQ(editFailure(folder.path(), sew + R"("surface_2","tolerance":1e-6}])",
                          sourced("faces.brep")),
              "select surfaces to sew");
    // The box is made by the operations themselves, so no source file or folder is needed. The
    // target is already a solid, and that is reported even though the tool list is empty as well.
    EXPECT_EQ(
        operationFailure(R"([{"id":"b","kind":"box","size":[1,1,1],"origin":[0,0,0]},)"
                         R"({"id":"s","kind":"sew","target":"b","tools":[],"tolerance":1e-6}])"),
        "sewing accepts surface bodies; use boolean union for solids");
}

TEST(EditRepairs, FillingTheOpenTopClosesTheBox)
{
    ombrelix_test::TempFolder folder;
    // Five faces in one shell, read as the single body surface_1. Their edges are already shared
    // within the shell, so the rim of the missing face is what remains free.
    formwright_test::writeBrep(cubeFaces(false, false), folder.path() / "open.brep");
    // Runs no operations, just the inspection, to learn the ids of the rim edges. The fill below
    // must use the same source, because the ids belong to that shape's own numbering.
    const EditRun inspected =
        evaluateEdit(folder.path(), editRequest("[]", sourced("open.brep") + kInspectAll));
    ASSERT_EQ(inspected.run.exitStatus, 0) << inspected.message();
    const std::vector<int> opening = freeEdges(inspected);
    ASSERT_EQ(opening.size(), 4u);

    const std::string fill = R"([{"id":"f","kind":"fill_opening","target":"surface_1","edges":)";
    const EditRun filled =
        evaluateEdit(folder.path(), editRequest(fill + jsonList(opening) + R"(,"tolerance":1e-6}])",
                                                sourced("open.brep")));
    ASSERT_EQ(filled.run.exitStatus, 0) << filled.message();
    EXPECT_NEAR(bodyVolumes(filled)["f"], 1, 1e-9);

    // Two of the four rim edges form an open chain, so they cannot bound a patch although both are
    // free.
    const std::vector<int> part(opening.begin(), opening.begin() + 2);
    EXPECT_EQ(editFailure(folder.path(), fill + jsonList(part) + R"(,"tolerance":1e-6}])",
                          sourced("open.brep")),
              "select exactly one complete closed opening");
    EXPECT_EQ(editFailure(folder.path(), fill + R"([],"tolerance":1e-6}])", sourced("open.brep")),
              "select all edges of one opening");
    // Finds the lowest edge id that is not on the rim, which is an edge between two faces. The
    // open box has 12 edges and 4 of them are free, so the search ends at 5 at the latest: a rim
    // of {1, 2, 3, 4} gives 5, and a rim without edge 1 gives 1.
    int shared = 1;
    while (std::find(opening.begin(), opening.end(), shared) != opening.end())
        ++shared;
    EXPECT_EQ(editFailure(folder.path(), fill + jsonList({shared}) + R"(,"tolerance":1e-6}])",
                          sourced("open.brep")),
              "patch boundary must contain only free edges");
    // The repeated id is reported whether or not edge 1 lies on the rim, so this case does not
    // depend on how the edges are numbered.
    EXPECT_EQ(
        editFailure(folder.path(), fill + R"([1,1],"tolerance":1e-6}])", sourced("open.brep")),
        "duplicate topology selection");
    // Edge ids start at 1, so 0 is out of range.
    EXPECT_EQ(editFailure(folder.path(), fill + R"([0],"tolerance":1e-6}])", sourced("open.brep")),
              "invalid topology selection");
}

// Four planar triangles from the apex (0.5, 0.5, 2) to the sides of the
// skew quadrilateral (0,0,0) (1,0,1) (1,1,0) (0,1,1), as a BREP compound.
void writeTent(const std::filesystem::path& path)
{
    const gp_Pnt apex(0.5, 0.5, 2);
    // The heights alternate between 0 and 1, so no plane holds all four corners: the first three
    // lie on -x + y + z = 0, while (0,1,1) gives 2. A flat patch therefore cannot close the base.
    const gp_Pnt corners[] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 0}, {0, 1, 1}};
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    for (int k = 0; k < 4; ++k) {
        // The modulo closes the ring: for k = 3 the side runs from corner 3 back to corner 0. Each
        // triangle builds its own edges, so neighbours share none until they are sewn.
        const TopoDS_Wire wire =
            BRepBuilderAPI_MakePolygon(corners[k], corners[(k + 1) % 4], apex, true).Wire();
        builder.Add(compound, BRepBuilderAPI_MakeFace(wire, true).Face());
    }
    formwright_test::writeBrep(compound, path);
}

// Sews first because the opening exists only once the triangles share their slanted edges. That
// leaves 8 edges, 4 slanted ones used by two faces each and 4 base edges that are free.
TEST(EditRepairs, ASkewOpeningGetsAFillingSurface)
{
    ombrelix_test::TempFolder folder;
    writeTent(folder.path() / "tent.brep");
    const std::string sew = R"([{"id":"tent","kind":"sew","target":"surface_1",)"
                            R"("tools":["surface_2","surface_3","surface_4"],"tolerance":1e-6})";
    const EditRun sewn =
        evaluateEdit(folder.path(), editRequest(sew + "]", sourced("tent.brep") + kInspectAll));
    ASSERT_EQ(sewn.run.exitStatus, 0) << sewn.message();
    const std::vector<int> opening = freeEdges(sewn);
    ASSERT_EQ(opening.size(), 4u);
    // This request repeats the sewing, since "tent" is a body made by the operations and not one
    // read from the file. The ids found in the first run are valid here because the same sewing
    // comes first.
    const EditRun filled = evaluateEdit(
        folder.path(),
        editRequest(sew + R"(,{"id":"closed","kind":"fill_opening","target":"tent","edges":)" +
                        jsonList(opening) + R"(,"tolerance":1e-4}])",
                    sourced("tent.brep") + kInspectAll));
    ASSERT_EQ(filled.run.exitStatus, 0) << filled.message();
    const rapidjson::Value& entry = filled.preview["inspection"][0];
    EXPECT_EQ(entry["solid_count"].GetInt(), 1);
    EXPECT_EQ(entry["free_edges"].Size(), 0u);
    // The patch is curved: the closed tent has one face that is not a plane.
    int curved = 0;
    for (const rapidjson::Value& face : filled.preview["geometries"][0]["faces"].GetArray())
        curved += face["planar"].GetBool() ? 0 : 1;
    EXPECT_EQ(curved, 1);
    // The tent's volume over the saddle: between the pyramid over the
    // corners' unit square (2/3 from z = 0) and that from z = 1 (1/3).
    const double volume = bodyVolumes(filled)["closed"];
    // The apex is at z = 2 and the base square has area 1, so the bounds are 1 * 2 / 3 and 1 * 1 /
    // 3. A patch left out or bulging beyond the corners' heights would miss this range.
    EXPECT_GT(volume, 1.0 / 3.0);
    EXPECT_LT(volume, 2.0 / 3.0);
}

TEST(EditRepairs, RemovingADrilledHoleRestoresThePlate)
{
    ombrelix_test::TempFolder folder;
    // Leaves the JSON array open, so that a request can end here with "]" or append one more
    // operation. The hole of radius 0.5 at the middle of the plate goes through its full thickness
    // of 1.
    const std::string drill = R"([{"id":"p","kind":"box","size":[4,4,1],"origin":[0,0,0]},
        {"id":"d","kind":"extrude","length":1,"target":"p","combine":"subtract","profile":{"x_axis":[1,0,0],
        "normal":[0,0,1],"origin":[0,0,0],"kind":"circle","radius":0.5,"center":[2,2]}})";
    const EditRun drilled = evaluateEdit(folder.path(), editRequest(drill + "]"));
    ASSERT_EQ(drilled.run.exitStatus, 0) << drilled.message();
    // The plate's own sides are flat, so the faces that are not planar are the wall of the hole.
    // Collecting them by shape avoids fixed face ids.
    std::vector<int> hole;
    for (const rapidjson::Value& face : drilled.preview["geometries"][0]["faces"].GetArray())
        if (!face["planar"].GetBool())
            hole.push_back(face["id"].GetInt());
    ASSERT_FALSE(hole.empty());
    const EditRun restored = evaluateEdit(
        folder.path(),
        editRequest(drill + R"(,{"id":"r","kind":"remove_hole","target":"d","faces":)" +
                    jsonList(hole) + "}]"));
    ASSERT_EQ(restored.run.exitStatus, 0) << restored.message();
    // The full plate is 4 * 4 * 1 = 16. With the hole still in place it would be about 15.21, far
    // outside the tolerance.
    EXPECT_NEAR(bodyVolumes(restored)["r"], 16, 1e-9 * 16);
    // 99 lies far above the number of faces of the drilled plate, so the id matches none. The next
    // two cases pass an empty list and a number that is no list.
    EXPECT_EQ(
        operationFailure(drill + R"(,{"id":"r","kind":"remove_faces","target":"d","faces":[99]}])"),
        "selected face no longer exists");
    EXPECT_EQ(
        operationFailure(drill + R"(,{"id":"r","kind":"remove_faces","target":"d","faces":[]}])"),
        "select the faces of the feature to remove");
    EXPECT_EQ(
        operationFailure(drill + R"(,{"id":"r","kind":"remove_faces","target":"d","faces":3}])"),
        "select feature faces or opening edges");
}

TEST(EditRepairs, GasDomainLosesTheCoilAndKeepsIt)
{
    ombrelix_test::TempFolder folder;
    // Ends in a comma, so the operation under test must follow and close the array. "far" and
    // "face" serve the failing cases: a solid that does not touch the air, and a body that is not
    // a solid.
    const std::string parts = R"([{"id":"air","kind":"box","size":[10,10,10],"origin":[-5,-5,-5]},
        {"id":"coil","kind":"preset","preset":"annular_coil","origin":[0,0,-2],"radius":3,"inner_radius":2,"height":4},
        {"id":"far","kind":"box","size":[1,1,1],"origin":[50,0,0]},
        {"id":"face","kind":"planar_face","profile":{"x_axis":[1,0,0],"normal":[0,0,1],"origin":[0,0,0],
            "kind":"polygon","points":[[0,0],[1,0],[1,1]]}},)";
    // Ring area times height, pi * (3² - 2²) * 4, about 62.83. The coil lies wholly inside the air
    // box, so the gas domain keeps 1000 - 62.83 = 937.17.
    const double coil = kPi * (9 - 4) * 4;
    const EditRun run = evaluateEdit(
        folder.path(), editRequest(parts + R"({"id":"g","kind":"repair_gas_domain","target":"air",
            "tools":["coil"]}])"));
    ASSERT_EQ(run.run.exitStatus, 0) << run.message();
    EXPECT_NEAR(bodyVolumes(run)["g"], 1000 - coil, 1e-6 * 1000);
    EXPECT_NEAR(bodyVolumes(run)["coil"], coil, 1e-6 * coil);
    // The target is replaced by the result "g", while the coil, a tool, stays as a body with its
    // volume unchanged.
    EXPECT_EQ(run.body("air"), nullptr);

    const std::string gas = R"({"id":"g","kind":"repair_gas_domain","target":"air","tools":)";
    // The messages are compared as exact text, so any change of wording or punctuation in the
    // program must be repeated here. In turn they say that the bodies must differ (twice), that
    // parts must be selected, that nothing overlaps, that solids are required, and that inner
    // solids must be selected.
    const struct {
        std::string tools;
        std::string message;
    } cases[] = {
        {R"(["air"])", "气体域和内部实体必须各不相同"},
        {R"(["coil","coil"])", "气体域和内部实体必须各不相同"},
        {R"([])", "请选择气体实体及需要保留的内部零件"},
        {R"(["far"])", "未发现气体域与其他实体的体积重叠，无需修复"},
        {R"(["face"])", "气体域修复只支持实体，请先将曲面缝合为实体"},
        {R"("coil")", "请选择需要保留的内部实体"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(operationFailure(parts + gas + c.tools + "}]"), c.message) << c.tools;
    // With the roles swapped, the air box covers the whole coil and the cut leaves nothing.
    EXPECT_EQ(operationFailure(parts + R"({"id":"g","kind":"repair_gas_domain","target":"coil",)"
                                       R"("tools":["air"]}])"),
              "扣除后气体域为空，请改选包覆内部零件的气体实体");
}

TEST(EditRepairs, RepairingAClosedShellGivesASolid)
{
    ombrelix_test::TempFolder folder;
    // All six faces in one closed shell, but no solid around it, so the solid counted below comes
    // from the repair.
    formwright_test::writeBrep(cubeFaces(false, true), folder.path() / "shell.brep");
    const EditRun run = evaluateEdit(
        folder.path(),
        editRequest(R"([{"id":"r","kind":"repair_shape","target":"surface_1","tolerance":1e-6}])",
                    sourced("shell.brep") + kInspectAll));
    ASSERT_EQ(run.run.exitStatus, 0) << run.message();
    EXPECT_EQ(run.preview["inspection"][0]["solid_count"].GetInt(), 1);
    EXPECT_NEAR(bodyVolumes(run)["r"], 1, 1e-9);
    // Zero itself is refused, not just negative tolerances.
    EXPECT_EQ(
        editFailure(folder.path(),
                    R"([{"id":"r","kind":"repair_shape","target":"surface_1","tolerance":0}])",
                    sourced("shell.brep")),
        "tolerance must be positive");
}

TEST(EditInspection, IssuesOfAFaceABoxAndASphere)
{
    ombrelix_test::TempFolder folder;
    // The translation replaces b_box with b_copy, so four operations leave three bodies. That is
    // also why naming b_box as an inspection target fails further down.
    const std::string bodies =
        R"([{"id":"a_face","kind":"planar_face","profile":{"x_axis":[1,0,0],"normal":[0,0,1],
            "origin":[0,0,0],"kind":"polygon","points":[[0,0],[1,0],[1,1],[0,1]]}},
        {"id":"b_box","kind":"box","size":[1,1,1],"origin":[0,0,0]},
        {"id":"b_copy","kind":"translate","target":"b_box","offset":[3,0,0]},
        {"id":"c_sphere","kind":"sphere","radius":1,"origin":[0,0,0]}])";
    const EditRun run = evaluateEdit(
        folder.path(),
        editRequest(bodies, R"("inspection":{"short_edge":0.5,"small_face":0,"targets":[]},)"));
    ASSERT_EQ(run.run.exitStatus, 0) << run.message();
    const rapidjson::Value& entries = run.preview["inspection"];
    ASSERT_EQ(entries.Size(), 3u);
    EXPECT_EQ(std::string(entries[0]["body_id"].GetString()), "a_face");
    EXPECT_EQ(entries[0]["solid_count"].GetInt(), 0);
    // The id 0 marks an issue of the body as a whole; the four sides of the square follow with
    // their edge ids from 1. Its edges of length 1 are above the threshold of 0.5 and are not
    // reported as short.
    EXPECT_EQ(issueCodes(entries[0]),
              "surface_body:0 free_edge:1 free_edge:2 free_edge:3 free_edge:4 ");
    EXPECT_EQ(issueCodes(entries[1]), "");
    EXPECT_TRUE(entries[1]["valid"].GetBool());
    // The sphere's seam is its one edge with a length (pi); the poles are
    // degenerated and never short.
    EXPECT_EQ(issueCodes(entries[2]), "");
    // A threshold of 4 is above the seam's length of pi, so the seam is now reported, with its
    // length as the value. The box and the face have edges of length 1 that would be reported too,
    // so the targets are limited to the sphere.
    const EditRun strict = evaluateEdit(
        folder.path(),
        editRequest(bodies,
                    R"("inspection":{"short_edge":4,"small_face":0,"targets":["c_sphere"]},)"));
    ASSERT_EQ(strict.run.exitStatus, 0) << strict.message();
    ASSERT_EQ(strict.preview["inspection"].Size(), 1u);
    const rapidjson::Value& issues = strict.preview["inspection"][0]["issues"];
    ASSERT_EQ(issues.Size(), 1u);
    EXPECT_EQ(std::string(issues[0]["code"].GetString()), "short_edge");
    EXPECT_NEAR(issues[0]["value"].GetDouble(), kPi, 1e-9);

    // Each row spoils one member of the inspection and leaves the others valid, so the message can
    // be traced to that member. The operations are the ones that succeeded above.
    const struct {
        std::string inspection;
        std::string message;
    } cases[] = {
        {R"({"short_edge":0,"small_face":-1,"targets":[]})",
         "inspection thresholds must be finite and nonnegative"},
        {R"({"short_edge":0,"small_face":0,"targets":"a_face"})",
         "inspection targets must be an array"},
        {R"({"short_edge":0,"small_face":0,"targets":[1]})", "invalid inspection target"},
        {R"({"short_edge":0,"small_face":0,"targets":["b_box"]})",
         "body reference is no longer available: b_box"},
        {R"({"small_face":0,"targets":[]})", "missing short_edge"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editFailure(folder.path(), bodies, R"("inspection":)" + c.inspection + ","),
                  c.message)
            << c.inspection;
}

} // namespace
