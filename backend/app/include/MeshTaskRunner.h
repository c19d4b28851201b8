// The mesh task runner: a fixed number of slots of its own (waiting tasks
// take freed slots in arrival order), one cancellable context with the
// mesher deadline per running task, and the task's states in the store.
// The final write is a compare-and-set on "RUNNING" under the store's lock,
// so a task the cancel route ended stays "CANCELED"; store reads and the
// final write are retried before the start-up sweep is left to end a task.
#pragma once

#include "Config.h"
#include "Context.h"
#include "Error.h"
#include "FifoSemaphore.h"
#include "Logger.h"
#include "MeshGenerationRequest.h"
#include "MeshTask.h"
#include "Store.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kor::app {

// The error a mesh conversion failure wraps ("mesh convert failed").
const Error& errMeshConvertFailed();

class mesherRunner {
public:
    using ExecuteFn =
        std::function<Error(const Context&, const std::string& taskID, const std::string& projectID,
                            const meshGenerationRequest&)>;
    // Runs a function on a background task of the server (ended at shutdown).
    using SpawnFn =
        std::function<void(const std::string& name, std::function<void(const Context&)>)>;

    // The pauses between store retries are measured on time, which outlives
    // the runner; the mesher deadline on the background context's source.
    mesherRunner(const Config& cfg, Store& store, ExecuteFn execute, SpawnFn spawn, Logger& logger,
                 std::chrono::milliseconds retryPause = std::chrono::milliseconds(100),
                 const TimeSource& time = system_time());

    void Start(const MeshTask& task);
    Error Cancel(const std::string& taskID);
    int slotsInUse() const { return sem_.in_use(); }

private:
    void run(const Context& bg, const MeshTask& task);
    void runStarted(const Context& bg, const MeshTask& task);
    void runStartedWithSlot(const Context& bg, const MeshTask& task);
    bool markTaskRunning(const std::string& taskID);
    void failTask(const std::string& taskID, const Error& err, const std::string& reasonCode);
    // The task read with retries; found false when it does not exist.
    Lookup<MeshTask> readTask(const std::string& taskID);
    // Writes the final state built by finish onto a fresh read, while the
    // task reads "RUNNING"; retried, then logged with logMessage.
    void writeFinal(const std::string& taskID, const std::function<void(MeshTask&)>& finish,
                    const char* logMessage);

    std::chrono::milliseconds timeout_;
    Store& store_;
    ExecuteFn execute_;
    SpawnFn spawn_;
    Logger& logger_;
    std::chrono::milliseconds retryPause_;
    const TimeSource& time_;
    FifoSemaphore sem_;
    std::mutex mu_;
    std::map<std::string, Context::CancelFn> running_;
};

} // namespace kor::app
