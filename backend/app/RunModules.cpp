// The run modules: the artifact store, the revision repository and service
// and the runtime repository, built once on first use. A projects root
// gets the database-backed stores over the metadata index's connection;
// without one everything lives in memory, the two in-memory repositories
// sharing each committed job.
#include "Server.h"

#include "FileStore.h"
#include "FilesystemStore.h"
#include "MemoryRepository.h"
#include "RevisionMemoryRepository.h"
#include "RevisionSQLiteRepository.h"
#include "RevisionService.h"
#include "RunSubmission.h"
#include "SQLiteRepository.h"
#include "SqliteMetadataStore.h"

namespace kor::app {

namespace {

// The guard keeps a reference to the store, so the store must outlive each repository that is
// given it.
projectrevision::SimulationVersionGuard guardOf(Store& store)
{
    return [&store](const std::string& projectID, const std::string& simulationID, const std::string& expected,
                    const std::function<Error()>& action) {
        return store.WithSimulationVersion(projectID, simulationID, expected, action);
    };
}

}  // namespace

void Server::ensureRunModules()
{
    // The closure returns normally even on failure, so a failed build is not tried again; callers
    // must look at runModulesErr afterwards.
    std::call_once(runModulesOnce, [this] { runModulesErr = newRunModules(); });
}

Error Server::newRunModules()
{
    runCompiler = std::make_unique<runRevisionCompiler>();
    // The concrete store type decides the branch: only a fileStore has a root folder and a
    // metadata database.
    auto* files = dynamic_cast<fileStore*>(store.get());
    if (!files) {
        artifacts = artifactstore::NewMemoryStore();
        artifactsInMemory = true;
        auto runtimeMemory = std::make_unique<runtime::MemoryRepository>();
        // This bare pointer survives the later move of the unique_ptr, since the repository itself
        // stays where it is on the heap.
        runtime::MemoryRepository* shared = runtimeMemory.get();
        auto revisionMemory = std::make_unique<projectrevision::MemoryRepository>(
            projectrevision::RepositoryOptions{{}, {}, guardOf(*store)},
            std::vector<std::pair<std::string, std::string>>{},
            [shared](const runtime::Job& job, const runtime::Operation& solve) {
                runtime::adoptSubmittedJob(*shared, job, solve);
            });
        // Taken before the move; revisionRepo remains the owner, so this pointer is valid only as
        // long as that repository lives.
        memoryRevisionRepo = revisionMemory.get();
        revisionRepo = std::move(revisionMemory);
        runtimeRepo = std::move(runtimeMemory);
    } else {
        auto blobs = artifactstore::FilesystemStore::New(files->root() + "/blobs");
        // An early return leaves the members set so far in place, with revisions still unset.
        if (blobs.err)
            return blobs.err;
        artifacts = std::move(blobs.value);
        auto db = files->metadata().database();
        if (db.err)
            return db.err;
        const Context ctx = Context::background();
        auto revisionSQL = projectrevision::SQLiteRepository::New(ctx, db.value, {{}, {}, guardOf(*store)});
        if (revisionSQL.err)
            return revisionSQL.err;
        revisionRepo = std::move(revisionSQL.value);
        auto runtimeSQL = runtime::SQLiteRepository::New(ctx, db.value);
        if (runtimeSQL.err)
            return runtimeSQL.err;
        runtimeRepo = std::move(runtimeSQL.value);
    }
    // The service receives bare pointers while the members keep ownership, so it is built last,
    // when all three exist.
    auto service = projectrevision::Service::New(artifacts.get(), runCompiler.get(), revisionRepo.get());
    if (service.err)
        return service.err;
    revisions = std::move(service.value);
    return Error();
}

}  // namespace kor::app
