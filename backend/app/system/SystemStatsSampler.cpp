// System statistics. The CPU figure is the busy share of the system times
// between two snapshots: total = Δkernel + Δuser (kernel includes idle),
// busy = total − Δidle, percent = busy·100/total clamped to 0..100.
#include "SystemStatsSampler.h"
#include "ConfigEnv.h"
#include "Paths.h"
#include "ProcessHandle.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kor::app {

namespace {

constexpr double kMiB = 1048576.0;
constexpr int kGPUQueryMillis = 800;

// Reads to the end of the stream, since files in /proc report no useful size. A file that cannot
// be opened gives "", which both parsers reject.
std::string read_text(const char* path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::optional<SystemTimes> read_system_times()
{
    return parseProcStat(read_text("/proc/stat"));
}

// Runs nvidia-smi with an 800 ms limit; its standard output, or none.
std::optional<std::string> run_gpu_query(const std::string& program)
{
    int fds[2];
    // O_CLOEXEC keeps the pipe out of other programs started meanwhile; one that inherited the
    // write end would hold back the end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    ProcessHandle child;
    SpawnSpec spec{program,
                   {"--query-gpu=name,utilization.gpu,memory.used,memory.total",
                    "--format=csv,noheader,nounits"},
                   "",
                   std::nullopt,
                   -1,
                   fds[1],
                   -1};
    // The parent's write end is closed right after the start, whether it worked or not. While it
    // stayed open, read would not report end of file after the child's exit.
    const Error e = child.start(spec);
    ::close(fds[1]);
    if (e) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    char buf[4096];
    // One fixed deadline for all reads together, on a clock that changes of the system time do not
    // move.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kGPUQueryMillis);
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fds[0], POLLIN, 0};
        // left is tested first because a negative time-out would make poll wait without limit.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) == 0) {
            timed_out = true;
            break;
        }
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // Killed before the wait, which could otherwise last as long as a hanging program.
    if (timed_out)
        child.kill();
    const int status = child.wait();
    child.close();
    // Output counts only after a normal exit with code 0; partial output from a killed or failing
    // run is dropped.
    if (timed_out || status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

} // namespace

json::Value systemInfoResponse::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("version", Version);
    v.set("cpu_percent", CPUPercent);
    v.set("memory_used_mb", MemoryUsedMB);
    v.set("memory_total_mb", MemoryTotalMB);
    // Without a GPU the key is present as null, whereas a single unknown figure of a known GPU
    // leaves its key out.
    if (!GPU) {
        v.set("gpu", nullptr);
        return v;
    }
    json::Value g = json::Value::record();
    g.set("name", GPU->Name);
    if (GPU->UtilizationPercent)
        g.set("utilization_percent", *GPU->UtilizationPercent);
    if (GPU->MemoryUsedMB)
        g.set("memory_used_mb", *GPU->MemoryUsedMB);
    if (GPU->MemoryTotalMB)
        g.set("memory_total_mb", *GPU->MemoryTotalMB);
    v.set("gpu", std::move(g));
    return v;
}

// Each call also moves the CPU baseline, so the percentage covers the time since the previous call
// on this sampler. The GPU query can hold the call up for about 800 ms.
systemInfoResponse systemStatsSampler::snapshot()
{
    systemInfoResponse r;
    r.CPUPercent = cpuPercent();
    r.MemoryUsedMB = memoryUsedMB();
    r.MemoryTotalMB = memoryTotalMB();
    r.GPU = detectGPUInfo();
    return r;
}

double systemStatsSampler::cpuPercent()
{
    return cpuPercentFrom(read_system_times());
}

// Turns two successive readings into a percentage and keeps the newer one as the next baseline. mu
// guards the baseline and the last result together, so concurrent callers cannot mix two readings.
double systemStatsSampler::cpuPercentFrom(const std::optional<SystemTimes>& now)
{
    std::lock_guard lock(mu);
    // A failed reading leaves the baseline alone; the next good one then covers the longer
    // interval.
    if (!now)
        return lastCPUUsed;
    // The first reading has nothing to be compared with and only sets the baseline.
    if (!hasLastCPU) {
        lastIdle = now->idle;
        lastKernel = now->kernel;
        lastUser = now->user;
        hasLastCPU = true;
        return lastCPUUsed;
    }
    // The counters are running totals, so only differences count. With kernel up 300, user up 100
    // and idle up 250, total is 400, busy is 150 and the result 37.5.
    const std::uint64_t total = (now->kernel - lastKernel) + (now->user - lastUser);
    const std::uint64_t idle = now->idle - lastIdle;
    lastIdle = now->idle;
    lastKernel = now->kernel;
    lastUser = now->user;
    // Two calls within one tick of the counters see no difference; the last figure is returned
    // instead of dividing by zero.
    if (total == 0)
        return lastCPUUsed;
    const double percent = static_cast<double>(total - idle) * 100.0 / static_cast<double>(total);
    lastCPUUsed = std::clamp(percent, 0.0, 100.0);
    return lastCPUUsed;
}

