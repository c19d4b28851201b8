// Local coordinate systems: the rotation matrix against hand-computed
// turns, the tensor rotation, the rewriting of material and source
// assignments with its diagnostics, the 2-D motion plane check, and a
// compile that now carries a local frame into the solver input.
#include "Compile.h"
#include "CoordinateSystems.h"
#include "JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kor;
using namespace kor::solverinput;
using json::Value;

namespace {

// Wraps the fragments into a complete document text: systems and materials are comma-separated
// objects without the surrounding brackets, and an empty string leaves the array empty. The
// assignments fragment is the inside of its object, so it must bring its own keys, such as
// "sources":[...].
ParamsAuthoringDocumentV2 document(int dimension, const std::string& systems,
                                   const std::string& materials, const std::string& assignments)
{
    const std::string text = R"({"schema_version":2,"mode":"mesh_bound","model":{"dimension":)" +
                             std::to_string(dimension) + R"(,"problem_type":"es","unit":"mm"},
      "solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}},
      "parameters":[],"coordinate_systems":[)" +
                             systems + R"(],"materials":[)" + materials + R"(],
      "assignments":{)" + assignments +
                             "}}";
    auto v = json::parse(text);
    // EXPECT rather than ASSERT, because a fatal assertion returns nothing and cannot be used in a
    // function with a return value. After a parse or decode error the test is marked failed but
    // goes on with whatever value came back; the streamed text shows the assembled document.
    EXPECT_FALSE(v.err) << v.err.text() << "\n" << text;
    auto d = decodeParamsDocument(v.value);
    EXPECT_FALSE(d.err) << d.err.text() << "\n" << text;
    return d.value;
}

// Precondition: the list holds numbers throughout. as_double() is dereferenced without a look at
// its result, so a list with a text component must not be passed in; SourceVectors skips that case
// for this reason.
std::vector<double> numbersOf(const Value& list)
{
    std::vector<double> out;
    for (const Value& v : list.items())
        out.push_back(*v.as_double());
    return out;
}

// Joins code and path of each diagnostic in list order. Comparing the result with a literal list
// therefore pins the order and the number of diagnostics as well as their content.
std::vector<std::string> codes(const std::vector<Diagnostic>& ds)
{
    std::vector<std::string> out;
    for (const Diagnostic& d : ds)
        out.push_back(d.Code + " @ " + d.Path);
    return out;
}

} // namespace

TEST(CoordinateSystems, RotationColumnsAreTheLocalAxes)
{
    // (angles, local x axis in global coordinates, local z axis)
    struct Case {
        std::array<double, 3> angles;
        std::array<double, 3> x, z;
    };
    // Angles are degrees about x, y and z. A turn of 90 about x takes (0,0,1) to (0,-sin 90,cos
    // 90) = (0,-1,0); a turn of 90 about y takes (1,0,0) to (cos 90,0,-sin 90) = (0,0,-1). The
    // signs fix the right-handed sense of the turns.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},    {{0, 0, 90}, {0, 1, 0}, {0, 0, 1}},
        {{90, 0, 0}, {1, 0, 0}, {0, -1, 0}},  {{0, 90, 0}, {0, 0, -1}, {1, 0, 0}},
        {{180, 0, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        const Rotation3 R = coordinateRotation(c.angles);
        // The first index is the global component and the second the local axis, so column 0 is
        // compared with x and column 2 with z. The tolerance is needed because the cosine of 90
        // degrees computed in doubles is about 6e-17 and not 0.
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(R[r][0], c.x[r], 1e-15)
                << c.angles[0] << " " << c.angles[1] << " " << c.angles[2];
            EXPECT_NEAR(R[r][2], c.z[r], 1e-15)
                << c.angles[0] << " " << c.angles[1] << " " << c.angles[2];
        }
    }
    // Rz(c)·Ry(b)·Rx(a) is orthonormal for any angles: R·Rᵀ = I.
    const Rotation3 R = coordinateRotation({17, -41, 123});
    // Entry (i,j) of the product is the dot product of rows i and j: 1 for a row with itself, 0
    // for two different rows. Three unequal angles, one of them negative, keep the check away from
    // the special values of right angles.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += R[i][k] * R[j][k];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-15);
        }
    // The order: first about x, then y, then z. x by 90 then z by 90 sends
    // the local y axis to global z (an Rx·Rz order would send it to -x).
    const Rotation3 Q = coordinateRotation({90, 0, 90});
    // Column 1 is the local y axis. With the opposite order it would be (-1,0,0), which fails both
    // lines: the first entry would be -1 and the last 0.
    EXPECT_NEAR(Q[0][1], 0, 1e-15);
    EXPECT_NEAR(Q[2][1], 1, 1e-15);
}

