// What connects solve execution to the backend: the solver run through the
// process runner, the mirror of each solve attempt in the store's job
// record, the last lines of a log, and the solver's environment.
#pragma once

#include "Logger.h"
#include "Reader.h"
#include "SolveExecution.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kor::artifactstore {
class Store;
}

namespace kor::app {

class Store;

// Runs one solver process through execProcess, watching every output line
// for MUMPS failures and non-finite error values.
class appSolveProcessExecutor final : public solveexecution::ProcessExecutor {
public:
    Result<solveexecution::ProcessResult> Execute(const Context& ctx,
                                                  const solveexecution::ProcessSpec& spec) override;
};

// Mirrors each solve attempt into the job record: status, times, return
// code, error, reason, degraded flag and the solver log's last lines; puts
// the solver log into the job's folder.
class appRuntimeObserver final : public solveexecution::Observer {
public:
    appRuntimeObserver(Store& store, artifactstore::Store& artifacts, Logger logger)
        : store_(store), artifacts_(artifacts), logger_(std::move(logger))
    {
    }
    void AttemptCompleted(const Context& ctx, const runtime::JobView& view,
                          const runtime::Attempt& attempt) override;
    void AttemptStarted(const Context& ctx, const runtime::JobView& view,
                        const runtime::Attempt& attempt) override;

private:
    void materializeSolverLog(const std::string& jobID, const runtime::Attempt& attempt);
    std::vector<std::string> attemptLogTail(const runtime::Attempt& attempt);

    Store& store_;
    artifactstore::Store& artifacts_;
    Logger logger_;
};

// The last n lines of a text, in order ("\r\n" and "\n" end a line). A line
// longer than 64 KiB is cut there and the reading goes on.
std::vector<std::string> lastLines(Reader& reader, int n);
// The last 200 lines of the attempt's first log artifact with the given role
// ("log/solver.log", "log/finalizer.log"); none when it has none or the
// artifact cannot be opened.
std::vector<std::string> logArtifactTail(artifactstore::Store& artifacts,
                                         const runtime::Attempt& attempt, const std::string& role);

// The backend's environment with the solver's folder first on PATH and on
// LD_LIBRARY_PATH, and Open MPI's singleton start kept in the solver's
// process group; none when the solver path names no folder.
std::optional<std::vector<std::string>> solverCommandEnv(const std::string& solverPath);
// env with folder put first in the ":"-separated list named key (appended
// when absent; later entries of that key dropped).
std::vector<std::string> prependPathEntry(const std::vector<std::string>& env,
                                          const std::string& key, const std::string& folder);
// Key and value of "key=value"; false for an entry without "=" or starting with it.
bool splitEnvEntry(const std::string& entry, std::string& key, std::string& value);

} // namespace kor::app
