// The run history part of a project archive: a SQLite file holding the run
// records of one project (revisions, jobs, operations, attempts, result sets,
// derivations and the artifacts they name), built from the live metadata
// database, checked when an archive comes in, and merged back in one
// transaction. The readable side places the artifacts those records name
// inside the calculation folders of the archive.
#pragma once

#include "Context.h"
#include "Error.h"
#include "Job.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::sql {
class Database;
}
namespace kor::artifactstore {
class Store;
}

namespace kor::app {

class fileStore;
class readableProjectArchive;

inline constexpr const char* kRuntimeDatabaseMember = "runtime/runtime.sqlite";
inline constexpr const char* kRuntimeProjectMember = "runtime/project.json";

struct runtimeArchive {
    std::string DatabasePath;
    std::string ProjectPath;
    std::vector<std::string> ArtifactIDs; // ascending
};

struct runtimeArchiveArtifact {
    std::string ID;
    std::int64_t Size = 0;
};

// The project's run records staged below staging ("runtime/..."), or none
// when the project has no run history.
Result<std::optional<runtimeArchive>> buildRuntimeArchive(const Context& ctx, fileStore& files,
                                                          const std::string& projectID,
                                                          const std::string& staging);
Error exportRuntimeRows(const Context& ctx, sql::Database& live, const std::string& archivePath,
                        const std::string& projectID);
// The archive's artifacts by ascending id, or the first failed check. An
// archive written by a newer build (a higher schema version) is refused.
Result<std::vector<runtimeArchiveArtifact>>
validateRuntimeArchive(const Context& ctx, const std::string& path, const std::string& projectID);
// Merges the archive's rows of the project into live: all or nothing.
Error importRuntimeRows(const Context& ctx, sql::Database& live, const std::string& path,
                        const std::string& projectID);

// The runtime database's jobs, by creation time then id.
Result<std::vector<Job>> readableArchiveJobs(const Context& ctx, const runtimeArchive* archive);
// Places the sealed inputs and publications of every calculation and
// appends the recovery members (database, project record, artifacts).
Error captureReadableRuntime(const Context& ctx, readableProjectArchive& layout,
                             const runtimeArchive* archive, artifactstore::Store& artifacts);

const Error& errProjectIdentityExists(); // "project identity already exists"

} // namespace kor::app
