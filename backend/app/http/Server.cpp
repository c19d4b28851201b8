// Server lifecycle. Construction applies the configuration defaults and
// builds the sampler, the logger and the background context; the stores,
// runners and their reconciliation join here as they are built. RunContext
// opens the listener and, when its context ends, shuts down in order.
#include "Server.h"

#include "CadAssemblyAdapters.h"
#include "ConfigEnv.h"
#include "FileStore.h"
#include "GeometryPreparation.h"
#include "HttpMiddleware.h"
#include "HttpServer.h"
#include "Ids.h"
#include "JobRunner.h"
#include "JsonResponse.h"
#include "MemoryStore.h"
#include "MeshTaskRunner.h"
#include "Paths.h"
#include "Repository.h"
#include "ResultPublication.h"
#include "ResultSetRepository.h"
#include "RevisionMemoryRepository.h"
#include "RevisionService.h"
#include "RunSubmission.h"
#include "SolveExecution.h"
#include "ToolDetection.h"

#include <condition_variable>
#include <sys/stat.h>
#include <thread>

namespace kor::app {

namespace {

// How long the listener may take to finish requests when RunContext shuts down. The wait for
// background runs comes after it and has its own limit.
constexpr auto kShutdownGrace = std::chrono::seconds(5);
// Bounds one wait in stopBackgroundRuns, not the life of a thread. Close and the destructor each
// wait again with the full limit.
constexpr auto kBackgroundStopLimit = std::chrono::seconds(10);
constexpr auto kMeshStoreRetryPause = std::chrono::milliseconds(100);
constexpr const char* kServerNotAvailable = "not available in this build";

// A handler of a route whose subsystem is not part of this build.
void answerNotAvailable(HttpRequest&, HttpResponse& res)
{
    writeError(res, 501, kServerNotAvailable);
}

// The port text as a number: decimal digits only, else 0.
long long port_number(const std::string& port)
{
    // Eighteen digits always fit a long long, whose largest value has nineteen, so std::stoll
    // cannot throw here. Signs and blanks give 0 too.
    if (port.empty() || port.size() > 18 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoll(port);
}

// Builds one health entry. Empty texts are left out rather than set to "", and missing_tools
// depends on that: an entry without "path" means that no command was configured.
json::Value probe(const std::string& name, bool ok, const std::string& path,
                  const std::string& message, const std::string& driver = "")
{
    json::Value p = json::Value::record();
    p.set("name", name);
    p.set("ok", ok);
    if (!path.empty())
        p.set("path", path);
    if (!message.empty())
        p.set("message", message);
    if (!driver.empty())
        p.set("driver", driver);
    return p;
}

// The programs a run needs that the health probes found missing, each with
// its reason and the place it was looked for (none: not configured).
json::Value missing_tools(const json::Value& deps)
{
    json::Value missing = json::Value::array();
    // Keys as set by healthDependencies; a renamed key there would drop the tool from this list
    // without any error. The gmsh preview and the shell configuration are probed as well but are
    // not reported here.
    for (const char* name : {"solver", "postprocess", "cad_inspector", "formwright", "mesher"}) {
        const json::Value* dep = deps.find(name);
        const json::Value* ok = dep ? dep->find("ok") : nullptr;
        // An entry that is absent or has no boolean "ok" is skipped, so only a definite false
        // counts as missing.
        if (!ok || !ok->is_bool() || ok->as_bool())
            continue;
        json::Value tool = json::Value::record();
        tool.set("name", name);
        for (const char* key : {"message", "path"})
            if (const json::Value* v = dep->find(key))
                tool.set(key, *v);
        missing.push_back(std::move(tool));
    }
    return missing;
}

// Waits for the first of: the context ends, the listener ends.
struct ServeWait {
    // Guards `served` and `serve_error`, which the listener's callback writes while RunContext
    // waits. The struct is held by shared_ptr, so a callback that runs late still finds it alive.
    std::mutex mu;
    std::condition_variable cv;
    bool served = false;
    Error serve_error;
};

} // namespace

// Tells whether a configured command can be found, either as a path or as a bare name on the
// search path. Blank text is false, which is how an unset tool shows up as missing in the health
// report.
bool executableExists(const std::string& command)
{
    if (trimSpace(command).empty())
        return false;
    // The text is tried as a path first, relative to the working folder if it is not absolute. So
    // a bare name that matches a file there is accepted before any search, and one that matches a
    // folder is refused.
    struct stat st {};
    if (::stat(command.c_str(), &st) == 0)
        return !S_ISDIR(st.st_mode);
    // Text with a separator names one definite place. Searching further could report a different
    // program than the one configured.
    if (command.find_first_of("/\\") != std::string::npos)
        return false;
    return !lookPath(command).empty();
}

// Builds the parts in the order in which they depend on each other: configuration defaults, store,
// CAD modules, background context, job runner, mesh runner. Several parts keep references to
// `cfg`, `*store` or `this`, so moving a step up can hand out something that does not exist yet.
// Jobs and mesh tasks left from an earlier process are reconciled only after the runner concerned
// exists.
Server::Server(Config config, ServerOptions options)
    : cfg(std::move(config)), options_(std::move(options)),
      logger(Logger::default_logger().with({{"component", "kor-backend"}})),
      backgroundCtx(Context::background()), backgroundRuns(std::make_shared<WaitGroup>())
{
    if (trimSpace(cfg.Version).empty())
        cfg.Version = kBuiltinVersion;
    // Cleanup later passes this number to the store, so at least one generation is kept whatever
    // the configuration says.
    if (cfg.AssetGenerationKeep < 1)
        cfg.AssetGenerationKeep = 1;
    removeArchiveWorkFolders();
    caseCatalog = caseCatalogCache::make(cfg);
    // Without a projects root everything lives in the memory store and is gone when the process
    // ends. The choice also decides below whether the CAD assembly module exists.
    if (!cfg.ProjectsRoot.empty())
        store = std::make_unique<fileStore>(cfg.ProjectsRoot, options_.clock);
    else
        store = std::make_unique<memoryStore>(options_.clock);
    removeIncompleteRestores();
    // The hook sees the store after incomplete restores are removed and before the runners and
    // their reconciliation touch it, so it can prepare content that those steps will then find.
    if (options_.onStore)
        options_.onStore(*store);
    // `cadAssembly` can stay null. Code that uses it must test the pointer, as Close does, and can
    // report `cadAssemblyErr` as the reason.
    if (!cfg.ProjectsRoot.empty()) {
        auto module = newCadAssemblyModule(cfg, *store, cadInventoryMu);
        cadAssembly = std::move(module.module);
        cadAssemblyErr = module.err;
    } else {
        cadAssemblyErr = Error::make("CAD assembly requires the desktop file store");
    }
    // Each edit evaluation is bounded by the mesher's time-out.
    cadWorker = std::make_unique<cadWorkerSession>(cadWorkerSession::kIdleClose, cfg.MesherTimeout,
                                                   *options_.time);
    // Background work gets its own root context and not the one given to RunContext. It therefore
    // goes on while the listener shuts down and ends when stopBackgroundRuns calls
    // `backgroundStop`.
    auto [ctx, stop] = Context::with_time_source(Context::background(), *options_.time);
    backgroundCtx = ctx;
    backgroundStop = stop;
    systemStats = std::make_unique<systemStatsSampler>();
    runner = std::make_unique<runtimeRunner>(*store, cfg.MaxConcurrentJobs, logger, *options_.time);
    // The runner gets a function that gathers the services, not the services themselves, because
    // the run modules are created by ensureRunModules inside it. That call must stay first: the
    // pointers read after it would otherwise still be empty.
    runner->bind([this] {
        ensureRunModules();
        solveServices services;
        // These are borrowed pointers. The Server owns the objects, which is why the destructor
        // ends the runner while they are still there.
        services.Publisher = resultPublisher.get();
        services.Runtime = runtimeRepo.get();
        // A failure to set up the modules travels with the services instead of stopping
        // construction. Solve, Recipe and Derive stay empty when their module is absent.
        services.Err = runModulesErr;
        if (solveExecutor)
            services.Solve = [solve = solveExecutor.get()](const Context& ctx,
                                                           const std::string& jobID) {
                return solve->Execute(ctx, jobID);
            };
        if (derivationService) {
            services.Recipe = [this](const Context& ctx, const std::string& jobID) {
                return buildJobDerivationRecipe(ctx, jobID, {});
            };
            services.Derive = [this](const Context& ctx, const std::string& jobID,
                                     const std::string& recipe) {
                return derivationService->Derive(ctx, jobID, recipe).err;
            };
        }
        return services;
    });
    reconcilePersistedJobs();
    preparations = std::make_unique<geometryPreparations>(cfg, store.get());
    // The mesh runner receives two callbacks into the Server: one that carries out a task and one
    // that starts a background thread. Its threads are thereby counted in `backgroundRuns`, and
    // stopBackgroundRuns waits for them as well.
    meshRunner = std::make_unique<mesherRunner>(
        cfg, *store,
        [this](const Context& ctx, const std::string& taskID, const std::string& projectID,
               const meshGenerationRequest& request) {
            return executeMeshJob(ctx, taskID, projectID, request);
        },
        [this](const std::string& name, std::function<void(const Context&)> fn) {
            // Adapts a function without a result to runInBackground, which expects an Error. Mesh
            // work always hands back an empty one here, so the log entry for failed background
            // commands is not written for it.
            runInBackground(name, [fn = std::move(fn)](const Context& ctx) {
                fn(ctx);
                return Error();
            });
        },
        logger, kMeshStoreRetryPause, *options_.time);
    reconcilePersistedMeshTasks();
}

Server::~Server()
{
    // Mesh tasks end (their gmsh runs are killed) before what they use goes away.
    stopBackgroundRuns(kBackgroundStopLimit);
    // Comes after the background wait because the mesh tasks run on those threads and call back
    // into this object.
    meshRunner.reset();
    // Jobs still running end before the services they use go away.
    runner.reset();
}

// Maps the handler column of the route table to member functions. A new route needs a row there
// and an entry here under the same name; with only the row, requests get 501. The map is static
// and built on the first call, so all Server objects share it, and the object itself is added by
// the lambda at the end.
HttpHandler Server::bindHandler(const std::string& name)
{
    using Member = void (Server::*)(HttpRequest&, HttpResponse&);
    static const std::map<std::string, Member> built = {
        {"writeHealth", &Server::writeHealth},
        {"writeVersion", &Server::writeVersion},
        {"writeDesktopSession", &Server::writeDesktopSession},
        {"getSystemInfo", &Server::getSystemInfo},
        {"checkUpdate", &Server::checkUpdate},
        {"getStorageUsage", &Server::getStorageUsage},
        {"clearStorageCache", &Server::clearStorageCache},
        {"reportClientError", &Server::reportClientError},
        {"getAIConfig", &Server::getAIConfig},
        {"setAIConfig", &Server::setAIConfig},
        {"getAISession", &Server::getAISession},
        {"putAISession", &Server::putAISession},
        {"aiChat", &Server::aiChat},
        {"aiChatTask", &Server::aiChatTask},
        {"getAIChatTask", &Server::getAIChatTask},
        {"aiTest", &Server::aiTest},
        {"createProject", &Server::createProject},
        {"listProjects", &Server::listProjects},
        {"getProject", &Server::getProject},
        {"renameProject", &Server::renameProject},
        {"deleteProject", &Server::deleteProject},
        {"deleteProjectJob", &Server::deleteProjectJob},
        {"rebuildJobIndex", &Server::rebuildJobIndex},
        {"requestJobDerivation", &Server::requestJobDerivation},
        {"retryJobOperation", &Server::retryJobOperation},
        {"cancelJobOperation", &Server::cancelJobOperation},
        {"getProjectJobSolverInput", &Server::getProjectJobSolverInput},
        {"getProjectAuthoring", &Server::getProjectAuthoring},
        {"saveProjectAuthoring", &Server::saveProjectAuthoring},
        {"getProjectSelections", &Server::getProjectSelections},
        {"saveProjectSelections", &Server::saveProjectSelections},
        {"listProjectFiles", &Server::listProjectFiles},
        {"uploadProjectFile", &Server::uploadProjectFile},
        {"downloadProjectFile", &Server::downloadProjectFile},
        {"getProjectAssets", &Server::getProjectAssets},
        {"saveProjectPreview", &Server::saveProjectPreview},
        {"getProjectPreview", &Server::getProjectPreview},
        {"getProjectGeometry", &Server::getProjectGeometry},
        {"getMesherStatus", &Server::getMesherStatus},
        {"setMesherDriver", &Server::setMesherDriver},
        {"generateProjectMesh", &Server::generateProjectMesh},
        {"getProjectMeshTask", &Server::getProjectMeshTask},
        {"cancelProjectMeshTask", &Server::cancelProjectMeshTask},
        {"generateSimulationMesh", &Server::generateSimulationMesh},
        {"listSimulationMeshTasks", &Server::listSimulationMeshTasks},
        {"getSimulationMeshBinding", &Server::getSimulationMeshBinding},
        {"getProjectMeshBinding", &Server::getProjectMeshBinding},
        {"getProjectMeshInfo", &Server::getProjectMeshInfo},
        {"getProjectFacetRefs", &Server::getProjectFacetRefs},
        {"deleteProjectMesh", &Server::deleteProjectMesh},
        {"getProjectDomainIDs", &Server::getProjectDomainIDs},
        {"uploadProjectGeometry", &Server::uploadProjectGeometry},
        {"setProjectActiveGeometry", &Server::setProjectActiveGeometry},
        {"deleteProjectGeometry", &Server::deleteProjectGeometry},
        {"generateProjectGeometryPreview", &Server::generateProjectGeometryPreview},
        {"getCadAssembly", &Server::getCadAssembly},
        {"ensureCadAssembly", &Server::ensureCadAssembly},
        {"resolveCadAssembly", &Server::resolveCadAssembly},
        {"cancelCadAssemblyTask", &Server::cancelCadAssemblyTask},
        {"getCadAssemblyResource", &Server::getCadAssemblyResource},
        {"listMaterials", &Server::listMaterials},
        {"createMaterial", &Server::createMaterial},
        {"getMaterial", &Server::getMaterial},
        {"updateMaterial", &Server::updateMaterial},
        {"deleteMaterial", &Server::deleteMaterial},
        {"importMaterials", &Server::importMaterials},
        {"exportMaterials", &Server::exportMaterials},
        {"listCases", &Server::listCases},
        {"getCaseStatus", &Server::getCaseStatus},
        {"refreshCaseCatalog", &Server::refreshCaseCatalog},
        {"getCase", &Server::getCase},
        {"getCasePreview", &Server::getCasePreview},
        {"createProjectFromCase", &Server::createProjectFromCase},
        {"exportProject", &Server::exportProject},
        {"importProject", &Server::importProject},
        {"copyProject", &Server::copyProject},
        {"listSimulations", &Server::listSimulations},
        {"createSimulation", &Server::createSimulation},
        {"renameSimulation", &Server::renameSimulation},
        {"copySimulation", &Server::copySimulation},
        {"deleteSimulation", &Server::deleteSimulation},
        {"setSimulationGeometry", &Server::setSimulationGeometry},
        {"getSimulationAuthoring", &Server::getSimulationAuthoring},
        {"saveSimulationAuthoring", &Server::saveSimulationAuthoring},
        {"createSimulationFromMesh", &Server::createSimulationFromMesh},
        {"importSimulationMesh", &Server::importSimulationMesh},
        {"selectSimulationMesh", &Server::selectSimulationMesh},
        {"deleteSimulationMesh", &Server::deleteSimulationMesh},
        {"getSimulationMeshFile", &Server::getSimulationMeshFile},
        {"getSimulationGeometryPreview", &Server::getSimulationGeometryPreview},
        {"getSimulationGeometryPreparation", &Server::getSimulationGeometryPreparation},
        {"updateSimulationMeshRegion", &Server::updateSimulationMeshRegion},
        {"getSimulationWorkspace", &Server::getSimulationWorkspace},
        {"previewProjectParameters", &Server::previewProjectParameters},
        {"solveCadSketch", &Server::solveCadSketch},
        {"getCadDocument", &Server::getCadDocument},
        {"getProjectGeometryInfo", &Server::getProjectGeometryInfo},
        {"getSimulationGeometryInfo", &Server::getSimulationGeometryInfo},
        {"getProjectFaceVolumes", &Server::getProjectFaceVolumes},
        {"getProjectCadTopology", &Server::getProjectCadTopology},
        {"getProjectCadStructure", &Server::getProjectCadStructure},
        {"editCadDocument", &Server::editCadDocument},
        {"exportCadDocument", &Server::exportCadDocument},
        {"writeGeometryModel", &Server::writeGeometryModel},
        {"createProjectRun", &Server::createProjectRun},
        {"getJobParameters", &Server::getJobParameters},
        {"exportCaseCandidate", &Server::exportCaseCandidate},
        {"downloadArtifact", &Server::downloadArtifact},
        {"downloadLocalPreview", &Server::downloadLocalPreview},
        {"downloadArtifactRepresentation", &Server::downloadArtifactRepresentation},
        {"downloadArtifactVectorRepresentation", &Server::downloadArtifactVectorRepresentation},
        {"downloadArtifactThresholdRepresentation",
         &Server::downloadArtifactThresholdRepresentation},
        {"getJobView", &Server::getJobView},
        {"listProjectJobViews", &Server::listProjectJobViews},
    };
    const auto it = built.find(name);
    if (it == built.end())
        return answerNotAvailable;
    const Member m = it->second;
    // Holds a plain `this`, so no handler may be called after the Server is destroyed.
    return [this, m](HttpRequest& req, HttpResponse& res) { (this->*m)(req, res); };
}

// Wraps the router in two layers. A request passes the loopback host check first, then the CORS
// handler, then the router, where gated routes add the session check. The host check is given the
// shared `listeningPort` and not a number, because RunContext builds the routes before the port is
// known.
HttpHandler Server::routes()
{
    // The router is held by shared_ptr because a std::function must be copyable. Copies of the
    // handler then share one router instead of duplicating the table.
    auto router = std::make_shared<Router>(
        buildApiRouter([this](const std::string& name) { return bindHandler(name); },
                       cfg.SessionToken, options_.extraRoutes));
    return requireLoopbackHost(
        listeningPort,
        corsHandler(cfg.DesktopEnv, cfg.SessionToken,
                    [router](HttpRequest& req, HttpResponse& res) { router->serve(req, res); }));
}

void Server::ServeHTTP(HttpRequest& req, HttpResponse& res)
{
    // Built on the first request and only once, even when several threads arrive together.
    // RunContext does not use this handler; it calls routes() itself for its listener.
    std::call_once(routesOnce, [this] { routesHandler = routes(); });
    routesHandler(req, res);
}

// Starts the cleanup threads, opens the listener, then blocks until the listener ends by itself or
// `ctx` is cancelled. Cancellation leads to the ordered shutdown at the end; a failed bind or a
// listener that stops on its own returns earlier. The result is empty after a clean stop.
Error Server::RunContext(const Context& ctx)
{
    // The cleanup tasks end with ctx and wait on the server's time source;
    // they are joined before the store closes.
    auto [cleanupCtx, stopCleanup] = Context::with_time_source(ctx, *options_.time);
    std::thread jobCleanup;
    // A retention of 0 or less turns job cleanup off. The thread object then stays empty, which is
    // why each join tests joinable() first.
    if (cfg.JobRetentionDays > 0)
        jobCleanup = startJobCleanupTicker(cleanupCtx);
    // Destroying a std::thread that is still joinable ends the process. This guard covers the
    // early returns, such as a port already in use. It is declared after its thread, so it is
    // destroyed before it, and it stops the context first because the join would otherwise wait
    // for a loop that has no reason to end.
    struct JoinCleanup {
        Context::CancelFn stop;
        std::thread& task;
        ~JoinCleanup()
        {
            stop();
            if (task.joinable())
                task.join();
        }
    } joinCleanup{stopCleanup, jobCleanup};
    // The first asset pass runs before the listener opens.
    runAssetCleanup();
    // This ticker waits a full interval before its first pass, since the pass above has just run.
    std::thread assetCleanup = startAssetCleanupTicker(cleanupCtx);
    struct JoinAssetCleanup {
        Context::CancelFn stop;
        std::thread& task;
        ~JoinAssetCleanup()
        {
            stop();
            if (task.joinable())
                task.join();
        }
    } joinAssetCleanup{stopCleanup, assetCleanup};
    std::thread aiTaskCleanup = startAITaskCleanupTicker(cleanupCtx);
    JoinAssetCleanup joinAITaskCleanup{stopCleanup, aiTaskCleanup};

    HttpServer::Options httpOptions;
    httpOptions.time = options_.time;
    HttpServer http(routes(), httpOptions);
    // Only the loopback address is bound, so other machines cannot connect. On failure the guards
    // above end the cleanup threads before the error reaches the caller.
    if (Error e = http.bind("127.0.0.1", trimSpace(cfg.Port)))
        return e;
    // From here on the host check can see the real port. It is stored before http.start, so the
    // first request already finds it. The value comes from the bound listener and not from the
    // configured text.
    listeningPort->store(http.port());
    logger.info("listening", {{"addr", "127.0.0.1:" + std::to_string(http.port())}});
    if (options_.onListening)
        options_.onListening(http.port());

    auto wait = std::make_shared<ServeWait>();
    http.start([wait](Error e) {
        std::lock_guard lock(wait->mu);
        wait->served = true;
        wait->serve_error = e;
        wait->cv.notify_all();
    });
    // The callback changes nothing but still takes the lock. Without it, a cancellation could fall
    // between the wait's test of ctx.done() and its going to sleep, and the notification would be
    // lost.
    const int id = ctx.on_cancel([wait] {
        std::lock_guard lock(wait->mu);
        wait->cv.notify_all();
    });
    {
        std::unique_lock lock(wait->mu);
        // The condition is tested before sleeping, so a context cancelled before the callback was
        // registered is noticed too.
        wait->cv.wait(lock, [&] { return wait->served || ctx.done(); });
        if (wait->served) {
            const Error e = wait->serve_error;
            // The cancel callback locks the same mutex, so the lock is let go before the callback
            // is removed; removal then cannot get stuck behind a callback waiting for it.
            lock.unlock();
            ctx.remove_on_cancel(id);
            return e;
        }
    }
    ctx.remove_on_cancel(id);

    logger.info("shutting down");
    // The order matters. The listener stops first so that no request starts new work, then the
    // background runs end, then the job and asset cleanup threads, and the store closes after them
    // because they all may use it. An error from this step is kept while the rest still runs.
    const Error shutdown_error = http.shutdown(kShutdownGrace);
    stopBackgroundRuns(kBackgroundStopLimit);
    stopCleanup();
    if (jobCleanup.joinable())
        jobCleanup.join();
    if (assetCleanup.joinable())
        assetCleanup.join();
    closeStore();
    if (shutdown_error)
        return shutdown_error;
    // A shutdown error takes precedence; otherwise the listener's own result is returned. The lock
    // is needed because the listener's callback writes that field from another thread.
    std::lock_guard lock(wait->mu);
    return wait->serve_error;
}

// Ends the Server's work without going through RunContext. The CAD workers close first, then the
// background runs are stopped, then the store is closed. The result is always empty: a store that
// fails to close is only logged.
Error Server::Close()
{
    cadWorker->Close();
    if (cadAssembly)
        cadAssembly->Close();
    stopBackgroundRuns(kBackgroundStopLimit);
    closeStore();
    return Error();
}

// Runs `fn` on a detached thread that is counted in `backgroundRuns`. `fn` should watch its
// context, since cancellation is the only way it is asked to stop, and should report failure by
// its Error, since an exception leaving a thread ends the process.
void Server::runInBackground(const std::string& name, std::function<Error(const Context&)> fn)
{
    // Counted before the thread exists. Done inside the thread, a stop at that moment could see
    // zero and return while the work is just starting.
    backgroundRuns->add(1);
    // The thread body uses copies of the wait group, context and logger and not `this`, because a
    // run that passes the stop limit may still be active afterwards. Whatever `fn` captures has to
    // last as long.
    std::thread([runs = backgroundRuns, ctx = backgroundCtx, log = logger, name,
                 fn = std::move(fn)] {
        const Error e = fn(ctx);
        // Cancellation and an expired deadline are ordinary ways to end, so neither is logged as a
        // failure.
        if (e && !e.is(context_canceled()) && !e.is(context_deadline_exceeded()))
            log.error("background runtime command failed",
                      {{"command", name}, {"error", e.text()}});
        runs->done();
    }).detach();
}

void Server::stopBackgroundRuns(Clock::duration limit)
{
    // The context is cancelled once, but every call waits. RunContext, Close and the destructor
    // may therefore all call this, and a later call returns quickly when nothing is left running.
    // After the limit it logs a warning and goes on; it does not end the remaining threads.
    std::call_once(backgroundOnce, [this] { backgroundStop(); });
    if (!backgroundRuns->wait_for(limit, *options_.time))
        logger.warn("background runtime commands did not stop before shutdown timeout");
}

std::thread Server::startJobCleanupTicker(const Context& ctx)
{
    return std::thread([this, ctx, interval = options_.jobCleanupInterval] {
        // Runs a pass at once and then one after each interval, unlike the asset ticker, because
        // RunContext makes no separate first pass for jobs. The loop ends when the wait reports
        // that the context is done.
        do
            runJobCleanup();
        while (!ctx.wait_for(interval));
    });
}

void Server::runJobCleanup()
{
    const int days = cfg.JobRetentionDays;
    const auto jobs = store->CleanupExpiredJobs(days);
    if (jobs.err) {
        logger.error("job cleanup failed", {{"error", jobs.err.text()}});
        // A failure with the jobs also skips the mesh tasks of this pass; the next interval tries
        // both again.
        return;
    }
    if (jobs.value > 0)
        logger.info("job cleanup completed", {{"deleted", std::to_string(jobs.value)},
                                              {"retention_days", std::to_string(days)}});
    const auto tasks = store->CleanupExpiredMeshTasks(days);
    if (tasks.err)
        logger.error("mesh task cleanup failed", {{"error", tasks.err.text()}});
    else if (tasks.value > 0)
        logger.info("mesh task cleanup completed", {{"deleted", std::to_string(tasks.value)},
                                                    {"retention_days", std::to_string(days)}});
}

std::thread Server::startAssetCleanupTicker(const Context& ctx)
{
    return std::thread([this, ctx, interval = options_.assetCleanupInterval] {
        while (!ctx.wait_for(interval))
            runAssetCleanup();
    });
}

void Server::runAssetCleanup()
{
    // The two cleanups are independent: an error with the blobs is logged and the old generations
    // are still handled. A pass that deletes nothing leaves no log entry.
    const auto blobs = store->CleanupOrphanBlobs();
    if (blobs.err)
        logger.error("blob cleanup failed", {{"error", blobs.err.text()}});
    else if (blobs.value > 0)
        logger.info("blob cleanup completed", {{"deleted", std::to_string(blobs.value)}});
    const int keep = cfg.AssetGenerationKeep;
    const auto generations = store->CleanupOldGenerations(keep);
    if (generations.err)
        logger.error("generation cleanup failed", {{"error", generations.err.text()}});
    else if (generations.value > 0)
        logger.info("generation cleanup completed", {{"deleted", std::to_string(generations.value)},
                                                     {"keep_prev", std::to_string(keep)}});
}

void Server::closeStore()
{
    // Closing is the last step of its callers and nothing could act on the error, so it goes to
    // the log.
    if (Error e = store->Close())
        logger.error("close store failed", {{"error", e.text()}});
}

void Server::writeVersion(HttpRequest&, HttpResponse& res)
{
    json::Value v = json::Value::map();
    v.set("service", kServiceName);
    v.set("version", cfg.Version);
    writeJSON(res, 200, v);
}

// The route is gated, so an answer at all tells the client that its token was accepted. The token
// itself is not sent back, only what sessionID makes of it.
void Server::writeDesktopSession(HttpRequest&, HttpResponse& res)
{
    json::Value v = json::Value::map();
    v.set("ok", true);
    v.set("session_id", sessionID(cfg.SessionToken));
    v.set("version", cfg.Version);
    writeJSON(res, 200, v);
}

// Reports the job queue and the state of the external programs. "status" is "ok" whenever the
// process answers, even if programs are missing; a client has to read "deps" for that.
void Server::writeHealth(HttpRequest& req, HttpResponse& res)
{
    // A configured limit below 1 is shown as 1, so the queue does not look permanently full when
    // nothing runs.
    const int max_concurrent = cfg.MaxConcurrentJobs < 1 ? 1 : cfg.MaxConcurrentJobs;
    const int active = runner->ActiveJobCount();
    json::Value queue = json::Value::map();
    queue.set("active_jobs", active);
    queue.set("queued_jobs", runner->QueuedJobCount());
    queue.set("max_concurrent", max_concurrent);
    // Looks at running jobs only: with a limit of 2, two active jobs give false whatever the
    // number of queued ones.
    queue.set("can_accept_job", active < max_concurrent);
    json::Value v = json::Value::map();
    v.set("status", "ok");
    v.set("version", cfg.Version);
    v.set("port", port_number(cfg.Port));
    v.set("desktop_env", cfg.DesktopEnv);
    v.set("queue", std::move(queue));
    json::Value deps = healthDependencies();
    // The health route is open to every caller: the programs' folders are
    // shown only to a caller that holds the session token.
    const std::string token = trimSpace(cfg.SessionToken);
    // The test for an empty token has to come first: without it, a missing header would be
    // compared as empty text with an empty token and could count as a match. With no token
    // configured, the paths are hidden from everyone. The comparison takes constant time so that
    // its duration does not tell how much of a guess was right.
    if (token.empty() || !constant_time_equal(trimSpace(req.header(kSessionHeader)), token))
        for (auto& member : deps.members())
            member.second.erase("path");
    v.set("deps", std::move(deps));
    writeJSON(res, 200, v);
}

// Probes each program anew on every call, so a tool installed or removed while the server runs
// shows up in the next answer. writeHealth and getSystemInfo both use the result; the keys set
// here are the ones missing_tools looks up.
json::Value Server::healthDependencies() const
{
    json::Value deps = json::Value::map();
    // The mesher settings come from mesherConfig(), whereas the other tools below are read from
    // `cfg`.
    const Config mesher = mesherConfig();
    const std::string driver_text = trimSpace(mesher.MesherDriver);
    const std::string driver = toLowerASCII(driver_text);
    const std::string path = trimSpace(mesher.MesherPath);
    const bool netgen = isNetgenMesherDriver(driver);
    const bool gmsh = isGmshMesherDriver(driver);
    // With no path, only a netgen or gmsh driver makes the mesher count as missing. An empty
    // driver or "command" without a path is reported as ok.
    const bool needs_command = netgen || gmsh || !path.empty();
    // An unknown driver is refused whether or not its path exists. The comparison uses the
    // lower-case text, but the answer shows the driver as it was configured.
    if (!driver.empty() && driver != "command" && !netgen && !gmsh) {
        const bool netgen_like = driver.rfind("netgen", 0) == 0;
        deps.set("mesher", probe("mesher", false, path,
                                 netgen_like ? "unsupported netgen mesher driver"
                                             : "unsupported mesher driver",
                                 driver_text));
    } else if (path.empty()) {
        deps.set("mesher",
                 probe("mesher", !needs_command, path,
                       needs_command ? "mesher command not configured" : "", driver_text));
    } else {
        const bool ok = executableExists(path);
        deps.set("mesher",
                 probe("mesher", ok, path, ok ? "" : "mesher command not found", driver_text));
    }
    const std::string assets = cleanPath(getenv("APP_RUNTIME_ASSETS_ROOT", "../runtime-assets"));
    // When gmsh is also the mesher, previews use the same program. Otherwise it is looked for
    // under the runtime assets, so previews can be available while the mesher is another tool.
    const std::string gmsh_path = gmsh ? path : detectDefaultGmsh(assets);
    const bool gmsh_ok = executableExists(gmsh_path);
    deps.set("gmsh_preview", probe("gmsh_preview", gmsh_ok, gmsh_path,
                                   gmsh_ok ? "" : "gmsh not available for geometry preview"));
    const std::string post = trimSpace(cfg.PostprocessCommand);
    const bool post_ok = executableExists(post);
    deps.set("postprocess",
             probe("postprocess", post_ok, post, post_ok ? "" : "postprocess command not found"));
    // The solver host and the CAD tools, named here when missing rather than
    // at the first run that needs them.
    const struct {
        // `command` is a reference into `cfg`, which is fine because the array does not outlive
        // this call. To probe another tool, add a row here; to have it listed as missing in the
        // system information, add its name in missing_tools too.
        const char* name;
        const std::string& command;
        const char* missing;
    } tools[] = {{"solver", cfg.SolverPath, "solver host (runnex) not found"},
                 {"cad_inspector", cfg.CadInspectorCommand, "CAD inspector not found"},
                 {"formwright", cfg.FormwrightCommand, "CAD assembly worker not found"}};
    for (const auto& tool : tools) {
        const std::string command = trimSpace(tool.command);
        const bool ok = executableExists(command);
        deps.set(tool.name, probe(tool.name, ok, command, ok ? "" : tool.missing));
    }
    const std::string shell = cleanPath(repoRelativePath({"desktop", "shell", kShellConfigFile}));
    // This is a configuration file and not a program, so its presence is enough and no search path
    // is used.
    const bool shell_ok = fileExists(shell);
    deps.set("shell_sidecar", probe("shell_sidecar", shell_ok, shell,
                                    shell_ok ? "" : "desktop shell configuration not found"));
    return deps;
}

void Server::getSystemInfo(HttpRequest&, HttpResponse& res)
{
    systemInfoResponse info = systemStats->snapshot();
    info.Version = cfg.Version;
    json::Value answer = info.toJSON();
    // The missing tools keep their paths here, unlike in the health answer, because this route is
    // behind the session check.
    answer.set("missing_tools", missing_tools(healthDependencies()));
    writeJSON(res, 200, answer);
}

} // namespace kor::app
