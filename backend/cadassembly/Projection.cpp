// The assembly projection: the node tree of a published assembly manifest
// (document, assembly and part instances, body instances, CAD faces), one
// subtree per occurrence, with each node's CAE capabilities or the reason
// why it has none, taken from the published topology links.
#include "NodeIDs.h"
#include "detail/module_state.h"

#include <algorithm>

namespace kor::cadassembly::detail {

namespace {

// Without loaded links the body gets neither capabilities nor a reason. With links, a body that
// has no entry is unresolved, and only the status "exact" grants all three capabilities.
void setBodyCapabilities(const assemblyProjection& p, Node& body)
{
    if (!p.hasLinks)
        return;
    const auto it = p.links.find(body.ID);
    if (it != p.links.end() && it->second.status == "exact") {
        body.Capabilities = {true, true, true};
        return;
    }
    body.ReasonCode = it == p.links.end() ? "mapping_unresolved" : mappingReason(it->second.status);
}

// Unlike a body, a face is given a reason even when no links are loaded: the link map is then
// empty and the first lookup leaves "mapping_unresolved" standing.
void setFaceCapabilities(const assemblyProjection& p, const std::string& bodyID,
                         std::uint64_t faceID, Node& face)
{
    face.ReasonCode = "mapping_unresolved";
    const auto it = p.links.find(bodyID);
    if (it == p.links.end())
        return;
    for (const faceLink& f : it->second.faces) {
        // The sign is tested before the cast, because -1 would otherwise become the largest
        // unsigned value and could equal a real face ID.
        if (f.face_id < 0 || static_cast<std::uint64_t>(f.face_id) != faceID)
            continue;
        // An exact face without source tags takes the else branch, where mappingReason("exact")
        // yields "mapping_unresolved".
        if (f.status == "exact" && !f.source_tags.empty()) {
            face.ReasonCode.clear();
            if (p.modelDimension == 3) {
                face.Capabilities.BoundaryPick = true;
            } else if (p.modelDimension == 2) {
                face.Capabilities.MaterialDomain = true;
                face.Capabilities.MeshDomain = true;
            }
        } else {
            face.ReasonCode = mappingReason(f.status);
        }
    }
}

// Capabilities of a part instance over the body instances below it.
void completeBodyCapabilities(const std::vector<std::string>& bodies, const assemblyProjection& p,
                              Node& node)
{
    // Keeps the reason with the highest rank. Bodies that are exact, ambiguous and non-separable
    // rank 0, 2 and 3, so the part gets "mapping_non_separable"; one inexact body is enough to
    // withhold the capabilities. A part without bodies counts as unresolved.
    std::string kept;
    if (bodies.empty())
        kept = "mapping_unresolved";
    for (const std::string& id : bodies) {
        const auto it = p.links.find(id);
        const std::string reason = it == p.links.end() ? "mapping_unresolved"
                                   : it->second.status == "exact"
                                       ? ""
                                       : mappingReason(it->second.status);
        if (mappingRank(reason) > mappingRank(kept))
            kept = reason;
    }
    if (kept.empty())
        node.Capabilities = {true, true, true};
    else
        node.ReasonCode = kept;
}

// Creates the list on first use, so a node that never gains a child, such as a face, keeps
// Children unset.
std::vector<std::string>& childrenOf(Node& n)
{
    if (!n.Children)
        n.Children.emplace();
    return *n.Children;
}

// Each ID is compared with the growing list, so repeats inside more are dropped as well. With
// keepRepeats the linear search is skipped and everything is appended.
void appendOnce(std::vector<std::string>& list, const std::vector<std::string>& more,
                bool keepRepeats)
{
    for (const std::string& id : more)
        if (keepRepeats || std::find(list.begin(), list.end(), id) == list.end())
            list.push_back(id);
}

// Fills p while it walks the manifest. The links must be loaded and the document node stored
// beforehand, because capabilities are set as nodes are made and children attach to a parent
// looked up by ID.
struct expander {
    const assemblyManifest& manifest;
    assemblyProjection& p;

    // Adds the definition's bodies under parentID, then each occurrence with its whole subtree,
    // and last stores in p.bodyInstances[parentID] the IDs of the bodies at and below that node.
    // The caller one level up reads that list, so it has to be complete on return.
    Error expand(const std::string& definitionID, bool root, const std::vector<std::string>& path,
                 const std::string& parentID)
    {
        const auto def = manifest.definitions.find(definitionID);
        if (def == manifest.definitions.end())
            return Error::make("CAD assembly references missing definition " + definitionID);
        std::vector<std::string> bodies;
        for (const manifestBody& b : def->second.bodies)
            bodies.push_back(addBody(definitionID, b, path, parentID));
        for (const manifestOccurrence& o : def->second.children) {
            std::vector<std::string> childPath = path;
            childPath.push_back(o.occurrenceId);
            const std::string id = occurrenceNodeID(childPath, o.definitionId);
            const auto child = manifest.definitions.find(o.definitionId);
            if (child == manifest.definitions.end())
                return Error::make("CAD assembly references missing definition " + o.definitionId);
            Node n;
            n.ID = id;
            n.ParentID = parentID;
            // Only bodies held directly by the definition count. One that has bodies and children
            // is a part instance; one whose bodies all sit in its children is an assembly
            // instance.
            n.Kind = child->second.bodies.empty() ? "assembly_instance" : "part_instance";
            n.Name = o.name.empty() ? child->second.name : o.name;
            n.DisplayRef =
                cadassembly::DisplayRef{childPath, o.definitionId, std::nullopt, std::nullopt};
            // Stored before the recursion, since the nested call appends to p.nodes[id];
            // operator[] would otherwise create a blank node there, which this assignment would
            // later overwrite together with its children.
            p.nodes[id] = std::move(n);
            childrenOf(p.nodes[parentID]).push_back(id);
            if (Error e = expand(o.definitionId, false, childPath, id))
                return e;
            // The nested call has just filled this list, so the IDs of deeper bodies travel up one
            // level at a time.
            bodies.insert(bodies.end(), p.bodyInstances[id].begin(), p.bodyInstances[id].end());
            if (p.nodes[id].Kind == "part_instance")
                completeBodyCapabilities(p.bodyInstances[id], p, p.nodes[id]);
        }
        appendOnce(p.bodyInstances[parentID], bodies, root);
        return Error();
    }

