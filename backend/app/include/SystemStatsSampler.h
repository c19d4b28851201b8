// The machine's load for the system-information route: CPU use since the
// previous snapshot, physical memory used and total, and the first NVIDIA
// GPU when its driver tool is on the search path. Linux form: the system
// times come from /proc/stat (in clock ticks), memory from /proc/meminfo.
#pragma once

#include "JsonValue.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kor::app {

struct gpuInfo {
    std::string Name;
    std::optional<double> UtilizationPercent;
    std::optional<double> MemoryUsedMB;
    std::optional<double> MemoryTotalMB;
};

struct systemInfoResponse {
    std::string Version;
    double CPUPercent = 0;
    double MemoryUsedMB = 0;
    double MemoryTotalMB = 0;
    std::optional<gpuInfo> GPU;

    json::Value toJSON() const;
};

// Raw system times, in the kernel's units. kernel includes idle time.
struct SystemTimes {
    std::uint64_t idle = 0;
    std::uint64_t kernel = 0;
    std::uint64_t user = 0;
};

class systemStatsSampler {
public:
    systemInfoResponse snapshot();
    double cpuPercent();
    // Percent from a given sample (the lock is taken); for cpuPercent and tests.
    double cpuPercentFrom(const std::optional<SystemTimes>& now);
    double memoryUsedMB() const;
    double memoryTotalMB() const;

private:
    std::mutex mu;
    std::uint64_t lastIdle = 0;
    std::uint64_t lastKernel = 0;
    std::uint64_t lastUser = 0;
    bool hasLastCPU = false;
    double lastCPUUsed = 0;
};

std::optional<gpuInfo> detectGPUInfo();
// The GPU record from nvidia-smi's output, or none.
std::optional<gpuInfo> parseGPUInfo(std::string_view output);
std::optional<double> parseOptionalFloat(std::string_view text);
// The system times from the text of /proc/stat.
std::optional<SystemTimes> parseProcStat(std::string_view text);
// MemTotal and MemAvailable of /proc/meminfo in bytes.
bool parseMemInfo(std::string_view text, std::uint64_t& total, std::uint64_t& available);

} // namespace kor::app
