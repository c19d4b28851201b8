// The view of a source: the published artifacts' states and resources, the
// running task's stage and progress (or the latest unfinished record's
// states and reason), and the assembly projection's nodes. Computed afresh
// from the files at every call; the JSON forms of the view's records.
#include "detail/module_state.h"

#include <algorithm>

namespace kor::cadassembly {

namespace {

// Builds the view of a source and writes the view's records as JSON. Module::view first marks
// artifacts ready from file checks, then lets the given task, the latest unfinished record or a
// recorded failure adjust the states and messages. The snapshot and the nodes come after that
// because they depend on the resulting states. The JSON methods share small helpers for lists and
// for text members that are left out when empty.
void setText(json::Value& rec, const char* key, const std::string& text)
{
    if (!text.empty())
        rec.set(key, text);
}

json::Value texts(const std::vector<std::string>& items)
{
    json::Value a = json::Value::array();
    for (const std::string& s : items)
        a.push_back(s);
    return a;
}

json::Value tags(const std::vector<std::int64_t>& items)
{
    json::Value a = json::Value::array();
    for (const std::int64_t t : items)
        a.push_back(static_cast<long long>(t));
    return a;
}

// Skips the assembly and display files because the view lists each of those itself, and only once
// it has found that artifact ready.
void addClosure(const detail::closure& members, std::vector<std::string>& resources)
{
    for (const std::string& m : members)
        if (m != detail::kAssemblyFile && m != detail::kDisplayFile)
            resources.push_back(m);
}

} // namespace

json::Value Node::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("id", ID);
    setText(v, "parent_id", ParentID);
    v.set("kind", Kind);
    v.set("name", Name);
    // A node without a child list gets a default value here, which stays distinct from the empty
    // array of a node whose list has no entries.
    v.set("children", Children ? texts(*Children) : json::Value());
    json::Value caps = json::Value::record();
    caps.set("material_domain", Capabilities.MaterialDomain);
    caps.set("boundary_pick", Capabilities.BoundaryPick);
    caps.set("mesh_domain", Capabilities.MeshDomain);
    v.set("capabilities", caps);
    setText(v, "reason_code", ReasonCode);
    if (DisplayRef) {
        json::Value ref = json::Value::record();
        ref.set("occurrence_path", texts(DisplayRef->OccurrencePath));
        ref.set("definition_id", DisplayRef->DefinitionID);
        // Tests whether the ID is present, not whether it is nonzero, so an ID of 0 is still
        // written.
        if (DisplayRef->BodyID)
            ref.set("body_id", static_cast<unsigned long long>(*DisplayRef->BodyID));
        if (DisplayRef->FaceID)
            ref.set("face_id", static_cast<unsigned long long>(*DisplayRef->FaceID));
        v.set("display_ref", ref);
    }
    return v;
}

json::Value View::toJSON() const
{
    json::Value v = json::Value::record();
    setText(v, "display_manifest", DisplayManifest);
    if (DisplayRevision != 0)
        v.set("display_revision", static_cast<long long>(DisplayRevision));
    v.set("view_id", ViewID);
    v.set("geometry", Geometry.toJSON());
    v.set("source_sha256", SourceSHA256);
    v.set("topology_hash", TopologyHash);
    v.set("state", State.toJSON());
    setText(v, "task_id", TaskID);
    setText(v, "reason_code", ReasonCode);
    setText(v, "message", Message);
    setText(v, "stage", Stage);
    // Zero counts as not set, so a task that has just started shows no progress member at all.
    if (Progress != 0)
        v.set("progress", Progress);
    v.set("root_node_ids", texts(RootNodeIDs));
    json::Value nodes = json::Value::map();
    for (const auto& [id, node] : Nodes)
        nodes.members().emplace_back(id, node.toJSON());
    v.set("nodes", nodes);
    v.set("resources", texts(Resources));
    return v;
}

