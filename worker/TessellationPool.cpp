// Workers pull schedule positions from one atomic counter and mesh without a
// lock; the results lock serialises storing meshes, the completed count,
// statistics, snapshot files and the progress event lines. The first error
// of any worker is kept and raised once every worker has joined.
#include "TessellationPool.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "DisplayManifest.h"
#include "MeshBuffers.h"
#include "detail/thread_start.h"

namespace formwright {

namespace {

constexpr const char* kStage = "display_tessellation";
// In nanoseconds, so 0.5 s. The first and last results are written whatever the time.
constexpr std::int64_t kSnapshotIntervalNs = 500'000'000;

// Points into the state's definition table, whose entries must stay in place while the pool runs.
struct DisplayWorkItem {
    Definition* definition;
    std::filesystem::path meshPath;
    std::string uri;
};

// The work and schedule vectors are filled before a thread starts and not resized afterwards, so
// workers index them without a lock.
struct PoolState {
    explicit PoolState(WorkerState& s) : state(s) {}
    std::atomic<std::uint64_t> nextIndex{0};
    std::vector<std::size_t> schedule;
    std::vector<DisplayWorkItem> work;
    WorkerState& state;
    std::mutex resultsLock;
    std::uint64_t completed = 0;
    std::int64_t lastSnapshot = 0;
    std::mutex errorLock;
    std::exception_ptr firstError;
};

// Number 7 gives "mesh/definition-000007.bin". Six digits is the least width, and longer numbers
// still fit the buffer.
std::string meshUri(std::size_t number)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%06zu", number);
    return std::string("mesh/definition-") + digits + ".bin";
}

void buildWork(PoolState& pool)
{
    // Definitions without faces take no number. Numbers follow the table, not the schedule, so
    // file names don't depend on which thread finishes first.
    for (auto& [id, definition] : pool.state.definitions) {
        if (definition.faceShapes.empty())
            continue;
        const std::string uri = meshUri(pool.work.size() + 1);
        pool.work.push_back({&definition, pool.state.stagingDir / uri, uri});
    }
    pool.schedule.resize(pool.work.size());
    for (std::size_t k = 0; k < pool.schedule.size(); ++k)
        pool.schedule[k] = k;
    // Most faces first, so that a large definition is not left to run alone at the end. Face
    // counts 5, 90, 20 give the schedule 1, 2, 0.
    std::sort(pool.schedule.begin(), pool.schedule.end(), [&](std::size_t a, std::size_t b) {
        return pool.work[a].definition->faceShapes.size() >
               pool.work[b].definition->faceShapes.size();
    });
    pool.lastSnapshot = steadyNowNs();
}

void keepFirstError(PoolState& pool, std::exception_ptr error)
{
    const std::lock_guard lock(pool.errorLock);
    if (!pool.firstError)
        pool.firstError = std::move(error);
}

// With the results lock held.
void writeDisplayProgress(WorkerState& state, std::uint64_t completed,
                          const std::vector<DisplayWorkItem>& work, std::int64_t& lastSnapshot)
{
    // Reads the meshes of all definitions, which is why the lock is needed: another worker could
    // be storing one.
    computeStatistics(state);
    const std::string name = "display-progress-" + std::to_string(completed) + ".json";
    writeDisplayManifest(state, progressFolder(state.stagingDir) / name);
    const double duration = static_cast<double>(steadyNowNs() - state.stageStart) / 1e6;
    // Sent after the manifest is written, so the file it names is there when a reader gets the
    // event.
    emitStageEvent(kStage, "running", duration, [&](JsonWriter& writer) {
        writer.stringMember("display_snapshot", name);
        writer.unsignedMember("completed_definitions", completed);
        writer.unsignedMember("total_definitions", work.size());
    });
    // Taken after the writing, so a slow snapshot doesn't use up the next interval.
    lastSnapshot = steadyNowNs();
}

void storeResult(PoolState& pool, DisplayWorkItem& item, DefinitionMesh mesh)
{
    const std::lock_guard lock(pool.resultsLock);
    if (mesh.triangleCount > 0) {
        item.definition->mesh = std::move(mesh);
    } else {
        // A mesh without triangles is not stored, and its file goes too. The error code keeps a
        // failed removal from throwing.
        std::error_code ignored;
        std::filesystem::remove(item.meshPath, ignored);
    }
    ++pool.completed;
    if (pool.completed == 1 || pool.completed == pool.work.size() ||
        steadyNowNs() - pool.lastSnapshot >= kSnapshotIntervalNs)
        writeDisplayProgress(pool.state, pool.completed, pool.work, pool.lastSnapshot);
}

void runTessellationWorker(PoolState& pool)
{
    while (true) {
        // Gives each position to one worker. Counting past the end does no harm; it is how workers
        // learn to stop.
        const std::uint64_t i = pool.nextIndex.fetch_add(1);
        if (i >= pool.work.size())
            return;
        try {
            DisplayWorkItem& item = pool.work[pool.schedule[i]];
            storeResult(
                pool, item,
                tessellateDefinition(*item.definition, pool.state, item.meshPath, item.uri));
        } catch (...) {
            // An exception leaving a thread would end the process. This worker stops, while the
            // others go on with the remaining positions.
            keepFirstError(pool, std::current_exception());
            return;
        }
    }
}

} // namespace

std::uint64_t tessellationPoolSize(std::uint64_t hardwareThreads, std::uint64_t items)
{
    // Leaves two hardware threads free: 8 give 6 workers, while 2, 1 or an unknown count of 0 give
    // one. With only 3 items, 8 threads give 3.
    const std::uint64_t pool = hardwareThreads > 2 ? hardwareThreads - 2 : 1;
    return std::min(pool, items);
}

std::filesystem::path progressFolder(const std::filesystem::path& stagingDir)
{
    std::string text = stagingDir.native();
    // parent_path of "/a/stage/" would be "/a/stage", so trailing slashes go first and the result
    // is "/a". A lone "/" is kept.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return std::filesystem::path(text).parent_path();
}

std::uint64_t runDisplayTessellation(WorkerState& state)
{
    PoolState pool(state);
    buildWork(pool);
    if (pool.work.empty())
        return 0;
    const std::uint64_t threads =
        tessellationPoolSize(std::thread::hardware_concurrency(), pool.work.size());
    std::exception_ptr startError;
    const std::size_t started = detail::runOnThreads(
        static_cast<std::size_t>(threads), [&pool] { runTessellationWorker(pool); }, startError);
    // Has no effect if a worker has already failed, as the earlier error is kept.
    if (startError)
        keepFirstError(pool, startError);
    if (pool.firstError)
        std::rethrow_exception(pool.firstError);
    return started;
}

} // namespace formwright
