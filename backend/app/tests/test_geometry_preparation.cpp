// Shared and cached topology runs with the real gmsh behind a wrapper that
// counts its runs: one run for sixteen callers, none for a new table over the
// same cache, a run again for a cache entry that does not decode, an overlap
// failure answered from the table, and a caller whose context ends while the
// shared run goes on.
#include "GeometryPreparation.h"

#include "ManualTimeSource.h"
#include "MemoryStore.h"
#include "Sha256.h"
#include "test_support.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <thread>

using namespace kor::app;
using kor::Context;

namespace {

// A file that does not exist reads as an empty string, because the iterator of an unopened stream
// is already at its end. runsOf therefore gives 0 before the wrapper has run once.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the bodies as a .geo script and lets gmsh turn them into STEP text. The temporary stream
// closes at the end of its statement, so the script is complete on disk before std::system starts
// gmsh.
std::string stepOf(const std::string& dir, const std::string& geo)
{
    std::ofstream(dir + "/m.geo") << "SetFactory(\"OpenCASCADE\");\n" << geo;
    const std::string cmd =
        "/usr/bin/gmsh " + dir + "/m.geo -0 -o " + dir + "/m.step > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return readText(dir + "/m.step");
}

// The wrapper appends one line per start, so the number of line breaks is the number of runs.
std::size_t runsOf(const std::string& log)
{
    const std::string text = readText(log);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST(GeometryPreparation, OneRunForConcurrentCallersThenTheCache)
{
    kor::app::testing::TempDir dir;
    const std::string log = dir.path() + "/runs", gmsh = dir.path() + "/gmsh";
    // The wrapper logs first and then execs gmsh, so a run that fails is counted too and the
    // caller sees gmsh's own exit status.
    std::ofstream(gmsh) << "#!/bin/sh\necho run >> " << log << "\nexec /usr/bin/gmsh \"$@\"\n";
    ::chmod(gmsh.c_str(), 0755);
    // Box 2 starts at x = 1, where box 1 ends: the bodies touch in one face and do not overlap.
    const std::string step =
        stepOf(dir.path(), "Box(1) = {0,0,0, 1,1,1};\nBox(2) = {1,0,0, 1,1,1};\n");
    memoryStore store;
    {
        // The inner scope destroys this table before the next one is made, leaving the store as
        // the link between them.
        geometryPreparations runs(Config{}, &store);
        std::vector<std::thread> callers;
        // Sized before the threads start, so each caller writes its own element and the vector
        // never reallocates under them.
        std::vector<kor::Result<mesherResult>> results(16);
        for (int i = 0; i < 16; ++i)
            callers.emplace_back([&, i] {
                results[i] =
                    runs.runGmshGeometryTopology(Context::background(), gmsh, "a.step", step);
            });
        for (auto& t : callers)
            t.join();
        for (const auto& r : results) {
            ASSERT_FALSE(r.err) << r.err.text();
            EXPECT_EQ(r.value.FaceVolumes, results[0].value.FaceVolumes);
        }
        EXPECT_EQ(runsOf(log), 1u);
    }
    geometryPreparations restarted(Config{}, &store);
    const auto cached =
        restarted.runGmshGeometryTopology(Context::background(), gmsh, "a.step", step);
    ASSERT_FALSE(cached.err) << cached.err.text();
    EXPECT_EQ(runsOf(log), 1u);
    EXPECT_FALSE(cached.value.PreparedGeometry.empty());
    ASSERT_TRUE(cached.value.EntityInfo);
    EXPECT_EQ(cached.value.EntityInfo->Entities.Volumes, (std::vector<std::int64_t>{1, 2}));
    // Face 2 is the plane x = 1 where the boxes meet, so it lists both volumes.
    EXPECT_EQ(cached.value.FaceVolumes.at(2), (std::vector<std::int64_t>{1, 2}));

    // A cache entry that does not decode is a miss: computed and written again.
    const std::string hash = kor::Sha256::hex_of(step);
    // The entry is keyed by the SHA-256 of the STEP bytes, so this overwrites the one the first
    // run saved.
    ASSERT_FALSE(store.SaveCacheFile("geometry-topology-v1", hash, ".json", "{broken"));
    const auto again =
        restarted.runGmshGeometryTopology(Context::background(), gmsh, "a.step", step);
    ASSERT_FALSE(again.err) << again.err.text();
    // The same table had answered this geometry before, yet the count goes from 1 to 2: it went
    // back to the store and did not keep the earlier success.
    EXPECT_EQ(runsOf(log), 2u);
    EXPECT_FALSE(
        mesherResultFromJSON(store.ReadCacheFile("geometry-topology-v1", hash, ".json").value).err);
}

TEST(GeometryPreparation, OverlapFailureStaysInTheTable)
{
    kor::app::testing::TempDir dir;
    const std::string log = dir.path() + "/runs", gmsh = dir.path() + "/gmsh";
    std::ofstream(gmsh) << "#!/bin/sh\necho run >> " << log << "\nexec /usr/bin/gmsh \"$@\"\n";
    ::chmod(gmsh.c_str(), 0755);
    // Box 2 spans x = 0.5 to 1.5, so the bodies share the slab from 0.5 to 1.
    const std::string step =
        stepOf(dir.path(), "Box(1) = {0,0,0, 1,1,1};\nBox(2) = {0.5,0,0, 1,1,1};\n");
    // With no store, the second answer in the loop can come from the table alone.
    geometryPreparations runs(Config{}, nullptr);
    for (int i = 0; i < 2; ++i) {
        const auto r = runs.runGmshGeometryTopology(Context::background(), gmsh, "o.step", step);
        EXPECT_NE(r.err.text().find("KOR_OVERLAPPING_VOLUMES"), std::string::npos) << r.err.text();
    }
    EXPECT_EQ(runsOf(log), 1u);
    // The failure for this geometry is already in the table, but a context that has ended wins
    // over it: the caller gets the cancellation, not the overlap.
    auto [ctx, cancel] = Context::with_cancel(Context::background());
    cancel();
    EXPECT_TRUE(
        runs.runGmshGeometryTopology(ctx, gmsh, "o.step", step).err.is(kor::context_canceled()));
}

// The wrapper reports its start and waits at a FIFO gate: the caller with a
// deadline on a manual clock leaves when the clock reaches it, the other
// gets the run's result once the gate opens.
TEST(GeometryPreparation, ACallerLeavesAtItsDeadlineWhileTheRunGoesOn)
{
    using namespace std::chrono_literals;
    kor::app::testing::TempDir dir;
    kor::app::testing::StandInSignal started(dir.path() + "/started");
    const std::string gate = dir.path() + "/gate", gmsh = dir.path() + "/gmsh";
    // Reading from a FIFO blocks until a writer opens it, which holds the wrapper before its exec
    // for as long as the test needs.
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    std::ofstream(gmsh) << "#!/bin/sh\necho started > " << started.path() << "\nread go < " << gate
                        << "\nexec /usr/bin/gmsh \"$@\"\n";
    ::chmod(gmsh.c_str(), 0755);
    // stepOf calls /usr/bin/gmsh directly, so it does not stop at the gate.
    const std::string step = stepOf(dir.path(), "Box(1) = {0,0,0, 1,1,1};\n");
    geometryPreparations runs(Config{}, nullptr);
    kor::ManualTimeSource time;
    auto [root, cancelRoot] = Context::with_time_source(Context::background(), time);
    auto [timed, cancelTimed] = Context::with_timeout(root, 30s);
    auto patient = std::async(std::launch::async, [&] {
        return runs.runGmshGeometryTopology(Context::background(), gmsh, "a.step", step);
    });
    // The second caller starts after this, so it meets a run that is already in progress.
    EXPECT_EQ(started.next(), "started");
    // The context is copied by an init-capture because C++17 lambdas cannot capture a structured
    // binding.
    auto hurried = std::async(std::launch::async, [&, c = timed] {
        return runs.runGmshGeometryTopology(c, gmsh, "a.step", step);
    });
    // The clock moves after the wait for this deadline is seen; advancing by exactly 30s also
    // shows that reaching the deadline is enough.
    EXPECT_TRUE(time.await_deadline(time.now() + 30s));
    time.advance(30s);
    // This returns before the gate is written, so the hurried caller cannot have waited for gmsh.
    const auto left = hurried.get();
    EXPECT_TRUE(left.err.is(kor::context_deadline_exceeded())) << left.err.text();
    std::ofstream(gate) << "go\n";
    const auto done = patient.get();
    ASSERT_FALSE(done.err) << done.err.text();
    ASSERT_TRUE(done.value.EntityInfo);
    EXPECT_EQ(done.value.EntityInfo->Entities.Volumes, (std::vector<std::int64_t>{1}));
}
