// What both result set repositories share (the errors, the command checks,
// the stored time form) and the in-memory repository.
#include "ResultSetRepository.h"

#include "ResultSetMemoryRepository.h"
#include "RuntimeModel.h"
#include "RuntimeTables.h"

namespace kor::resultpublisher {

namespace {

// validateID reports failure through an error that tests as true, so the negation turns "no error"
// into "valid".
bool is_artifact_id(const std::string& s)
{
    return !artifactstore::validateID(s);
}

bool blankText(const std::string& s)
{
    return runtime::trimSpace(s).empty();
}

// An unset clock falls back to the system clock, cast to the precision of runtime::Time.
runtime::Time now_utc(const RepositoryClock& clock)
{
    return clock ? clock()
                 : std::chrono::time_point_cast<runtime::Time::duration>(
                       std::chrono::system_clock::now());
}

} // namespace

// Built on the first call, so the object is ready even when another unit needs it during static
// initialisation.
const Error& ErrInvalidPublication()
{
    static const Error e = Error::make("invalid result publication command");
    return e;
}

const Error& ErrResultSetNotFound()
{
    static const Error e = Error::make("result set not found");
    return e;
}

// Both Publish methods call this before they take a lock or a connection, so a refused command
// changes nothing.
Error validatePublish(const PublishCommand& cmd)
{
    const ResultSet& s = cmd.Set;
    // The result set takes the ID of its manifest artifact, so the two must be equal. A canonical
    // size of 0 passes, a negative one does not.
    const bool identity = !blankText(s.JobID) && !blankText(s.SourceAttemptID) && !s.ID.empty() &&
                          s.ID == s.ManifestArtifactID && is_artifact_id(s.ID) &&
                          is_artifact_id(s.CanonicalArtifactID) && s.CanonicalArtifactSize >= 0;
    if (!identity)
        return Error::chain(ErrInvalidPublication().text() + ": invalid result set identity",
                            ErrInvalidPublication());
    if (cmd.Completion.State != "SUCCEEDED")
        return Error::chain(ErrInvalidPublication().text() +
                                ": publication completion must succeed",
                            ErrInvalidPublication());
    return Error();
}

std::string formatTime(runtime::Time t)
{
    return runtime::formatRuntimeTime(t);
}

MemoryRepository::MemoryRepository(runtime::Repository* runtimeRepo, RepositoryClock clock)
    : runtimeRepo(runtimeRepo), clock(std::move(clock))
{
}

Result<ResultSet> MemoryRepository::GetForJob(const Context&, const std::string& jobID)
{
    // The lock stays held through the runtime repository calls made by Publish. The mutex is not
    // recursive, so those calls must not come back into this repository on the same thread.
    std::lock_guard<std::mutex> lock(mu);
    const auto it = byJob.find(jobID);
    if (it == byJob.end())
        return {{}, ErrResultSetNotFound()};
    return {it->second, Error()};
}

Result<Published> MemoryRepository::Publish(const Context& ctx, const PublishCommand& cmd)
{
    if (Error e = validatePublish(cmd))
        return {{}, e};
    std::lock_guard<std::mutex> lock(mu);
    // Publishing the same set for the same attempt again is answered from the map: the attempt is
    // not completed twice and the first PublishedAt stays. A different set or attempt for that job
    // is refused.
    if (const auto it = byJob.find(cmd.Set.JobID); it != byJob.end()) {
        if (it->second.ID != cmd.Set.ID || it->second.SourceAttemptID != cmd.Set.SourceAttemptID)
            return {{}, ErrInvalidPublication()};
        auto view = runtimeRepo->GetJob(ctx, cmd.Set.JobID);
        return {{it->second, std::move(view.value)}, view.err};
    }
    // The attempt is completed before the map is touched, so a failure here leaves no entry and a
    // later call takes this path again.
    auto view = runtimeRepo->CompleteAttempt(ctx, cmd.Completion);
    if (view.err)
        return {{}, view.err};
    ResultSet stored = cmd.Set;
    stored.PublishedAt = now_utc(clock);
    // The map gets its own copy first, because the return below moves from stored.
    byJob[stored.JobID] = stored;
    return {{std::move(stored), std::move(view.value)}, Error()};
}

} // namespace kor::resultpublisher
