// The assembly manifest's checks: identities against the request, unique and
// resolvable ids per definition, finite geometry, an acyclic definition
// graph reaching every definition, and the manifest's own totals. The
// expanded count walks with an explicit stack and a count per finished
// definition, so deep chains and heavily shared definitions cost their
// definition edges, not their expansion.
#include "detail/validation.h"

#include "QuotedText.h"

#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace kor::formwright::detail {

namespace {

// Compared for exact equality, so a manifest of any other format name is refused before its
// content is looked at.
constexpr const char* kAssemblyFormat = "ombrelix-cad-assembly-v1";

Error fail(std::string text)
{
    return Error::make(std::move(text));
}

std::string num(std::uint64_t n)
{
    return std::to_string(n);
}

// Fills `faceIDs` as it checks, and checkBodies looks faces up in that set, so this has to run
// first. Zero is not a valid face id.
Error checkFaces(const std::string& id, const assemblyDefinition& d,
                 std::set<std::uint64_t>& faceIDs)
{
    for (const assemblyFace& f : d.faces) {
        if (f.faceId == 0)
            return fail("definition " + id + " has zero face ID");
        if (!faceIDs.insert(f.faceId).second)
            return fail("definition " + id + " has duplicate face " + num(f.faceId));
    }
    return Error();
}

// Body ids are unique within a definition and not zero. A body needs 6 finite bounds and 3 finite
// centroid values, and its faces must exist in the same definition.
Error checkBodies(const std::string& id, const assemblyDefinition& d,
                  const std::set<std::uint64_t>& faceIDs)
{
    std::set<std::uint64_t> bodyIDs;
    for (const assemblyBody& b : d.bodies) {
        if (b.bodyId == 0 || (b.kind != "solid" && b.kind != "sheet" && b.kind != "unknown"))
            return fail("definition " + id + " has invalid body");
        // The body's name is built once its id is known to be valid, and it prefixes the messages
        // below.
        const std::string body = "definition " + id + " body " + num(b.bodyId);
        if (!bodyIDs.insert(b.bodyId).second)
            return fail("definition " + id + " has duplicate body " + num(b.bodyId));
        if (Error e = finiteVector(b.localBounds, 6))
            return Error::wrap(body + " bounds", e);
        if (Error e = finiteVector(b.centroidMm, 3))
            return Error::wrap(body + " centroid", e);
        for (const std::uint64_t face : b.faceIds)
            if (!faceIDs.count(face))
                return fail(body + " references missing face " + num(face));
    }
    return Error();
}

// Occurrence ids must be unique within the parent, but several occurrences may name the same
// definition; that is how a part is shared.
Error checkChildren(const std::string& id, const assemblyDefinition& d, const assemblyDocument& doc)
{
    std::set<std::string> occurrenceIDs;
    for (const assemblyOccurrence& o : d.children) {
        if (o.occurrenceId.empty() || o.definitionId.empty())
            return fail("definition " + id + " has an empty occurrence identity");
        if (!occurrenceIDs.insert(o.occurrenceId).second)
            return fail("definition " + id + " has duplicate occurrence " + o.occurrenceId);
        // After this check has passed for every definition, the walk over the graph finds each
        // child it looks up.
        if (!doc.definitions.count(o.definitionId))
            return fail("definition " + id + " occurrence references missing definition " +
                        o.definitionId);
        const std::string occurrence = "definition " + id + " occurrence " + o.occurrenceId;
        if (Error e = finiteVector(o.localMatrix3x4, 12))
            return Error::wrap(occurrence + " matrix", e);
        // The colour is examined only if the occurrence overrides the style; otherwise its length
        // does not matter.
        if (o.hasStyleOverride && o.colorRgb.size() != 3)
            return fail(occurrence + " style override must contain RGB");
    }
    return Error();
}

Error checkDefinition(const std::string& key, const assemblyDefinition& d,
                      const assemblyDocument& doc)
{
    if (key != d.definitionId)
        return fail("CAD assembly definition " + kor::quoted(key) + " identity mismatch");
    // The set is new for each definition, so two definitions may use the same face number.
    std::set<std::uint64_t> faceIDs;
    if (Error e = checkFaces(key, d, faceIDs))
        return e;
    if (Error e = checkBodies(key, d, faceIDs))
        return e;
    return checkChildren(key, d, doc);
}

} // namespace

// The length is checked first, so an empty vector fails where values are expected. NaN and both
// infinities are refused.
Error finiteVector(const std::vector<double>& values, std::size_t n)
{
    if (values.size() != n)
        return fail("expected " + num(n) + " values, got " + num(values.size()));
    for (const double x : values)
        if (!std::isfinite(x))
            return fail("contains a non-finite value");
    return Error();
}

