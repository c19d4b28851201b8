// Edit operations through the built `evaluate`: volumes of primitives,
// presets, booleans, transforms, features and repairs against their known
// values, and each refusal's message through the failure record.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edit_runs.h"
#include "temp_folder.h"

using formwright_test::bodyVolumes;
using formwright_test::editFailure;
using formwright_test::editRequest;
using formwright_test::EditRun;
using formwright_test::evaluateEdit;
using formwright_test::operationFailure;

namespace {

// Expected volumes of the round bodies are written as multiples of this, such as 20 * kPi for a
// cylinder of radius 2 and height 5.
constexpr double kPi = 3.141592653589793;

// Cube a spans x 0 to 1 and cube b spans x 0.5 to 1.5, so they overlap in half a cube. The text
// ends without a comma, so whatever is appended has to bring its own.
const std::string kUnitCubes = R"({"id":"a","kind":"box","size":[1,1,1],"origin":[0,0,0]},
    {"id":"b","kind":"box","size":[1,1,1],"origin":[0.5,0,0]})";

// The body is a comma-separated list of operation objects with no trailing comma, because it is
// wrapped as it stands into a JSON array. Operations run in the order written, so a body has to be
// made before a later entry refers to it.
std::string ops(const std::string& body)
{
    return "[" + body + "]";
}

// Checks the whole set of bodies a run left behind, not only the listed ones: an input that should
// have been consumed but is still there fails the id comparison. The assertion on the exit status
// leaves only this helper, so the calling test goes on after a failed run and has to guard its own
// look-ups.
void expectVolumes(const EditRun& run, const std::map<std::string, double>& expected)
{
    ASSERT_EQ(run.run.exitStatus, 0) << run.message();
    // Both maps are sorted by id, so the two id lists built from them can be compared directly,
    // whatever order the bodies were created in.
    const std::map<std::string, double> volumes = bodyVolumes(run);
    std::vector<std::string> ids;
    for (const auto& [id, volume] : volumes)
        ids.push_back(id);
    std::vector<std::string> expectedIds;
    for (const auto& [id, volume] : expected)
        expectedIds.push_back(id);
    // Comparing ids before volumes makes a missing or surplus body show up as a readable
    // difference between two lists.
    EXPECT_EQ(ids, expectedIds);
    // A missing id was already reported by the list comparison. The count check skips it here,
    // since at() would throw and hide the remaining volumes.
    for (const auto& [id, volume] : expected)
        if (volumes.count(id)) {
            // The tolerance is relative, one millionth of the expected volume, so 7994 and 0.5 are
            // held to the same accuracy. It also means that expected volumes must be positive: a
            // zero would demand exact equality.
            EXPECT_NEAR(volumes.at(id), volume, 1e-6 * volume) << id;
        }
}

// Returns the middle of the bounding box in x, which equals the centroid only for shapes symmetric
// in x, such as the boxes it is used on. The body has to exist, since the pointer is dereferenced
// without a check.
double centroidX(const EditRun& run, const std::string& id)
{
    // The first entry of bounds is the minimum corner and the second the maximum corner, each as
    // x, y, z.
    const rapidjson::Value& bounds = (*run.body(id))["bounds"];
    return 0.5 * (bounds[0][0].GetDouble() + bounds[1][0].GetDouble());
}

