// Job record: JSON form in the declared member order, with the omitted and
// null members of "job.json", and the status normalisation on reading.
#include "Job.h"
#include "StoreFiles.h"
#include "detail/record_fields.h"

#include <algorithm>
#include <cctype>

namespace kor::app {

namespace {

bool non_empty_object(const json::Value& v)
{
    return v.is_object() && !v.members().empty();
}

} // namespace

// Trims, turns to upper case and then maps the synonyms, so " succeeded\n" becomes "DONE". Blank
// text gives "", and an unknown word is passed on in upper case rather than refused.
std::string normalizeJobStatus(std::string_view status)
{
    const auto b = status.find_first_not_of(" \t\r\n\v\f");
    const auto e = status.find_last_not_of(" \t\r\n\v\f");
    // When the text has a non-blank character both searches succeed, so e needs no check of its
    // own.
    std::string s = b == std::string_view::npos ? "" : std::string(status.substr(b, e - b + 1));
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (s == "SUCCESS" || s == "SUCCEEDED")
        return "DONE";
    if (s == "CANCELLED")
        return "CANCELED";
    if (s == "POSTPROCESSING")
        return "POSTPROCESS";
    return s;
}

// Normalises first, so "success" counts as finished. "POSTPROCESS" does not, because the result is
// not published yet.
bool isFinishedJobStatus(std::string_view status)
{
    const std::string s = normalizeJobStatus(status);
    return s == "DONE" || s == "FAILED" || s == "CANCELED";
}

// Two kinds of absence are kept apart: an unset progress, error or return code is written as null,
// while an unset name, reason code or kind is left out. Readers of the JSON may depend on which of
// the two they find.
json::Value Job::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("job_id", JobID);
    if (Name)
        v.set("name", *Name);
    v.set("status", Status);
    v.set("created_at", formatStoreTime(CreatedAt));
    v.set("started_at", detail::optional_time(StartedAt));
    v.set("finished_at", detail::optional_time(FinishedAt));
    v.set("progress", Progress ? json::Value(*Progress) : json::Value());
    v.set("error", detail::optional_text(Error));
    if (ReasonCode)
        v.set("reason_code", *ReasonCode);
    v.set("return_code",
          ReturnCode ? json::Value(static_cast<long long>(*ReturnCode)) : json::Value());
    // An empty list is written as [], and only an unset one becomes null.
    if (LastLogLines) {
        json::Value lines = json::Value::array();
        for (const std::string& l : *LastLogLines)
            lines.push_back(l);
        v.set("last_log_lines", std::move(lines));
    } else {
        v.set("last_log_lines", nullptr);
    }
    v.set("project_id", ProjectID);
    if (!SimulationID.empty())
        v.set("simulation_id", SimulationID);
    if (non_empty_object(Params))
        v.set("params", Params);
    if (non_empty_object(Postprocessing))
        v.set("input_postprocessing", Postprocessing);
    if (!Compilation.is_null())
        v.set("compilation", Compilation);
    if (!Kind.empty())
        v.set("kind", Kind);
    if (!MeshRequest.is_null())
        v.set("mesh_request", MeshRequest);
    // False is shown by leaving the member out.
    if (Degraded)
        v.set("degraded", true);
    return v;
}

Result<Job> Job::fromJSON(const json::Value& v)
{
    // The qualification is needed: inside this class plain Error names the job's own error field
    // and hides the type.
    if (!v.is_object())
        return {{}, kor::Error::make("decode job: not an object")};
    Job j;
    detail::FieldReader r(v, "job");
    r.text("job_id", j.JobID);
    r.text("name", j.Name);
    r.text("status", j.Status);
    r.time("created_at", j.CreatedAt);
    r.time("started_at", j.StartedAt);
    r.time("finished_at", j.FinishedAt);
    r.number("progress", j.Progress);
    r.text("error", j.Error);
    r.text("reason_code", j.ReasonCode);
    r.integer("return_code", j.ReturnCode);
    r.texts("last_log_lines", j.LastLogLines);
    r.text("project_id", j.ProjectID);
    r.text("simulation_id", j.SimulationID);
    r.raw("params", j.Params, true);
    r.raw("input_postprocessing", j.Postprocessing, true);
    r.raw("compilation", j.Compilation, true);
    r.text("kind", j.Kind);
    r.raw("mesh_request", j.MeshRequest);
    r.boolean("degraded", j.Degraded);
    // The reader is asked once, after all the fields, so a bad field anywhere rejects the whole
    // record and no half-filled job gets out.
    if (r.error())
        return {{}, r.error()};
    // Done on reading so that the rest of the program can compare with one spelling: a stored
    // "cancelled" is "CANCELED" from here on, and toJSON writes it back that way.
    j.Status = normalizeJobStatus(j.Status);
    return {std::move(j), kor::Error()};
}

} // namespace kor::app
