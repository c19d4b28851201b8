// The module's tasks: Ensure starts (or shares) one background run per
// source, Get and Cancel follow it, Close stops them all. A run extracts
// through the extractor, publishes snapshots and outputs, builds and checks
// the links when the source has a topology hash, and keeps its task record
// current. A final record that cannot be written is logged and ends the run
// failed for the callers that wait on it, so a success is never reported
// for a task whose record on disk does not say so.
#include "detail/module_state.h"

#include "Logger.h"

#include <chrono>
#include <iterator>
#include <set>
#include <thread>

namespace kor::cadassembly {

namespace {

// The sequence number keeps two tasks started in the same millisecond apart: at 5000 ms, sequence
// 3 gives "cad-5000-3".
std::string newTaskID(std::uint64_t sequence)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return "cad-" + std::to_string(ms) + "-" + std::to_string(sequence);
}

// Turns a stage's position in kStages into tenths: the stage at index 3 gives 0.3 while it runs
// and 0.4 once its status is "completed". An unknown stage gives 0, which the encoded record
// leaves out.
double stageProgress(const std::string& stage, const std::string& status)
{
    const auto begin = std::begin(detail::kStages), end = std::end(detail::kStages);
    const auto it = std::find_if(begin, end, [&](const char* s) { return stage == s; });
    if (it == end)
        return 0;
    return static_cast<double>((it - begin) + (status == "completed" ? 1 : 0)) / 10;
}

bool isCancellation(const Error& e)
{
    return e.is(context_canceled());
}

const Logger& moduleLogger()
{
    static const Logger logger = Logger::default_logger().with({{"component", "cad-assembly"}});
    return logger;
}

// One run's record and published set, with the outcomes that end it.
struct runState {
    // The configuration and the source are borrowed, so this object must not outlive the run that
    // holds them; the record is its own copy.
    const Config& config;
    const Source& source;
    taskRecord record;
    detail::publishedSet published;
    std::function<Error(const taskRecord&)> write;
    Error failure; // why the final record could not be written

    // If the write fails, the record is turned into a failed one and written once more. That
    // second result is ignored, and failure stays set even if the second write succeeds, so the
    // Finish guard in run still hands the error to finishRun.
    void finalWrite()
    {
        const Error e = write(record);
        if (!e)
            return;
        moduleLogger().error(
            "CAD assembly task record write failed",
            {{"task_id", record.TaskID}, {"status", record.Status}, {"error", e.text()}});
        failure = Error::wrap("write CAD assembly task record", e);
        record.Status = detail::kFailed;
        record.ReasonCode = "assembly_unavailable";
        record.Message = failure.text();
        (void)write(record);
    }
    std::string stateOf(bool ok, const char* otherwise) const
    {
        return ok ? detail::kReady : otherwise;
    }
    // Asks the disk rather than the record, so what was published before the run ended still
    // counts. If the links fail after assembly and display are out, the states read ready, ready
    // and failed.
    void settleStates(const char* otherwise)
    {
        record.State.Assembly = stateOf(detail::assemblyReady(config, source), otherwise);
        record.State.Display = stateOf(detail::displayReady(config, source), otherwise);
        record.State.TopologyLinks = stateOf(detail::linksReady(config, source), otherwise);
    }
    void failed(const std::string& reason, const std::string& message)
    {
        record.FinishedAt = detail::nowText();
        record.Status = detail::kFailed;
        settleStates(detail::kFailed);
        record.ReasonCode = reason;
        record.Message = message;
        finalWrite();
    }
    // Artifacts that are already on disk keep the state ready; only the others are marked
    // cancelled.
    void cancelled()
    {
        record.FinishedAt = detail::nowText();
        record.Status = detail::kCancelled;
        record.ReasonCode = "task_cancelled";
        record.Message = "CAD assembly task cancelled";
        settleStates(detail::kCancelled);
        finalWrite();
    }
    // A refused link or non-regular file is an invalid artifact.
    static std::string reasonFor(const Error& e, const char* otherwise)
    {
        return e.is(detail::errNotRegular()) ? "artifact_invalid" : otherwise;
    }
};

} // namespace