    // Returns the new ID so that expand can collect it. The same definition placed twice gives
    // different IDs, because the occurrence path is part of them.
    std::string addBody(const std::string& definitionID, const manifestBody& b,
                        const std::vector<std::string>& path, const std::string& parentID)
    {
        const std::string id = bodyInstanceID(path, definitionID, b.bodyId);
        Node body;
        body.ID = id;
        body.Kind = "body_instance";
        body.Name = "Body " + std::to_string(b.bodyId);
        body.ParentID = parentID;
        body.DisplayRef = cadassembly::DisplayRef{path, definitionID, b.bodyId, std::nullopt};
        setBodyCapabilities(p, body);
        for (const std::uint64_t faceID : b.faceIds) {
            Node face;
            face.ID = faceNodeID(id, faceID);
            face.Kind = "cad_face";
            face.Name = "Face " + std::to_string(faceID);
            face.ParentID = id;
            face.DisplayRef = cadassembly::DisplayRef{path, definitionID, b.bodyId, faceID};
            setFaceCapabilities(p, id, faceID, face);
            // The ID is copied into the body's list before the face is moved into the map.
            childrenOf(body).push_back(face.ID);
            p.nodes[face.ID] = std::move(face);
        }
        // The body is moved in only after its faces are attached, as the local object must not be
        // used afterwards.
        p.nodes[id] = std::move(body);
        childrenOf(p.nodes[parentID]).push_back(id);
        return id;
    }
};

} // namespace

// Orders reasons by weight for completeBodyCapabilities. Empty text, meaning no obstacle, ranks 0,
// as does any text not named here.
int mappingRank(const std::string& reason)
{
    if (reason == "mapping_unresolved")
        return 1;
    if (reason == "mapping_ambiguous")
        return 2;
    if (reason == "mapping_non_separable")
        return 3;
    return 0;
}

// Any status other than the two named ones, "exact" included, maps to "mapping_unresolved", so
// callers test for "exact" first.
std::string mappingReason(const std::string& status)
{
    if (status == "ambiguous")
        return "mapping_ambiguous";
    if (status == "non_separable")
        return "mapping_non_separable";
    return "mapping_unresolved";
}

// Reads the manifest, loads the links if there are any, places the document node and then expands
// the root definition below it. An error at any step returns an empty projection rather than a
// partial tree.
Result<assemblyProjection> loadProjection(const Config& c, const Source& s)
{
    const auto read = readJSON(baseDir(c, s) + "/" + kAssemblyFile);
    if (read.err)
        return {{}, read.err};
    const auto manifest = decodeManifest(read.value);
    if (manifest.err)
        return {{}, manifest.err};
    assemblyProjection p;
    p.modelDimension = s.TopologyHash.empty() ? 0 : s.ModelDimension;
    // Links that are not ready are no error; the tree is built without them. Links that are ready
    // but cannot be read or decoded fail the whole projection.
    if (!s.TopologyHash.empty() && linksReady(c, s)) {
        const auto links = readJSON(linksPath(c, s));
        const auto doc =
            links.err ? Result<linksDocument>{{}, links.err} : decodeLinks(links.value);
        if (doc.err)
            return {{}, doc.err};
        p.hasLinks = true;
        // If two links carry the same ID, the later one replaces the earlier.
        for (const bodyLink& link : doc.value.links)
            p.links[link.id] = link;
    }
    const auto root = manifest.value.definitions.find(manifest.value.rootDefinitionId);
    if (root == manifest.value.definitions.end())
        return {{}, Error::make("CAD assembly root definition is missing")};
    Node document;
    document.ID = kDocumentNodeID;
    document.Kind = "document";
    document.Name = root->second.name.empty() ? s.DisplayName : root->second.name;
    document.Children.emplace();
    document.DisplayRef =
        cadassembly::DisplayRef{{}, manifest.value.rootDefinitionId, std::nullopt, std::nullopt};
    p.nodes[kDocumentNodeID] = std::move(document);
    p.rootNodeIDs = {kDocumentNodeID};
    expander ex{manifest.value, p};
    if (Error e = ex.expand(manifest.value.rootDefinitionId, true, {}, kDocumentNodeID))
        return {{}, e};
    // Children are ordered by ID as text, not by number, so "/body:10" comes before "/body:2".
    for (auto& [id, node] : p.nodes)
        if (node.Children)
            std::sort(node.Children->begin(), node.Children->end());
    return {std::move(p), Error()};
}

} // namespace kor::cadassembly::detail