double systemStatsSampler::memoryUsedMB() const
{
    std::uint64_t total = 0, available = 0;
    if (!parseMemInfo(read_text("/proc/meminfo"), total, available))
        return 0;
    // min keeps the unsigned subtraction from wrapping should available exceed total; the result
    // is then 0.
    return static_cast<double>(total - std::min(total, available)) / kMiB;
}

double systemStatsSampler::memoryTotalMB() const
{
    std::uint64_t total = 0, available = 0;
    if (!parseMemInfo(read_text("/proc/meminfo"), total, available))
        return 0;
    return static_cast<double>(total) / kMiB;
}

std::optional<gpuInfo> detectGPUInfo()
{
    const std::string program = lookPath("nvidia-smi");
    if (program.empty())
        return std::nullopt;
    const auto out = run_gpu_query(program);
    return out ? parseGPUInfo(*out) : std::nullopt;
}

// Uses only the first line, so with several GPUs the first one listed. "Card A, 35, 2048, 8192"
// gives that name, 35 percent and 2048 of 8192 MB.
std::optional<gpuInfo> parseGPUInfo(std::string_view output)
{
    const std::string line = trimSpace(output.substr(0, output.find('\n')));
    if (line.empty())
        return std::nullopt;
    std::vector<std::string> fields;
    size_t i = 0;
    // The <= keeps an empty last field: "a,b,c," has size 6, and the round at i = 6 adds the
    // fourth field. Without it the line would fail the count below.
    while (i <= line.size()) {
        const size_t j = std::min(line.find(',', i), line.size());
        fields.push_back(line.substr(i, j - i));
        i = j + 1;
    }
    if (fields.size() < 4)
        return std::nullopt;
    return gpuInfo{trimSpace(fields[0]), parseOptionalFloat(fields[1]),
                   parseOptionalFloat(fields[2]), parseOptionalFloat(fields[3])};
}

// The whole text must be a number: "35" gives 35, while "[N/A]" and "35 %" give none, so one
// unknown figure does not discard the GPU.
std::optional<double> parseOptionalFloat(std::string_view text)
{
    const std::string t = trimSpace(text);
    if (t.empty())
        return std::nullopt;
    char* end = nullptr;
    // strtod sets errno only on an error, so an old ERANGE would otherwise be mistaken for its
    // own.
    errno = 0;
    const double x = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || errno == ERANGE)
        return std::nullopt;
    return x;
}

// Reads the first line only, the sum over all processors; a "cpu0" line is refused by the label
// test.
std::optional<SystemTimes> parseProcStat(std::string_view text)
{
    std::istringstream in{std::string(text.substr(0, text.find('\n')))};
    std::string label;
    std::uint64_t v[8] = {};
    in >> label;
    for (std::uint64_t& x : v)
        in >> x;
    // Fewer than eight numbers put the stream into a failed state and give none; further columns
    // are ignored.
    if (label != "cpu" || !in)
        return std::nullopt;
    // user nice system idle iowait irq softirq steal
    SystemTimes t;
    t.user = v[0] + v[1];
    t.idle = v[3] + v[4];
    // Idle is added here because cpuPercentFrom takes kernel plus user as the total. "cpu 10 2 5
    // 80 3 1 1 0" gives user 12, idle 83 and kernel 90; 12 + 90 is 102, the sum of the columns.
    t.kernel = v[2] + v[5] + v[6] + v[7] + t.idle;
    return t;
}

// Gives both amounts in bytes. True needs both keys; after false, one of the outputs may still
// have been written.
bool parseMemInfo(std::string_view text, std::uint64_t& total, std::uint64_t& available)
{
    std::istringstream in{std::string(text)};
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    bool has_total = false, has_available = false;
    while (in >> key >> kib) {
        // Drops the rest of the line, so that lines with and without a unit both leave the stream
        // at the next key.
        std::getline(in, unit);
        if (key == "MemTotal:") {
            // The file counts in units of 1024 bytes: 2048 becomes 2097152, which memoryTotalMB
            // reports as 2.
            total = kib * 1024;
            has_total = true;
        } else if (key == "MemAvailable:") {
            available = kib * 1024;
            has_available = true;
        }
    }
    return has_total && has_available;
}

} // namespace kor::app
