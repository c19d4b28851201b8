// The solve adapters: the solver process through the backend's process
// runner, the job record's mirror of each solve attempt, the tail of a log
// and the solver's environment. On Linux the solver's folder goes first on
// PATH and LD_LIBRARY_PATH (":"-separated), and Open MPI's singleton start
// is kept from forking an orted that would leave the run's process group.
#include "SolveAdapters.h"

#include "ArtifactStore.h"
#include "Job.h"
#include "ProcessRunner.h"
#include "RuntimeModel.h"
#include "Store.h"

#include <filesystem>
#include <unistd.h>

// Runs one solver process while picking failure signs out of its output lines, and copies the
// state of each attempt onto the stored job. The observer's two callbacks load the job by ID,
// change fields and write the record back, and do nothing when the job can't be loaded. On
// completion the log artifact is used twice: as a file in the job's work folder and as the last
// lines kept in the record. The environment helpers work on lists of key=value strings and return
// new lists; solverCommandEnv chains them over a copy of this process's environment.
extern char** environ;

namespace kor::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSolverLogRole = "log/solver.log";
constexpr int kLogTailLines = 200;
// Bounds memory for a log with huge or unbroken lines: with 200 kept lines the tail's text stays
// within 200 * 64 KiB = 12.5 MiB.
constexpr std::size_t kMaxTailLineBytes = 64 * 1024;
constexpr const char* kSingletonIsolated = "OMPI_MCA_ess_singleton_isolated";

// The first artifact with this role wins, null when there is none. The pointer leads into
// attempt.Artifacts, so it must not outlive the attempt or a change to that list.
const runtime::AttemptArtifact* logArtifact(const runtime::Attempt& attempt,
                                            const std::string& role)
{
    for (const auto& a : attempt.Artifacts)
        if (a.Role == role)
            return &a;
    return nullptr;
}

// env with key=value in place of every earlier key entry (appended when absent).
std::vector<std::string> setEnvEntry(const std::vector<std::string>& env, const std::string& key,
                                     const std::string& value)
{
    std::vector<std::string> out;
    bool placed = false;
    for (const std::string& entry : env) {
        std::string k, v;
        // Entries that don't split into key and value are passed through unchanged, as are those
        // of other keys.
        if (splitEnvEntry(entry, k, v) && k == key) {
            if (!placed)
                out.push_back(key + "=" + value);
            placed = true;
            continue;
        }
        out.push_back(entry);
    }
    if (!placed)
        out.push_back(key + "=" + value);
    return out;
}

} // namespace

Result<solveexecution::ProcessResult>
appSolveProcessExecutor::Execute(const Context& ctx, const solveexecution::ProcessSpec& spec)
{
    // Filled by the line callback through references, so both must stay alive until execProcess
    // returns; they are read only after that.
    std::string failure;
    bool nonFinite = false;
    ExecSpec exec;
    exec.Name = "solver";
    exec.Path = spec.Path;
    exec.Args = spec.Args;
    exec.Dir = spec.Dir;
    exec.Env = spec.Env;
    exec.Timeout = std::chrono::duration_cast<std::chrono::milliseconds>(spec.Timeout);
    exec.LogPath = spec.LogPath;
    exec.SuccessMarker = spec.SuccessMarker;
    // Both findings are sticky: once a non-finite value was seen the flag stays set, and the first
    // failure text found is kept over later ones, which are often only consequences.
    exec.OnLine = [&failure, &nonFinite](const std::string& line) {
        if (!nonFinite)
            nonFinite = solveexecution::OutputNonFinite(line);
        if (failure.empty())
            failure = solveexecution::OutputSolverFailure(line);
    };
    auto run = execProcess(ctx, std::move(exec));
    solveexecution::ProcessResult r;
    r.SolverFailure = failure;
    r.NonFiniteOutput = nonFinite;
    r.ExitCode = run.value.ExitCode;
    r.TimedOut = run.value.TimedOut;
    r.MarkerHit = run.value.MarkerHit;
    r.Tail = std::move(run.value.Tail);
    r.Err = run.value.Err;
    // The result is filled even when run.err is set, so the caller gets the tail and exit data
    // along with the error.
    return {std::move(r), run.err};
}