// Counts the nodes the assembly would have if each occurrence were its own copy. If the root holds
// A twice and A holds B twice, B counts 1, A 1+1+1 = 3 and the root 1+3+3 = 7, from three
// definitions.
Result<expandedCount> expandedDefinitionCount(const assemblyDocument& doc)
{
    expandedCount out;
    // One open definition. The pointers lead into `doc`, which does not change during the walk, so
    // they stay valid when the stack grows. `count` starts at 1 for the definition itself.
    struct Frame {
        const std::string* id;
        const std::vector<assemblyOccurrence>* children;
        std::size_t next = 0;
        std::uint64_t count = 1;
        bool overflow = false;
    };
    static const std::vector<assemblyOccurrence> kNone;
    // Holds the count and the overflow flag of each completed definition, so a second occurrence
    // adds the number without a new walk.
    std::unordered_map<std::string, std::pair<std::uint64_t, bool>> finished;
    // Holds the definitions open between the root and the current one. Meeting one of these again
    // is a cycle, while meeting a finished one is ordinary sharing.
    std::unordered_set<std::string> onPath;
    std::vector<Frame> stack;
    const auto enter = [&](const std::string& id) {
        const auto it = doc.definitions.find(id);
        onPath.insert(id);
        out.reached.insert(id);
        stack.push_back({&id, it == doc.definitions.end() ? &kNone : &it->second.children});
    };
    enter(doc.rootDefinitionId);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.children->size()) {
            // Copied because pop_back destroys the frame that `top` refers to.
            const Frame done = top;
            onPath.erase(*done.id);
            finished[*done.id] = {done.count, done.overflow};
            stack.pop_back();
            if (stack.empty()) {
                out.nodes = done.count;
                out.overflow = done.overflow;
            } else {
                Frame& parent = stack.back();
                // Overflow is kept as a flag and passed up to the root. If each definition holds
                // the next one twice, 64 levels give 2^64 - 1, which still fits, and a 65th level
                // overflows.
                parent.overflow |= done.overflow ||
                                   __builtin_add_overflow(parent.count, done.count, &parent.count);
            }
            continue;
        }
        // The index advances before enter() is called, because enter() may move the stack's
        // storage and `top` must not be used after it.
        const std::string& child = (*top.children)[top.next++].definitionId;
        // A definition that names itself is caught here too, since it is on the path while its own
        // children are read.
        if (onPath.count(child))
            return {{}, fail("CAD assembly definition graph contains a cycle at " + child)};
        if (const auto it = finished.find(child); it != finished.end()) {
            top.overflow |= it->second.second ||
                            __builtin_add_overflow(top.count, it->second.first, &top.count);
            continue;
        }
        enter(child);
    }
    return {std::move(out), Error()};
}

// The cheap identity checks come first, then each definition, then the graph, and last the totals,
// which rest on everything before them.
Error validateAssembly(const assemblyDocument& doc, const ImportRequest& request)
{
    if (doc.format != kAssemblyFormat)
        return fail("unsupported CAD assembly format " + kor::quoted(doc.format));
    if (doc.assemblyArtifactId != request.AssemblyArtifactID ||
        doc.source.projectId != request.ProjectID ||
        doc.source.geometryItemId != request.GeometryItemID ||
        doc.source.generationId != request.GenerationID ||
        doc.source.sourceSha256 != request.SourceSHA256)
        return fail("CAD assembly source identities do not match request");
    const auto root = doc.definitions.find(doc.rootDefinitionId);
    // The order of the tests protects the last one: `root` is dereferenced only when it was found.
    if (doc.rootDefinitionId.empty() || root == doc.definitions.end() ||
        root->second.definitionId.empty())
        return fail("CAD assembly root definition is missing");
    // These totals count each definition once, however often it occurs; only expandedNodes counts
    // the copies.
    std::uint64_t faces = 0, bodies = 0, children = 0;
    for (const auto& [key, definition] : doc.definitions) {
        if (Error e = checkDefinition(key, definition, doc))
            return e;
        faces += definition.faces.size();
        bodies += definition.bodies.size();
        children += definition.children.size();
    }
    const auto expanded = expandedDefinitionCount(doc);
    if (expanded.err)
        return expanded.err;
    // Every reached id is a key of the map by now, so equal sizes mean that all definitions were
    // reached.
    if (expanded.value.reached.size() != doc.definitions.size())
        return fail("CAD assembly contains unreachable definitions");
    const assemblyExpected& x = doc.expected;
    // An overflow is a mismatch in itself, because the wrapped count could equal the stated one by
    // chance. For the example of A and B above, the manifest must state 3 definitions, 4 edges and
    // 7 nodes.
    if (x.definitions != doc.definitions.size() || x.definitionEdges != children ||
        expanded.value.overflow || x.expandedNodes != expanded.value.nodes || x.bodies != bodies ||
        x.faces != faces)
        return fail("CAD assembly expected statistics do not match definitions");
    return Error();
}

Result<std::shared_ptr<Artifact>>
validateAssemblyArtifact(const std::string& workerRoot, const std::string& stagingDir,
                         const std::optional<resultArtifacts>& artifacts,
                         const ImportRequest& request)
{
    // The optional is tested before it is read. The file name must match exactly, and the path
    // below is built from the fixed name.
    if (!artifacts || artifacts->assembly_artifact_id != request.AssemblyArtifactID ||
        artifacts->assembly_manifest != "cad_assembly.json")
        return {nullptr, fail("worker did not publish the requested CAD assembly")};
    const std::string path = stagingDir + "/cad_assembly.json";
    const auto read = readJSON(path);
    if (read.err)
        return {nullptr, Error::wrap("read CAD assembly", read.err)};
    const auto doc = decodeAssembly(read.value);
    if (doc.err)
        return {nullptr, Error::wrap("read CAD assembly", doc.err)};
    if (Error e = validateAssembly(doc.value, request))
        return {nullptr, e};
    // The Artifact is created only once the manifest has passed, so each failure above returns a
    // null pointer with its error.
    auto artifact = std::make_shared<Artifact>(workerRoot);
    artifact->Directory = stagingDir;
    artifact->AssemblyPath = path;
    return {artifact, Error()};
}

} // namespace kor::formwright::detail