TEST(CoordinateSystems, TensorRotation)
{
    const Rotation3 I = coordinateRotation({0, 0, 0});
    const Rotation3 Z = coordinateRotation({0, 0, 90});
    // The trailing zero is there on purpose: a scalar that went through a double and was written
    // again would lose it, so the text comparison below detects a needless conversion.
    auto scalar = json::parse("2.50").value;
    auto [same, ok] = rotateMaterialTensor(scalar, Z);
    ASSERT_TRUE(ok);
    EXPECT_EQ(json::to_string(same), "2.50"); // the authored text stays

    // Three numbers are read as the diagonal of a tensor, and the result is the full nine-entry
    // form even when the rotation is the identity. The diagonal sits at indices 0, 4 and 8.
    auto [diagonal, ok2] = rotateMaterialTensor(json::parse("[1,2,3]").value, I);
    ASSERT_TRUE(ok2);
    EXPECT_EQ(numbersOf(diagonal), (std::vector<double>{1, 0, 0, 0, 2, 0, 0, 0, 3}));

    // After a quarter turn about z the local x axis lies along global y, so the 1 moves to index
    // 4, the 2 to index 0, and the 3 on the axis of rotation stays at index 8.
    auto [turned, ok3] = rotateMaterialTensor(json::parse("[1,2,3]").value, Z);
    ASSERT_TRUE(ok3);
    const std::vector<double> t = numbersOf(turned);
    const double expected[9] = {2, 0, 0, 0, 1, 0, 0, 0, 3};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(t[i], expected[i], 1e-15) << i;

    // A full tensor: R·T·Rᵀ by hand for a turn of 90 degrees about z,
    // T = [[1,4,0],[4,2,0],[0,0,3]] gives [[2,-4,0],[-4,1,0],[0,0,3]].
    auto [full, ok4] = rotateMaterialTensor(json::parse("[1,4,0,4,2,0,0,0,3]").value, Z);
    ASSERT_TRUE(ok4);
    const std::vector<double> f = numbersOf(full);
    const double hand[9] = {2, -4, 0, -4, 1, 0, 0, 0, 3};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(f[i], hand[i], 1e-14) << i;

    // Accepted forms in this test are one number, three numbers or nine. Other lengths, a list
    // with text in it and values that are no number or list must come back with a false flag; the
    // returned value itself is not looked at.
    for (const char* bad :
         {"[1,2]", "[1,2,3,4]", "[1,\"x\",3]", "\"iron\"", "{\"a\":1}", "null", "true"})
        EXPECT_FALSE(rotateMaterialTensor(json::parse(bad).value, Z).second) << bad;
}

