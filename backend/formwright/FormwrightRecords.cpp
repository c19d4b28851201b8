// The small operations of the client's records: the worker error's text and
// the one-time removal of an artifact's worker root.
#include "FormwrightRecords.h"

#include <filesystem>

namespace kor::formwright {

namespace {

constexpr const char* kWorkerFailed = "geometry worker failed";

} // namespace

Error Artifact::Cleanup()
{
    if (cleanupRoot_.empty())
        return Error();
    const std::string root = std::exchange(cleanupRoot_, std::string());
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return ec ? Error::make("remove " + root + ": " + ec.message()) : Error();
}

std::string WorkerError::text() const
{
    std::string out = Message.empty() ? kWorkerFailed : Message;
    if (!Stage.empty())
        out = Stage + ": " + out;
    if (ExitCode != 0)
        out += " (exit " + std::to_string(ExitCode) + ")";
    return out;
}

Error workerError(WorkerError w)
{
    std::string text = w.text();
    const Error cause = w.Cause;
    return Error::withPayload(std::move(text), cause,
                              std::make_shared<const WorkerError>(std::move(w)));
}

} // namespace kor::formwright
