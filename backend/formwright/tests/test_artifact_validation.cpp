// The checks of a worker's staging folder: one table of changed manifests,
// binaries and files against the full validation, each row accepted or
// refused with its exact message; then the snapshot mode, the expanded
// count and the path rule.
#include "detail/validation.h"
#include "staging_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::formwright {
namespace {

using namespace fixture;
using detail::resultArtifacts;

// The member at a path of keys and list positions.
json::Value& at(json::Value& v, std::initializer_list<std::string> path)
{
    // Each step moves one level down: an array element is picked by its number and a record member
    // by its key, so "0" works for lists. The whole path must exist, because the pointer a step
    // yields is dereferenced without a check.
    json::Value* cur = &v;
    for (const std::string& key : path)
        cur = cur->is_array() ? &cur->items()[std::stoul(key)] : cur->find(key);
    return *cur;
}

// Takes both IDs from the request, so the result passes the identity checks as it stands. Tests
// that want a mismatch alter one field of the returned copy.
resultArtifacts fixtureArtifacts(const ImportRequest& r)
{
    return {r.AssemblyArtifactID, "cad_assembly.json", r.DisplayArtifactID, "cad_display.json"};
}

// Staging is one level below the temporary root. Cases may therefore move files to staging + "/.."
// and still have them removed with the root in TearDown.
class StagingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = makeTempFolder("kor-fw-validation-");
        ASSERT_FALSE(root.empty());
        staging = root + "/staging";
        std::filesystem::create_directories(staging);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::string root, staging;
};

// One row of the table. A row can break the manifests in memory, the files on disk, or neither; a
// null function skips that step.
struct ValidationCase {
    const char* name;
    std::function<void(StagingFixture&)> change;           // before the files are written
    std::function<void(const std::string& staging)> files; // after
    // The text STAGING inside a message stands for the staging path, which is known only once the
    // test has made its folder.
    std::string expected;                                  // "" means accepted
};

// 2^62 times 4 is 2^64, which vanishes in 64 bits, and 9 times 4 leaves the 36.
const std::uint64_t kWrappingCount = (1ull << 62) + 9; // x 4 wraps to 36 in 64 bits