TEST(CoordinateSystems, MaterialAssignmentsGetRotatedCopies)
{
    // The origin is away from zero, yet the expected values below are those of the pure turn:
    // material tensors depend on the direction of the axes and not on where the system sits.
    const std::string systems =
        R"({"id":"cs","name":"Turned","origin":[5,0,0],"rotation":[0,0,90]})";
    // The four-number mu_r fits no tensor form and provokes the diagnostic, while sigma can be
    // turned. The second material occupies the id that the copy for assignment 0 would otherwise
    // get.
    const std::string materials =
        R"({"id":"iron","name":"Iron","properties":{"eps_r":1.5,"mu_r":[1,2,3,4],"sigma":[1,2,3],"category":"metal"}},
          {"id":"__coordinate_material_0","name":"Taken","properties":{}})";
    // One case per assignment: a0 and a2 share material and system, a1 has no system, a3 names an
    // absent material and a4 an absent system.
    const std::string assignments = R"("materials":[
        {"id":"a0","name":"","material_id":"iron","coordinate_system_id":"cs","scope":{"kind":"all"}},
        {"id":"a1","name":"","material_id":"iron","scope":{"kind":"all"}},
        {"id":"a2","name":"","material_id":"iron","coordinate_system_id":"cs","scope":{"kind":"all"}},
        {"id":"a3","name":"","material_id":"missing","coordinate_system_id":"cs","scope":{"kind":"all"}},
        {"id":"a4","name":"","material_id":"iron","coordinate_system_id":"nowhere","scope":{"kind":"all"}}])";
    ParamsAuthoringDocumentV2 d = document(3, systems, materials, assignments);
    const auto diagnostics = resolveMaterialCoordinates(d);
    // An unsupported value is reported once per assignment that uses the material, hence indices 0
    // and 2. The absent material of a3 brings no diagnostic from this step, and a1 is passed over
    // because it asks for no rotation.
    EXPECT_EQ(codes(diagnostics),
              (std::vector<std::string>{
                  "coordinates.material_value_unsupported @ "
                  "params.assignments.materials[0].coordinate_system_id",
                  "coordinates.material_value_unsupported @ "
                  "params.assignments.materials[2].coordinate_system_id",
                  "coordinates.not_found @ params.assignments.materials[4].coordinate_system_id"}));
    // The suffix of a copy's id is the index of its assignment, so a2 gets 2. Assignments that
    // could not be resolved keep the id they were authored with.
    const auto& a = *d.Assignments.Materials;
    EXPECT_EQ(a[0].MaterialID, "__coordinate_material_0_"); // the plain id is taken
    EXPECT_EQ(a[1].MaterialID, "iron");
    EXPECT_EQ(a[2].MaterialID, "__coordinate_material_2"); // one copy per assignment
    EXPECT_EQ(a[3].MaterialID, "missing");
    EXPECT_EQ(a[4].MaterialID, "iron");
    // Two authored materials plus two copies. The copies are appended behind the authored ones, so
    // index 2 is the copy made for a0; the fatal size check protects that access.
    ASSERT_EQ(d.Materials->size(), 4u);
    const AuthoringMaterialV2& copy = (*d.Materials)[2];
    EXPECT_EQ(copy.ID, "__coordinate_material_0_");
    EXPECT_EQ(copy.Name, "Iron");
    EXPECT_EQ(json::to_string(*copy.Properties.find("eps_r")), "1.5");
    EXPECT_EQ(json::to_string(*copy.Properties.find("mu_r")), "[1,2,3,4]"); // kept as authored
    EXPECT_EQ(json::to_string(*copy.Properties.find("category")), "\"metal\"");
    // One unsupported property does not hold back the others: sigma is turned in the same copy
    // that keeps mu_r as it was, and [1,2,3] becomes the diagonal 2, 1, 3.
    const std::vector<double> sigma = numbersOf(*copy.Properties.find("sigma"));
    ASSERT_EQ(sigma.size(), 9u);
    EXPECT_NEAR(sigma[0], 2, 1e-15);
    EXPECT_NEAR(sigma[4], 1, 1e-15);
    EXPECT_NEAR(sigma[8], 3, 1e-15);
    // The authored material is untouched for the other assignments.
    EXPECT_EQ(json::to_string(*(*d.Materials)[0].Properties.find("sigma")), "[1,2,3]");
}

