// The module's background tasks with a stand-in extractor that writes
// staging folders (some broken): shared runs, the record of each outcome,
// snapshots published before the final display, links in staging refused,
// cancellation and Close, the repair of a record a restart interrupted, a
// final record that cannot be written, the cache's flushed writes, and the
// failed imports that Geometry marks as the source's.
#include "Eventually.h"
#include "detail/module_state.h"
#include "fs_hooks.h"
#include "module_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace kor::cadassembly {
namespace {

using namespace fixture;
namespace hooks = kor::app::test_support;

// Only "D 1" names a mesh buffer, and its uri must match the file that writeStaging creates. The
// two assembly definitions have a null mesh and so need no file.
const char* kDisplay = R"({"format":"ombrelix-cad-display-v2","definitions":{
 "asm":{"definitionId":"asm","mesh":null},"sub":{"definitionId":"sub","mesh":null},
 "D 1":{"definitionId":"D 1","mesh":{"uri":"meshes/part.bin"}}}})";

// A staging folder with the fixture's outputs.
std::string writeStaging(const std::string& folder)
{
    writeText(folder + "/cad_assembly.json", twoLevelAssembly());
    writeText(folder + "/cad_display.json", kDisplay);
    writeText(folder + "/meshes/part.bin", std::string(64, 'm'));
    return folder;
}

// A gate a stand-in extraction waits at until the test opens it.
struct Gate {
    // Guards both flags. They are sticky: once open, the gate lets later runs straight through,
    // and reached stays true until a test clears it.
    std::mutex mu;
    std::condition_variable cv;
    bool open = false, reached = false;
    void pass(const Context& ctx)
    {
        // Wakes the wait when the run is cancelled. The callback takes mu so that its notification
        // cannot fall between the loop's check and its wait and be lost. It is registered before
        // this thread locks mu, so a callback run at once could still take it.
        const int watch = ctx.on_cancel([this] {
            std::lock_guard lock(mu);
            cv.notify_all();
        });
        std::unique_lock lock(mu);
        reached = true;
        cv.notify_all();
        // Either event ends the wait, so the caller has to look at ctx.err() afterwards to tell a
        // release from a cancellation.
        while (!open && !ctx.err())
            ctx.wait_on(lock, cv);
        // Unlocked before the callback is removed: a callback running at that moment needs mu, and
        // if the removal waited for it with mu held, neither could go on.
        lock.unlock();
        ctx.remove_on_cancel(watch);
    }
    void waitReached()
    {
        std::unique_lock lock(mu);
        // The predicate makes this return at once when the run got to the gate before the test
        // began to wait.
        cv.wait(lock, [this] { return reached; });
    }
    void release()
    {
        std::lock_guard lock(mu);
        open = true;
        cv.notify_all();
    }
};

class TasksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = makeTempFolder("kor-cad-tasks-");
        ASSERT_FALSE(root.empty());
        resolver = std::make_shared<FakeResolver>();
        resolver->source = fixtureSource(root);
        extractor = std::make_shared<FakeExtractor>();
        linker = std::make_shared<FakeLinker>();
        module = makeModule();
        ref = resolver->source.Geometry;
    }
    void TearDown() override
    {
        // Opened first so that no run is still held at the gate when the module is destroyed.
        gate.release();
        // The reset must be explicit: gate and snapshotSeen are declared after module and would be
        // destroyed before it, while a run may still use them.
        module.reset();
        // The rename hook lives outside the fixture, so a failure left set by a test that stopped
        // early would carry over into the next one.
        hooks::failRenameTo("");
        std::filesystem::remove_all(root);
    }
    std::unique_ptr<Module> makeModule()
    {
        auto made = New({root + "/cache", root}, resolver, extractor, linker);
        return std::move(made.module);
    }
    Config config() const { return {root + "/cache", root}; }
    // Waits until the source's run has left the module: while it runs the
    // view names its task without a reason; afterwards the view names no
    // task (the last record is "ready") or shows the record's reason.
    void waitRunEnded()
    {
        EXPECT_TRUE(kor::testing::eventually([&] {
            const View v = module->Get(Context::background(), ref).value;
            return v.TaskID.empty() || !v.ReasonCode.empty();
        })) << "the run did not end";
    }
    // Waits first, because until the run has ended the record on disk is not the final one. A
    // record that cannot be read becomes an empty one, so the caller's comparisons fail instead of
    // reading from an empty optional.
    taskRecord finished(const std::string& taskID)
    {
        waitRunEnded();
        return readRecord(taskID).value_or(taskRecord{});
    }
    // Reads the file itself and not the module's view, so the tests can tell what was stored from
    // what the module holds in memory. A read error and a text that does not decode both give
    // nullopt.
    std::optional<taskRecord> readRecord(const std::string& taskID)
    {
        const auto v = detail::readJSON(detail::taskPath(config(), "p1", taskID));
        return v.err ? std::nullopt : taskRecord::decode(v.value);
    }
    // A stand-in that writes the staging folder, reports stages, publishes
    // one snapshot and returns the extraction.
    void goodExtraction()
    {
        extractor->extract = [this](const Context& ctx,
                                    const ExtractionRequest& r) -> Result<Extraction> {
            // The folder is named after the task, so a second run in the same test does not meet
            // the first one's files.
            const std::string staging = writeStaging(root + "/staging-" + r.TaskID);
            r.OnEvent("step_read", "completed");
            writeText(root + "/snapshot.json", kDisplay);
            // The assembly manifest is already in staging here, which the snapshot needs: the case
            // "a snapshot before the assembly manifest" shows the refusal without it. An error
            // ends the extraction.
            if (Error e = r.OnDisplay(staging, root + "/snapshot.json"))
                return {{}, e};
            // Written on the run's thread and read by the test after waitReached. Passing through
            // the gate's mutex orders the two, so the string needs no lock of its own.
            snapshotSeen =
                readText(detail::baseDir(config(), r.Source) + "/cad_display_progress.json");
            gate.pass(ctx);
            // A cancelled run returns no Extraction and hence no clean-up function, so its staging
            // folder stays until TearDown removes root.
            if (ctx.err())
                return {{}, ctx.err()};
            // The Error inside the Extraction is for the display alone; the outer one fails the
            // extraction as a whole. The clean-up function owns the removal of staging.
            return {Extraction{staging,
                               [staging] {
                                   std::filesystem::remove_all(staging);
                                   return Error();
                               },
                               Error()},
                    Error()};
        };
    }

    using ExtractFn =
        std::function<Result<Extraction>(const std::string& root, const ExtractionRequest&)>;
    // An empty cache and staging folder, and extract (given the root) as the extraction.
    void freshExtraction(ExtractFn extract)
    {
        // Both folders must go, or one case would feed the next: an assembly already published
        // would change the states, and a manifest left in staging would satisfy the case that
        // expects none. Call this only when the previous run has ended.
        std::filesystem::remove_all(root + "/cache");
        std::filesystem::remove_all(root + "/staging");
        extractor->extract = [this, extract = std::move(extract)](const Context&,
                                                                  const ExtractionRequest& r) {
            return extract(root, r);
        };
    }

    std::string root;
    std::shared_ptr<FakeResolver> resolver;
    std::shared_ptr<FakeExtractor> extractor;
    std::shared_ptr<FakeLinker> linker;
    std::unique_ptr<Module> module;
    GenerationRef ref;
    Gate gate;
    std::string snapshotSeen;
};

