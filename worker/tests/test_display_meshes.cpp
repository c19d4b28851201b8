// The mesh binaries, cad_display.json and the progress snapshots of imports
// made through the built program, checked against the geometry (areas,
// enclosed volume) and against each other.
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cad_inputs.h"
#include "formwright_runs.h"
#include "temp_folder.h"

using namespace formwright_test;

namespace {

// Returns a copy, so the text stays valid after its JSON document is gone, as announcedSnapshots
// needs.
std::string text(const rapidjson::Value& value)
{
    return {value.GetString(), value.GetStringLength()};
}

// One mesh binary read back by the layout its mesh object declares.
struct MeshFile {
    std::string bytes;
    std::uint64_t vertices = 0, triangles = 0;
    // Byte offsets into bytes, taken from the manifest and not worked out here, so the accessors
    // read where the manifest points. They check no bounds: the caller must keep k below the
    // count.
    std::uint64_t positionsAt = 0, normalsAt = 0, indicesAt = 0, colorsAt = 0;

    std::array<double, 3> vec(std::uint64_t at, std::uint64_t k) const
    {
        // Copying with memcpy avoids reading floats through a cast pointer, which alignment and
        // aliasing rules forbid. Each vector is three 4-byte floats, so vector 2 starts 24 bytes
        // after the offset.
        float f[3];
        std::memcpy(f, bytes.data() + at + 12 * k, 12);
        return {f[0], f[1], f[2]};
    }
    std::array<double, 3> position(std::uint64_t k) const { return vec(positionsAt, k); }
    std::array<double, 3> normal(std::uint64_t k) const { return vec(normalsAt, k); }
    // Takes the position in the index list, not a triangle number: triangle t owns entries 3t, 3t
    // + 1 and 3t + 2.
    std::uint32_t index(std::uint64_t k) const
    {
        std::uint32_t i;
        std::memcpy(&i, bytes.data() + indicesAt + 4 * k, 4);
        return i;
    }
    // The three colour bytes are widened to int so that they compare directly with the manifest's
    // numbers and print as numbers when a check fails.
    std::array<int, 3> color(std::uint64_t k) const
    {
        const auto* c = reinterpret_cast<const unsigned char*>(bytes.data() + colorsAt + 3 * k);
        return {c[0], c[1], c[2]};
    }
};

// The mesh value must be an object, so callers check for null first. The uri is relative to the
// staging folder.
MeshFile readMesh(const std::filesystem::path& staging, const rapidjson::Value& mesh)
{
    MeshFile file;
    file.bytes = readFile(staging / text(mesh["uri"]));
    file.vertices = mesh["vertexCount"].GetUint64();
    file.triangles = mesh["triangleCount"].GetUint64();
    file.positionsAt = mesh["positions"]["byteOffset"].GetUint64();
    file.normalsAt = mesh["normals"]["byteOffset"].GetUint64();
    file.indicesAt = mesh["indices"]["byteOffset"].GetUint64();
    file.colorsAt = mesh["colors"]["byteOffset"].GetUint64();
    return file;
}

std::array<double, 3> minus(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Layout, index range, unit normals facing the way the triangles wind, and
// the face and body ranges covering the triangles in order.
void expectWellFormedMesh(const MeshFile& m, const rapidjson::Value& mesh)
{
    const std::uint64_t V = m.vertices, T = m.triangles;
    ASSERT_GT(T, 0u);
    // Each vertex takes 27 bytes (12 position, 12 normal, 3 colour) and each triangle 12 (three
    // 4-byte indices). With 24 vertices and 12 triangles the file has 648 + 144 = 792 bytes, and
    // the colours start at 576 + 144 = 720. Colours come last, so their odd size does not shift
    // the 4-byte data.
    EXPECT_EQ(m.bytes.size(), 27 * V + 12 * T);
    EXPECT_EQ(mesh["byteLength"].GetUint64(), m.bytes.size());
    EXPECT_EQ(m.positionsAt, 0u);
    EXPECT_EQ(m.normalsAt, 12 * V);
    EXPECT_EQ(m.indicesAt, 24 * V);
    EXPECT_EQ(m.colorsAt, 24 * V + 12 * T);
    // These counts are single numbers, not vertices or triangles, hence the factor 3.
    EXPECT_EQ(mesh["positions"]["count"].GetUint64(), 3 * V);
    EXPECT_EQ(mesh["normals"]["count"].GetUint64(), 3 * V);
    EXPECT_EQ(mesh["indices"]["count"].GetUint64(), 3 * T);
    EXPECT_EQ(mesh["colors"]["count"].GetUint64(), 3 * V);
    for (std::uint64_t k = 0; k < V; ++k)
        ASSERT_NEAR(std::sqrt(dot(m.normal(k), m.normal(k))), 1.0, 1e-6)
            << "vertex " << k; // float32 rounding
    for (std::uint64_t t = 0; t < T; ++t) {
        const std::uint32_t a = m.index(3 * t), b = m.index(3 * t + 1), c = m.index(3 * t + 2);
        // Must come before the position reads below, since a bad index would read outside the
        // buffer.
        ASSERT_TRUE(a < V && b < V && c < V) << "triangle " << t;
        const auto winding =
            cross(minus(m.position(b), m.position(a)), minus(m.position(c), m.position(a)));
        // The cross product points to the side from which the corners run counter-clockwise. A
        // triangle without area gives zero and passes.
        ASSERT_GE(dot(winding, m.normal(a)), 0.0) << "triangle " << t;
    }
    // The running end of the ranges so far. Each range must start exactly there and the last must
    // end at T, so a gap, an overlap or a wrong order shows up: a range of 2 triangles from 0 must
    // be followed by one starting at 2.
    std::uint64_t next = 0;
    for (const auto& range : mesh["faceRanges"].GetArray()) {
        EXPECT_EQ(range["firstTriangle"].GetUint64(), next);
        next += range["triangleCount"].GetUint64();
    }
    EXPECT_EQ(next, T);
    next = 0;
    for (const auto& range : mesh["bodyRanges"].GetArray()) {
        EXPECT_EQ(range["firstTriangle"].GetUint64(), next);
        next += range["triangleCount"].GetUint64();
    }
    EXPECT_EQ(next, T);
}

// The returned reference points into the assembly document, which must outlive it. The first match
// wins, and a missing name throws because there is no value to refer to.
const rapidjson::Value& definitionNamed(const rapidjson::Document& assembly,
                                        const std::string& name)
{
    for (const auto& member : assembly["definitions"].GetObject())
        if (text(member.value["name"]) == name)
            return member.value;
    throw std::runtime_error("no definition named " + name);
}

// Looks only directly in the folder, not below it. The sorted set makes the unspecified order of
// directory entries irrelevant when it is compared with the announced names.
std::set<std::string> snapshotFiles(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("display-progress-"))
            names.insert(entry.path().filename());
    return names;
}

// Expects every output line to be JSON. A name announced twice counts once.
std::set<std::string> announcedSnapshots(const ProgramRun& run)
{
    std::set<std::string> names;
    for (const std::string& line : run.outLines()) {
        const rapidjson::Document event = parseJson(line);
        // The members are tested from the outside in, because RapidJSON does not allow reading a
        // member that is not there.
        if (event.HasMember("details") && event["details"].HasMember("display_snapshot"))
            names.insert(text(event["details"]["display_snapshot"]));
    }
    return names;
}

} // namespace

