// The in-memory revision repository. Every check of a commit precedes its
// first write, so a refused commit leaves the maps as they were.
#include "RevisionMemoryRepository.h"

#include "RevisionErrors.h"
#include "detail/commit_rules.h"

namespace kor::projectrevision {

// Keeps projects, artifacts, revisions, jobs and operations in maps that refer to each other by
// id, behind one mutex. A commit goes through dispatchCommit to commitLocked, which checks the
// command, builds the submission and then fills the maps. The getters take the same mutex and
// return copies, so a result stays valid after later commits.
MemoryRepository::MemoryRepository(RepositoryOptions options,
                                   std::vector<std::pair<std::string, std::string>> heads,
                                   CommitHook onCommit)
    : options(detail::normalizeOptions(std::move(options))), onCommit(std::move(onCommit))
{
    // A project listed twice keeps its last head.
    for (auto& [project, head] : heads)
        projects[project] = head;
}

// Adds the project or replaces its head. Commits compare against the head but never move it.
void MemoryRepository::SetProjectHead(const std::string& projectID, const std::string& head)
{
    std::lock_guard lock(mu);
    projects[projectID] = head;
}

Result<Submission> MemoryRepository::Commit(const Context&, const CommitCommand& cmd)
{
    return detail::dispatchCommit(options, cmd, [&] {
        // Locked only inside the callback, so the checks and the writes are one step for other
        // threads.
        std::lock_guard lock(mu);
        return commitLocked(cmd);
    });
}

// The caller must hold mu.
Result<Submission> MemoryRepository::commitLocked(const CommitCommand& cmd)
{
    // A command with a simulation id skips both the project lookup and the version check.
    if (cmd.SimulationID.empty()) {
        const auto head = projects.find(cmd.ProjectID);
        if (head == projects.end())
            return {{}, ErrProjectNotFound()};
        if (head->second != cmd.ExpectedAuthoringVersion)
            return {{}, ErrAuthoringVersionConflict()};
    }
    for (const artifactstore::Artifact& a : cmd.Artifacts) {
        const auto known = artifacts.find(a.ID);
        if (known != artifacts.end() && known->second.Size != a.Size)
            return {{}, Error::make("artifact " + a.ID + " size conflict")};
    }
    const Revision& r = cmd.Revision;
    // Committing a known revision again is allowed if these five fields agree, and still creates a
    // job and an operation. CreatedAt is not compared.
    if (const auto stored = revisions.find(r.ID); stored != revisions.end()) {
        const Revision& s = stored->second;
        if (s.ProjectID != r.ProjectID || s.SimulationID != r.SimulationID ||
            s.AuthoringVersion != r.AuthoringVersion ||
            s.ManifestArtifactID != r.ManifestArtifactID ||
            s.SolveInputArtifactID != r.SolveInputArtifactID)
            return {{}, Error::make("revision " + r.ID + " registry conflict")};
    }

    // Read once, so the revision, job and operation carry the same time.
    const SysTime now = options.now();
    Submission out;
    out.Revision = r;
    out.Revision.CreatedAt = now;
    out.Job = {options.newID("job"), cmd.ProjectID, r.ID, cmd.Name, now, now};
    out.SolveOperation.ID = options.newID("op");
    out.SolveOperation.JobID = out.Job.ID;
    out.SolveOperation.Kind = runtime::kKindSolve;
    out.SolveOperation.InputDigest = r.ID;
    out.SolveOperation.State = "PENDING";
    out.SolveOperation.CreatedAt = now;
    out.SolveOperation.UpdatedAt = now;

    for (const artifactstore::Artifact& a : cmd.Artifacts)
        artifacts[a.ID] = a;
    revisions[r.ID] = out.Revision;
    // Links of an earlier commit stay; a repeated role is overwritten.
    auto& links = revisionLinks[r.ID];
    for (const ArtifactLink& l : cmd.Links)
        links[l.Role] = l.ArtifactID;
    jobs[out.Job.ID] = out.Job;
    operations[out.SolveOperation.ID] = out.SolveOperation;
    jobRevisions[out.Job.ID] = r.ID;
    // The hook runs with mu held and all maps filled, so it must not call back into this
    // repository.
    if (onCommit)
        onCommit(out.Job, out.SolveOperation);
    return {std::move(out), Error()};
}

Result<Revision> MemoryRepository::GetRevision(const Context&, const std::string& revisionID)
{
    std::lock_guard lock(mu);
    const auto it = revisions.find(revisionID);
    if (it == revisions.end())
        return {{}, ErrRevisionNotFound()};
    return {it->second, Error()};
}

// Goes from job to revision id to revision; a miss at either step gives the same error.
Result<Revision> MemoryRepository::GetRevisionForJob(const Context&, const std::string& jobID)
{
    std::lock_guard lock(mu);
    const auto job = jobRevisions.find(jobID);
    if (job == jobRevisions.end())
        return {{}, ErrRevisionNotFound()};
    const auto it = revisions.find(job->second);
    if (it == revisions.end())
        return {{}, ErrRevisionNotFound()};
    return {it->second, Error()};
}

} // namespace kor::projectrevision
