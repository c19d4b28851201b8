// Typed decoding of the published assembly manifest, links document and
// display manifest.
#include "detail/documents.h"

#include "JsonFields.h"
#include "JsonText.h"
#include "Reader.h"

namespace kor::cadassembly::detail {

namespace {

using json::Fields;
using json::Value;

// Decodes parsed JSON into the document structs, using one Fields reader for each JSON object. A
// nested reader keeps its own error, which must be returned from the callback or checked on the
// spot, or the outer reader would not learn of it. The public decoders take a value that readJSON
// or another parse has produced and return either a whole result or an error. Meaning is not
// judged here: rules such as known statuses or matching counts are left to validateLinks.
Error decodeDefinition(const Value& v, const std::string& path, manifestDefinition& d)
{
    Fields f(v, path);
    f.text("name", d.name);
    f.each("children", [&](const Value& item, const std::string& at) {
        Fields c(item, at);
        // The entry is appended first and filled in place. If a field fails, the half-filled entry
        // does no harm, because the decoder then returns an error and drops the whole document.
        manifestOccurrence& o = d.children.emplace_back();
        c.text("occurrenceId", o.occurrenceId);
        c.text("definitionId", o.definitionId);
        c.text("name", o.name);
        c.numbers("localMatrix3x4", o.localMatrix3x4);
        return c.error();
    });
    f.each("bodies", [&](const Value& item, const std::string& at) {
        Fields b(item, at);
        manifestBody& body = d.bodies.emplace_back();
        b.uint64("bodyId", body.bodyId);
        b.text("kind", body.kind);
        // Bodies name faces, faces name curves and curves name points, by ID only. Whether an ID
        // has an entry in the matching list is not checked here.
        b.uint64s("faceIds", body.faceIds);
        b.numbers("localBounds", body.localBounds);
        b.numbers("centroidMm", body.centroidMm);
        b.number("volumeMm3", body.volumeMm3);
        return b.error();
    });
    f.each("faces", [&](const Value& item, const std::string& at) {
        Fields x(item, at);
        manifestFace& face = d.faces.emplace_back();
        x.uint64("faceId", face.faceId);
        x.uint64s("curveIds", face.curveIds);
        x.numbers("localBounds", face.localBounds);
        x.numbers("centroidMm", face.centroidMm);
        x.number("areaMm2", face.areaMm2);
        return x.error();
    });
    f.each("curves", [&](const Value& item, const std::string& at) {
        Fields x(item, at);
        manifestCurve& curve = d.curves.emplace_back();
        x.uint64("curveId", curve.curveId);
        x.uint64s("pointIds", curve.pointIds);
        x.numbers("localBounds", curve.localBounds);
        x.numbers("centroidMm", curve.centroidMm);
        x.number("lengthMm", curve.lengthMm);
        return x.error();
    });
    f.each("points", [&](const Value& item, const std::string& at) {
        Fields x(item, at);
        manifestPoint& point = d.points.emplace_back();
        x.uint64("pointId", point.pointId);
        x.numbers("position", point.position);
        return x.error();
    });
    return f.error();
}

Error decodeBodyLink(const Value& v, const std::string& path, bodyLink& link)
{
    Fields f(v, path);
    // Without this object the link's ID stays empty, which decodes without error but is refused
    // later by validateLinks.
    if (const Value* instance = f.object("body_instance")) {
        Fields b(*instance, path + ".body_instance");
        b.text("id", link.id);
        b.text("definition_id", link.definition_id);
        // Checked before the block ends, because this reader goes out of scope there and its error
        // with it.
        if (b.error())
            return b.error();
    }
    f.text("status", link.status);
    f.integers("target_source_tags", link.target_source_tags);
    f.integers("boundary_source_tags", link.boundary_source_tags);
    f.each("faces", [&](const Value& item, const std::string& at) {
        Fields x(item, at);
        faceLink& face = link.faces.emplace_back();
        // Read as a signed number, unlike the manifest's face IDs, so a negative value can get
        // this far. Code that compares the two has to test the sign before it casts.
        x.integer("face_id", face.face_id);
        x.text("status", face.status);
        x.integers("source_tags", face.source_tags);
        return x.error();
    });
    return f.error();
}

} // namespace

Result<assemblyManifest> decodeManifest(const json::Value& v)
{
    assemblyManifest m;
    Fields f(v, "");
    // Units are optional at this stage: without them the length unit stays empty, and the caller
    // has to decide what that means.
    if (const Value* units = f.object("units")) {
        Fields u(*units, "units");
        u.text("length", m.lengthUnit);
        if (u.error())
            return {{}, u.error()};
    }
    f.text("rootDefinitionId", m.rootDefinitionId);
    f.members("definitions", [&](const std::string& key, const Value& item, const std::string& at) {
        // The map creates the definition on first use of its key. A key met twice would fill the
        // same entry, with the second set of children and bodies appended to the first.
        return decodeDefinition(item, at, m.definitions[key]);
    });
    // Checked before the result is handed over, so a partly decoded manifest never leaves this
    // method.
    if (f.error())
        return {{}, f.error()};
    return {std::move(m), Error()};
}

Result<linksDocument> decodeLinks(const json::Value& v)
{
    linksDocument d;
    Fields f(v, "");
    f.text("format", d.format);
    if (const Value* identity = f.object("identity")) {
        Fields i(*identity, "identity");
        i.text("generation_id", d.generation_id);
        i.text("source_sha256", d.source_sha256);
        i.text("assembly_artifact_id", d.assembly_artifact_id);
        i.text("topology_hash", d.topology_hash);
        if (i.error())
            return {{}, i.error()};
    }
    // Missing statistics leave every count at 0. A document with one link then decodes, but fails
    // in validateLinks, where 0 body instances are compared with 1 link.
    if (const Value* stats = f.object("statistics")) {
        Fields s(*stats, "statistics");
        linksStatistics& x = d.statistics;
        s.integer("body_instances", x.body_instances);
        s.integer("topology_entities", x.topology_entities);
        s.integer("exact", x.exact);
        s.integer("unmapped", x.unmapped);
        s.integer("ambiguous", x.ambiguous);
        s.integer("non_separable", x.non_separable);
        s.integers("orphan_target_source_tags", x.orphan_target_source_tags);
        if (s.error())
            return {{}, s.error()};
    }
    f.each("links", [&](const Value& item, const std::string& at) {
        // The nested decoder fills the new entry directly, and its error becomes the callback's
        // result, which ends up in the error test below.
        return decodeBodyLink(item, at, d.links.emplace_back());
    });
    f.integer("model_dimension", d.model_dimension);
    if (f.error())
        return {{}, f.error()};
    return {std::move(d), Error()};
}

Result<std::vector<std::string>> decodeMeshURIs(const json::Value& v)
{
    std::vector<std::string> uris;
    Fields f(v, "");
    // The definition's key is ignored and definitions without a mesh add nothing. With three
    // definitions of which two have a mesh, the result has two entries, so a position in the list
    // does not identify a definition.
    f.members("definitions", [&](const std::string&, const Value& item, const std::string& at) {
        Fields d(item, at);
        if (const Value* mesh = d.object("mesh")) {
            Fields m(*mesh, at + ".mesh");
            // The entry is appended before the member is read, which is why a mesh without a uri
            // still yields an empty string.
            m.text("uri", uris.emplace_back());
            return m.error();
        }
        return d.error();
    });
    if (f.error())
        return {{}, f.error()};
    return {std::move(uris), Error()};
}

Result<json::Value> readJSON(const std::string& path)
{
    auto file = FdReader::open(path);
    if (file.err)
        return {{}, file.err};
    // The whole file is in memory before parsing starts, so a read that fails midway is reported
    // as a read error and not as malformed JSON.
    const auto bytes = readAll(*file.value);
    if (bytes.err)
        return {{}, bytes.err};
    return json::parse(bytes.value);
}

} // namespace kor::cadassembly::detail