TEST_F(TasksTest, ConcurrentEnsuresShareOneRunThatEndsReady)
{
    goodExtraction();
    // Sized up front so that each thread writes its own slot without a lock; the slots are read
    // after the joins.
    std::vector<std::string> ids(16);
    std::vector<std::thread> callers;
    for (int i = 0; i < 16; ++i)
        callers.emplace_back([&, i] {
            GenerationRef through = ref;
            // Odd callers come through a simulation and even ones do not. They must still share a
            // run, because the run belongs to the source and not to the way it was reached.
            through.SimulationID = i % 2 ? "sim-a" : "";
            const auto v = module->Ensure(Context::background(), through);
            ids[i] = v.value.TaskID;
        });
    for (auto& t : callers)
        t.join();
    // From here the run is held after its one snapshot, so the view can be checked in a fixed
    // state: assembly published, display still in work, and the progress of 0.2 that the completed
    // step_read gave.
    gate.waitReached();
    for (const std::string& id : ids)
        EXPECT_EQ(id, ids[0]);
    const View during = module->Get(Context::background(), ref).value;
    EXPECT_EQ(during.TaskID, ids[0]);
    EXPECT_EQ(during.State.Assembly, "ready") << "the snapshot published the assembly";
    EXPECT_EQ(during.State.Display, "processing");
    EXPECT_EQ(during.DisplayManifest, "cad_display_progress.json");
    EXPECT_EQ(during.DisplayRevision, 1);
    EXPECT_EQ(during.Stage, "step_read");
    EXPECT_DOUBLE_EQ(during.Progress, 0.2);
    EXPECT_EQ(snapshotSeen, kDisplay);
    gate.release();
    const taskRecord r = finished(ids[0]);
    EXPECT_EQ(extractor->calls, 1);
    EXPECT_EQ(r.Status, "ready");
    EXPECT_EQ(r.State.Assembly, "ready");
    EXPECT_EQ(r.State.Display, "ready");
    // Missing links do not keep the task from ending ready; the assembly and the display are
    // enough.
    EXPECT_EQ(r.State.TopologyLinks, "missing");
    EXPECT_DOUBLE_EQ(r.Progress, 1);
    EXPECT_FALSE(r.FinishedAt.empty());
    EXPECT_FALSE(std::filesystem::exists(root + "/staging-" + ids[0]))
        << "the extraction's clean-up ran";
    const View after = module->Ensure(Context::background(), ref).value;
    EXPECT_TRUE(after.TaskID.empty()) << "a fully published source starts nothing";
    EXPECT_EQ(after.Resources, (std::vector<std::string>{"cad_assembly.json", "cad_display.json",
                                                         "meshes/part.bin"}))
        << "the snapshot is listed only while the display is not ready";
    // Ensure needs no run for a published source, so closing does not matter here. The closed
    // error appears when a run would be needed, as at the end of the cancel test.
    module->Close();
    EXPECT_FALSE(module->Ensure(Context::background(), ref).err)
        << "a closed module still answers published sources";
}