TEST(FormwrightDisplay, MotorMeshesMatchTheGeometryAndTheManifests)
{
    ombrelix_test::TempFolder folder;
    writeMotorStep(folder.path() / "motor.step");
    const ProgramRun run = importFile(folder.path(), "motor.step", 0, "staging/");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::filesystem::path staging = folder.path() / "staging";
    const rapidjson::Document assembly = parseJson(readFile(staging / "cad_assembly.json"));
    const std::string displayText = readFile(staging / "cad_display.json");
    const rapidjson::Document display = parseJson(displayText);

    EXPECT_STREQ(display["format"].GetString(), "ombrelix-cad-display-v2");
    EXPECT_STREQ(display["tessellation"]["preset"].GetString(), "standard");
    EXPECT_EQ(display["tessellation"]["linearDeflectionMm"].GetDouble(), 0.001);
    EXPECT_EQ(display["definitions"].MemberCount(), assembly["definitions"].MemberCount());
    // The root only places other definitions and has no shape of its own to draw, so it is listed
    // with a null mesh instead of being left out.
    EXPECT_TRUE(display["definitions"][assembly["rootDefinitionId"]]["mesh"].IsNull());
    EXPECT_EQ(display["expected"]["drawableDefinitions"].GetUint64(), 2u);

    // The core: every triangle's colour is its face's, the triangle areas sum
    // to the box's 2200 mm2 and the closed surface encloses +6000 mm3 (plane
    // faces are meshed exactly; float32 coordinates of 0..30 are exact).
    const rapidjson::Value& core = definitionNamed(assembly, "Core");
    // The definition id links the two manifests: names and faces come from the assembly, meshes
    // from the display manifest.
    const rapidjson::Value& coreMesh = display["definitions"][core["definitionId"]]["mesh"];
    ASSERT_TRUE(coreMesh.IsObject());
    const MeshFile m = readMesh(staging, coreMesh);
    expectWellFormedMesh(m, coreMesh);
    double area = 0, volume = 0;
    for (std::uint64_t t = 0; t < m.triangles; ++t) {
        const auto a = m.position(m.index(3 * t)), b = m.position(m.index(3 * t + 1)),
                   c = m.position(m.index(3 * t + 2));
        // Half the length of this cross product is the triangle's area. The volume adds signed
        // tetrahedra from the origin to each triangle, whose parts outside the body cancel on a
        // closed surface; inward winding would give -6000. A 10 by 20 by 30 box has 2(200 + 300 +
        // 600) = 2200 and 6000.
        const auto n = cross(minus(b, a), minus(c, a));
        area += 0.5 * std::sqrt(dot(n, n));
        volume += dot(a, cross(b, c)) / 6.0;
    }
    EXPECT_NEAR(area, 2200.0, 1e-9);
    EXPECT_NEAR(volume, 6000.0, 1e-9);
    for (const auto& range : coreMesh["faceRanges"].GetArray()) {
        // Face ids count from 1 while the array counts from 0, so face 1 is faces[0].
        const auto& face = core["faces"][range["faceId"].GetUint() - 1];
        const std::array<int, 3> expected{face["colorRgb"][0].GetInt(),
                                          face["colorRgb"][1].GetInt(),
                                          face["colorRgb"][2].GetInt()};
        for (std::uint64_t t = range["firstTriangle"].GetUint64();
             t < range["firstTriangle"].GetUint64() + range["triangleCount"].GetUint64(); ++t)
            ASSERT_EQ(m.color(m.index(3 * t)), expected) << "face " << range["faceId"].GetUint();
    }
    EXPECT_EQ(coreMesh["faceRanges"].Size(), 6u);

    const rapidjson::Value& coilMesh =
        display["definitions"][definitionNamed(assembly, "Coil")["definitionId"]]["mesh"];
    ASSERT_TRUE(coilMesh.IsObject());
    // No area or volume is compared for the coil, only the checks that hold for any mesh.
    expectWellFormedMesh(readMesh(staging, coilMesh), coilMesh);

    // Snapshots beside the staging folder ("staging/" has a trailing
    // separator): the first holds one mesh, the last is the final manifest.
    EXPECT_EQ(snapshotFiles(folder.path()),
              (std::set<std::string>{"display-progress-1.json", "display-progress-2.json"}));
    EXPECT_EQ(announcedSnapshots(run), snapshotFiles(folder.path()));
    const rapidjson::Document first =
        parseJson(readFile(folder.path() / "display-progress-1.json"));
    // In a snapshot the expected count covers the meshes finished so far: 1 here, against 2 in the
    // final manifest.
    EXPECT_EQ(first["expected"]["drawableDefinitions"].GetUint64(), 1u);
    // Compared byte for byte, so the last snapshot and cad_display.json must have the same
    // formatting too.
    EXPECT_EQ(readFile(folder.path() / "display-progress-2.json"), displayText);

    // The staging folder holds the manifests and the declared binaries only.
    std::set<std::string> staged;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(staging))
        if (entry.is_regular_file())
            staged.insert(std::filesystem::relative(entry.path(), staging));
    // An exact set, so a temporary file left behind in staging would fail here.
    EXPECT_EQ(staged, (std::set<std::string>{"cad_assembly.json", "cad_display.json",
                                             text(coreMesh["uri"]), text(coilMesh["uri"])}));
    EXPECT_EQ(text(coreMesh["uri"]).rfind("mesh/definition-00000", 0), 0u);

    const rapidjson::Document result = parseJson(readFile(folder.path() / "result.json"));
    EXPECT_EQ(result["statistics"]["mesh_triangles"].GetUint64(),
              display["expected"]["meshTriangles"].GetUint64());
    // The coil and the core are the only two drawable definitions, so their vertices must add up
    // to the total.
    EXPECT_EQ(result["statistics"]["mesh_vertices"].GetUint64(),
              coreMesh["vertexCount"].GetUint64() + coilMesh["vertexCount"].GetUint64());
}

