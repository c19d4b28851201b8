// The state of one import run: the request, the running stage with its
// start, the stage timings, the import model and its statistics.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ImportModel.h"
#include "ImportRequest.h"
#include "WorkerProtocol.h"

namespace formwright {

struct ImportStatistics {
    std::uint64_t definitions = 0;
    std::uint64_t occurrences = 0;
    std::uint64_t drawable_definitions = 0;
    std::uint64_t empty_definitions = 0;
    std::uint64_t definition_edges = 0;
    std::uint64_t expanded_nodes = 0;
    std::uint64_t leafInstances = 0;
    std::uint64_t bodies = 0;
    std::uint64_t faces = 0;
    std::uint64_t mesh_vertices = 0;
    std::uint64_t mesh_triangles = 0;
    std::uint64_t definitions_with_layers = 0;
    std::uint64_t definitionsWithValidationProperties = 0;
    std::map<std::string, std::uint64_t> faceColorSources;
    std::uint64_t working_set_bytes = 0;
    std::uint64_t peak_working_set_bytes = 0;
    std::uint64_t private_bytes = 0;
    std::uint64_t peak_private_commit_bytes = 0;
};

// Steady-clock time in nanoseconds.
std::int64_t steadyNowNs();

struct WorkerState : WorkerRequest {
    bool requestAccepted = false;
    std::string currentStage;
    std::int64_t stageStart = 0;
    std::map<std::string, double> timings;
    DefinitionTable definitions;
    std::string rootDefinitionId;
    ImportStatistics statistics;
};

// Makes stage current, restarts the stage clock and emits its "running"
// event.
void beginStage(WorkerState& state, const std::string& stage);
// Stores the current stage's duration and emits its "completed" event.
void completeStage(WorkerState& state, const DetailsWriter& details = {});

// Recomputes every statistic from the definition table and the process.
// Fails with "ProductDefinition graph has a cycle" when the occurrences
// below the root loop.
void computeStatistics(WorkerState& state);

// Fills the four memory counters of the statistics from /proc/self/status
// (VmRSS, VmHWM, RssAnon, VmPeak); a counter that cannot be read is 0.
void sampleProcessMemory(ImportStatistics& statistics);

} // namespace formwright