TEST_F(TasksTest, EachFailureEndsWithItsReasonCode)
{
    struct Case {
        const char* name;
        std::function<Result<Extraction>(const std::string& root, const ExtractionRequest&)>
            extract;
        std::string status, reason, message, assembly, display;
    };
    // The reason depends on where the failure arises. An error returned by the extraction gives
    // assembly_unavailable, files refused on publishing give artifact_invalid, and a display error
    // beside a good assembly gives display_unavailable. The assembly state is separate: it stays
    // ready when only the display part failed.
    const Case cases[] = {
        {"the worker fails before any output",
         [](const std::string&, const ExtractionRequest&) -> Result<Extraction> {
             return {{}, Error::make("step_read: bad header (exit 3)")};
         },
         "failed", "assembly_unavailable", "step_read: bad header (exit 3)", "failed", "failed"},
        {"the assembly manifest is a link",
         [](const std::string& root, const ExtractionRequest&) -> Result<Extraction> {
             const std::string staging = writeStaging(root + "/staging");
             std::filesystem::remove(staging + "/cad_assembly.json");
             std::filesystem::create_symlink("/etc/hostname", staging + "/cad_assembly.json");
             return {Extraction{staging, nullptr, Error()}, Error()};
         },
         "failed", "artifact_invalid",
         "cad_assembly.json: CAD artifact is a link or not a regular file", "failed", "failed"},
        {"a mesh buffer is a link",
         [](const std::string& root, const ExtractionRequest&) -> Result<Extraction> {
             const std::string staging = writeStaging(root + "/staging");
             std::filesystem::remove(staging + "/meshes/part.bin");
             // The manifest is sound here, so the assembly is published and stays ready although
             // the task fails with artifact_invalid.
             std::filesystem::create_symlink("/etc/hostname", staging + "/meshes/part.bin");
             return {Extraction{staging, nullptr, Error()}, Error()};
         },
         "failed", "artifact_invalid",
         "meshes/part.bin: CAD artifact is a link or not a regular file", "ready", "failed"},
        {"the display failed after the assembly",
         [](const std::string& root, const ExtractionRequest&) -> Result<Extraction> {
             // The error sits in the Extraction and the outer one is empty: the worker delivered
             // the assembly and failed later, so the files in staging are still used. The null
             // clean-up function means there is nothing to call.
             return {Extraction{writeStaging(root + "/staging"), nullptr,
                                Error::make("tessellation failed (exit 3)")},
                     Error()};
         },
         "failed", "display_unavailable", "tessellation failed (exit 3)", "ready", "failed"},
        {"a snapshot before the assembly manifest",
         [](const std::string& root, const ExtractionRequest& r) -> Result<Extraction> {
             const std::string staging = root + "/staging";
             std::filesystem::create_directories(staging);
             writeText(root + "/snap.json", kDisplay);
             // Hands on the error of the snapshot as the extraction's own. The message equals that
             // of the next case, but the reason differs, because there the extraction succeeds and
             // the final publishing finds the gap.
             return {{}, r.OnDisplay(staging, root + "/snap.json")};
         },
         "failed", "assembly_unavailable", "geometry worker did not produce cad_assembly.json",
         "failed", "failed"},
        {"no assembly manifest",
         [](const std::string& root, const ExtractionRequest&) -> Result<Extraction> {
             std::filesystem::create_directories(root + "/staging");
             return {Extraction{root + "/staging", nullptr, Error()}, Error()};
         },
         "failed", "artifact_invalid", "geometry worker did not produce cad_assembly.json",
         "failed", "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshExtraction(c.extract);
        const auto started = module->Ensure(Context::background(), ref);
        ASSERT_FALSE(started.err) << started.err.text();
        const taskRecord r = finished(started.value.TaskID);
        EXPECT_EQ(r.Status, c.status);
        EXPECT_EQ(r.ReasonCode, c.reason);
        EXPECT_EQ(r.Message, c.message);
        EXPECT_EQ(r.State.Assembly, c.assembly);
        EXPECT_EQ(r.State.Display, c.display);
        const View v = module->Get(Context::background(), ref).value;
        EXPECT_EQ(v.TaskID, started.value.TaskID) << "the view shows the unfinished task's reason";
        EXPECT_EQ(v.ReasonCode, c.reason);
        // Looks for the mesh only where the assembly itself was refused. With the linked manifest,
        // staging does hold a regular meshes/part.bin, so its absence from the shared folder shows
        // that the manifest is checked before buffers are copied. In the other cases the condition
        // is false whatever the folder holds.
        EXPECT_FALSE(std::filesystem::exists(detail::sharedDir(config(), resolver->source) +
                                             "/meshes/part.bin") &&
                     c.reason == "artifact_invalid" && c.assembly == "failed")
            << "nothing is published from a refused staging folder";
    }
}

// Geometry marks the failure of an import that the worker reached (it
// reported a stage) as the source's: the worker read it and gave no
// assembly. A worker that never reported a stage, or whose artifacts were
// refused, says nothing of the source.
TEST_F(TasksTest, GeometryMarksAnImportTheWorkerRefused)
{
    struct Case {
        const char* name;
        ExtractFn extract;
        std::string text;
        bool refused;
    };
    // The first two cases differ in the reported stage, which is what makes a failure count
    // against the source. The third reports a stage too but returns an extraction whose files are
    // refused, so a stage alone is not enough.
    const Case cases[] = {
        {"the worker fails at a stage",
         [](const std::string&, const ExtractionRequest& r) -> Result<Extraction> {
             r.OnEvent("step_read", "running");
             return {{}, Error::make("step_read: bad header (exit 3)")};
         },
         "OCCT geometry: step_read: bad header (exit 3)", true},
        {"the worker never starts",
         [](const std::string&, const ExtractionRequest&) -> Result<Extraction> {
             return {{}, Error::make("run geometry worker: no such program")};
         },
         "OCCT geometry: run geometry worker: no such program", false},
        {"the worker's assembly manifest is a link",
         [](const std::string& root, const ExtractionRequest& r) -> Result<Extraction> {
             r.OnEvent("assembly_write", "completed");
             const std::string staging = writeStaging(root + "/staging");
             std::filesystem::remove(staging + "/cad_assembly.json");
             std::filesystem::create_symlink("/etc/hostname", staging + "/cad_assembly.json");
             return {Extraction{staging, nullptr, Error()}, Error()};
         },
         "OCCT geometry: cad_assembly.json: CAD artifact is a link or not a regular file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshExtraction(c.extract);
        // Geometry starts the run and waits for it, so its error already holds the outcome and no
        // call to finished is needed.
        const auto geometry = module->Geometry(Context::background(), ref);
        EXPECT_EQ(geometry.err.text(), c.text);
        // The mark is tested apart from the text: it must survive the "OCCT geometry: " prefix put
        // before the run's message.
        EXPECT_EQ(geometry.err.is(errImportFailed()), c.refused);
    }
}

TEST_F(TasksTest, CancelAndCloseEndRunsCancelled)
{
    goodExtraction();
    const auto started = module->Ensure(Context::background(), ref);
    // Cancelling before the gate could end the run ahead of its snapshot, and the assembly would
    // then not be ready as expected below.
    gate.waitReached();
    // An unknown id is refused and leaves the held run alone, which the next call then cancels.
    EXPECT_EQ(module->Cancel(Context::background(), "cad-0-0").text(),
              "CAD assembly task not found");
    EXPECT_FALSE(module->Cancel(Context::background(), started.value.TaskID));
    taskRecord r = finished(started.value.TaskID);
    EXPECT_EQ(r.Status, "cancelled");
    EXPECT_EQ(r.ReasonCode, "task_cancelled");
    EXPECT_EQ(r.Message, "CAD assembly task cancelled");
    EXPECT_EQ(r.State.Assembly, "ready") << "the snapshot had published it";
    EXPECT_EQ(r.State.Display, "cancelled");
    EXPECT_EQ(module->Cancel(Context::background(), started.value.TaskID).text(),
              "CAD assembly task not found")
        << "an ended task is not found";

    // Cleared so that the next waitReached waits for the second run and does not return on the
    // first one's mark. No lock is needed, as the first run has ended. The gate was not opened, so
    // the second run stops there too.
    gate.reached = false;
    const auto second = module->Ensure(Context::background(), ref);
    gate.waitReached();
    module->Close();
    // Read without waiting, on purpose: if Close returned before the run had stored its outcome,
    // this would still find an unfinished record.
    r = *readRecord(second.value.TaskID);
    EXPECT_EQ(r.Status, "cancelled") << "Close returns after the run wrote its last record";
    EXPECT_EQ(module->Ensure(Context::background(), ref).err.text(),
              "CAD assembly module is closed");
}

TEST_F(TasksTest, ARecordLeftProcessingByARestartReadsFailed)
{
    // Plants the record that a stopped process would leave: in work, with no finishing time, and
    // carrying the view id of the current source.
    taskRecord left;
    left.TaskID = "cad-1-1";
    left.Geometry = ref;
    left.ViewID = detail::viewID(resolver->source);
    left.Status = "processing";
    left.State = {"processing", "processing", "processing"};
    left.CreatedAt = "2026-01-02T03:04:05.5Z";
    left.StartedAt = left.CreatedAt;
    writeText(detail::taskPath(config(), "p1", "cad-1-1"), left.encode());
    taskRecord older = left;
    older.TaskID = "cad-0-9";
    // Half a second earlier than the other record, yet later as text: after the shared "05" comes
    // 'Z' here and '.' there, and '.' sorts first. Its "ready" status would make a wrong choice
    // visible, since the view would then name no failed task.
    older.CreatedAt = "2026-01-02T03:04:05Z";
    older.Status = "ready";
    writeText(detail::taskPath(config(), "p1", "cad-0-9"), older.encode());

    // A new module over the same cache stands for the restart: it finds the record but has no run
    // in memory to go with it.
    module = makeModule();
    const View v = module->Get(Context::background(), ref).value;
    EXPECT_EQ(v.TaskID, "cad-1-1") << "the newest record, by time and not by text";
    EXPECT_EQ(v.ReasonCode, "assembly_unavailable");
    EXPECT_EQ(v.Message, "CAD assembly task was interrupted by backend restart");
    EXPECT_EQ(v.State.Assembly, "failed");
    // Read from disk to show that the repair was stored with a finishing time and not merely shown
    // in the view.
    const taskRecord repaired = *readRecord("cad-1-1");
    EXPECT_EQ(repaired.Status, "failed");
    EXPECT_FALSE(repaired.FinishedAt.empty());
    goodExtraction();
    gate.release();
    const auto again = module->Ensure(Context::background(), ref);
    EXPECT_EQ(finished(again.value.TaskID).Status, "ready") << "a new request completes";
}

TEST_F(TasksTest, AFinalRecordThatCannotBeWrittenEndsTheRunFailed)
{
    goodExtraction();
    const auto started = module->Ensure(Context::background(), ref);
    gate.waitReached();
    // Set while the run is at the gate, after its earlier record writes went through, so the
    // failure hits what is written from here on. The name is that of this task's record, so the
    // published artifacts are not affected.
    hooks::failRenameTo(started.value.TaskID + ".json");
    gate.release();
    waitRunEnded();
    const auto geometry = module->Geometry(Context::background(), ref);
    // rfind with position 0 tests for a prefix; the rest of the message is left open. Geometry
    // reports the failed record even though the extraction itself succeeded.
    EXPECT_EQ(
        geometry.err.text().rfind("OCCT geometry: write CAD assembly task record: rename ", 0), 0u)
        << geometry.err.text();
    // Writing works again from here, but the outcome must not change: the view still gives the
    // failure, with the same message that Geometry returned without its prefix.
    hooks::failRenameTo("");
    const View v = module->Get(Context::background(), ref).value;
    EXPECT_EQ(v.ReasonCode, "assembly_unavailable") << "the view does not read ready either";
    EXPECT_EQ(v.Message, geometry.err.text().substr(std::string("OCCT geometry: ").size()));
}

TEST_F(TasksTest, AFirstRecordThatCannotBeWrittenRegistersNothing)
{
    goodExtraction();
    // Matches the record of whichever task comes next, since its id is not known before Ensure
    // makes it.
    hooks::failRenameTo(".json");
    const auto refused = module->Ensure(Context::background(), ref);
    EXPECT_EQ(refused.err.text().rfind("rename ", 0), 0u) << refused.err.text();
    hooks::failRenameTo("");
    // The first record is written before the extraction starts, so a refused write leaves no run
    // behind that has no record.
    EXPECT_EQ(extractor->calls, 0);
    gate.release();
    const auto started = module->Ensure(Context::background(), ref);
    ASSERT_FALSE(started.err);
    // Takes the id from its last dash on. The refused attempt used up number 1 in this new module,
    // so the next task ends in "-2" and cannot share an id with the failed one.
    EXPECT_EQ(started.value.TaskID.substr(started.value.TaskID.rfind('-')), "-2")
        << "the sequence is not reused";
    (void)finished(started.value.TaskID);
}

TEST_F(TasksTest, CacheWritesFlushTheFileAndTheFolderAroundTheRename)
{
    // The folder x does not exist yet, so the write has to create it as well.
    const std::string target = root + "/cache/x/record.json";
    hooks::recordFs();
    ASSERT_FALSE(detail::writeAtomic(target, "{}\n"));
    const auto events = hooks::takeFsEvents();
    // Fatal on a wrong count, because the checks below index the three events. Their order
    // matters: the file is flushed before the rename, so the final name cannot come to point at
    // content not yet on disk, and the folder is flushed after it, so that the rename itself
    // lasts.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, hooks::FsEvent::Sync);
    // The temporary file lies in the target's own folder, which keeps the rename within one file
    // system.
    EXPECT_EQ(events[0].path.rfind(root + "/cache/x/.tmp-", 0), 0u) << events[0].path;
    EXPECT_EQ(events[1].kind, hooks::FsEvent::Rename);
    EXPECT_EQ(events[1].path, target);
    EXPECT_EQ(events[2].kind, hooks::FsEvent::Sync);
    EXPECT_EQ(events[2].path, root + "/cache/x");
    EXPECT_EQ(readText(target), "{}\n");

    // Refuses one rename and lets the next through, so the write succeeds on its second try and
    // must replace the earlier content.
    hooks::failRenameTo("record.json", 1);
    EXPECT_FALSE(detail::writeAtomic(target, "{\"a\":1}\n")) << "a refused rename is retried once";
    EXPECT_EQ(readText(target), "{\"a\":1}\n");
    for (const auto& entry : std::filesystem::directory_iterator(root + "/cache/x"))
        EXPECT_EQ(entry.path().filename(), "record.json") << "no temporary file is left";
}

TEST(ResourcePaths, CleanedOrRefused)
{
    // A null second value means the path must be refused. Dot steps are resolved within the text,
    // so "x/../cad_display.json" is accepted without a folder x, while a path that climbs above
    // its start, is absolute or blank, or begins with backslashes is not.
    const std::pair<const char*, const char*> cases[] = {
        {"cad_display.json", "cad_display.json"},
        {"./cad_display.json", "cad_display.json"},
        {"x/../cad_display.json", "cad_display.json"},
        {"meshes//a.bin", "meshes/a.bin"},
        {"..", nullptr},
        {"../secret", nullptr},
        {" ", nullptr},
        {"/etc/passwd", nullptr},
        {"\\\\x\\y", nullptr},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        const auto got = detail::safeResourcePath(in);
        if (out) {
            EXPECT_EQ(got.value, out);
        } else {
            EXPECT_EQ(got.err.text(), "invalid CAD assembly resource path");
        }
    }
}

} // namespace
} // namespace kor::cadassembly
