#include "WorkerState.h"

#include <chrono>
#include <fstream>
#include <sstream>

namespace formwright {

std::int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void beginStage(WorkerState& state, const std::string& stage) {
    state.currentStage = stage;
    state.stageStart = steadyNowNs();
    emitStageEvent(stage, "running", 0.0);
}

void completeStage(WorkerState& state, const DetailsWriter& details) {
    const double duration = static_cast<double>(steadyNowNs() - state.stageStart) / 1e6;
    state.timings[state.currentStage] = duration;
    emitStageEvent(state.currentStage, "completed", duration, details);
}

void sampleProcessMemory(ImportStatistics& statistics) {
    statistics.working_set_bytes = statistics.peak_working_set_bytes = 0;
    statistics.private_bytes = statistics.peak_private_commit_bytes = 0;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        std::uint64_t* target = name == "VmRSS"     ? &statistics.working_set_bytes
                                : name == "VmHWM"   ? &statistics.peak_working_set_bytes
                                : name == "RssAnon" ? &statistics.private_bytes
                                : name == "VmPeak"  ? &statistics.peak_private_commit_bytes
                                                    : nullptr;
        if (!target) continue;
        std::istringstream value(line.substr(colon + 1));
        std::uint64_t kib = 0;
        std::string unit;
        if (value >> kib >> unit && unit == "kB") *target = kib * 1024;
    }
}

}  // namespace formwright