TEST(CoordinateSystems, SystemListIdentityAndValues)
{
    // Four systems in one list: two with the same id but different turns, one whose id is only
    // spaces and one whose name is only a space.
    const std::string systems = R"({"id":"cs","name":"First","origin":[0,0,0],"rotation":[0,0,0]},
        {"id":"cs","name":"Second","origin":[0,0,0],"rotation":[0,0,90]},
        {"id":"  ","name":"Blank","origin":[0,0,0],"rotation":[0,0,0]},
        {"id":"n","name":" ","origin":[0,0,0],"rotation":[0,0,0]})";
    const std::string materials = R"({"id":"m","name":"M","properties":{"sigma":[1,2,3]}})";
    const std::string assignments =
        R"("materials":[{"id":"a0","name":"","material_id":"m","coordinate_system_id":"cs","scope":{"kind":"all"}}])";
    ParamsAuthoringDocumentV2 d = document(3, systems, materials, assignments);
    // JSON has no spelling for NaN or infinity, so these values can be set only after decoding.
    d.CoordinateSystems[0].Origin[1] = std::nan("");
    d.CoordinateSystems[0].Rotation[2] = INFINITY;
    // Origin and rotation are checked separately, which gives system 0 two entries of the same
    // code. The repeated id is reported at its second occurrence, index 1, and blank text counts
    // as missing.
    EXPECT_EQ(
        codes(resolveMaterialCoordinates(d)),
        (std::vector<std::string>{"coordinates.invalid_value @ params.coordinate_systems[0]",
                                  "coordinates.invalid_value @ params.coordinate_systems[0]",
                                  "coordinates.invalid_identity @ params.coordinate_systems[1]",
                                  "coordinates.invalid_identity @ params.coordinate_systems[2]",
                                  "coordinates.invalid_identity @ params.coordinate_systems[3]"}));
    // The reference uses the second system of the id: turned by 90 degrees.
    const std::vector<double> sigma = numbersOf(*(*d.Materials)[1].Properties.find("sigma"));
    // The first system of this id holds an infinite angle, which could not yield finite numbers.
    // The values 2 and 1 thus show that the later one was taken, even though it was reported as a
    // duplicate. Index 1 is the copy, behind the single authored material.
    EXPECT_NEAR(sigma[0], 2, 1e-15);
    EXPECT_NEAR(sigma[4], 1, 1e-15);
}

