// Typed decoding of formwright's files: a member of the wrong type fails
// the whole read with its path, as does a colour channel above 255.
#include "detail/manifests.h"

#include "JsonDecode.h"
#include "JsonFields.h"
#include "JsonText.h"
#include "LexicalPath.h"
#include "RegularFile.h"

namespace kor::formwright::detail {

namespace {

using json::Fields;
using json::Value;

// Fills o in place. The single reads are not checked here: f holds a failure until f.error() is
// asked for at the end, so o can be half filled when an error comes back, and the top-level
// decoders then drop the whole document.
Error decodeOccurrence(const Value& v, const std::string& path, assemblyOccurrence& o)
{
    Fields f(v, path);
    f.text("occurrenceId", o.occurrenceId);
    f.text("definitionId", o.definitionId);
    f.numbers("localMatrix3x4", o.localMatrix3x4);
    if (const Value* style = f.object("styleOverride")) {
        // Records that the object was there, not that it held a colour. An override without
        // "colorRgb" sets the flag and leaves the vector as it was.
        o.hasStyleOverride = true;
        Fields s(*style, path + ".styleOverride");
        s.uint64s("colorRgb", o.colorRgb);
        // s is separate from f, so its error has to be returned here; the f.error() at the end
        // does not cover it. Returning before the loop also means the range test runs only on
        // channels that were read without a type error.
        if (s.error())
            return s.error();
        // 255 passes; 256 fails with "<path>.styleOverride.colorRgb: channel 256 is outside 0 to
        // 255". The number of channels is not checked here, so an empty or longer list gets
        // through if its values are in range.
        for (const std::uint64_t c : o.colorRgb)
            if (c > 255)
                return Error::make(path + ".styleOverride.colorRgb: channel " + std::to_string(c) +
                                   " is outside 0 to 255");
    }
    return f.error();
}

// Checks types only. That bounds, centroid and face ids have a sensible length, or that the ids
// exist among the definition's faces, is not decided here.
Error decodeBody(const Value& v, const std::string& path, assemblyBody& b)
{
    Fields f(v, path);
    f.uint64("bodyId", b.bodyId);
    f.text("kind", b.kind);
    f.uint64s("faceIds", b.faceIds);
    f.numbers("localBounds", b.localBounds);
    f.numbers("centroidMm", b.centroidMm);
    return f.error();
}

Error decodeDefinition(const Value& v, const std::string& path, assemblyDefinition& d)
{
    Fields f(v, path);
    f.text("definitionId", d.definitionId);
    f.each("children", [&](const Value& item, const std::string& at) {
        // The element is appended first and decoded through the reference emplace_back returns.
        // That reference is used only during this call, so later growth of the vector cannot leave
        // it dangling.
        return decodeOccurrence(item, at, d.children.emplace_back());
    });
    f.each("bodies", [&](const Value& item, const std::string& at) {
        return decodeBody(item, at, d.bodies.emplace_back());
    });
    f.each("faces", [&](const Value& item, const std::string& at) {
        Fields face(item, at);
        // The new face is appended before its id is read, so a failed read leaves a face with id 0
        // behind. The returned error makes the caller discard it.
        face.uint64("faceId", d.faces.emplace_back().faceId);
        return face.error();
    });
    return f.error();
}

// Takes the parent's Fields, not the bare value, so that a failure to fetch key is recorded in the
// parent and can be returned from here. Without an object under key, a keeps its zero offset and
// count, and the result is whatever error the parent holds, which may come from an earlier member.
Error decodeArray(Fields& parent, const char* key, const std::string& path, arrayDescriptor& a)
{
    if (const Value* v = parent.object(key)) {
        Fields f(*v, path + "." + key);
        f.uint64("byteOffset", a.byteOffset);
        f.uint64("count", a.count);
        return f.error();
    }
    return parent.error();
}

// Nothing here compares the numbers with each other: byteLength, the array counts, the vertex
// count and the ranges can still disagree after a decode without error.
Error decodeMesh(const Value& v, const std::string& path, displayMesh& m)
{
    Fields f(v, path);
    f.text("uri", m.uri);
    f.uint64("byteLength", m.byteLength);
    // Pairs each key with the address of its descriptor in m, so decodeArray writes straight into
    // the mesh. The first array that fails ends the decode.
    for (const auto& [key, array] :
         {std::pair{"positions", &m.positions}, std::pair{"normals", &m.normals},
          std::pair{"indices", &m.indices}, std::pair{"colors", &m.colors}})
        if (Error e = decodeArray(f, key, path, *array))
            return e;
    f.uint64("vertexCount", m.vertexCount);
    f.uint64("triangleCount", m.triangleCount);
    f.numbers("localBounds", m.localBounds);
    f.each("bodyRanges", [&](const Value& item, const std::string& at) {
        Fields r(item, at);
        bodyRange& b = m.bodyRanges.emplace_back();
        r.uint64("bodyId", b.bodyId);
        r.uint64("firstTriangle", b.firstTriangle);
        r.uint64("triangleCount", b.triangleCount);
        return r.error();
    });
    f.each("faceRanges", [&](const Value& item, const std::string& at) {
        Fields r(item, at);
        faceRange& fr = m.faceRanges.emplace_back();
        r.uint64("bodyId", fr.bodyId);
        r.uint64("faceId", fr.faceId);
        r.uint64("firstTriangle", fr.firstTriangle);
        r.uint64("triangleCount", fr.triangleCount);
        return r.error();
    });
    return f.error();
}

// The path is fixed because this object is read only from the top level of the result file. The
// keys are in snake case, unlike the camel case of the two manifests.
Error decodeStatistics(const Value& v, Statistics& s)
{
    Fields f(v, "statistics");
    f.uint64("definitions", s.Definitions);
    f.uint64("occurrences", s.Occurrences);
    f.uint64("drawable_definitions", s.DrawableDefinitions);
    f.uint64("empty_definitions", s.EmptyDefinitions);
    f.uint64("faces", s.Faces);
    f.uint64("mesh_vertices", s.MeshVertices);
    f.uint64("mesh_triangles", s.MeshTriangles);
    f.uint64("working_set_bytes", s.WorkingSetBytes);
    f.uint64("peak_working_set_bytes", s.PeakWorkingSetBytes);
    f.uint64("private_bytes", s.PrivateBytes);
    f.uint64("peak_private_commit_bytes", s.PeakPrivateCommitBytes);
    return f.error();
}

} // namespace

Result<std::string> readBounded(const std::string& path)
{
    auto file = open_regular_file(folder_of(path), base_of(path));
    if (file.err)
        return {{}, file.err};
    std::string bytes;
    char buf[65536];
    for (;;) {
        // The limit is applied to the bytes actually read, not to a size asked for beforehand, so
        // it also holds for a file that grows while it is read.
        const auto got = file.value->read(buf, sizeof buf);
        if (got.err)
            return {{}, got.err};
        // A read of zero bytes is the end of the file. An empty file therefore gives an empty
        // string and no error.
        if (got.value == 0)
            break;
        // Tested before the append, so bytes never grows past the limit. A file of exactly
        // 67108864 bytes is accepted; one byte more is refused.
        if (bytes.size() + got.value > kMaxManifestBytes)
            return {{},
                    Error::make(path + ": file exceeds " + std::to_string(kMaxManifestBytes) +
                                " bytes")};
        bytes.append(buf, got.value);
    }
    return {std::move(bytes), Error()};
}

Result<json::Value> readJSON(const std::string& path)
{
    const auto bytes = readBounded(path);
    if (bytes.err)
        return {{}, bytes.err};
    return json::parse(bytes.value);
}

Result<assemblyDocument> decodeAssembly(const json::Value& v)
{
    assemblyDocument doc;
    // The document itself has the empty path, which is why nested objects are called "source" or
    // "expected" without a leading dot.
    Fields f(v, "");
    f.text("format", doc.format);
    f.text("assemblyArtifactId", doc.assemblyArtifactId);
    if (const Value* s = f.object("source")) {
        Fields src(*s, "source");
        src.text("projectId", doc.source.projectId);
        src.text("geometryItemId", doc.source.geometryItemId);
        src.text("generationId", doc.source.generationId);
        src.text("sourceSha256", doc.source.sourceSha256);
        // As with every nested Fields here, the error must be taken before src goes out of scope,
        // or a wrong type inside "source" would go unnoticed.
        if (src.error())
            return {{}, src.error()};
    }
    f.text("rootDefinitionId", doc.rootDefinitionId);
    f.members("definitions", [&](const std::string& key, const Value& item, const std::string& at) {
        // The map key is the JSON member name, while the "definitionId" inside the item is stored
        // separately. The two are not compared here, so code after the decode cannot assume that
        // they agree.
        return decodeDefinition(item, at, doc.definitions[key]);
    });
    if (const Value* e = f.object("expected")) {
        Fields x(*e, "expected");
        x.uint64("definitions", doc.expected.definitions);
        x.uint64("definitionEdges", doc.expected.definitionEdges);
        x.uint64("expandedNodes", doc.expected.expandedNodes);
        x.uint64("bodies", doc.expected.bodies);
        x.uint64("faces", doc.expected.faces);
        if (x.error())
            return {{}, x.error()};
    }
    if (f.error())
        return {{}, f.error()};
    return {std::move(doc), Error()};
}

Result<displayDocument> decodeDisplay(const json::Value& v)
{
    displayDocument doc;
    Fields f(v, "");
    f.text("format", doc.format);
    f.text("assemblyArtifactId", doc.assemblyArtifactId);
    f.text("displayArtifactId", doc.displayArtifactId);
    if (const Value* s = f.object("source")) {
        Fields src(*s, "source");
        src.text("generationId", doc.generationId);
        src.text("sourceSha256", doc.sourceSha256);
        if (src.error())
            return {{}, src.error()};
    }
    f.members("definitions", [&](const std::string& key, const Value& item, const std::string& at) {
        displayDefinition& d = doc.definitions[key];
        Fields def(item, at);
        def.text("definitionId", d.definitionId);
        // d.mesh is set only when there is a mesh object, so an empty optional means a definition
        // with nothing to draw, and not a mesh with zero triangles.
        if (const Value* mesh = def.object("mesh"))
            if (Error e = decodeMesh(*mesh, at + ".mesh", d.mesh.emplace()))
                return e;
        return def.error();
    });
    if (const Value* e = f.object("expected")) {
        Fields x(*e, "expected");
        x.uint64("definitions", doc.expected.definitions);
        x.uint64("drawableDefinitions", doc.expected.drawableDefinitions);
        x.uint64("meshVertices", doc.expected.meshVertices);
        x.uint64("meshTriangles", doc.expected.meshTriangles);
        if (x.error())
            return {{}, x.error()};
    }
    if (f.error())
        return {{}, f.error()};
    return {std::move(doc), Error()};
}

Result<resultDocument> decodeResult(const json::Value& v)
{
    resultDocument doc;
    Fields f(v, "");
    f.text("protocol_version", doc.protocol_version);
    f.text("outcome", doc.outcome);
    if (const Value* s = f.object("source")) {
        Fields src(*s, "source");
        src.text("project_id", doc.project_id);
        src.text("geometry_item_id", doc.geometry_item_id);
        src.text("generation_id", doc.generation_id);
        src.text("source_sha256", doc.source_sha256);
        if (src.error())
            return {{}, src.error()};
    }
    if (const Value* a = f.object("artifacts")) {
        Fields art(*a, "artifacts");
        // emplace makes the optional present even if all four names turn out empty, so has_value()
        // tells only that the file had an "artifacts" object.
        resultArtifacts& r = doc.artifacts.emplace();
        art.text("assembly_artifact_id", r.assembly_artifact_id);
        art.text("assembly_manifest", r.assembly_manifest);
        art.text("display_artifact_id", r.display_artifact_id);
        art.text("display_manifest", r.display_manifest);
        if (art.error())
            return {{}, art.error()};
    }
    // Statistics are not optional in the document: without this object every count stays 0, which
    // looks the same as reported zeros.
    if (const Value* s = f.object("statistics"))
        if (Error e = decodeStatistics(*s, doc.statistics))
            return {{}, e};
    f.members("timing_ms", [&](const std::string& key, const Value& item, const std::string& at) {
        const auto x = item.is_number() ? item.as_double() : std::nullopt;
        // Null is let through and stored as 0 under its key, so {"mesh": null} gives
        // timing_ms["mesh"] == 0. Text such as "12" fails the whole read with the member's path.
        if (!item.is_null() && !x)
            return Error::make(at + ": expected a number, got " +
                               std::string(json::kind_name(item)));
        doc.timing_ms[key] = x.value_or(0);
        return Error();
    });
    if (const Value* e = f.object("error")) {
        Fields err(*e, "error");
        // Presence carries meaning here as well: an empty "error" object still sets doc.error,
        // with blank stage and message.
        resultError& r = doc.error.emplace();
        err.text("stage", r.stage);
        err.text("message", r.message);
        if (err.error())
            return {{}, err.error()};
    }
    if (f.error())
        return {{}, f.error()};
    return {std::move(doc), Error()};
}

} // namespace kor::formwright::detail
