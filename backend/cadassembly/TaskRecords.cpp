// Task records: their JSON form (keys in their fixed order, empty optional
// keys left out), the write under the task lock, the read of one task and
// the newest record of a view, which repairs a record that a backend
// restart left "processing".
#include "detail/module_state.h"

#include "JsonFields.h"
#include "JsonText.h"
#include "Rfc3339.h"

#include <algorithm>

#include <dirent.h>

namespace kor::cadassembly {

namespace {

// Leaves the key out for empty text. Keys that must appear even when empty are set directly on the
// record instead.
void setText(json::Value& rec, const char* key, const std::string& text)
{
    if (!text.empty())
        rec.set(key, text);
}

// An unreadable time counts as the earliest.
SysTime createdAt(const taskRecord& r)
{
    const auto t = parse_rfc3339(r.CreatedAt);
    // The minimum loses to any later time in latestTask, yet such a record is still returned if it
    // is the only one of its view.
    return t.err ? SysTime::min() : t.value;
}

} // namespace

json::Value GenerationRef::toJSON() const
{
    json::Value v = json::Value::record();
    setText(v, "simulation_id", SimulationID);
    v.set("project_id", ProjectID);
    v.set("geometry_item_id", GeometryItemID);
    v.set("generation_id", GenerationID);
    return v;
}

GenerationRef GenerationRef::fromJSON(const json::Value& v)
{
    GenerationRef r;
    json::Fields f(v, "geometry");
    f.text("simulation_id", r.SimulationID);
    f.text("project_id", r.ProjectID);
    f.text("geometry_item_id", r.GeometryItemID);
    f.text("generation_id", r.GenerationID);
    return r;
}

json::Value CapabilityState::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("assembly", Assembly);
    v.set("display", Display);
    v.set("topology_links", TopologyLinks);
    return v;
}

CapabilityState CapabilityState::fromJSON(const json::Value& v)
{
    CapabilityState s{"", "", ""};
    json::Fields f(v, "state");
    f.text("assembly", s.Assembly);
    f.text("display", s.Display);
    f.text("topology_links", s.TopologyLinks);
    return s;
}

// A display revision or progress of 0 is left out like an empty text, so a reader cannot tell zero
// from absent. The text ends with a newline.
std::string taskRecord::encode() const
{
    json::Value v = json::Value::record();
    if (DisplayRevision != 0)
        v.set("display_revision", static_cast<long long>(DisplayRevision));
    v.set("task_id", TaskID);
    v.set("geometry", Geometry.toJSON());
    v.set("view_id", ViewID);
    v.set("status", Status);
    v.set("state", State.toJSON());
    setText(v, "reason_code", ReasonCode);
    setText(v, "message", Message);
    setText(v, "stage", Stage);
    if (Progress != 0)
        v.set("progress", Progress);
    v.set("created_at", CreatedAt);
    v.set("started_at", StartedAt);
    setText(v, "finished_at", FinishedAt);
    std::string out;
    (void)json::write_indented(v, out);
    out += '\n';
    return out;
}

// Gives no record when the value is not an object or a field reports an error. readTask and
// latestTask treat that like a file of another view: the first finds nothing, the second moves on
// to the next file.
std::optional<taskRecord> taskRecord::decode(const json::Value& v)
{
    if (!v.is_object())
        return std::nullopt;
    taskRecord r;
    // Emptied explicitly, so a record without a "state" object shows empty texts whatever initial
    // values the type has.
    r.State = {"", "", ""};
    json::Fields f(v, "");
    f.integer("display_revision", r.DisplayRevision);
    f.text("task_id", r.TaskID);
    if (const json::Value* g = f.object("geometry"))
        r.Geometry = GenerationRef::fromJSON(*g);
    f.text("view_id", r.ViewID);
    f.text("status", r.Status);
    if (const json::Value* s = f.object("state"))
        r.State = CapabilityState::fromJSON(*s);
    f.text("reason_code", r.ReasonCode);
    f.text("message", r.Message);
    f.text("stage", r.Stage);
    f.number("progress", r.Progress);
    f.text("created_at", r.CreatedAt);
    f.text("started_at", r.StartedAt);
    f.text("finished_at", r.FinishedAt);
    // Checked once, after the last read, because f collects the outcome of all the reads made
    // through it.
    if (f.error())
        return std::nullopt;
    return r;
}