void appRuntimeObserver::AttemptStarted(const Context&, const runtime::JobView& view,
                                        const runtime::Attempt& attempt)
{
    auto job = store_.GetJob(view.Job.ID);
    if (job.err || !job.found)
        return;
    job.value.Status = "RUNNING";
    job.value.StartedAt = attempt.StartedAt;
    // A job may be starting again after an earlier attempt, whose end time and error must not show
    // beside RUNNING.
    job.value.FinishedAt.reset();
    job.value.Error.reset();
    store_.UpdateJob(job.value);
}

void appRuntimeObserver::AttemptCompleted(const Context&, const runtime::JobView& view,
                                          const runtime::Attempt& attempt)
{
    auto job = store_.GetJob(view.Job.ID);
    if (job.err || !job.found)
        return;
    // Done before the record is updated, and a failure in it doesn't stop the update: the job's
    // status matters more than the copied log.
    materializeSolverLog(view.Job.ID, attempt);
    Job& j = job.value;
    j.ReturnCode = attempt.ReturnCode;
    j.Degraded = attempt.Degraded;
    j.LastLogLines = attemptLogTail(attempt);
    // Any status other than the four below leaves the job's status, end time, error and reason as
    // they were, while the return code, degraded flag and log lines set above are still stored.
    const std::string status = view.Status;
    if (status == "DONE") {
        j.Status = status;
        j.FinishedAt = attempt.FinishedAt;
        j.Error.reset();
        j.ReasonCode.reset();
    } else if (status == "FAILED" || status == "CANCELED") {
        j.Status = status;
        j.FinishedAt = attempt.FinishedAt;
        j.Error = attempt.ErrorMessage;
        j.ReasonCode = attempt.ReasonCode;
    } else if (status == "POSTPROCESS") {
        j.Status = status;
        // Postprocessing follows the solve, so the attempt has ended but the job has not: no end
        // time yet.
        j.FinishedAt.reset();
        j.Error.reset();
        j.ReasonCode.reset();
    }
    if (Error e = store_.UpdateJob(j))
        logger_.error("project runtime attempt", {{"job_id", j.JobID}, {"error", e.text()}});
}

void appRuntimeObserver::materializeSolverLog(const std::string& jobID,
                                              const runtime::Attempt& attempt)
{
    auto dir = store_.JobWorkDir(jobID);
    if (dir.err || !dir.found || dir.value.empty())
        return;
    const runtime::AttemptArtifact* log = logArtifact(attempt, kSolverLogRole);
    if (!log)
        return;
    std::error_code ec;
    // The error code is not checked here; if the folder can't be made, Materialize has nowhere to
    // write and its error is what gets logged.
    fs::create_directories(dir.value + "/logs", ec);
    if (Error e = artifacts_.Materialize(Context::background(), log->ArtifactID,
                                         dir.value + "/logs/solver.log"))
        logger_.warn("materialize solver diagnostic log", {{"job_id", jobID}, {"error", e.text()}});
}

std::vector<std::string> appRuntimeObserver::attemptLogTail(const runtime::Attempt& attempt)
{
    return logArtifactTail(artifacts_, attempt, kSolverLogRole);
}

// Gives an empty list both when the attempt has no such artifact and when it can't be opened, so
// callers can't tell these from an empty log.
std::vector<std::string> logArtifactTail(artifactstore::Store& artifacts,
                                         const runtime::Attempt& attempt, const std::string& role)
{
    const runtime::AttemptArtifact* log = logArtifact(attempt, role);
    if (!log)
        return {};
    auto opened = artifacts.Open(Context::background(), log->ArtifactID);
    if (opened.err)
        return {};
    auto lines = lastLines(*opened.value.reader, kLogTailLines);
    opened.value.reader->close();
    return lines;
}