Result<Source> Module::resolveValid(const Context& ctx, const GenerationRef& ref)
{
    auto source = sources_->Resolve(ctx, ref);
    if (source.err)
        return {{}, source.err};
    if (Error e = detail::validateSource(source.value))
        return {{}, e};
    return source;
}

// Returns without a run if everything is on disk, joins a run with the same key if there is one,
// and otherwise starts its own on a detached thread. It does not wait for the run; the returned
// view shows the task as it stands.
Result<View> Module::Ensure(const Context& ctx, const GenerationRef& ref)
{
    const auto source = resolveValid(ctx, ref);
    if (source.err)
        return {{}, source.err};
    if (detail::fullyReady(config_, source.value))
        return view("", source.value);
    const std::string key = detail::runKey(source.value);
    std::shared_ptr<activeRun> run;
    Context runCtx = Context::background();
    std::string shared;
    {
        // The lookup and the insertion share one lock, so two callers with the same key cannot
        // both start a run.
        std::lock_guard lock(mu_);
        if (closed_)
            return {{}, Error::make("CAD assembly module is closed")};
        if (const auto it = runs_.find(key); it != runs_.end()) {
            shared = it->second->taskID;
        } else {
            run = std::make_shared<activeRun>();
            run->taskID = newTaskID(++sequence_);
            // Derived from the module's context and not from the caller's, so a caller that goes
            // away does not stop a run others may share.
            std::tie(runCtx, run->cancel) = Context::with_cancel(ctx_);
            runs_[key] = run;
            recordFailures_.erase(key);
            // Despite its name this counts the runs that have not ended yet. It is raised under
            // the same lock as the closed_ test, so Close either stops this run from starting or
            // waits for it.
            ++runsDone_;
        }
    }
    if (!shared.empty())
        return view(shared, source.value);
    taskRecord record;
    record.TaskID = run->taskID;
    record.Geometry = source.value.Geometry;
    record.ViewID = detail::viewID(source.value);
    record.Status = detail::kProcessing;
    record.State = {detail::kProcessing, detail::kProcessing, detail::kProcessing};
    record.CreatedAt = detail::nowText();
    record.StartedAt = detail::nowText();
    // The first record is written before the thread starts, so it cannot overwrite a later one
    // from the run. On failure the registration is undone: finishRun takes mu_ itself and must be
    // called before the lock below, and the count drops last.
    if (Error e = writeTask(record)) {
        finishRun(key, Error());
        run->cancel();
        std::lock_guard lock(mu_);
        --runsDone_;
        runsDoneCv_.notify_all();
        return {{}, e};
    }
    // The thread owns copies of the context, key, source and record, because it outlives this
    // call's locals. Of the shared data it holds only the module pointer, which Close protects by
    // waiting for the count to reach zero.
    std::thread([this, runCtx, key, src = source.value, record]() mutable {
        this->run(runCtx, key, src, std::move(record));
        // Notified under the lock, so Close cannot wake and return before notify_all is done; this
        // is the thread's last use of the module.
        std::lock_guard lock(mu_);
        --runsDone_;
        runsDoneCv_.notify_all();
    }).detach();
    return view(run->taskID, source.value);
}

Result<View> Module::Get(const Context& ctx, const GenerationRef& ref)
{
    const auto source = resolveValid(ctx, ref);
    if (source.err)
        return {{}, source.err};
    const auto run = activeRunOf(detail::runKey(source.value));
    return view(run ? run->taskID : "", source.value);
}

// The shared pointer keeps the run object alive for the caller even if finishRun erases its entry
// meanwhile.
std::shared_ptr<activeRun> Module::activeRunOf(const std::string& key)
{
    std::lock_guard lock(mu_);
    const auto it = runs_.find(key);
    return it == runs_.end() ? nullptr : it->second;
}