// Takes taskMu_ itself, so a caller must not already hold it; latestTask leaves its locked block
// before it writes a repaired record.
Error Module::writeTask(const taskRecord& record)
{
    std::lock_guard lock(taskMu_);
    return detail::writeAtomic(detail::taskPath(config_, record.Geometry.ProjectID, record.TaskID),
                               record.encode());
}

std::optional<taskRecord> Module::readTask(const std::string& taskID, const Source& source)
{
    std::lock_guard lock(taskMu_);
    const auto read =
        detail::readJSON(detail::taskPath(config_, source.Geometry.ProjectID, taskID));
    if (read.err)
        return std::nullopt;
    auto record = taskRecord::decode(read.value);
    // The file is found by project and task ID alone. A task that belongs to another view of the
    // same project is reported as not found.
    if (!record || record->ViewID != detail::viewID(source))
        return std::nullopt;
    return record;
}

// Picks the newest record of the view under taskMu_, then looks for a live run under mu_, and
// repairs the record only if there is none. The two locks are taken one after the other, never
// together.
std::optional<taskRecord> Module::latestTask(const Source& source)
{
    std::optional<taskRecord> kept;
    SysTime keptAt{};
    {
        std::lock_guard lock(taskMu_);
        const std::string folder = detail::taskDir(config_, source.Geometry.ProjectID);
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return std::nullopt;
        std::vector<std::string> names;
        while (const dirent* d = ::readdir(dir))
            names.emplace_back(d->d_name);
        ::closedir(dir);
        // The order of readdir is unspecified. Sorting the names makes the choice between equally
        // old records repeatable.
        std::sort(names.begin(), names.end());
        const std::string view = detail::viewID(source);
        for (const std::string& name : names) {
            // The length test comes first: for a name shorter than five characters, size() - 5
            // would wrap round and compare would throw.
            if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0 ||
                !detail::regularFile(folder + "/" + name))
                continue;
            const auto read = detail::readJSON(folder + "/" + name);
            auto record = read.err ? std::nullopt : taskRecord::decode(read.value);
            if (!record || record->ViewID != view)
                continue;
            const SysTime created = createdAt(*record);
            // The strict comparison keeps the first name on a tie: with times 10:00, 10:05 and
            // 10:05 in name order, the second record is kept.
            if (!kept || keptAt < created) {
                kept = std::move(record);
                keptAt = created;
            }
        }
    }
    // A record in any other status is final and goes back as read; only "processing" needs the
    // check for a live run.
    if (!kept || kept->Status != detail::kProcessing)
        return kept;
    {
        std::lock_guard lock(mu_);
        // A run of this process still owns the record and will write its own end, so the record is
        // returned unchanged.
        for (const auto& [key, run] : runs_)
            if (run->taskID == kept->TaskID)
                return kept;
    }
    kept->FinishedAt = detail::nowText();
    kept->Status = detail::kFailed;
    const bool assembly = detail::assemblyReady(config_, source);
    // Display and links count as ready only together with the assembly. If the display is on disk
    // but the assembly is not, all three states become failed.
    const auto state = [&](bool ok) { return assembly && ok ? detail::kReady : detail::kFailed; };
    kept->State = {state(true), state(detail::displayReady(config_, source)),
                   state(detail::linksReady(config_, source))};
    kept->ReasonCode = "assembly_unavailable";
    kept->Message = "CAD assembly task was interrupted by backend restart";
    (void)writeTask(*kept);
    // The repaired record is returned even if writing it failed. The file then still says
    // "processing", and the next call repairs it again.
    return kept;
}

} // namespace kor::cadassembly
