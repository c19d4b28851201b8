// The system statistics sampler: the CPU share between samples, the parsing
// of the kernel's tables and of the GPU tool's output.
#include "JsonText.h"
#include "SystemStatsSampler.h"

#include <gtest/gtest.h>

using namespace kor::app;

TEST(SystemStats, CpuPercentBetweenSamples)
{
    // One sampler serves all the calls because each result depends on the sample before it, so
    // their order matters.
    systemStatsSampler s;
    // kernel includes idle: first sample 0, then Δkernel=60 (40 idle), Δuser=40.
    EXPECT_EQ(s.cpuPercentFrom(SystemTimes{100, 200, 300}), 0.0);
    // Total time grew by 60 + 40 = 100, of which 40 were idle, leaving 60 busy.
    EXPECT_DOUBLE_EQ(s.cpuPercentFrom(SystemTimes{140, 260, 340}), 60.0);
    EXPECT_DOUBLE_EQ(s.cpuPercentFrom(SystemTimes{140, 260, 340}), 60.0); // no time passed
    EXPECT_DOUBLE_EQ(s.cpuPercentFrom(std::nullopt), 60.0);               // failed query
    // Idle and kernel both grew by 100 since the last real sample, so nothing was busy. The failed
    // query must not have replaced that sample.
    EXPECT_DOUBLE_EQ(s.cpuPercentFrom(SystemTimes{240, 360, 340}), 0.0);  // all idle
}

TEST(SystemStats, KernelTables)
{
    const auto t = parseProcStat("cpu  10 2 30 400 5 6 7 8 0 0\ncpu0 1 1 1 1 1 1 1 1\n");
    ASSERT_TRUE(t);
    // user is 10 + 2. Idle is 400 + 5 and is counted in kernel again, as cpuPercentFrom expects.
    // The cpu0 line adds nothing.
    EXPECT_EQ(t->user, 12u);
    EXPECT_EQ(t->idle, 405u);
    EXPECT_EQ(t->kernel, 30u + 6 + 7 + 8 + 405);
    EXPECT_FALSE(parseProcStat("intr 1 2 3"));
    std::uint64_t total = 0, available = 0;
    ASSERT_TRUE(parseMemInfo("MemTotal:       2048 kB\nMemFree:  1 kB\nMemAvailable:   1024 kB\n",
                             total, available));
    EXPECT_EQ(total, 2048u * 1024);
    EXPECT_EQ(available, 1024u * 1024);
    // A table without MemAvailable is refused even though the total was found.
    EXPECT_FALSE(parseMemInfo("MemTotal: 1 kB\n", total, available));
}

TEST(SystemStats, GpuOutputLines)
{
    const auto two = parseGPUInfo(" NVIDIA A, 12, 100, 8000\nNVIDIA B, 1, 2, 3\n");
    ASSERT_TRUE(two);
    // The first line wins, without its leading space.
    EXPECT_EQ(two->Name, "NVIDIA A");
    EXPECT_EQ(two->UtilizationPercent, 12.0);
    const auto na = parseGPUInfo("Tesla, [N/A], 100, 8000");
    ASSERT_TRUE(na);
    // One unreadable number leaves its own field empty and keeps the rest; a missing column fails
    // the whole line.
    EXPECT_FALSE(na->UtilizationPercent);
    EXPECT_EQ(na->MemoryUsedMB, 100.0);
    EXPECT_EQ(na->MemoryTotalMB, 8000.0);
    EXPECT_FALSE(parseGPUInfo("Tesla, 1, 2"));
    EXPECT_FALSE(parseGPUInfo("\n"));

    systemInfoResponse r;
    r.Version = "v";
    r.GPU = na;
    // An unknown utilization is left out of the object, whereas a missing GPU is written as null.
    EXPECT_EQ(kor::json::to_string(r.toJSON()),
              "{\"version\":\"v\",\"cpu_percent\":0,\"memory_used_mb\":0,\"memory_total_mb\":0,"
              "\"gpu\":{\"name\":\"Tesla\",\"memory_used_mb\":100,\"memory_total_mb\":8000}}");
    r.GPU.reset();
    EXPECT_NE(kor::json::to_string(r.toJSON()).find("\"gpu\":null"), std::string::npos);
}