TEST(CoordinateSystems, SourceVectors)
{
    struct Case {
        const char* name;
        int dimension;
        const char* rotation;
        const char* source; // feature and properties
        const char* code;   // empty when rotated
        // Expected numbers after the call, for refused sources too, since a refusal must leave the
        // authored value alone. An empty list means that the value is not compared.
        std::vector<double> value;
    };
    // The tilted force is refused although [1,0] lies on the x axis, which a turn about x leaves
    // in place: the decision rests on the frame and not on the vector. Flux density carries three
    // components even in 2-D, so the same tilt is allowed there and takes [0,1,0] to [0,0,1].
    const Case cases[] = {
        {"2-D force turned in plane",
         2,
         "[0,0,90]",
         R"("feature":"Force","properties":{"v_type":"vector const","value":[1,0]})",
         "",
         {0, 1}},
        {"2-D force tilted",
         2,
         "[90,0,0]",
         R"("feature":"Force","properties":{"v_type":"vector const","value":[1,0]})",
         "coordinates.source_plane",
         {1, 0}},
        {"2-D force with three components",
         2,
         "[0,0,90]",
         R"("feature":"Force","properties":{"v_type":"vector const","value":[1,0,0]})",
         "coordinates.source_value_unsupported",
         {1, 0, 0}},
        {"2-D flux density keeps three",
         2,
         "[90,0,0]",
         R"("feature":"FluxDensity","properties":{"v_type":"vector const","value":[0,1,0]})",
         "",
         {0, 0, 1}},
        {"traction needs no v_type",
         3,
         "[0,0,90]",
         R"("feature":"SurfaceTraction","properties":{"value":[1,0,0]})",
         "",
         {0, 1, 0}},
        {"flux density without v_type",
         3,
         "[0,0,90]",
         R"("feature":"FluxDensity","properties":{"value":[1,0,0]})",
         "coordinates.source_value_unsupported",
         {1, 0, 0}},
        {"cylindrical magnet",
         3,
         "[0,0,90]",
         R"("feature":"PermanentMagnet","properties":{"v_type":"vector const","coordinate_type":"Cylindrical","value":[1,0,0]})",
         "coordinates.source_value_unsupported",
         {1, 0, 0}},
        {"magnet",
         3,
         "[0,90,0]",
         R"("feature":"PermanentMagnet","properties":{"v_type":"vector const","value":[1,0,0]})",
         "",
         {0, 0, -1}},
        {"text component",
         3,
         "[0,0,90]",
         R"("feature":"Force","properties":{"v_type":"vector const","value":[1,"a",0]})",
         "coordinates.source_value_unsupported",
         {}},
        {"other feature",
         3,
         "[0,0,90]",
         R"("feature":"Heat_Source","properties":{"v_type":"vector const","value":[1,0,0]})",
         "coordinates.source_value_unsupported",
         {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::string systems =
            std::string(R"({"id":"cs","name":"S","origin":[0,0,0],"rotation":)") + c.rotation + "}";
        const std::string assignments =
            std::string(
                R"("sources":[{"id":"s","name":"","coordinate_system_id":"cs","scope":{"kind":"all"},)") +
            c.source + "}]";
        ParamsAuthoringDocumentV2 d = document(c.dimension, systems, "", assignments);
        const auto diagnostics = resolveSourceCoordinates(d);
        // Tests the first character: an empty code is just the terminating zero and marks a case
        // that must succeed.
        if (*c.code) {
            ASSERT_EQ(diagnostics.size(), 1u) << c.name;
            EXPECT_EQ(diagnostics[0].Code, c.code) << c.name;
            EXPECT_EQ(diagnostics[0].Path, "params.assignments.sources[0].coordinate_system_id")
                << c.name;
        } else {
            // front() would be invalid on an empty list, but the streamed message is evaluated
            // only when the expectation fails, and then the list has an entry.
            EXPECT_TRUE(diagnostics.empty()) << c.name << ": " << codes(diagnostics).front();
        }
        // The case with a text component ends here, because numbersOf needs numbers throughout.
        if (c.value.empty())
            continue;
        const std::vector<double> v =
            numbersOf(*(*d.Assignments.Sources)[0].Properties.find("value"));
        // Guards the indexing below and also checks that a 2-D force still has two components
        // after its turn.
        ASSERT_EQ(v.size(), c.value.size()) << c.name;
        for (std::size_t k = 0; k < v.size(); ++k)
            EXPECT_NEAR(v[k], c.value[k], 1e-15) << c.name << " " << k;
    }
    // No systems are defined, so the reference cannot be found. The properties are empty as well,
    // but the missing value must not add a second diagnostic.
    ParamsAuthoringDocumentV2 d = document(
        3, "", "",
        R"("sources":[{"id":"s","name":"","coordinate_system_id":"x","feature":"Force","scope":{"kind":"all"},"properties":{}}])");
    EXPECT_EQ(codes(resolveSourceCoordinates(d)),
              (std::vector<std::string>{
                  "coordinates.not_found @ params.assignments.sources[0].coordinate_system_id"}));
}

TEST(CoordinateSystems, TwoDimensionalMotionsStayInThePlane)
{
    struct Case {
        const char* origin;
        const char* rotation;
        bool passes;
    };
    // Shifts within the plane and turns about z pass. A half turn about x maps the plane onto
    // itself but reverses z, and with it the sense of a rotation about z. The small offset of 1e-9
    // and the tilt of one degree show how little departure is accepted.
    const Case cases[] = {
        {"[5,5,0]", "[0,0,30]", true},
        {"[0,0,0]", "[180,0,0]", false}, // the z axis points down
        {"[0,0,1e-9]", "[0,0,0]", false},
        {"[0,0,0]", "[0,1,0]", false},
    };
    for (const Case& c : cases) {
        const std::string systems = std::string(R"({"id":"cs","name":"S","origin":)") + c.origin +
                                    R"(,"rotation":)" + c.rotation + "}";
        const std::string assignments =
            R"("motions":[{"id":"m","name":"","coordinate_system_id":"cs",
            "scope":{"kind":"all"},"properties":{"mode":"fixed","axis":"rotation_z","increment":1,"steps":1}}])";
        ParamsAuthoringDocumentV2 d = document(2, systems, "", assignments);
        const auto diagnostics = validateMotionCoordinates(d);
        EXPECT_EQ(diagnostics.empty(), c.passes) << c.origin << " " << c.rotation;
        // Each failing case breaks a single condition, either the offset along z or the direction
        // of the z axis, and must give one diagnostic.
        if (!c.passes) {
            ASSERT_EQ(diagnostics.size(), 1u);
            EXPECT_EQ(diagnostics[0].Code, "coordinates.motion_plane");
        }
        // The same frames pass in 3-D.
        ParamsAuthoringDocumentV2 solid = document(3, systems, "", assignments);
        // In 3-D there is no plane to leave, so the restriction must depend on the dimension of
        // the document and not on the frame alone.
        EXPECT_TRUE(validateMotionCoordinates(solid).empty());
    }
}
