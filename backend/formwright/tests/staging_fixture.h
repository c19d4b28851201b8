// A valid worker root for the client's tests: an assembly of a root
// definition "asm" that places the part "part" twice, the part's display
// mesh (3 vertices, 2 triangles, one body with faces 1 and 2) in
// meshes/part.bin, and the request and result artifacts that name them.
// Tests change the documents or files, then write them out.
#pragma once

#include "FormwrightRecords.h"
#include "JsonText.h"
#include "JsonValue.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kor::formwright::fixture {

// Falls back to /tmp when TMPDIR is unset or empty. The result is an empty string when no folder
// could be made, so a test must check it before building paths from it. Removing the folder is
// left to the caller.
inline std::string makeTempFolder(const char* prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    // mkdtemp replaces the six X characters in place and creates the folder, so it needs the
    // writable buffer, and templ holds the real name afterwards.
    if (!::mkdtemp(templ.data()))
        return std::string();
    return templ;
}

inline void writeText(const std::string& path, const std::string& bytes)
{
    // Creates missing parents first, which is how the staging folder and its meshes folder come to
    // exist. A failure here throws.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readText(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file. Stream
    // buffer iterators keep white space and zero bytes as they are.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Also used for "faceIds" and "colorRgb", which the decoder reads as unsigned integers, so those
// callers pass whole values.
inline json::Value numbers(std::initializer_list<double> xs)
{
    json::Value a = json::Value::array();
    for (double x : xs)
        a.push_back(x);
    return a;
}

inline json::Value obj(std::initializer_list<std::pair<const char*, json::Value>> members)
{
    json::Value o = json::Value::record();
    for (const auto& [k, v] : members)
        o.set(k, v);
    return o;
}

inline json::Value list(std::initializer_list<json::Value> items)
{
    json::Value a = json::Value::array();
    for (const auto& v : items)
        a.push_back(v);
    return a;
}

// The manifests below copy their ids from the request they are given, so these values need to be
// set in one place only.
inline ImportRequest fixtureRequest()
{
    ImportRequest r;
    r.TaskID = "cad-1-1";
    r.InputPath = "model.step";
    r.DisplayName = "Model.step";
    r.ProjectID = "p1";
    r.GeometryItemID = "g1";
    r.GenerationID = "g-000001";
    r.SourceSHA256 = std::string(64, 'a');
    r.AssemblyArtifactID = "cad-assembly:" + r.SourceSHA256 + ":v";
    r.DisplayArtifactID = "cad-display:" + r.SourceSHA256 + ":v";
    r.Preset = "standard";
    r.LinearDeflection = 0.05;
    r.AngularDeflectionRad = 0.3;
    return r;
}

inline json::Value identityMatrix()
{
    // Three rows of four, with the translation last in each row, at positions 3, 7 and 11.
    // Occurrence "o2" below has 5 at position 3 and so is moved by 5 along x.
    return numbers({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
}

inline json::Value fixtureAssembly(const ImportRequest& r)
{
    json::Value asmDef = obj(
        {{"definitionId", "asm"},
         {"name", "Assembly"},
         {"children", list({obj({{"occurrenceId", "o1"},
                                 {"definitionId", "part"},
                                 {"localMatrix3x4", identityMatrix()},
                                 {"styleOverride", nullptr}}),
                            obj({{"occurrenceId", "o2"},
                                 {"definitionId", "part"},
                                 {"localMatrix3x4", numbers({1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0})},
                                 {"styleOverride", obj({{"colorRgb", numbers({255, 0, 0})}})}})})},
         {"bodies", json::Value::array()},
         {"faces", json::Value::array()}});
    // The ids 1 and 2 appear in "faceIds", in "faces" and again in the face ranges of fixtureMesh;
    // change them together. "name" and "volumeMm3" are members that decodeAssembly does not read.
    json::Value part = obj({{"definitionId", "part"},
                            {"name", "Part"},
                            {"children", json::Value::array()},
                            {"bodies", list({obj({{"bodyId", 1},
                                                  {"kind", "solid"},
                                                  {"faceIds", numbers({1, 2})},
                                                  {"localBounds", numbers({0, 0, 0, 1, 1, 1})},
                                                  {"centroidMm", numbers({0.5, 0.5, 0.5})},
                                                  {"volumeMm3", 1.0}})})},
                            {"faces", list({obj({{"faceId", 1}}), obj({{"faceId", 2}})})}});
    json::Value defs = json::Value::record();
    defs.set("asm", asmDef);
    defs.set("part", part);
    // The two edges are the two placements of "part". Expanded nodes are the root plus those
    // placements, 1 + 2 = 3. Bodies and faces count once per definition, so they stay 1 and 2
    // although the part is placed twice. A test that alters the definitions has to adjust these to
    // stay consistent.
    return obj({{"format", "ombrelix-cad-assembly-v1"},
                {"assemblyArtifactId", r.AssemblyArtifactID},
                {"source", obj({{"projectId", r.ProjectID},
                                {"geometryItemId", r.GeometryItemID},
                                {"generationId", r.GenerationID},
                                {"sourceSha256", r.SourceSHA256}})},
                {"rootDefinitionId", "asm"},
                {"definitions", defs},
                {"units", obj({{"length", "mm"}})},
                {"expected", obj({{"definitions", 2},
                                  {"definitionEdges", 2},
                                  {"expandedNodes", 3},
                                  {"bodies", 1},
                                  {"faces", 2}})}});
}

// count is in single numbers, not vertices: three vertices with three coordinates each make 9.
inline json::Value array(std::uint64_t offset, std::uint64_t count)
{
    return obj({{"byteOffset", static_cast<unsigned long long>(offset)},
                {"count", static_cast<unsigned long long>(count)}});
}

// The part's mesh: positions at 0, normals at 36, indices at 72, colours at 96.
inline json::Value fixtureMesh()
{
    // Each array starts where the one before ends: 9 floats of 4 bytes end at 36, the normals at
    // 72, 6 indices of 4 bytes at 96, and 9 single colour bytes at 105, the byteLength. The face
    // ranges take triangles 0 and 1, which together fill the body's range of 2.
    return obj(
        {{"uri", "meshes/part.bin"},
         {"byteLength", 105},
         {"positions", array(0, 9)},
         {"normals", array(36, 9)},
         {"indices", array(72, 6)},
         {"colors", array(96, 9)},
         {"vertexCount", 3},
         {"triangleCount", 2},
         {"localBounds", numbers({0, 0, 0, 1, 1, 1})},
         {"bodyRanges", list({obj({{"bodyId", 1}, {"firstTriangle", 0}, {"triangleCount", 2}})})},
         {"faceRanges",
          list(
              {obj({{"bodyId", 1}, {"faceId", 1}, {"firstTriangle", 0}, {"triangleCount", 1}}),
               obj({{"bodyId", 1}, {"faceId", 2}, {"firstTriangle", 1}, {"triangleCount", 1}})})}});
}

inline json::Value fixtureDisplay(const ImportRequest& r)
{
    json::Value defs = json::Value::record();
    // The root has no geometry of its own, so only one of the two definitions counts as drawable.
    // The expected vertices and triangles are those of the part's mesh taken once.
    defs.set("asm", obj({{"definitionId", "asm"}, {"mesh", nullptr}}));
    defs.set("part", obj({{"definitionId", "part"}, {"mesh", fixtureMesh()}}));
    return obj(
        {{"format", "ombrelix-cad-display-v2"},
         {"assemblyArtifactId", r.AssemblyArtifactID},
         {"displayArtifactId", r.DisplayArtifactID},
         {"source", obj({{"generationId", r.GenerationID}, {"sourceSha256", r.SourceSHA256}})},
         {"definitions", defs},
         {"expected", obj({{"definitions", 2},
                           {"drawableDefinitions", 1},
                           {"meshVertices", 3},
                           {"meshTriangles", 2}})}});
}

// 105 bytes: 9 + 9 floats, the indices 0 1 2 2 1 0, then 9 colour bytes.
inline std::string fixtureBinary(std::uint32_t lastIndex = 0)
{
    // Positions, normals and colours stay zero; only the index bytes are filled in.
    std::string b(105, '\0');
    // With three vertices the valid indices are 0 to 2, so a lastIndex of 3 is the smallest that
    // points outside the mesh.
    const std::uint32_t indices[6] = {0, 1, 2, 2, 1, lastIndex};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k)
            b[72 + 4 * i + k] = static_cast<char>((indices[i] >> (8 * k)) & 0xff);
    return b;
}

inline std::string jsonText(const json::Value& v)
{
    std::string out;
    (void)json::write(v, out);
    return out;
}

// The files of one staging folder, written by write().
struct StagingFixture {
    // Must stay declared before the two manifests, because members are initialised in this order
    // and both read it. They are built once: changing request later does not change them, which
    // gives a test a mismatch on purpose.
    ImportRequest request = fixtureRequest();
    json::Value assembly = fixtureAssembly(request);
    json::Value display = fixtureDisplay(request);
    std::string binary = fixtureBinary();

    // Writes the members as they are now, so changes have to come before the call. A second call
    // replaces these three files but leaves others in the folder alone.
    void write(const std::string& staging) const
    {
        writeText(staging + "/cad_assembly.json", jsonText(assembly));
        writeText(staging + "/cad_display.json", jsonText(display));
        // This path has to match the "uri" in fixtureMesh, which is relative to the staging
        // folder.
        writeText(staging + "/meshes/part.bin", binary);
    }
};

} // namespace kor::formwright::fixture