TEST(EditPrimitives, VolumesAndStylesOfPrimitivesAndPresets)
{
    ombrelix_test::TempFolder folder;
    // The air box takes its origin as its minimum corner: it spans x 90 to 110 and y and z -10 to
    // 10, which encloses the void box at x 100 to 101. The bodies lie in one request, and many of
    // them overlap in space; without a boolean between them they stay separate.
    const EditRun run = evaluateEdit(folder.path(), editRequest(ops(R"(
        {"id":"box","kind":"box","size":[1,2,3],"origin":[1,1,1]},
        {"id":"cyl","kind":"cylinder","height":5,"radius":2,"axis":[0,0,1],"origin":[0,0,0]},
        {"id":"sph","kind":"sphere","radius":3,"origin":[0,0,0]},
        {"id":"coil","kind":"preset","preset":"annular_coil","origin":[0,0,0],"radius":5,"inner_radius":3,"height":4},
        {"id":"rect","kind":"preset","preset":"rectangular_coil","origin":[0,0,0],"size":[10,8,2],"wall":1},
        {"id":"u","kind":"preset","preset":"u_core","origin":[0,0,0],"size":[10,8,2],"wall":1},
        {"id":"e","kind":"preset","preset":"e_core","origin":[0,0,0],"size":[5,5,1],"wall":1},
        {"id":"void","kind":"box","size":[1,2,3],"origin":[100,0,0]},
        {"id":"air","kind":"preset","preset":"air_box","origin":[90,-10,-10],"size":[20,20,20],"voids":["void"]})")));
    // The coil is pi * (25 - 9) * 4. The rectangular coil is 10 * 8 * 2 less a window of 8 * 6 *
    // 2, so 160 - 96. The U core is open on one side and its window is 8 * 7 * 2, so 160 - 112.
    // The E core is a back of 5 and three legs of 4. The air is 8000 less the void's 6, and the
    // void itself stays as a body.
    expectVolumes(run, {{"box", 6},
                        {"cyl", 20 * kPi},
                        {"sph", 36 * kPi},
                        {"coil", 64 * kPi},
                        {"rect", 64},
                        {"u", 48},
                        {"e", 17},
                        {"void", 6},
                        {"air", 7994}});
    // A failed assertion inside expectVolumes does not end this test, so the pointer is checked
    // again before it is dereferenced below.
    ASSERT_NE(run.body("box"), nullptr);
    // The surface of a 1 by 2 by 3 box is 2 * (2 + 3 + 6) = 22.
    EXPECT_NEAR((*run.body("box"))["area"].GetDouble(), 22, 1e-9 * 22);
    // An operation without a name gives its body the operation's kind as name. Here id and kind
    // are both "box"; the later check on "b3" tells the two apart.
    EXPECT_EQ(std::string((*run.body("box"))["name"].GetString()), "box");
    // Plain primitives leave both members out instead of writing defaults, while the coil and core
    // presets below bring an appearance of their own.
    EXPECT_FALSE(run.body("box")->HasMember("appearance"));
    EXPECT_FALSE(run.body("box")->HasMember("color"));
    const rapidjson::Value& coil = *run.body("coil");
    EXPECT_EQ(std::string(coil["appearance"].GetString()), "copper");
    EXPECT_NEAR(coil["color"][0].GetDouble(), 0.72, 1e-6);
    EXPECT_NEAR(coil["color"][1].GetDouble(), 0.40, 1e-6);
    EXPECT_NEAR(coil["color"][2].GetDouble(), 0.20, 1e-6);
    EXPECT_EQ(std::string((*run.body("air"))["appearance"].GetString()), "air");
    EXPECT_EQ(std::string((*run.body("e"))["appearance"].GetString()), "ferrite");
}

TEST(EditPrimitives, RefusalsOfBadDimensions)
{
    ombrelix_test::TempFolder folder;
    // This box spans x 9.5 to 10.5 and so sticks out by 0.5 from an air box spanning 0 to 10. The
    // trailing comma lets the air box operation follow directly.
    const std::string outside = R"({"id":"v","kind":"box","size":[1,1,1],"origin":[9.5,0,0]},)";
    // Several rows sit exactly on a limit: an E core of width 3 with wall 1 has three legs and
    // nothing left for windows, and a rectangular coil of depth 2 with wall 1 has no opening. The
    // two toroid rows fix the order of checks, since without an origin the missing origin is
    // reported before the unknown preset. The zero axis row expects the text of Open CASCADE's own
    // exception, passed on unchanged.
    const struct {
        // One or more operations without the enclosing brackets, which ops() adds.
        std::string operations;
        // Compared in full, so a change of wording in the program has to be made here too.
        std::string message;
    } cases[] = {
        {R"({"id":"x","kind":"box","size":[1,0,1],"origin":[0,0,0]})",
         "box dimensions must be positive"},
        {R"({"id":"x","kind":"box","size":[1,1],"origin":[0,0,0]})", "expected three coordinates"},
        {R"({"id":"x","kind":"box","size":[1,1,"a"],"origin":[0,0,0]})", "expected finite number"},
        {R"({"id":"x","kind":"cylinder","height":1,"radius":0,"axis":[0,0,1],"origin":[0,0,0]})",
         "radius must be positive"},
        {R"({"id":"x","kind":"cylinder","height":1,"radius":1,"axis":[0,0,0],"origin":[0,0,0]})",
         "gp_Dir() - input vector has zero norm"},
        {R"({"id":"x","kind":"preset","preset":"annular_coil","origin":[0,0,0],"radius":3,"inner_radius":3,"height":1})",
         "inner radius must be smaller than outer radius"},
        {R"({"id":"x","kind":"preset","preset":"e_core","origin":[0,0,0],"size":[3,5,1],"wall":1})",
         "wall thickness leaves no valid window"},
        {R"({"id":"x","kind":"preset","preset":"rectangular_coil","origin":[0,0,0],"size":[5,2,1],"wall":1})",
         "wall thickness leaves no valid window"},
        {R"({"id":"x","kind":"preset","preset":"toroid","origin":[0,0,0]})",
         "unsupported CAD preset: toroid"},
        {R"({"id":"x","kind":"preset","preset":"toroid"})", "missing origin"},
        {R"({"id":"x","kind":"preset","preset":"air_box","origin":[0,0,0],"size":[1,1,0],"voids":[]})",
         "preset dimensions must be positive"},
        {R"({"id":"x","kind":"preset","preset":"air_box","origin":[0,0,0],"size":[5,5,5],"voids":"v"})",
         "air domain voids must be body references"},
        {R"({"id":"x","kind":"preset","preset":"air_box","origin":[0,0,0],"size":[5,5,5],"voids":[3]})",
         "invalid air domain body reference"},
        {R"({"id":"x","kind":"preset","preset":"air_sphere","origin":[0,0,0],"radius":5,"voids":["ghost"]})",
         "body reference is no longer available: ghost"},
        {outside +
             R"({"id":"x","kind":"preset","preset":"air_box","origin":[0,0,0],"size":[10,10,10],"voids":["v"]})",
         "air domain must fully enclose every referenced body; increase its dimensions"},
    };
    // The operations are printed with a mismatch, because the rows share one assertion and could
    // not be told apart otherwise.
    for (const auto& c : cases)
        EXPECT_EQ(operationFailure(ops(c.operations)), c.message) << c.operations;

    // A u_core whose window is as deep as its wall is still a core.
    const EditRun u = evaluateEdit(
        folder.path(),
        editRequest(ops(
            R"({"id":"u","kind":"preset","preset":"u_core","origin":[0,0,0],"size":[4,2,1],"wall":1})")));
    // The block is 4 * 2 * 1 = 8, and the window is 2 wide, 1 deep and 1 thick, which removes 2.
    expectVolumes(u, {{"u", 8 - 2}});
}

TEST(EditBooleans, TwoOffsetCubesByInclusionExclusion)
{
    // The overlap of each pair is 0.5, so the union is 1 + 1 - 0.5 = 1.5, the intersection is 0.5
    // and a subtraction leaves 1 - 0.5 = 0.5.
    ombrelix_test::TempFolder folder;
    // One pair of unit cubes offset by 0.5 in x per kind, each pair 10 apart.
    const char* kinds[] = {"union", "subtract", "intersect", "subtract_keep_tool"};
    // All pairs go into one request, which also shows that each boolean consumes only the bodies
    // it names.
    std::string operations;
    // The bound has to match the number of kinds. Round k makes the ids a, b and r followed by k,
    // so r3 is the result of "subtract_keep_tool".
    for (int k = 0; k < 4; ++k) {
        // x is kept as text because the second cube's origin is made by gluing ".5" to it: for k =
        // 2 the cubes start at 20 and 20.5.
        const std::string n = std::to_string(k), x = std::to_string(10 * k);
        operations += R"({"id":"a)" + n + R"(","kind":"box","size":[1,1,1],"origin":[)" + x +
                      R"(,0,0]},)" + R"({"id":"b)" + n +
                      R"(","kind":"box","size":[1,1,1],"origin":[)" + x + R"(.5,0,0]},)" +
                      R"({"id":"r)" + n + R"(","kind":")" + kinds[k] + R"(","target":"a)" + n +
                      R"(","tool":"b)" + n + R"("},)";
    }
    // The operations built above end in a comma, which the four appended here complete. They lie
    // at y 5, clear of the pairs. Cubes at x 0, 0.5 and 1 unite into a bar from 0 to 2 with volume
    // 2, through a "tools" list instead of a single "tool".
    const EditRun run = evaluateEdit(folder.path(), editRequest(ops(operations + R"(
        {"id":"a","kind":"box","size":[1,1,1],"origin":[0,5,0]},
        {"id":"b","kind":"box","size":[1,1,1],"origin":[0.5,5,0]},
        {"id":"c","kind":"box","size":[1,1,1],"origin":[1,5,0]},
        {"id":"r","kind":"union","target":"a","tools":["b","c"],"name":"Bar"})")));
    // The kept tool stays with its id; every other input is consumed.
    expectVolumes(run, {{"r0", 1.5}, {"r1", 0.5}, {"r2", 0.5}, {"b3", 1}, {"r3", 0.5}, {"r", 2}});
    ASSERT_NE(run.body("r"), nullptr);
    // A name given on the boolean is used for its result.
    EXPECT_EQ(std::string((*run.body("r"))["name"].GetString()), "Bar");
    // The kept tool still has the name it got when it was made, from its kind.
    EXPECT_EQ(std::string((*run.body("b3"))["name"].GetString()), "box");
}

TEST(EditBooleans, Refusals)
{
    ombrelix_test::TempFolder folder;
    // Some rows settle which problem is reported when there are several. With both bodies unknown,
    // the tool is named and not the target. An empty "tools" list counts as given, so the "tool"
    // beside it does not rescue the union. "Box" is refused because kinds are matched with their
    // case. The last row shows that a translate consumes its target: b is gone for the operation
    // after it.
    const struct {
        std::string operation;
        std::string message;
    } cases[] = {
        {R"({"id":"r","kind":"intersect","target":"a","tool":"far"})",
         "operation produced an empty result"},
        {R"({"id":"r","kind":"subtract","target":"a","tool":"a"})",
         "boolean operation needs two different bodies"},
        {R"({"id":"r","kind":"subtract","target":"ghost","tool":"phantom"})",
         "body reference is no longer available: phantom"},
        {R"({"id":"r","kind":"union","target":"a","tool":"b","tools":[]})",
         "union needs at least two different bodies"},
        {R"({"id":"r","kind":"union","target":"a","tools":["a"]})", "union needs distinct bodies"},
        {R"({"id":"r","kind":"union","target":"a","tools":["b","b"]})",
         "union needs distinct bodies"},
        {R"({"id":"r","kind":"Box","size":[1,1,1],"origin":[0,0,0]})",
         "unsupported edit operation: Box"},
        {R"({"id":"a","kind":"box","size":[1,1,1],"origin":[0,0,0]})", "duplicate operation id"},
        {R"({"id":"r","kind":"translate","target":"b","offset":[1,0,0]},{"id":"s","kind":"delete_body","target":"b"})",
         "body reference is no longer available: b"},
    };
    // The commas on both sides join it to kUnitCubes, which ends without one, and to the operation
    // under test. It spans 5 to 6 on every axis and so shares nothing with cube a, which makes
    // their intersection empty.
    const std::string far = R"(,{"id":"far","kind":"box","size":[1,1,1],"origin":[5,5,5]},)";
    for (const auto& c : cases)
        EXPECT_EQ(operationFailure(ops(kUnitCubes + far + c.operation)), c.message) << c.operation;
}

TEST(EditTransforms, MovesCopiesMirrorsAndPatterns)
{
    ombrelix_test::TempFolder folder;
    // Translate and rotate replace their target, so "shaft" and "spun" are missing from the
    // expected bodies. Mirror, duplicate and both patterns leave theirs in place, which is why "m"
    // can serve four operations and still be there at the end.
    const EditRun run = evaluateEdit(folder.path(), editRequest(ops(R"(
        {"id":"shaft","kind":"box","size":[1,1,1],"origin":[0,0,0],"name":"Shaft"},
        {"id":"moved","kind":"translate","target":"shaft","offset":[2,0,0],"name":"translate"},
        {"id":"spun","kind":"box","size":[2,1,1],"origin":[1,0,0]},
        {"id":"turned","kind":"rotate","target":"spun","angle":90,"axis":[0,0,1],"origin":[0,0,0]},
        {"id":"m","kind":"box","size":[1,1,1],"origin":[3,10,0]},
        {"id":"mirrored","kind":"mirror","target":"m","angle":90,"origin":[0,0,0]},
        {"id":"copy","kind":"duplicate","target":"m","offset":[0,5,0]},
        {"id":"ring","kind":"circular_pattern","target":"m","count":4,"angle":90,"origin":[0,0,0]},
        {"id":"row","kind":"linear_pattern","target":"m","count":2,"offset":[0,0,3]})")));
    // A pattern's count includes the original, but its body holds only the copies: count 4 gives
    // "ring" a volume of 3, and count 2 gives "row" a volume of 1.
    expectVolumes(run, {{"moved", 1},
                        {"turned", 2},
                        {"m", 1},
                        {"mirrored", 1},
                        {"copy", 1},
                        {"ring", 3},
                        {"row", 1}});
    // The target's name survives the move, even though the translate carries a name of its own.
    EXPECT_EQ(std::string((*run.body("moved"))["name"].GetString()), "Shaft");
    // The shaft spans x 0 to 1, and the offset of 2 takes it to 2 to 3, with its middle at 2.5.
    EXPECT_NEAR(centroidX(run, "moved"), 2.5, 1e-9);
    // Rotating (1..3, 0..1) by 90 degrees about z gives x in -1..0, y in 1..3.
    const rapidjson::Value& turned = (*run.body("turned"))["bounds"];
    EXPECT_NEAR(turned[0][0].GetDouble(), -1, 1e-7);
    EXPECT_NEAR(turned[1][0].GetDouble(), 0, 1e-7);
    EXPECT_NEAR(turned[0][1].GetDouble(), 1, 1e-7);
    EXPECT_NEAR(turned[1][1].GetDouble(), 3, 1e-7);
    // The box spans x 3 to 4, so a middle of -3.5 shows that an angle of 90 negates x.
    EXPECT_NEAR(centroidX(run, "mirrored"), -3.5, 1e-7);
    // The copy takes over the name of "m", itself taken from its kind, and not the kind
    // "duplicate".
    EXPECT_EQ(std::string((*run.body("copy"))["name"].GetString()), "box");
    // The quarter turns place the copies around the origin: x from -11 to 11.
    const rapidjson::Value& ring = (*run.body("ring"))["bounds"];
    // The original spans x 3 to 4 and y 10 to 11. A quarter turn maps (x, y) to (-y, x), which
    // gives x -11 to -10; the half turn gives -4 to -3 and the third turn 10 to 11.
    EXPECT_NEAR(ring[0][0].GetDouble(), -11, 1e-7);
    EXPECT_NEAR(ring[1][0].GetDouble(), 11, 1e-7);
    // The copies do not touch, so the one body lists the volumes of three separate solids.
    EXPECT_EQ((*run.body("ring"))["solid_volumes"].Size(), 3u);

    const std::string m = R"({"id":"m","kind":"box","size":[1,1,1],"origin":[0,0,0]},)";
    // Values below and above the range, a fraction and a quoted number share one message. They are
    // spliced in as raw JSON text, so the last one arrives as a string.
    for (const std::string count : {"1", "101", "2.5", "\"3\""})
        EXPECT_EQ(operationFailure(
                      ops(m + R"({"id":"p","kind":"circular_pattern","target":"m","count":)" +
                          count + R"(,"angle":90,"origin":[0,0,0]})")),
                  "pattern count must be between 2 and 100")
            << count;
}

TEST(EditFeatures, ExtrusionsFilletsChamfersAndPushedFaces)
{
    ombrelix_test::TempFolder folder;
    // A circle around the middle of the unit plate's face at z 0. The fragment is a bare member
    // without a comma after it; the text that follows it supplies one.
    const std::string circle =
        R"("profile":{"x_axis":[1,0,0],"normal":[0,0,1],"origin":[0,0,0],"kind":"circle",
        "radius":0.25,"center":[0.5,0.5]})";
    // Edge and face numbers count from 1 on the target's current shape. Each feature consumes its
    // target, so the plate and the plain boxes do not appear among the results.
    const EditRun run = evaluateEdit(
        folder.path(), editRequest(ops(R"(
        {"id":"rod","kind":"extrude","length":5,"profile":{"x_axis":[1,0,0],"normal":[0,0,1],"origin":[0,0,0],
            "kind":"circle","radius":2,"center":[10,10]}},
        {"id":"down","kind":"extrude","length":-1,"profile":{"x_axis":[1,0,0],"normal":[0,0,1],"origin":[0,0,0],
            "kind":"polygon","points":[[20,0],[21,0],[21,1]]}},
        {"id":"plate","kind":"box","size":[1,1,1],"origin":[0,0,0]},
        {"id":"drilled","kind":"extrude","length":1,)" +
                                       circle + R"(,"target":"plate","combine":"subtract"},
        {"id":"f0","kind":"box","size":[1,1,1],"origin":[0,5,0]},
        {"id":"f","kind":"fillet","target":"f0","edges":[1],"amount":0.1},
        {"id":"c0","kind":"box","size":[1,1,1],"origin":[0,8,0]},
        {"id":"c","kind":"chamfer","target":"c0","edges":[1],"amount":0.1},
        {"id":"p0","kind":"box","size":[1,1,1],"origin":[0,-5,0]},
        {"id":"p","kind":"push_face","target":"p0","face":6,"distance":0.5},
        {"id":"q0","kind":"box","size":[1,1,1],"origin":[0,-8,0]},
        {"id":"q","kind":"push_face","target":"q0","face":6,"distance":-0.5})")));
    // The drilled hole removes pi * 0.25 * 0.25 over a length of 1. The fillet removes a square of
    // side 0.1 less a quarter disc, 0.01 * (1 - pi / 4), and the chamfer half that square, 0.005.
    // The triangle has area 0.5, and its volume stays positive although its length is -1.
    expectVolumes(run, {{"rod", 20 * kPi},
                        {"down", 0.5},
                        {"drilled", 1 - kPi * 0.0625},
                        {"f", 1 - 0.01 * (1 - kPi / 4)},
                        {"c", 0.995},
                        {"p", 1.5},
                        {"q", 0.5}});
    // A negative length extrudes against the profile's normal, so the body reaches down to z -1.
    EXPECT_NEAR((*run.body("down"))["bounds"][0][2].GetDouble(), -1, 1e-7);
    // Face 6 of the box is its upper z face: pushing it by 0.5 raises the top from 1 to 1.5.
    EXPECT_NEAR((*run.body("p"))["bounds"][1][2].GetDouble(), 1.5, 1e-7);
}

TEST(EditFeatures, SketchFacesAndRegionOffsets)
{
    ombrelix_test::TempFolder folder;
    // The disc's x axis leans out of the sketch plane on purpose. The "d" outline is a straight
    // line from (0, -1) to (0, 1), closed by an arc through (1, 0), which makes a half disc of
    // radius 1.
    const EditRun run = evaluateEdit(folder.path(), editRequest(ops(R"(
        {"id":"disc","kind":"planar_face","profile":{"x_axis":[1,0,1],"normal":[0,0,1],"origin":[0,0,5],
            "kind":"circle","radius":2,"center":[1,1]}},
        {"id":"d","kind":"planar_face","profile":{"x_axis":[1,0,0],"normal":[0,0,1],"origin":[0,0,0],"kind":"wire",
            "segments":[{"kind":"line","start":[0,-1],"end":[0,1]},{"kind":"arc","start":[0,1],"through":[1,0],"end":[0,-1]}]}},
        {"id":"square","kind":"planar_face","profile":{"x_axis":[1,0,0],"normal":[0,0,1],"origin":[0,0,5],
            "kind":"polygon","points":[[0,0],[1,0],[1,1],[0,1]]}},
        {"id":"grown","kind":"offset_region","target":"square","distance":0.1})")));
    // Faces enclose no volume, so the checks here use areas and bounds instead of expectVolumes.
    ASSERT_EQ(run.run.exitStatus, 0) << run.message();
    const auto area = [&](const char* id) { return (*run.body(id))["area"].GetDouble(); };
    EXPECT_NEAR(area("disc"), 4 * kPi, 1e-6 * 4 * kPi);
    const rapidjson::Value& disc = (*run.body("disc"))["bounds"];
    // Centre 1 less radius 2 gives -1, which holds only if the leaning x axis is laid into the
    // plane and brought to unit length.
    EXPECT_NEAR(disc[0][0].GetDouble(), -1, 1e-6);
    // Centre 1 plus radius 2 gives 3. A sketch y axis pointing the other way would give 1.
    EXPECT_NEAR(disc[1][1].GetDouble(), 3, 1e-6);
    // The whole disc stays at the height of its origin; an x axis used as given would tilt it.
    EXPECT_NEAR(disc[0][2].GetDouble(), 5, 1e-9);
    EXPECT_NEAR(area("d"), kPi / 2, 1e-6);
    // The side grows by 0.1 at both ends, so the area is 1.2 * 1.2. The corners stay sharp:
    // rounded ones would give about 1.431.
    EXPECT_NEAR(area("grown"), 1.44, 1e-9);
    // The offset lies on the square's own plane.
    EXPECT_NEAR((*run.body("grown"))["bounds"][0][2].GetDouble(), 5, 1e-9);
    EXPECT_NEAR((*run.body("grown"))["bounds"][1][2].GetDouble(), 5, 1e-9);
    // Unlike push_face, offset_region leaves its target in place.
    EXPECT_TRUE(run.body("square"));
}

TEST(EditFeatures, Refusals)
{
    ombrelix_test::TempFolder folder;
    // Two targets for the cases: a box with 12 edges and six flat faces, and a cylinder whose face
    // 1 is curved. The trailing comma lets the operation under test follow.
    const std::string box = R"({"id":"b","kind":"box","size":[1,1,1],"origin":[0,0,0]},
        {"id":"cy","kind":"cylinder","height":1,"radius":1,"axis":[0,0,1],"origin":[5,0,0]},)";
    // A sketch frame on the plane z 0 that ends in a comma, so a profile's own members can follow
    // it.
    const std::string frame = R"("x_axis":[1,0,0],"normal":[0,0,1],"origin":[0,0,0],)";
    // Edge numbers 0 and 13 lie just outside the box's 1 to 12. Two rows fix an order: a zero
    // length is refused before the empty profile is read, and parallel axes are refused before the
    // circle's missing radius is noticed. The arc fails because (0, 0), (1, 0) and (2, 0) lie on
    // one line, through which no circle passes.
    const struct {
        std::string operation;
        std::string message;
    } cases[] = {
        {R"({"id":"x","kind":"fillet","target":"b","edges":[0],"amount":0.1})",
         "topology reference is no longer available"},
        {R"({"id":"x","kind":"fillet","target":"b","edges":[13],"amount":0.1})",
         "topology reference is no longer available"},
        {R"({"id":"x","kind":"fillet","target":"b","edges":[],"amount":0.1})",
         "select at least one edge"},
        {R"({"id":"x","kind":"chamfer","target":"b","edges":[1],"amount":-1})",
         "amount must be positive"},
        {R"({"id":"x","kind":"fillet","target":"b","edges":[1],"amount":5})",
         "fillet failed; reduce radius or change selected edges"},
        {R"({"id":"x","kind":"push_face","target":"cy","face":1,"distance":1})",
         "push/pull requires a planar face"},
        {R"({"id":"x","kind":"push_face","target":"b","face":1,"distance":0})",
         "push/pull distance must be nonzero"},
        {R"({"id":"x","kind":"extrude","length":0,"profile":{}})",
         "extrusion length must be nonzero"},
        {R"({"id":"x","kind":"extrude","length":1,"target":"b","profile":{)" + frame +
             R"("kind":"circle","radius":0.2,"center":[0.5,0.5]}})",
         "missing combine"},
        {R"({"id":"x","kind":"extrude","length":1,"target":"b","combine":"merge","profile":{)" +
             frame + R"("kind":"circle","radius":0.2,"center":[0.5,0.5]}})",
         "unknown boolean operation"},
        {R"({"id":"x","kind":"planar_face","profile":{)" + frame +
             R"("kind":"polygon","points":[[0,0],[1,0]]}})",
         "a closed profile needs at least three points"},
        {R"({"id":"x","kind":"planar_face","profile":{)" + frame + R"("kind":"spline"}})",
         "unknown sketch profile"},
        {R"({"id":"x","kind":"planar_face","profile":{)" + frame +
             R"("kind":"circle","radius":1,"center":[1]}})",
         "expected sketch coordinates"},
        {R"({"id":"x","kind":"planar_face","profile":{"x_axis":[0,0,2],"normal":[0,0,1],"origin":[0,0,0],"kind":"circle"}})",
         "gp_Dir::CrossCross() - result vector has zero norm"},
        {R"({"id":"x","kind":"planar_face","profile":{)" + frame +
             R"("kind":"wire","segments":[{"kind":"line","start":[0,0],"end":[1,0]},{"kind":"line","start":[1,0],"end":[1,1]}]}})",
         "sketch wire is not closed"},
        {R"({"id":"x","kind":"planar_face","profile":{)" + frame +
             R"("kind":"wire","segments":[{"kind":"arc","start":[0,0],"through":[1,0],"end":[2,0]}]}})",
         "invalid sketch arc"},
        {R"({"id":"x","kind":"planar_face","profile":{)" + frame +
             R"("kind":"wire","segments":[{"kind":"bezier","start":[0,0],"end":[2,0]}]}})",
         "unknown sketch segment"},
        {R"({"id":"x","kind":"planar_face","profile":{)" + frame +
             R"("kind":"wire","segments":[]}})",
         "sketch segments are required"},
        {R"({"id":"x","kind":"offset_region","target":"b","distance":0.1})",
         "offset requires one planar face; offset array members separately"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(operationFailure(ops(box + c.operation)), c.message) << c.operation;

    // A unit square that is a single planar face, so the refusals below come from the distance and
    // not from the target.
    const std::string square = R"({"id":"s","kind":"planar_face","profile":{)" + frame +
                               R"("kind":"polygon","points":[[0,0],[1,0],[1,1],[0,1]]}},)";
    EXPECT_EQ(operationFailure(
                  ops(square + R"({"id":"x","kind":"offset_region","target":"s","distance":0})")),
              "offset distance must be nonzero");
    // Moving each side in by 0.6 would leave a width of 1 - 1.2 = -0.2, so no region can remain.
    const std::string shrunk = operationFailure(
        ops(square + R"({"id":"x","kind":"offset_region","target":"s","distance":-0.6})"));
    // How the offset algorithm ends on a vanished outline is left open: either refusal passes, and
    // the actual text is printed when it is neither.
    EXPECT_TRUE(shrunk == "offset failed; reduce distance or simplify the outline" ||
                shrunk == "offset split into multiple regions; reduce distance")
        << shrunk;
}

} // namespace
