// The run modules: the artifact store, the revision repository and service,
// the runtime and result set repositories, and the solve and publication
// services over them, built once on first use. A projects root gets the
// database-backed stores over the metadata index's connection; without one
// everything lives in memory, the in-memory repositories sharing each
// committed job (and no solve, publication or derivation service exists:
// they need a projects root for their workspaces). The derivation service
// exists only with a post-processing tool command.
#include "Server.h"

#include "ConfigEnv.h"
#include "DerivationAdapters.h"
#include "FileStore.h"
#include "FilesystemStore.h"
#include "MemoryRepository.h"
#include "ResultPublication.h"
#include "ResultSetMemoryRepository.h"
#include "ResultSetSQLiteRepository.h"
#include "RevisionMemoryRepository.h"
#include "RevisionSQLiteRepository.h"
#include "RevisionService.h"
#include "RunSubmission.h"
#include "SQLiteRepository.h"
#include "SolveAdapters.h"
#include "SqliteMetadataStore.h"

#include <filesystem>
#include <unistd.h>

namespace kor::app {

namespace {

// The returned guard keeps a reference to the store, not a copy, so the store must outlive every
// repository the guard is handed to. Both branches of newRunModules pass one to their revision
// repository.
projectrevision::SimulationVersionGuard guardOf(Store& store)
{
    return [&store](const std::string& projectID, const std::string& simulationID,
                    const std::string& expected, const std::function<Error()>& action) {
        return store.WithSimulationVersion(projectID, simulationID, expected, action);
    };
}

// Used by newRunServices when the configured marker is empty. A configured marker replaces this
// text; the two are never both looked for.
constexpr const char* kDefaultSuccessMarker = "The solving process is done.";

// The revision service as the reader of revision manifests.
class serviceRevisionReader final : public solveexecution::RevisionReader {
public:
    // Only a reference is kept, so the revision service must outlive this reader. newRunServices
    // builds the reader from revisions, which newRunModules has filled by then.
    explicit serviceRevisionReader(const projectrevision::Service& service) : service_(service) {}
    Result<projectrevision::Manifest> Manifest(const Context& ctx,
                                               const std::string& revisionID) override
    {
        return service_.Manifest(ctx, revisionID);
    }

private:
    const projectrevision::Service& service_;
};

} // namespace

// The outcome of the first run is kept in runModulesErr. A returned error still counts as a
// completed call for call_once, so a failed set-up is not tried again, and later callers find the
// same error there. The modules come first because the services dereference artifacts and
// revisions.
void Server::ensureRunModules()
{
    std::call_once(runModulesOnce, [this] {
        runModulesErr = newRunModules();
        if (!runModulesErr)
            runModulesErr = newRunServices();
    });
}

// Needs newRunModules to have succeeded. Members are filled one after another and are not rolled
// back: if the publication step fails, solveExecutor stays set, so runModulesErr and not a
// non-null member tells whether set-up succeeded.
Error Server::newRunServices()
{
    // The process id tells apart backends running side by side on one host. The same id goes to
    // the solve, publication and derivation services, so their work is attributed to one worker.
    const std::string workerID = "backend-" + std::to_string(::getpid());
    solveProcess = std::make_unique<appSolveProcessExecutor>();
    runtimeObserver = std::make_unique<appRuntimeObserver>(*store, *artifacts, logger);
    revisionReader = std::make_unique<serviceRevisionReader>(*revisions);
    solveexecution::Options options;
    options.ProjectsRoot = cfg.ProjectsRoot;
    options.WorkerID = workerID;
    options.SolverPath = cfg.SolverPath;
    options.SolverEnv = solverCommandEnv(cfg.SolverPath);
    options.SuccessMarker =
        cfg.SolverSuccessMarker.empty() ? kDefaultSuccessMarker : cfg.SolverSuccessMarker;
    options.Timeout = cfg.CLIRunnerTimeout;
    // The observer is passed as a plain pointer, as are the repositories, the store and the
    // executor below. The server's members keep ownership and have to outlive the service.
    options.Observer = runtimeObserver.get();
    auto solve =
        solveexecution::Service::New(runtimeRepo.get(), revisionReader.get(), artifacts.get(),
                                     solveProcess.get(), std::move(options));
    if (solve.err)
        return solve.err;
    solveExecutor = std::move(solve.value);
    // All pointers in deps are borrowed from the server, and config points at cfg itself rather
    // than at a copy.
    resultPublicationDeps deps;
    deps.store = store.get();
    deps.runtime = runtimeRepo.get();
    deps.results = resultRepo.get();
    deps.artifacts = artifacts.get();
    deps.config = &cfg;
    deps.logger = logger;
    deps.workerID = workerID;
    auto publisher = newResultPublication(deps);
    if (publisher.err)
        return publisher.err;
    resultPublisher = std::move(publisher.value);
    // A command that is empty or only whitespace ends set-up successfully here, with
    // derivationService left unset.
    if (trimSpace(cfg.PostprocessCommand).empty())
        return Error();
    deriver = std::make_unique<appDeriver>(cfg);
    derivationObserver = std::make_unique<appDerivationObserver>(*store, *artifacts, logger);
    derivation::ServiceOptions derivationOptions;
    // The tool runs inside its work folder: the root must not be relative.
    std::error_code ec;
    // The error_code overload reports a failure through ec instead of throwing. With the working
    // directory /srv, a root of "data/../projects" becomes /srv/data/../projects and is then
    // normalised to /srv/projects. If the call fails or the configured root is blank, the
    // configured text is used unchanged, so a blank root does not turn into a path below the
    // working directory.
    const auto root = std::filesystem::absolute(cfg.ProjectsRoot, ec);
    derivationOptions.ProjectsRoot = ec || trimSpace(cfg.ProjectsRoot).empty()
                                         ? cfg.ProjectsRoot
                                         : root.lexically_normal().string();
    derivationOptions.WorkerID = workerID;
    derivationOptions.Timeout = cfg.PostprocessTimeout;
    derivationOptions.observer = derivationObserver.get();
    auto derivations =
        derivation::Service::New(runtimeRepo.get(), resultRepo.get(), derivationRepo.get(),
                                 artifacts.get(), deriver.get(), std::move(derivationOptions));
    if (derivations.err)
        return derivations.err;
    derivationService = std::move(derivations.value);
    return Error();
}

// Fills the members in dependency order: the result and derivation repositories take a pointer to
// the runtime repository, and the revision service takes the artifact store, the compiler and the
// revision repository. An error returns at once and leaves the members built so far in place.
Error Server::newRunModules()
{
    runCompiler = std::make_unique<runRevisionCompiler>();
    // The concrete type of the store picks the branch, not a configuration value.
    auto* files = dynamic_cast<fileStore*>(store.get());
    if (!files) {
        artifacts = artifactstore::NewMemoryStore();
        // Tells the snapshot builders to put the mesh files into the artifact store themselves and
        // to compare the resulting ids with the registered hashes.
        artifactsInMemory = true;
        auto runtimeMemory = std::make_unique<runtime::MemoryRepository>();
        // Taken before runtimeMemory is moved into runtimeRepo. The move hands over ownership
        // without moving the object, so the pointer captured by the callback below still refers to
        // the repository the server ends up with.
        runtime::MemoryRepository* shared = runtimeMemory.get();
        auto revisionMemory = std::make_unique<projectrevision::MemoryRepository>(
            projectrevision::RepositoryOptions{{}, {}, guardOf(*store)},
            std::vector<std::pair<std::string, std::string>>{},
            [shared](const runtime::Job& job, const runtime::Operation& solve) {
                runtime::adoptSubmittedJob(*shared, job, solve);
            });
        // A second, non-owning pointer that keeps the concrete type, which revisionRepo hides. It
        // has to be read before the move on the next line empties revisionMemory.
        memoryRevisionRepo = revisionMemory.get();
        revisionRepo = std::move(revisionMemory);
        runtimeRepo = std::move(runtimeMemory);
        resultRepo = std::make_unique<resultpublisher::MemoryRepository>(runtimeRepo.get());
        derivationRepo = std::make_unique<derivation::MemoryRepository>(runtimeRepo.get());
    } else {
        auto blobs = artifactstore::FilesystemStore::New(files->root() + "/blobs");
        if (blobs.err)
            return blobs.err;
        artifacts = std::move(blobs.value);
        // The one database handle is passed to all four SQLite repositories below.
        auto db = files->metadata().database();
        if (db.err)
            return db.err;
        // ensureRunModules takes no context, and its outcome is kept for good, so the set-up runs
        // on the background context instead of being tied to one caller.
        const Context ctx = Context::background();
        auto revisionSQL =
            projectrevision::SQLiteRepository::New(ctx, db.value, {{}, {}, guardOf(*store)});
        if (revisionSQL.err)
            return revisionSQL.err;
        revisionRepo = std::move(revisionSQL.value);
        auto runtimeSQL = runtime::SQLiteRepository::New(ctx, db.value);
        if (runtimeSQL.err)
            return runtimeSQL.err;
        runtimeRepo = std::move(runtimeSQL.value);
        auto resultSQL = resultpublisher::SQLiteRepository::New(ctx, db.value, runtimeRepo.get());
        if (resultSQL.err)
            return resultSQL.err;
        resultRepo = std::move(resultSQL.value);
        auto derivationSQL = derivation::SQLiteRepository::New(ctx, db.value, runtimeRepo.get());
        if (derivationSQL.err)
            return derivationSQL.err;
        derivationRepo = std::move(derivationSQL.value);
    }
    // Common to both branches: the service sees only the interfaces, so from here on it makes no
    // difference which kind of storage was chosen.
    auto service =
        projectrevision::Service::New(artifacts.get(), runCompiler.get(), revisionRepo.get());
    if (service.err)
        return service.err;
    revisions = std::move(service.value);
    return Error();
}

} // namespace kor::app