TEST(FormwrightDisplay, SnapshotsAreTheAnnouncedOnesAndAFailingPartFailsTheStage)
{
    const auto writeThreeParts = [](const std::filesystem::path& path) {
        CadDocument cad;
        const TDF_Label root = cad.addAssembly("Bench");
        const char* names[] = {"A", "B", "C"};
        for (int k = 0; k < 3; ++k)
            cad.place(root, cad.addPart(box(1.0 + k, 2.0, 3.0), names[k]), gp_Vec(5.0 * k, 0, 0));
        cad.writeStep(path);
    };
    {
        // Each block has its own folder, so the snapshots of this run cannot be mistaken for those
        // of the next.
        ombrelix_test::TempFolder folder;
        writeThreeParts(folder.path() / "three.step");
        const ProgramRun run = importFile(folder.path(), "three.step", 0, "staging");
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const std::set<std::string> written = snapshotFiles(folder.path());
        // Snapshot 2 may or may not be written; the test only insists that the first and last
        // exist and that files and announcements agree.
        EXPECT_EQ(announcedSnapshots(run), written);
        EXPECT_TRUE(written.count("display-progress-1.json"));
        EXPECT_TRUE(written.count("display-progress-3.json"));
        const rapidjson::Document last =
            parseJson(readFile(folder.path() / "display-progress-3.json"));
        EXPECT_EQ(last["expected"]["drawableDefinitions"].GetUint64(), 3u);
    }
    {
        // The second mesh binary cannot be created: the other parts are still
        // meshed, the stage fails, and the result names the assembly only.
        ombrelix_test::TempFolder folder;
        writeThreeParts(folder.path() / "three.step");
        // A folder under the binary's own name makes creating the file fail. It also means staging
        // already exists when the import starts, which must not be an error.
        std::filesystem::create_directories(folder.path() / "staging/mesh/definition-000002.bin");
        const ProgramRun run = importFile(folder.path(), "three.step", 0, "staging");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(stageTrail(run).back(), "display_tessellation:failed");
        EXPECT_EQ(failureMessage(run), "cannot create mesh binary");
        EXPECT_TRUE(
            std::filesystem::is_regular_file(folder.path() / "staging/mesh/definition-000001.bin"));
        // Part 3 comes after the failing one, so its file shows that the work went on.
        EXPECT_TRUE(
            std::filesystem::is_regular_file(folder.path() / "staging/mesh/definition-000003.bin"));
        // No final manifest may appear, since it would describe a mesh that was never written.
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "staging/cad_display.json"));
        const rapidjson::Document result = parseJson(readFile(folder.path() / "result.json"));
        EXPECT_STREQ(result["error"]["stage"].GetString(), "display_tessellation");
        // Here artifacts is an object and not null, because the assembly manifest was finished
        // before the failing stage.
        EXPECT_STREQ(result["artifacts"]["assembly_manifest"].GetString(), "cad_assembly.json");
        EXPECT_FALSE(result["artifacts"].HasMember("display_manifest"));
        // A stage that fails is timed as well.
        EXPECT_TRUE(result["timing_ms"].HasMember("display_tessellation"));
    }
}
