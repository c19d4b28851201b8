// The records of a project revision: a snapshot of authored documents and
// referenced artifacts, the compiler's documents, the revision manifest
// that lists them all, the immutable revision named by the manifest's
// artifact id, and the commit that registers it with its job and SOLVE
// operation. Also the two collaborators of the service: the compiler and
// the revision repository.
#pragma once

#include "ArtifactStore.h"
#include "Context.h"
#include "Error.h"
#include "Rfc3339.h"
#include "RuntimeRecords.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kor::projectrevision {

struct Document {
    std::string Role;
    std::string Content; // JSON text
};

struct ArtifactReference {
    std::string Role;
    std::string ArtifactID;
};

struct Snapshot {
    std::vector<Document> Documents;
    std::vector<ArtifactReference> References;
    bool Force = false;
};

struct SubmitCommand {
    std::string ProjectID;
    std::string SimulationID;
    std::string ExpectedAuthoringVersion;
    std::string Name;
    std::vector<Document> Documents;
    std::vector<ArtifactReference> References;
    bool Force = false;
};

struct Compilation {
    std::vector<Document> Documents;
};

struct ManifestArtifact {
    std::string Role;
    std::string ArtifactID;
    std::int64_t Size = 0;
};

struct Manifest {
    std::int64_t SchemaVersion = 0;
    std::string ProjectID;
    std::string SimulationID;
    std::string AuthoringVersion;
    std::vector<ManifestArtifact> Authored;
    std::vector<ManifestArtifact> Compiled;
    std::vector<ManifestArtifact> References;
};

struct ArtifactLink {
    std::string Role;
    std::string ArtifactID;
};

struct Revision {
    std::string ID;
    std::string ProjectID;
    std::string SimulationID;
    std::string AuthoringVersion;
    std::string ManifestArtifactID;
    std::string SolveInputArtifactID;
    SysTime CreatedAt{};
};

struct CommitCommand {
    std::string ProjectID;
    std::string SimulationID;
    std::string ExpectedAuthoringVersion;
    std::string Name;
    projectrevision::Revision Revision;
    std::vector<artifactstore::Artifact> Artifacts;
    std::vector<ArtifactLink> Links;
};

struct Submission {
    projectrevision::Revision Revision;
    runtime::Job Job;
    runtime::Operation SolveOperation;
};

class Compiler {
public:
    virtual ~Compiler() = default;
    virtual Result<Compilation> Compile(const Context& ctx, const Snapshot& snapshot) = 0;
};

class Repository {
public:
    virtual ~Repository() = default;
    virtual Result<Submission> Commit(const Context& ctx, const CommitCommand& cmd) = 0;
    virtual Result<Revision> GetRevision(const Context& ctx, const std::string& revisionID) = 0;
    virtual Result<Revision> GetRevisionForJob(const Context& ctx, const std::string& jobID) = 0;
};

// The simulation authoring authority: runs action only while the
// simulation's authoring version text equals expected, under the store's
// own lock; otherwise the store's error (a version conflict or a missing
// simulation).
using SimulationVersionGuard =
    std::function<Error(const std::string& projectID, const std::string& simulationID,
                        const std::string& expected, const std::function<Error()>& action)>;

// The clock, id generator and simulation authority of a repository; empty
// members take their defaults (UTC now, prefix_ + 32 random hex digits,
// no authority).
struct RepositoryOptions {
    std::function<SysTime()> now;
    std::function<std::string(const std::string& prefix)> newID;
    SimulationVersionGuard withSimulationVersion;
};

} // namespace kor::projectrevision
