// The deriver and the derivation observer.
#include "DerivationAdapters.h"

#include "ConfigEnv.h"
#include "JsonText.h"
#include "ProcessRunner.h"
#include "Sha256.h"
#include "SolveAdapters.h"

namespace kor::app {

namespace {

// Runs the configured postprocess command in its derive mode and records the outcome in the job's
// log lines. appDeriver builds one argument list that both Identity and Derive use, so the
// identity follows the arguments that are run. appDerivationObserver turns a published or failed
// derivation into lines appended to the stored job record.
constexpr const char* kContract = "derive/clip-volume-v1";
constexpr const char* kIdentityPrefix = "derive/v2:";
constexpr const char* kRunName = "deriver";
constexpr const char* kLogRole = "log/deriver.log";

// Earlier lines are kept and the new ones go after them; a job that has no lines yet starts from
// an empty list.
void appendLines(Job& j, std::vector<std::string> lines)
{
    std::vector<std::string> all = j.LastLogLines.value_or(std::vector<std::string>{});
    for (std::string& line : lines)
        all.push_back(std::move(line));
    j.LastLogLines = std::move(all);
}

} // namespace

std::vector<std::string> appDeriver::deriveArgs() const
{
    std::vector<std::string> args = cfg.PostprocessArgs;
    // The search runs from the end, so only the last finalize-result is swapped: tool,
    // finalize-result becomes tool, derive. If the word does not occur, the arguments stay as
    // configured.
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        if (*it == "finalize-result") {
            *it = "derive";
            break;
        }
    return args;
}

// Hashes the contract, command and arguments as one JSON record, so a change to any of them gives
// a new identity. The work folder is left out, which keeps the identity equal between runs.
std::string appDeriver::Identity() const
{
    json::Value rec = json::Value::record();
    rec.set("contract", kContract);
    rec.set("command", cfg.PostprocessCommand);
    json::Value args;
    const std::vector<std::string> list = deriveArgs();
    if (!list.empty()) {
        args = json::Value::array();
        for (const std::string& a : list)
            args.push_back(a);
    }
    rec.set("args", std::move(args));
    return kIdentityPrefix + Sha256::hex_of(json::to_string(rec));
}

Error appDeriver::Derive(const Context& ctx, const std::string& workFolder,
                         const std::string& logPath)
{
    const std::string command = trimSpace(cfg.PostprocessCommand);
    if (command.empty())
        return Error::make("derive command not configured");
    ExecSpec spec;
    spec.Name = kRunName;
    spec.Path = command;
    spec.Args = deriveArgs();
    // The folder is the last argument as well as the working directory.
    spec.Args.push_back(workFolder);
    spec.Dir = workFolder;
    spec.LogPath = logPath;
    const auto run = execProcess(ctx, std::move(spec));
    if (run.err)
        return run.err;
    // The order decides which error is reported: a timeout first, then the context's own error
    // ahead of the process error it may have caused, and the exit code last.
    if (run.value.TimedOut)
        return context_deadline_exceeded();
    if (run.value.Err || ctx.err())
        return ctx.err() ? ctx.err() : run.value.Err;
    if (run.value.ExitCode != 0)
        return Error::make("deriver exit status " + std::to_string(run.value.ExitCode));
    return Error();
}

void appDerivationObserver::DerivationPublished(const Context&, const runtime::JobView& view,
                                                const derivation::Revision&,
                                                const derivation::RevisionManifest&)
{
    auto record = store.GetJob(view.Job.ID);
    // With no return value to carry an error, a job that cannot be read or found is passed over,
    // and a failed update is only logged.
    if (record.err || !record.found)
        return;
    appendLines(record.value, {"derivation finished"});
    if (Error e = store.UpdateJob(record.value))
        logger.error("project active derivation", {{"job_id", view.Job.ID}, {"error", e.text()}});
}

void appDerivationObserver::DerivationFailed(const Context&, const runtime::JobView& view,
                                             const derivation::Revision& revision,
                                             const runtime::Attempt& attempt)
{
    auto record = store.GetJob(view.Job.ID);
    if (record.err || !record.found)
        return;
    // The tail of the deriver's log goes in first, so the closing failure message follows the
    // output that led up to it.
    std::vector<std::string> lines = logArtifactTail(artifacts, attempt, kLogRole);
    lines.push_back("derivation failed: " + attempt.ErrorMessage);
    appendLines(record.value, std::move(lines));
    if (Error e = store.UpdateJob(record.value))
        logger.error("project failed derivation",
                     {{"job_id", view.Job.ID}, {"revision_id", revision.ID}, {"error", e.text()}});
}

} // namespace kor::app