// Scans the runs because the map is keyed by source and not by task ID. It only signals: the run
// writes the cancelled record later, when it notices. A task that has already ended is reported as
// not found.
Error Module::Cancel(const Context&, const std::string& taskID)
{
    std::lock_guard lock(mu_);
    for (const auto& [key, run] : runs_)
        if (run->taskID == taskID) {
            run->cancel();
            return Error();
        }
    return Error::make("CAD assembly task not found");
}

// Setting closed_ under mu_ refuses new runs, and the wait gives the lock back so that running
// tasks can take it to finish. It blocks until the last one has, so it must not be called from a
// run's own thread.
void Module::Close()
{
    cancel_();
    std::unique_lock lock(mu_);
    closed_ = true;
    for (const auto& [key, run] : runs_)
        run->cancel();
    runsDoneCv_.wait(lock, [this] { return runsDone_ == 0; });
}

// Erases the run and stores its failure under one lock, so a caller who finds the run gone also
// finds why. An unknown key is ignored.
void Module::finishRun(const std::string& key, const Error& failure)
{
    std::shared_ptr<activeRun> run;
    {
        std::lock_guard lock(mu_);
        const auto it = runs_.find(key);
        if (it == runs_.end())
            return;
        run = it->second;
        runs_.erase(it);
        if (failure)
            recordFailures_[key] = failure;
    }
    // Called after the lock is released; the local pointer keeps the run alive although its map
    // entry is gone.
    run->finish();
}

