// Mesh-task record: JSON form in the declared member order; no status
// normalisation (callers compare normalised forms themselves).
#include "MeshTask.h"
#include "StoreFiles.h"
#include "detail/record_fields.h"

namespace kor::app {

// Converts a mesh task to the JSON object kept for it and back. toJSON leaves out empty texts and
// null raw values among the optional members but always writes the ids, status and times, and
// fromJSON reads the same keys into a fresh task. A member added to one function has to be added
// to the other, or it is lost on the way through the JSON form.
json::Value MeshTask::toJSON() const
{
    json::Value v = json::Value::record();
    const auto text_if = [&v](const char* key, const std::string& s) {
        if (!s.empty())
            v.set(key, s);
    };
    const auto raw_if = [&v](const char* key, const json::Value& raw) {
        if (!raw.is_null())
            v.set(key, raw);
    };
    text_if("stage", Stage);
    raw_if("prepared_request", PreparedRequest);
    raw_if("geometry_selections", GeometrySelections);
    text_if("name", Name);
    text_if("mesher_driver", MesherDriver);
    text_if("mesher_path", MesherPath);
    text_if("simulation_id", SimulationID);
    raw_if("geometry", Geometry);
    raw_if("geometry_topology", GeometryTopology);
    v.set("task_id", TaskID);
    v.set("project_id", ProjectID);
    v.set("status", Status);
    v.set("created_at", formatStoreTime(CreatedAt));
    // These keys and error are set for every task, also before it has started or ended.
    v.set("started_at", detail::optional_time(StartedAt));
    v.set("finished_at", detail::optional_time(FinishedAt));
    v.set("error", detail::optional_text(Error));
    // Tests for presence, not for text, so a code that is set but empty is still written.
    if (ReasonCode)
        v.set("reason_code", *ReasonCode);
    raw_if("request", Request);
    return v;
}

Result<MeshTask> MeshTask::fromJSON(const json::Value& v)
{
    // Written as kor::Error because the member named Error hides the type inside this class.
    if (!v.is_object())
        return {{}, kor::Error::make("decode mesh task: not an object")};
    MeshTask t;
    detail::FieldReader r(v, "mesh task");
    r.text("stage", t.Stage);
    r.raw("prepared_request", t.PreparedRequest);
    r.raw("geometry_selections", t.GeometrySelections);
    r.text("name", t.Name);
    r.text("mesher_driver", t.MesherDriver);
    r.text("mesher_path", t.MesherPath);
    r.text("simulation_id", t.SimulationID);
    r.raw("geometry", t.Geometry, true);
    r.raw("geometry_topology", t.GeometryTopology);
    r.text("task_id", t.TaskID);
    r.text("project_id", t.ProjectID);
    r.text("status", t.Status);
    r.time("created_at", t.CreatedAt);
    r.time("started_at", t.StartedAt);
    r.time("finished_at", t.FinishedAt);
    r.text("error", t.Error);
    r.text("reason_code", t.ReasonCode);
    r.raw("request", t.Request);
    // Checked once after the reads; on an error the partly filled task is dropped.
    if (r.error())
        return {{}, r.error()};
    return {std::move(t), kor::Error()};
}

} // namespace kor::app
