// Project record: JSON form of "project.json" and the job summary of the
// project listing.
#include "Project.h"
#include "StoreFiles.h"
#include "detail/record_fields.h"

namespace kor::app {

// Converts project records to and from JSON and recomputes the job summary that listings show.
// Optional members are written only when set, and a workspace version of 0 is left out. The latest
// job is not written, so it has to be rebuilt with summarizeProjectJobs after loading.
json::Value Project::toJSON() const
{
    json::Value v = json::Value::record();
    if (WorkspaceVersion != 0)
        v.set("workspace_version", static_cast<long long>(WorkspaceVersion));
    v.set("project_id", ProjectID);
    if (Name)
        v.set("name", *Name);
    v.set("created_at", formatStoreTime(CreatedAt));
    v.set("updated_at", formatStoreTime(UpdatedAt));
    v.set("authoring_version", formatStoreTime(AuthoringVersion));
    v.set("job_count", static_cast<long long>(JobCount));
    if (SourceCaseID)
        v.set("source_case_id", *SourceCaseID);
    if (SupportsRun)
        v.set("supports_run", *SupportsRun);
    if (RunDisabledReason)
        v.set("run_disabled_reason", *RunDisabledReason);
    return v;
}

Result<Project> Project::fromJSON(const json::Value& v)
{
    if (!v.is_object())
        return {{}, Error::make("decode project: not an object")};
    Project p;
    // The reader keeps any error itself, so the fields are read in a row and checked once at the
    // end.
    detail::FieldReader r(v, "project");
    r.integer("workspace_version", p.WorkspaceVersion);
    r.text("project_id", p.ProjectID);
    r.text("name", p.Name);
    r.time("created_at", p.CreatedAt);
    r.time("updated_at", p.UpdatedAt);
    r.time("authoring_version", p.AuthoringVersion);
    r.integer("job_count", p.JobCount);
    r.text("source_case_id", p.SourceCaseID);
    r.boolean("supports_run", p.SupportsRun);
    r.text("run_disabled_reason", p.RunDisabledReason);
    if (r.error())
        return {{}, r.error()};
    return {std::move(p), Error()};
}

// Rebuilds both values from scratch, so repeated calls do not add up and the order of jobs does
// not matter.
void summarizeProjectJobs(Project& project, const std::vector<Job>& jobs)
{
    project.JobCount = 0;
    project.latestJob.reset();
    for (const Job& j : jobs) {
        // Mesh jobs neither count nor become the latest.
        if (j.Kind == "mesh")
            continue;
        ++project.JobCount;
        const Job* latest = project.latestJob ? &*project.latestJob : nullptr;
        // Equal creation times are settled by the greater JobID in text order: "b" wins over "a"
        // whichever comes first.
        if (latest == nullptr || j.CreatedAt > latest->CreatedAt ||
            (j.CreatedAt == latest->CreatedAt && j.JobID > latest->JobID))
            project.latestJob = j;
    }
}

} // namespace kor::app
