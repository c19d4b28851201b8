/*
 * Times the stages of a run and gathers its statistics. beginStage sets the name and start time
 * that completeStage relies on, so the two must be called in that order. computeStatistics can run
 * repeatedly, as it recounts everything from the definition table and ends by sampling the process
 * memory.
 */
#include "WorkerState.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "detail/expanded_tree.h"

namespace formwright {

std::int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void beginStage(WorkerState& state, const std::string& stage)
{
    state.currentStage = stage;
    state.stageStart = steadyNowNs();
    emitStageEvent(stage, "running", 0.0);
}

void completeStage(WorkerState& state, const DetailsWriter& details)
{
    // Nanoseconds to milliseconds. A stage completed twice under one name keeps only the later
    // timing.
    const double duration = static_cast<double>(steadyNowNs() - state.stageStart) / 1e6;
    state.timings[state.currentStage] = duration;
    emitStageEvent(state.currentStage, "completed", duration, details);
}

void computeStatistics(WorkerState& state)
{
    ImportStatistics& s = state.statistics;
    // Starts from zero, or a repeated call would add to the earlier totals.
    s = ImportStatistics{};
    s.definitions = state.definitions.size();
    for (const auto& [id, definition] : state.definitions) {
        s.definition_edges += definition.children.size();
        // Meshes are counted once per definition, however often it is placed; only the tree counts
        // below multiply by placement.
        if (definition.mesh) {
            ++s.drawable_definitions;
            s.mesh_vertices += definition.mesh->vertexCount;
            s.mesh_triangles += definition.mesh->triangleCount;
        }
        s.bodies += definition.bodies.size();
        s.faces += definition.faces.size();
        if (!definition.layers.empty())
            ++s.definitions_with_layers;
        if (definition.areaMm2 || definition.volumeMm3 || definition.centroidMm)
            ++s.definitionsWithValidationProperties;
        for (const FaceInfo& face : definition.faces)
            ++s.faceColorSources[face.colorSource];
    }
    s.empty_definitions = s.definitions - s.drawable_definitions;
    const detail::TreeCount tree =
        detail::countExpandedTree(state.definitions, state.rootDefinitionId);
    s.expanded_nodes = tree.nodes;
    s.leafInstances = tree.leaves;
    // The root is a node but not an occurrence, so 5 nodes mean 4 occurrences.
    s.occurrences = tree.nodes > 0 ? tree.nodes - 1 : 0;
    sampleProcessMemory(s);
}

void sampleProcessMemory(ImportStatistics& statistics)
{
    // Figures that can't be read, or a status file that doesn't open, leave zeros rather than old
    // values.
    statistics.working_set_bytes = statistics.peak_working_set_bytes = 0;
    statistics.private_bytes = statistics.peak_private_commit_bytes = 0;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = line.substr(0, colon);
        std::uint64_t* target = name == "VmRSS"     ? &statistics.working_set_bytes
                                : name == "VmHWM"   ? &statistics.peak_working_set_bytes
                                : name == "RssAnon" ? &statistics.private_bytes
                                : name == "VmPeak"  ? &statistics.peak_private_commit_bytes
                                                    : nullptr;
        if (!target)
            continue;
        std::istringstream value(line.substr(colon + 1));
        std::uint64_t kib = 0;
        std::string unit;
        // Number and unit must both parse: "VmRSS: 2048 kB" gives 2048 * 1024 = 2097152 bytes.
        if (value >> kib >> unit && unit == "kB")
            *target = kib * 1024;
    }
}

} // namespace formwright