// Reads the whole stream once and keeps the last n lines in a ring, oldest first on return. A read
// error ends the loop like the end of the stream, and the lines gathered so far are returned.
std::vector<std::string> lastLines(Reader& reader, int n)
{
    std::vector<std::string> ring;
    if (n <= 0)
        return ring;
    const auto cap = static_cast<std::size_t>(n);
    std::size_t head = 0; // the oldest kept line once the ring is full
    const auto keep = [&](std::string line) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A second pass, so that "\r\r\n" endings are stripped as well as "\r\n".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (ring.size() < cap) {
            ring.push_back(std::move(line));
        } else {
            // Full ring: overwrite the oldest line and move head on. With n = 3 and lines a, b, c,
            // d the ring becomes d, b, c with head = 1, and the final rotate yields b, c, d.
            ring[head] = std::move(line);
            head = (head + 1) % cap;
        }
    };
    std::string line;
    bool cut = false; // the current line passed the limit: drop its rest
    char buf[65536];
    for (;;) {
        auto got = reader.read(buf, sizeof buf);
        for (std::size_t i = 0; i < got.value; ++i) {
            if (buf[i] == '\n') {
                keep(std::move(line));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // line is built.
                line.clear();
                cut = false;
            } else if (!cut) {
                line.push_back(buf[i]);
                cut = line.size() >= kMaxTailLineBytes;
            }
        }
        // Checked after the bytes are consumed, so data delivered together with an error still
        // counts.
        if (got.err || got.value == 0)
            break;
    }
    // The last line may lack its newline; a log that ends in one adds no extra empty line.
    if (!line.empty())
        keep(std::move(line));
    std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(head), ring.end());
    return ring;
}

// Splits at the first '=', so "A=b=c" gives "A" and "b=c". Without a key it returns false and
// leaves both outputs untouched.
bool splitEnvEntry(const std::string& entry, std::string& key, std::string& value)
{
    const auto eq = entry.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    key = entry.substr(0, eq);
    value = entry.substr(eq + 1);
    return true;
}

std::vector<std::string> prependPathEntry(const std::vector<std::string>& env,
                                          const std::string& key, const std::string& folder)
{
    const std::string dir = runtime::trimSpace(folder);
    if (dir.empty())
        return env;
    std::vector<std::string> out;
    bool placed = false;
    for (const std::string& entry : env) {
        std::string k, v;
        if (!splitEnvEntry(entry, k, v) || k != key) {
            out.push_back(entry);
        } else if (!placed) {
            // "PATH=/usr/bin" with folder /opt/s becomes "PATH=/opt/s:/usr/bin". An empty value
            // gets no colon, since an empty element would mean the current directory. Later
            // entries of the same key are dropped.
            out.push_back(k + "=" + dir + (v.empty() ? "" : ":" + v));
            placed = true;
        }
    }
    if (!placed)
        out.push_back(key + "=" + dir);
    return out;
}

// Returns nullopt when the path names no folder to add: blank, a bare command such as "solver", or
// "./solver".
std::optional<std::vector<std::string>> solverCommandEnv(const std::string& solverPath)
{
    const std::string path = runtime::trimSpace(solverPath);
    if (path.empty())
        return std::nullopt;
    std::string folder = fs::path(path).parent_path().string();
    if (folder.empty() || folder == ".")
        return std::nullopt;
    std::error_code ec;
    // A relative folder would be looked up from the child's working directory, not from ours. From
    // /w, "bin/../s/run" gives /w/s; if this fails the folder is used as given.
    const fs::path absolute = fs::absolute(folder, ec);
    if (!ec)
        folder = absolute.lexically_normal().string();
    std::vector<std::string> env;
    // environ itself can be null, for instance after clearenv().
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    env = prependPathEntry(env, "PATH", folder);
    env = prependPathEntry(env, "LD_LIBRARY_PATH", folder);
    return setEnvEntry(env, kSingletonIsolated, "1");
}

} // namespace kor::app