// Extracts if the assembly or the display is missing, insists on the assembly, builds the links if
// the source has a topology hash, and settles the final status. Every return passes through the
// guards below, so each outcome only has to complete its record.
void Module::run(const Context& ctx, const std::string& key, const Source& source,
                 taskRecord record)
{
    runState st{config_,
                source,
                std::move(record),
                {},
                [this](const taskRecord& r) { return writeTask(r); },
                Error()};
    // Declared before the cleanup guard and therefore destroyed after it: the extraction is
    // cleaned up first and the run is reported finished last. st is older still, so its failure
    // can be read here.
    struct Finish {
        Module& m;
        const std::string& key;
        runState& st;
        ~Finish() { m.finishRun(key, st.failure); }
    } finish{*this, key, st};
    std::function<Error()> cleanup;
    struct Cleanup {
        std::function<Error()>& fn;
        ~Cleanup()
        {
            if (fn)
                (void)fn();
        }
    } cleanupGuard{cleanup};

    // A display error is held back instead of ending the run, so the links are still built; it
    // decides the status at the end.
    Error displayErr;
    if (!(detail::assemblyReady(config_, source) && detail::displayReady(config_, source))) {
        ExtractionRequest request;
        request.TaskID = st.record.TaskID;
        request.Source = source;
        request.AssemblyArtifactID = detail::assemblyArtifactID(source);
        request.DisplayArtifactID = detail::displayArtifactID(source);
        // The callbacks capture st by reference and are valid only while this run is active. A
        // progress record that cannot be written is ignored, as a later write replaces it.
        request.OnEvent = [&st](const std::string& stage, const std::string& status) {
            st.record.Stage = stage;
            st.record.Progress = stageProgress(stage, status);
            (void)st.write(st.record);
        };
        // Lets the extractor publish a display while extraction is still going on. The assembly
        // goes first if it is not ready yet, and any error, a cancelled context included, goes
        // back to the extractor.
        request.OnDisplay = [&st, &ctx](const std::string& staging,
                                        const std::string& snapshot) -> Error {
            if (Error e = ctx.err())
                return e;
            if (!detail::assemblyReady(st.config, st.source))
                if (Error e = detail::publishAssembly(st.config, staging, st.source))
                    return e;
            if (Error e = detail::publishDisplaySnapshot(st.config, staging, snapshot, st.published,
                                                         st.source))
                return e;
            // Raised only once the snapshot is published, so a new revision in the record has its
            // snapshot on disk.
            ++st.record.DisplayRevision;
            st.record.State.Assembly = detail::kReady;
            return st.write(st.record);
        };
        auto extraction = extractor_->Extract(ctx, request);
        if (extraction.err) {
            // Tested first, so a cancelled run is not recorded as a failed one.
            if (isCancellation(extraction.err))
                return st.cancelled();
            // If the assembly is already on disk, for instance through OnDisplay, the run goes on
            // and the extraction error becomes the display error.
            if (!detail::assemblyReady(config_, source))
                return st.failed(runState::reasonFor(extraction.err, "assembly_unavailable"),
                                 extraction.err.text());
            displayErr = extraction.err;
        } else {
            // Taken over before anything is published, so the guard also runs it on the early
            // returns below.
            cleanup = extraction.value.Cleanup;
            if (Error e = detail::publishAssembly(config_, extraction.value.Directory, source))
                return st.failed("artifact_invalid", e.text());
            if (extraction.value.DisplayError)
                displayErr = extraction.value.DisplayError;
            else if (Error e = detail::publishDisplay(config_, extraction.value.Directory, source))
                displayErr = e;
        }
    }
    if (!detail::assemblyReady(config_, source))
        return st.failed("assembly_unavailable", "CAD assembly artifact is unavailable");
    st.record.State.Assembly = detail::kReady;
    // Written before the links are built, so a reader of the record learns of the assembly and the
    // display without waiting for the links.
    st.record.State.Display =
        detail::displayReady(config_, source) ? detail::kReady : detail::kFailed;
    (void)st.write(st.record);

    if (!source.TopologyHash.empty() && !detail::linksReady(config_, source)) {
        st.record.Stage = "topology_links";
        st.record.Progress = 0.9;
        (void)st.write(st.record);
        const auto links = linker_->Build(
            ctx, source, detail::baseDir(config_, source) + "/" + detail::kAssemblyFile);
        if (links.err)
            return isCancellation(links.err) ? st.cancelled()
                                             : st.failed("topology_unavailable", links.err.text());
        // The links are not published yet, so this projection is built without them; it serves
        // only to supply the body IDs the new links are checked against.
        const auto projection = detail::loadProjection(config_, source);
        if (projection.err)
            return st.failed("artifact_invalid", projection.err.text());
        std::set<std::string> bodies;
        for (const auto& [id, node] : projection.value.nodes)
            if (node.Kind == "body_instance")
                bodies.insert(id);
        // Checked before publishing, so links that do not fit this manifest never become the
        // published file.
        if (Error e = detail::validateLinks(links.value, detail::assemblyArtifactID(source), bodies,
                                            source))
            return st.failed("artifact_invalid", e.text());
        if (Error e = detail::publishLinks(config_, links.value, source))
            return st.failed("artifact_invalid", e.text());
    }

    st.record.FinishedAt = detail::nowText();
    // Without a topology hash there is nothing to link, so the state is missing and the run can
    // still succeed. With one, this point is reached only when the links were ready or have just
    // been published.
    st.record.State.TopologyLinks = source.TopologyHash.empty() ? detail::kMissing : detail::kReady;
    st.record.Progress = 1;
    // A held-back error fails the task even if a display is on disk. Assembly and links keep their
    // own states, so the record can read ready, failed, ready, with progress 1.
    if (displayErr || !detail::displayReady(config_, source)) {
        st.record.Status = detail::kFailed;
        st.record.State.Display = detail::kFailed;
        st.record.ReasonCode = displayErr ? runState::reasonFor(displayErr, "display_unavailable")
                                          : "display_unavailable";
        st.record.Message = displayErr ? displayErr.text() : "CAD display artifact is unavailable";
    } else {
        st.record.Status = detail::kReady;
    }
    st.finalWrite();
}

} // namespace kor::cadassembly