const ValidationCase kCases[] = {
    {"the fixture", nullptr, nullptr, ""},
    {"a later assembly format",
     [](StagingFixture& f) { at(f.assembly, {"format"}) = "ombrelix-cad-assembly-v2"; }, nullptr,
     "unsupported CAD assembly format \"ombrelix-cad-assembly-v2\""},
    {"another source hash",
     [](StagingFixture& f) {
         // Only the hash changes here, so the IDs still agree with the request and one differing
         // source field is enough for a refusal.
         at(f.assembly, {"source", "sourceSha256"}) = "b";
     },
     nullptr, "CAD assembly source identities do not match request"},
    {"no root", [](StagingFixture& f) { at(f.assembly, {"rootDefinitionId"}) = "nothing"; },
     nullptr, "CAD assembly root definition is missing"},
    {"a definition under another key",
     [](StagingFixture& f) {
         // The key under "definitions" and the definitionId inside the entry must be equal; the
         // message names the key, not the "p" inside.
         at(f.assembly, {"definitions", "part", "definitionId"}) = "p";
     },
     nullptr, "CAD assembly definition \"part\" identity mismatch"},
    {"a zero face id",
     [](StagingFixture& f) {
         // Face IDs start at 1, so zero is refused even though it decodes as an unsigned integer.
         at(f.assembly, {"definitions", "part", "faces", "0", "faceId"}) = 0;
     },
     nullptr, "definition part has zero face ID"},
    {"a repeated face",
     [](StagingFixture& f) {
         // The first face already has ID 1. Face IDs must be unique within their definition.
         at(f.assembly, {"definitions", "part", "faces", "1", "faceId"}) = 1;
     },
     nullptr, "definition part has duplicate face 1"},
    {"a body kind in another case",
     [](StagingFixture& f) {
         // The kind is matched exactly, so a capital letter is enough to make the body invalid.
         at(f.assembly, {"definitions", "part", "bodies", "0", "kind"}) = "Solid";
     },
     nullptr, "definition part has invalid body"},
    {"five body bounds",
     [](StagingFixture& f) {
         // Bounds need six numbers. The message counts what was given and finds the body by its
         // bodyId 1, not by its list position 0.
         at(f.assembly, {"definitions", "part", "bodies", "0", "localBounds"}) =
             numbers({0, 0, 0, 1, 1});
     },
     nullptr, "definition part body 1 bounds: expected 6 values, got 5"},
    {"a body naming a missing face",
     [](StagingFixture& f) {
         // Face 1 exists and face 7 does not, so the refusal names the first reference that cannot
         // be resolved.
         at(f.assembly, {"definitions", "part", "bodies", "0", "faceIds"}) = numbers({1, 7});
     },
     nullptr, "definition part body 1 references missing face 7"},
    {"a repeated occurrence id",
     [](StagingFixture& f) {
         // Gives the second child the ID of the first. Occurrence IDs may not repeat within one
         // parent definition.
         at(f.assembly, {"definitions", "asm", "children", "1", "occurrenceId"}) = "o1";
     },
     nullptr, "definition asm has duplicate occurrence o1"},
    {"an occurrence of a missing definition",
     [](StagingFixture& f) {
         at(f.assembly, {"definitions", "asm", "children", "1", "definitionId"}) = "gone";
     },
     nullptr, "definition asm occurrence references missing definition gone"},
    {"eleven matrix values",
     [](StagingFixture& f) {
         // The identity without its last zero: three rows of four values need 12, and the last row
         // here has only three.
         at(f.assembly, {"definitions", "asm", "children", "0", "localMatrix3x4"}) =
             numbers({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
     },
     nullptr, "definition asm occurrence o1 matrix: expected 12 values, got 11"},
    {"an empty style override",
     [](StagingFixture& f) {
         // An override that is present but empty is not the same as no override: once the record
         // exists it must carry a colour.
         at(f.assembly, {"definitions", "asm", "children", "1", "styleOverride"}) =
             json::Value::record();
     },
     nullptr, "definition asm occurrence o2 style override must contain RGB"},
    {"a colour channel above 255",
     [](StagingFixture& f) {
         // This is refused while the manifest is being decoded, hence the "read CAD assembly"
         // prefix and the full member path. The definition checks, with their "definition asm ..."
         // messages, are not what reports it.
         at(f.assembly, {"definitions", "asm", "children", "1", "styleOverride", "colorRgb"}) =
             numbers({256, 0, 0});
     },
     nullptr,
     "read CAD assembly: definitions.asm.children[1].styleOverride.colorRgb: channel 256 is "
     "outside 0 to 255"},
    {"a body id of the wrong type",
     [](StagingFixture& f) {
         // A quoted number is not converted: the decoder wants a JSON integer and names the type
         // it found.
         at(f.assembly, {"definitions", "part", "bodies", "0", "bodyId"}) = "1";
     },
     nullptr,
     "read CAD assembly: definitions.part.bodies[0].bodyId: expected an unsigned integer, got "
     "string"},
    {"a part that places the root",
     [](StagingFixture& f) {
         // Closes the loop asm, part, asm. The added child is complete, with ID, definition and
         // matrix, so the cycle is all that is wrong with it.
         at(f.assembly, {"definitions", "part", "children"}) =
             list({obj({{"occurrenceId", "back"},
                        {"definitionId", "asm"},
                        {"localMatrix3x4", identityMatrix()}})});
     },
     nullptr, "CAD assembly definition graph contains a cycle at asm"},
    {"an unreachable definition",
     [](StagingFixture& f) {
         // The added definition is well formed and has no children, but nothing places it, so a
         // walk from the root does not reach it.
         at(f.assembly, {"definitions"})
             .set("loose", obj({{"definitionId", "loose"}, {"children", json::Value::array()}}));
     },
     nullptr, "CAD assembly contains unreachable definitions"},
    {"an expanded count of 2",
     [](StagingFixture& f) {
         // The root counts as one node and each of its occurrences adds at least one more. With
         // two children the true count is at least 3, so 2 cannot match.
         at(f.assembly, {"expected", "expandedNodes"}) = 2;
     },
     nullptr, "CAD assembly expected statistics do not match definitions"},
    {"a later display format",
     [](StagingFixture& f) { at(f.display, {"format"}) = "ombrelix-cad-display-v3"; }, nullptr,
     "unsupported CAD display format \"ombrelix-cad-display-v3\""},
    {"another display artifact",
     [](StagingFixture& f) { at(f.display, {"displayArtifactId"}) = "x"; }, nullptr,
     "CAD display identities do not match request"},
    {"a display without the root",
     [](StagingFixture& f) { at(f.display, {"definitions"}).erase("asm"); }, nullptr,
     "CAD display definition set differs from assembly"},
    {"a display entry under another id",
     [](StagingFixture& f) {
         // The entry is still stored under "asm", but its own definitionId disagrees, and that is
         // reported as if the definition were missing.
         at(f.display, {"definitions", "asm", "definitionId"}) = "x";
     },
     nullptr, "CAD display is missing definition asm"},
    {"a body without a mesh",
     [](StagingFixture& f) {
         // A null mesh is an error only in the full validation. The snapshot test below sends the
         // same null and expects it to be accepted.
         at(f.display, {"definitions", "part", "mesh"}) = nullptr;
     },
     nullptr, "CAD display definition part has bodies but no mesh"},
    {"positions past the binary",
     [](StagingFixture& f) {
         // Offset 80 is a multiple of 4, so the alignment rule holds and the array's end is what
         // fails.
         at(f.display, {"definitions", "part", "mesh", "positions", "byteOffset"}) = 80;
     },
     nullptr, "definition part positions descriptor exceeds mesh binary"},
    {"an index count whose bytes wrap in 64 bits",
     [](StagingFixture& f) {
         // The real need is 2^64 + 36 bytes, while a plain 64-bit product would show 36. The row
         // demands the bounds refusal, so the size has to be judged without trusting that product.
         at(f.display, {"definitions", "part", "mesh", "indices", "count"}) =
             static_cast<unsigned long long>(kWrappingCount);
     },
     nullptr, "definition part indices descriptor exceeds mesh binary"},
    {"an offset near 2^64",
     [](StagingFixture& f) {
         // Offset plus length would wrap here: 2^64 - 1 plus 9 bytes gives 8. The bounds check
         // must hold without relying on such a sum.
         at(f.display, {"definitions", "part", "mesh", "colors", "byteOffset"}) =
             18446744073709551615ull;
     },
     nullptr, "definition part colors descriptor exceeds mesh binary"},
    {"normals at offset 2",
     [](StagingFixture& f) {
         // Normals must start on a multiple of 4, and offset 2 does not.
         at(f.display, {"definitions", "part", "mesh", "normals", "byteOffset"}) = 2;
     },
     nullptr, "definition part normals descriptor is not 4-byte aligned"},
    {"colours at offset 2",
     [](StagingFixture& f) {
         // The same offset that is refused for normals is accepted for colours, which have no
         // 4-byte alignment rule.
         at(f.display, {"definitions", "part", "mesh", "colors", "byteOffset"}) = 2;
     },
     nullptr, ""},
    {"a vertex count of 4",
     [](StagingFixture& f) {
         // The arrays still hold the data of three vertices, so the declared count no longer
         // agrees with their lengths.
         at(f.display, {"definitions", "part", "mesh", "vertexCount"}) = 4;
     },
     nullptr, "definition part mesh array counts do not match vertex/triangle counts"},
    {"a uri that climbs",
     [](StagingFixture& f) {
         // After cleaning, the path still begins with "..", so it would leave the staging folder
         // and is refused before any file is looked up.
         at(f.display, {"definitions", "part", "mesh", "uri"}) = "../part.bin";
     },
     nullptr, "definition part mesh URI: must be a relative artifact path"},
    {"a uri with two leading separators",
     [](StagingFixture& f) {
         // Two leading separators are refused by the path rule itself, unlike the single one two
         // rows further down.
         at(f.display, {"definitions", "part", "mesh", "uri"}) = "//meshes/part.bin";
     },
     nullptr, "definition part mesh URI: must be a relative artifact path"},
    {"a uri with dot parts",
     [](StagingFixture& f) {
         // Cleaning turns this into meshes/part.bin, the file that is really there, so the uri
         // need not be written in its shortest form.
         at(f.display, {"definitions", "part", "mesh", "uri"}) = "./meshes//part.bin";
     },
     nullptr, ""},
    {"a uri with one leading separator",
     [](StagingFixture& f) {
         // The path rule lets one leading separator through unchanged. The refusal comes later,
         // because the files found in staging are listed without that separator and none matches.
         at(f.display, {"definitions", "part", "mesh", "uri"}) = "/meshes/part.bin";
     },
     nullptr, "CAD artifact closure is missing /meshes/part.bin"},
    {"a binary one byte long", [](StagingFixture& f) { f.binary += '\0'; }, nullptr,
     "definition part mesh byte length: manifest=105 file=106"},
    {"an index equal to the vertex count", [](StagingFixture& f) { f.binary = fixtureBinary(3); },
     nullptr, "definition part mesh index exceeds vertex count"},
    {"two body ranges",
     [](StagingFixture& f) {
         // The extra range starts at triangle 2, just past the last one, and covers nothing. It
         // overlaps no other range, so only the number of ranges is wrong.
         at(f.display, {"definitions", "part", "mesh", "bodyRanges"})
             .push_back(obj({{"bodyId", 1}, {"firstTriangle", 2}, {"triangleCount", 0}}));
     },
     nullptr, "definition part body range count does not match bodies"},
    {"a face range that skips a triangle",
     [](StagingFixture& f) {
         // Emptying the first range leaves a gap before the second one starts. Ranges must follow
         // each other without holes, so this fails at the second range.
         at(f.display, {"definitions", "part", "mesh", "faceRanges", "0", "triangleCount"}) = 0;
     },
     nullptr, "definition part face ranges do not form a non-overlapping body partition"},
    {"face ranges short of their body",
     [](StagingFixture& f) {
         // Emptying the last range leaves no gap between ranges. The shortfall shows only when the
         // end of the last range is compared with the end of the body, hence the different
         // message.
         at(f.display, {"definitions", "part", "mesh", "faceRanges", "1", "triangleCount"}) = 0;
     },
     nullptr, "definition part face ranges do not cover body 1 triangles"},
    {"a face range of a face the body lacks",
     [](StagingFixture& f) {
         // The triangles are still covered exactly; only the face ID is one that the body does not
         // list.
         at(f.display, {"definitions", "part", "mesh", "faceRanges", "1", "faceId"}) = 9;
     },
     nullptr, "definition part face range references missing membership"},
    {"two meshes in one binary",
     [](StagingFixture& f) {
         // Gives asm a copy of part's mesh with no triangles and no ranges, so it adds vertices
         // only.
         json::Value mesh = fixtureMesh();
         at(mesh, {"indices", "count"}) = 0;
         at(mesh, {"triangleCount"}) = 0;
         at(mesh, {"bodyRanges"}) = json::Value::array();
         at(mesh, {"faceRanges"}) = json::Value::array();
         at(f.display, {"definitions", "asm", "mesh"}) = mesh;
         // The expected totals follow the added mesh, two drawable definitions and 3 + 3 = 6
         // vertices. This keeps the statistics from failing and leaves the shared uri as the
         // fault.
         at(f.display, {"expected", "drawableDefinitions"}) = 2;
         at(f.display, {"expected", "meshVertices"}) = 6;
     },
     nullptr, "artifact closure contains duplicate path meshes/part.bin"},
    {"a file nobody declared", nullptr,
     [](const std::string& s) { writeText(s + "/notes.txt", "x"); },
     "CAD artifact closure has undeclared or missing files"},
    {"an empty folder", nullptr,
     [](const std::string& s) { std::filesystem::create_directories(s + "/empty/deeper"); }, ""},
    {"a binary that is a link", nullptr,
     [](const std::string& s) {
         // The bytes stay the same and remain reachable through the link, so the refusal is about
         // the link and not about its content.
         std::filesystem::rename(s + "/meshes/part.bin", s + "/../outside.bin");
         // A relative link is resolved from the folder that holds it. From staging/meshes, two
         // steps up lead to the root, where the moved file now is.
         std::filesystem::create_symlink("../../outside.bin", s + "/meshes/part.bin");
     },
     "definition part mesh: meshes/part.bin: not a regular file"},
    {"a mesh folder that is a link", nullptr,
     [](const std::string& s) {
         // Here part.bin itself is still a regular file and a folder on the way to it is the link.
         // Checking only the last path element would miss this.
         std::filesystem::rename(s + "/meshes", s + "/../elsewhere");
         std::filesystem::create_symlink("../elsewhere", s + "/meshes");
     },
     "definition part mesh: meshes/part.bin: not a regular file"},
    {"an assembly manifest that is a link", nullptr,
     [](const std::string& s) {
         // The manifests obey the same rule as the binaries: a link is refused when the file is
         // read, before its JSON is decoded.
         std::filesystem::rename(s + "/cad_assembly.json", s + "/../assembly.json");
         std::filesystem::create_symlink("../assembly.json", s + "/cad_assembly.json");
     },
     "read CAD assembly: cad_assembly.json: not a regular file"},
    {"an assembly manifest above 64 MiB", nullptr,
     [](const std::string& s) {
         // Growing the file with truncate avoids writing 64 MiB of data. The new size is 67108865
         // bytes, one more than the bound, so the row tests the limit exactly.
         ASSERT_EQ(::truncate((s + "/cad_assembly.json").c_str(), (64 << 20) + 1), 0);
     },
     "read CAD assembly: " + std::string("STAGING") +
         "/cad_assembly.json: file exceeds 67108864 bytes"},
};

// Every row starts from a fresh valid fixture, so the message can come only from that row's
// change.
TEST_F(StagingTest, FullValidationAcceptsOrRefusesEachCaseWithItsMessage)
{
    for (const ValidationCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The whole root is removed, not just staging, because some rows move files next to
        // staging and these would be in the way of later rows.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(staging);
        StagingFixture f;
        if (c.change)
            c.change(f);
        // The order matters: manifest changes must be made before this write, and changes to the
        // files need the written files to exist.
        f.write(staging);
        if (c.files)
            c.files(staging);
        const auto got =
            detail::validateArtifact(root, staging, fixtureArtifacts(f.request), f.request);
        std::string expected = c.expected;
        // The table is built before the temporary folder exists, so the placeholder is replaced
        // here; 7 is the length of "STAGING".
        if (const auto p = expected.find("STAGING"); p != std::string::npos)
            expected.replace(p, 7, staging);
        // A missing error has an empty text, so this one comparison covers accepted and refused
        // rows alike.
        EXPECT_EQ(got.err.text(), expected);
        if (expected.empty()) {
            // Guards the dereferences below. A failure here ends the whole test, not just this
            // row.
            ASSERT_TRUE(got.value);
            EXPECT_TRUE(got.value->DisplayReady);
            EXPECT_EQ(got.value->DisplayPath, staging + "/cad_display.json");
        }
    }
}

// The result must list the cleaned path, not the uri as the manifest spells it, and its Cleanup
// owns the root folder above staging.
TEST_F(StagingTest, FullValidationListsBinariesByPathAndCleanupRemovesTheRootOnce)
{
    StagingFixture f;
    at(f.display, {"definitions", "part", "mesh", "uri"}) = "./meshes//part.bin";
    f.write(staging);
    const auto got =
        detail::validateArtifact(root, staging, fixtureArtifacts(f.request), f.request);
    ASSERT_FALSE(got.err) << got.err.text();
    ASSERT_EQ(got.value->DefinitionBinaries.size(), 1u);
    EXPECT_EQ(got.value->DefinitionBinaries[0].RelativePath, "meshes/part.bin");
    EXPECT_EQ(got.value->DefinitionBinaries[0].Size, 105u);
    EXPECT_FALSE(got.value->Cleanup());
    EXPECT_FALSE(std::filesystem::exists(root));
    // The root is made again so that a second Cleanup would have something to delete. Cleanup must
    // remember that it ran, or it could remove a folder that someone else has since created at
    // that path.
    std::filesystem::create_directories(root);
    EXPECT_FALSE(got.value->Cleanup());
    EXPECT_TRUE(std::filesystem::exists(root)) << "a second Cleanup removes nothing";
}

// The manifest names in the worker's result are fixed. A different name is refused although both
// expected files are on disk, and no artifacts at all gives the same message.
TEST_F(StagingTest, ResultArtifactsMustNameBothManifests)
{
    StagingFixture f;
    f.write(staging);
    auto artifacts = fixtureArtifacts(f.request);
    artifacts.display_manifest = "display.json";
    EXPECT_EQ(detail::validateArtifact(root, staging, artifacts, f.request).err.text(),
              "worker must publish cad_assembly.json and cad_display.json");
    EXPECT_EQ(detail::validateArtifact(root, staging, std::nullopt, f.request).err.text(),
              "worker must publish cad_assembly.json and cad_display.json");
    artifacts = fixtureArtifacts(f.request);
    artifacts.assembly_manifest = "other.json";
    // Assembly-only validation has its own message and looks at the assembly half of the
    // artifacts.
    EXPECT_EQ(detail::validateAssemblyArtifact(root, staging, artifacts, f.request).err.text(),
              "worker did not publish the requested CAD assembly");
    // A valid display manifest and binary are in staging, yet the display fields must stay unset,
    // because this mode does not vouch for the display.
    const auto assemblyOnly =
        detail::validateAssemblyArtifact(root, staging, fixtureArtifacts(f.request), f.request);
    ASSERT_FALSE(assemblyOnly.err) << assemblyOnly.err.text();
    EXPECT_FALSE(assemblyOnly.value->DisplayReady);
    EXPECT_TRUE(assemblyOnly.value->DisplayPath.empty());
    EXPECT_TRUE(assemblyOnly.value->DefinitionBinaries.empty());
}

// Follows one import: a first snapshot without meshes, a second with the mesh, then the full
// validation, with one set of checked definitions carried between the snapshots.
TEST_F(StagingTest, SnapshotsAcceptDefinitionsWithoutMeshAndReadEachIndexArrayOnce)
{
    StagingFixture f;
    f.write(staging);
    // Snapshots live beside staging. Inside it they would count as undeclared files in the full
    // validation further down.
    const std::string snapshot = root + "/display-progress-1.json";
    json::Value partial = f.display;
    at(partial, {"definitions", "part", "mesh"}) = nullptr;
    // The totals must describe the snapshot itself, so without a mesh they all drop to zero.
    at(partial, {"expected", "drawableDefinitions"}) = 0;
    at(partial, {"expected", "meshVertices"}) = 0;
    at(partial, {"expected", "meshTriangles"}) = 0;
    writeText(snapshot, jsonText(partial));
    // Holds the IDs of definitions whose index arrays have been read and found good. The caller
    // owns it and passes it to each snapshot of the same import.
    detail::checkedIndexSet checked;
    EXPECT_FALSE(detail::validateDisplaySnapshot(staging, snapshot, checked, f.request));
    // A definition without a mesh must not be marked as checked, or its indices would be skipped
    // once the mesh arrives.
    EXPECT_TRUE(checked.empty());

    writeText(snapshot, jsonText(f.display));
    EXPECT_FALSE(detail::validateDisplaySnapshot(staging, snapshot, checked, f.request));
    EXPECT_EQ(checked, detail::checkedIndexSet{"part"});
    // Swaps in a binary with index 3, which is out of range for three vertices. Only a check that
    // reads the indices again can notice.
    writeText(staging + "/meshes/part.bin", fixtureBinary(3));
    EXPECT_FALSE(detail::validateDisplaySnapshot(staging, snapshot, checked, f.request))
        << "indices already read by this import are not read again";
    EXPECT_EQ(
        detail::validateArtifact(root, staging, fixtureArtifacts(f.request), f.request).err.text(),
        "definition part mesh index exceeds vertex count")
        << "the full validation reads them all again";

    // A snapshot may lack meshes but not definitions: its set must equal the assembly's from the
    // first snapshot on.
    at(partial, {"definitions"}).erase("asm");
    writeText(snapshot, jsonText(partial));
    EXPECT_EQ(detail::validateDisplaySnapshot(staging, snapshot, checked, f.request).text(),
              "CAD display definition set differs from assembly");
    // Each snapshot is compared with the assembly manifest in staging, so the worker has to write
    // that file before it announces a snapshot.
    std::filesystem::remove(staging + "/cad_assembly.json");
    EXPECT_EQ(detail::validateDisplaySnapshot(staging, snapshot, checked, f.request).text(),
              "cad_assembly.json: No such file or directory")
        << "a snapshot before the assembly manifest fails";
}

// Definitions d0 ... d(depth-1), each placing the next fanOut times.
detail::assemblyDocument chainAssembly(int depth, int fanOut)
{
    // With fanOut 2 each definition is stored once but placed twice by its parent, so a small
    // document stands for an exponentially large tree.
    detail::assemblyDocument doc;
    doc.rootDefinitionId = "d0";
    for (int i = 0; i < depth; ++i) {
        detail::assemblyDefinition& d = doc.definitions["d" + std::to_string(i)];
        d.definitionId = "d" + std::to_string(i);
        // The last definition gets no children, which ends the chain and keeps every reference
        // valid.
        if (i + 1 < depth)
            for (int k = 0; k < fanOut; ++k)
                d.children.push_back(
                    {"o" + std::to_string(k), "d" + std::to_string(i + 1), {}, false, {}});
    }
    return doc;
}

// The 200000-level chain needs a walk whose depth does not rest on the call stack. The 64-level
// one has 2^64 - 1 nodes, so they cannot be visited one by one; each definition's count has to be
// reused.
TEST(ExpandedDefinitionCount, DeepChainsAndSharedDefinitionsCountTheFullExpansion)
{
    struct Case {
        int depth, fanOut;
        // Left at 0 in the overflow row, where it is not compared.
        std::uint64_t nodes;
        bool overflow;
    };
    // Fan-out 2 over d levels: 2^d - 1 nodes; 65 levels pass 2^64 - 1.
    const Case cases[] = {{1, 1, 1, false},
                          {200000, 1, 200000, false},
                          {20, 2, (1u << 20) - 1, false},
                          {64, 2, ~0ull, false},
                          {65, 2, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " fan-out " << c.fanOut);
        const auto got = detail::expandedDefinitionCount(chainAssembly(c.depth, c.fanOut));
        ASSERT_FALSE(got.err) << got.err.text();
        EXPECT_EQ(got.value.overflow, c.overflow);
        // After an overflow the count has no meaning, so only the flag is checked.
        if (!c.overflow) {
            EXPECT_EQ(got.value.nodes, c.nodes);
        }
        // The reached set holds distinct definitions, so it equals the depth whatever the fan-out,
        // and it stays complete even when the count overflows.
        EXPECT_EQ(got.value.reached.size(), static_cast<std::size_t>(c.depth));
    }
}

// The error names the definition that closes the loop, not the root or the one holding the bad
// child.
TEST(ExpandedDefinitionCount, NamesTheFirstDefinitionMetAgainOnThePath)
{
    detail::assemblyDocument doc = chainAssembly(3, 1);
    // d2 places itself, so the path d0, d1, d2 meets d2 again.
    doc.definitions["d2"].children.push_back({"self", "d2", {}, false, {}});
    EXPECT_EQ(detail::expandedDefinitionCount(doc).err.text(),
              "CAD assembly definition graph contains a cycle at d2");
    // Pointing the same child at d1 gives the path d0, d1, d2, d1, and the name in the message
    // moves with it.
    doc.definitions["d2"].children.back().definitionId = "d1";
    EXPECT_EQ(detail::expandedDefinitionCount(doc).err.text(),
              "CAD assembly definition graph contains a cycle at d1");
}

TEST(ArtifactRelativePath, CleansRelativePathsAndRefusesOthers)
{
    // A null second member means the path must be refused. Cleaning works on the text alone:
    // "a/../b.bin" becomes "b.bin" although no such folders exist, while "a/../../b" still climbs
    // out after cleaning. Backslashes count as separators, and drive letters are refused in either
    // case.
    const std::pair<const char*, const char*> cases[] = {
        {"meshes/a.bin", "meshes/a.bin"},
        {" ./meshes//a.bin ", "meshes/a.bin"},
        {"a/../b.bin", "b.bin"},
        {"meshes\\a.bin", "meshes/a.bin"},
        {"/a.bin", "/a.bin"},
        {"..", nullptr},
        {"../a.bin", nullptr},
        {"a/../../b", nullptr},
        {".", nullptr},
        {"", nullptr},
        {"  ", nullptr},
        {"//server/a.bin", nullptr},
        {"\\\\server\\a.bin", nullptr},
        {"C:\\a.bin", nullptr},
        {"c:/a.bin", nullptr},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        const auto got = detail::artifactRelativePath(in);
        // Tests the pointer, not the text: null selects the refusal branch.
        if (out) {
            EXPECT_EQ(got.value, out);
        } else {
            EXPECT_EQ(got.err.text(), "must be a relative artifact path");
        }
    }
}

} // namespace
} // namespace kor::formwright