// Empty parts are left out, so the members present show the kind of target: a mesh seed has no
// entity level and carries its tags inside entities.
json::Value UseTarget::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("kind", Kind);
    setText(v, "entity_level", EntityLevel);
    if (!SourceTags.empty())
        v.set("source_tags", tags(SourceTags));
    if (!AllowedSourceTags.empty())
        v.set("allowed_source_tags", tags(AllowedSourceTags));
    if (!Entities.empty()) {
        json::Value a = json::Value::array();
        for (const TopologyEntity& e : Entities) {
            json::Value x = json::Value::record();
            x.set("entity_dim", static_cast<long long>(e.EntityDim));
            x.set("source_tag", static_cast<long long>(e.SourceTag));
            a.push_back(x);
        }
        v.set("entities", a);
    }
    return v;
}

Result<View> Module::view(const std::string& taskID, const Source& source)
{
    using namespace detail;
    View v;
    v.ViewID = viewID(source);
    v.Geometry = source.Geometry;
    v.SourceSHA256 = source.SHA256;
    v.TopologyHash = source.TopologyHash;
    v.TaskID = taskID;
    if (assemblyReady(config_, source)) {
        v.State.Assembly = kReady;
        v.Resources.push_back(kAssemblyFile);
    }
    if (displayReady(config_, source)) {
        // If the list of resources can't be read, the whole view fails, rather than showing a
        // ready display whose files are not listed.
        const auto members = resourceClosure(config_, source);
        if (members.err)
            return {{}, members.err};
        v.State.Display = kReady;
        v.Resources.push_back(kDisplayFile);
        addClosure(members.value, v.Resources);
    }
    // Without a topology hash the links file is not even looked at.
    if (!source.TopologyHash.empty() && linksReady(config_, source)) {
        v.State.TopologyLinks = kReady;
        v.Resources.push_back(kLinksFile);
    }
    if (!taskID.empty()) {
        // Artifacts already on disk stay ready while a task runs; only the others are shown as
        // processing.
        for (std::string* state : {&v.State.Assembly, &v.State.Display, &v.State.TopologyLinks})
            if (*state != kReady)
                *state = kProcessing;
        // A task without a readable record is no error: the view keeps its processing states, with
        // stage and progress at their defaults.
        if (const auto record = readTask(taskID, source)) {
            v.DisplayRevision = record->DisplayRevision;
            v.Stage = record->Stage;
            v.Progress = record->Progress;
        }
    } else if (const auto record = latestTask(source); record && record->Status != kReady) {
        v.DisplayRevision = record->DisplayRevision;
        v.TaskID = record->TaskID;
        v.ReasonCode = record->ReasonCode;
        v.Message = record->Message;
        // The record's states replace all three found from the files, so the display and assembly
        // tests further down follow the record. Resources already listed stay.
        v.State = record->State;
    } else if (const Error failure = recordFailureOf(runKey(source))) {
        // Reached only without a task and without an unfinished record, so a record's own reason
        // takes precedence over the failure kept for the run key.
        v.ReasonCode = "assembly_unavailable";
        v.Message = failure.text();
    }
    // While the display is not ready, an existing snapshot serves as the display manifest. Its
    // closure is listed too, so that the files it needs can be found.
    if (v.State.Display != kReady && regularFile(baseDir(config_, source) + "/" + kSnapshotFile)) {
        const auto members = resourceClosure(config_, source);
        if (members.err)
            return {{}, members.err};
        v.DisplayManifest = kSnapshotFile;
        v.Resources.push_back(kSnapshotFile);
        addClosure(members.value, v.Resources);
    }
    // Nodes are loaded only for a ready assembly; otherwise the view goes out without them and is
    // still a success.
    if (v.State.Assembly == kReady) {
        auto projection = loadProjection(config_, source);
        if (projection.err)
            return {{}, projection.err};
        v.RootNodeIDs = std::move(projection.value.rootNodeIDs);
        v.Nodes = std::move(projection.value.nodes);
    }
    std::sort(v.RootNodeIDs.begin(), v.RootNodeIDs.end());
    // Sorting gives a stable order and brings repeats together, which unique needs. Repeats occur
    // when a ready display has added its closure and a record's state then lets the snapshot add
    // it again.
    std::sort(v.Resources.begin(), v.Resources.end());
    v.Resources.erase(std::unique(v.Resources.begin(), v.Resources.end()), v.Resources.end());
    return {std::move(v), Error()};
}

} // namespace kor::cadassembly
