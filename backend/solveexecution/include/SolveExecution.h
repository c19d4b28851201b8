// Solve execution: one SOLVE operation of a job taken through its attempt.
// The service claims the operation, lays out the attempt's workspace from
// the job's project revision, runs the solver host through a process
// executor, stores what the run left as artifacts, decides the outcome and
// completes the attempt. Collaborators are shared, never owned.
#pragma once

#include "ArtifactStore.h"
#include "Context.h"
#include "Error.h"
#include "ProjectRevision.h"
#include "Repository.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::solveexecution {

using Duration = std::chrono::nanoseconds;

// One child-process run.
struct ProcessSpec {
    std::string Path;
    std::vector<std::string> Args;
    std::string Dir;
    std::optional<std::vector<std::string>> Env; // absent: the backend's own
    Duration Timeout{0};                         // 0 or less: none
    std::string LogPath;                         // empty: no log
    std::string SuccessMarker;
};

// What an executor reports of a run. ExitCode is negative for a death by a
// signal that nobody sent (the run was neither timed out nor cancelled).
struct ProcessResult {
    std::string SolverFailure;
    bool NonFiniteOutput = false;
    int ExitCode = 0;
    bool TimedOut = false;
    bool MarkerHit = false;
    std::vector<std::string> Tail;
    Error Err; // the context's error when the run was cut short
};

class ProcessExecutor {
public:
    virtual ~ProcessExecutor() = default;
    // The error reports a run that never took place; a run that failed is
    // reported in the result.
    virtual Result<ProcessResult> Execute(const Context& ctx, const ProcessSpec& spec) = 0;
};

class RevisionReader {
public:
    virtual ~RevisionReader() = default;
    virtual Result<projectrevision::Manifest> Manifest(const Context& ctx,
                                                       const std::string& revisionID) = 0;
};

class Observer {
public:
    virtual ~Observer() = default;
    virtual void AttemptCompleted(const Context& ctx, const runtime::JobView& view,
                                  const runtime::Attempt& attempt) = 0;
    virtual void AttemptStarted(const Context& ctx, const runtime::JobView& view,
                                const runtime::Attempt& attempt) = 0;
};

struct Options {
    std::string ProjectsRoot;
    std::string WorkerID;
    std::string SolverPath;
    std::optional<std::vector<std::string>> SolverEnv;
    std::string SuccessMarker;
    Duration Timeout{0};
    Duration Lease{0}; // 0 or less: Timeout + 60 s, or 24 h without a time limit
    kor::solveexecution::Observer* Observer = nullptr;
};

class Service {
public:
    // All four collaborators are required, and a projects root and worker id.
    static Result<std::unique_ptr<Service>> New(runtime::Repository* runtime,
                                                RevisionReader* revisions,
                                                artifactstore::Store* artifacts,
                                                ProcessExecutor* process, Options options);
    // Runs the job's pending SOLVE operation. The error reports run records
    // that could not be reached or updated; a failed run is recorded in the
    // attempt and returns no error.
    Result<runtime::JobView> Execute(const Context& ctx, const std::string& jobID);
    const Options& options() const { return options_; }

private:
    Service(runtime::Repository* runtime, RevisionReader* revisions,
            artifactstore::Store* artifacts, ProcessExecutor* process, Options options)
        : runtime_(runtime), revisions_(revisions), artifacts_(artifacts), process_(process),
          options_(std::move(options))
    {
    }
    runtime::Repository* runtime_;
    RevisionReader* revisions_;
    artifactstore::Store* artifacts_;
    ProcessExecutor* process_;
    Options options_;
};

// "MUMPS 求解失败：" and the trimmed line when the line reports a negative
// INFOG(1); empty otherwise.
std::string OutputSolverFailure(std::string_view line);
// True when the line reports err or error as NaN.
bool OutputNonFinite(std::string_view line);

} // namespace kor::solveexecution
