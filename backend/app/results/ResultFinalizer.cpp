// The result finalizer and the publication observer. The tool may write
// anything into its folder, so the staging and collection copies and the
// checks of its outputs never follow a link and take regular files only;
// its report is read only up to a fixed size.
#include "ResultFinalizer.h"

#include "ConfigEnv.h"
#include "JsonText.h"
#include "ProcessRunner.h"
#include "ResultFiles.h"
#include "Sha256.h"
#include "SolveAdapters.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace kor::app {

namespace {

constexpr const char* kContract = "finalize-result/global-vector-values-v6";
// Stands in front of the hash and is not part of it, so changing it changes the identity without
// touching the hashed record.
constexpr const char* kIdentityPrefix = "finalize-result/isolated-io:";
constexpr const char* kRunName = "result finalizer";
constexpr const char* kReportRel = "output/result_finalize.json";
constexpr const char* kCanonicalRel = "output/result.vtu";
constexpr const char* kLogRole = "log/finalizer.log";
constexpr std::size_t kShortPathLimit = 180; // bytes: longer work folders are staged

// The short folder a long work folder is staged into; removed with it.
struct ShortFolder {
    // Stays empty until a folder has been created, and an empty path means that the tool works in
    // place and nothing is removed.
    std::string path;
    ~ShortFolder()
    {
        if (!path.empty()) {
            // The error_code form reports a failed removal through ec instead of throwing a
            // filesystem error out of the destructor.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};

Error make_short_folder(ShortFolder& folder)
{
    std::error_code ec;
    const auto tmp = std::filesystem::temp_directory_path(ec);
    std::string templ = (ec ? std::string("/tmp") : tmp.string()) + "/ombrelix-finalize-XXXXXX";
    // mkdtemp replaces the six X characters inside templ itself, so the string afterwards holds
    // the real path. The function needs a writable buffer.
    if (::mkdtemp(templ.data()) == nullptr)
        return Error::wrap("create short finalizer workdir",
                           Error::make(templ + ": " + std::strerror(errno)));
    // Set before the length check, so that a folder refused for its length is still removed by the
    // caller's ShortFolder.
    folder.path = templ;
    if (folder.path.size() >= kShortPathLimit)
        return Error::make("temporary finalizer workdir is too long: " + folder.path);
    return Error();
}

// The run's outcome as the publication sees it.
Error judge(const Context& ctx, const Result<ExecResult>& run)
{
    // The order decides which cause is reported: a run that gave no result, then the time limit,
    // then a cancelled context or process error, and last the exit code.
    if (run.err)
        return run.err;
    if (run.value.TimedOut)
        return context_deadline_exceeded();
    // The context's error is preferred over the process error, and it counts even when the tool
    // itself ended with exit code 0.
    if (run.value.Err || ctx.err())
        return ctx.err() ? ctx.err() : run.value.Err;
    if (run.value.ExitCode != 0)
        return Error::make("result finalizer exit status " + std::to_string(run.value.ExitCode));
    return Error();
}

Error check_canonical(const std::string& workDir)
{
    const auto file = resultpublisher::openRegularFile(workDir, kCanonicalRel);
    if (!file.err)
        return Error();
    // A missing file keeps its own cause under the prefix, while another failure to open is
    // reported as not being a regular file.
    if (file.err.is(errNoSuchFile()))
        return Error::wrap("canonical result unavailable", file.err);
    return Error::wrap("canonical result unavailable",
                       Error::make("canonical result is not a regular file"));
}

// The report's bytes, refused unread beyond the size limit.
Result<std::string> read_report(const std::string& workDir)
{
    auto file = resultpublisher::openRegularFile(workDir, kReportRel);
    if (file.err)
        return {{}, file.err};
    struct stat st {};
    // Appended: gcc 12 takes the move out of a concatenated temporary
    // (a + b) for a short-string overflow.
    if (::fstat(file.value->fd(), &st) != 0)
        return {{}, Error::make(std::string(kReportRel).append(": ").append(std::strerror(errno)))};
    const Error tooLarge = Error::make(std::string(kReportRel).append(" is larger than 64 MiB"));
    if (st.st_size > resultpublisher::kMaxReportBytes)
        return {{}, tooLarge};
    std::string text;
    std::string buf(1 << 16, '\0');
    for (;;) {
        const auto got = file.value->read(buf.data(), buf.size());
        text.append(buf.data(), got.value);
        // Checked again during the read because the file may grow after fstat. The text can pass
        // the limit by at most one 64 KiB buffer before it is refused.
        if (static_cast<std::int64_t>(text.size()) > resultpublisher::kMaxReportBytes)
            return {{}, tooLarge};
        if (got.err)
            return {{}, got.err};
        // A read of zero bytes without an error is the end of the file, so an empty report comes
        // back as empty text and is left to the decoder.
        if (got.value == 0)
            return {std::move(text), Error()};
    }
}

Error run_tool(const Context& ctx, const Config& cfg, const std::string& command,
               const std::string& folder, const std::string& logPath)
{
    ExecSpec spec;
    spec.Name = kRunName;
    spec.Path = command;
    spec.Args = cfg.PostprocessArgs;
    // The work folder is both the last argument and the current directory of the tool, which is
    // why a staged run has to pass the short folder in both places.
    spec.Args.push_back(folder);
    spec.Dir = folder;
    spec.Timeout = cfg.PostprocessTimeout;
    spec.LogPath = logPath;
    return judge(ctx, execProcess(ctx, std::move(spec)));
}

} // namespace

std::string appResultFinalizer::Identity()
{
    json::Value rec = json::Value::record();
    rec.set("contract", kContract);
    rec.set("command", cfg.PostprocessCommand);
    // Without arguments this stays a default value and not an empty array. The difference shows in
    // the hashed text, so switching to an empty array would change the identity of such
    // configurations.
    json::Value args;
    if (!cfg.PostprocessArgs.empty()) {
        args = json::Value::array();
        for (const std::string& a : cfg.PostprocessArgs)
            args.push_back(a);
    }
    rec.set("args", std::move(args));
    return kIdentityPrefix + Sha256::hex_of(json::to_string(rec));
}

// Runs the tool, then checks the result file and decodes the report, both from workDir whether or
// not the run was staged. With a blank command nothing is run, and the two files must already be
// in workDir.
Result<resultpublisher::Finalization> appResultFinalizer::Finalize(const Context& ctx,
                                                                   const std::string& workDir,
                                                                   const std::string& logPath)
{
    const std::string command = trimSpace(cfg.PostprocessCommand);
    if (!command.empty()) {
        // Lives until the end of this block, so the short folder is removed on an early return as
        // well as after its output has been copied back.
        ShortFolder staged;
        // A path of 179 bytes is used as it is, one of 180 bytes is staged.
        if (workDir.size() >= kShortPathLimit) {
            if (Error e = make_short_folder(staged))
                return {{}, e};
            // Only "input" is copied in and only "output" is copied back; other files the tool
            // leaves in the short folder vanish with it. The log is not affected, because it goes
            // straight to logPath.
            if (Error e =
                    resultpublisher::copyRegularTree(workDir + "/input", staged.path + "/input"))
                return {{}, Error::wrap("stage finalizer input", e)};
        }
        const std::string folder = staged.path.empty() ? workDir : staged.path;
        // A failed run returns before the collection, so a staged tool's partial output does not
        // reach workDir.
        if (Error e = run_tool(ctx, cfg, command, folder, logPath))
            return {{}, e};
        if (!staged.path.empty())
            if (Error e =
                    resultpublisher::copyRegularTree(staged.path + "/output", workDir + "/output"))
                return {{}, Error::wrap("collect staged finalizer output", e)};
    }
    if (Error e = check_canonical(workDir))
        return {{}, e};
    const auto text = read_report(workDir);
    if (text.err)
        return {{}, Error::wrap("read result finalization report", text.err)};
    return resultpublisher::decodeFinalizationReport(text.value);
}

void appResultObserver::PublicationStarted(const Context&, const runtime::JobView& job,
                                           const runtime::Attempt&)
{
    auto record = store.GetJob(job.Job.ID);
    if (record.err || !record.found)
        return;
    // A new publication puts the job back into an unfinished state, so the end time and error of
    // an earlier attempt have to go with the status.
    record.value.Status = "POSTPROCESS";
    record.value.FinishedAt.reset();
    record.value.Error.reset();
    store.UpdateJob(record.value);
}

void appResultObserver::PublicationFailed(const Context&, const runtime::JobView& job,
                                          const runtime::Attempt& attempt)
{
    auto record = store.GetJob(job.Job.ID);
    if (record.err || !record.found)
        return;
    Job& j = record.value;
    j.Status = "FAILED";
    j.FinishedAt = attempt.FinishedAt;
    j.Error = attempt.ErrorMessage;
    j.ReasonCode = attempt.ReasonCode;
    j.ReturnCode = attempt.ReturnCode;
    // Earlier lines are kept. The tail of the finalizer's log follows and the publication error
    // comes last, so the end of the list shows the final cause.
    std::vector<std::string> lines = j.LastLogLines.value_or(std::vector<std::string>{});
    for (std::string& line : logArtifactTail(artifacts, attempt, kLogRole))
        lines.push_back(std::move(line));
    lines.push_back("result publication failed: " + attempt.ErrorMessage);
    j.LastLogLines = std::move(lines);
    store.UpdateJob(j);
}

void appResultObserver::ResultPublished(const Context&, const runtime::JobView& job,
                                        const resultpublisher::ResultSet& set,
                                        const resultpublisher::Manifest&)
{
    auto record = store.GetJob(job.Job.ID);
    if (record.err || !record.found)
        return;
    record.value.Status = "DONE";
    // The end of the job is the time of publication, not the time at which the solver stopped.
    record.value.FinishedAt = set.PublishedAt;
    record.value.Progress = 1.0;
    record.value.Error.reset();
    // The observer returns nothing, so a failed update can only be logged; the published result
    // set is not touched here.
    if (Error e = store.UpdateJob(record.value))
        logger.error("project published result",
                     {{"job_id", record.value.JobID}, {"error", e.text()}});
}

} // namespace kor::app
