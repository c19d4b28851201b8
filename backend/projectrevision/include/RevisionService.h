// The project revision service: turns a run's snapshot into an immutable
// revision. Submit normalises and compiles the snapshot, stores every
// document as a content-addressed artifact, writes the revision manifest
// and has the repository commit the revision with a new job and its SOLVE
// operation. Nothing here is locked: only the commit decides whether the
// expected authoring version is still current.
#pragma once

#include "ProjectRevision.h"

#include <memory>

namespace kor::projectrevision {

class Service {
public:
    // All three collaborators are required; they are shared, not owned.
    static Result<std::unique_ptr<Service>> New(artifactstore::Store* artifacts, Compiler* compiler,
                                                Repository* repository);

    // On error the submission is empty.
    Result<Submission> Submit(const Context& ctx, const SubmitCommand& cmd) const;
    // Reads and verifies the manifest of a stored revision.
    Result<projectrevision::Manifest> Manifest(const Context& ctx,
                                               const std::string& revisionID) const;

private:
    Service(artifactstore::Store* artifacts, Compiler* compiler, Repository* repository)
        : artifacts(artifacts), compiler(compiler), repository(repository)
    {
    }
    artifactstore::Store* artifacts;
    Compiler* compiler;
    Repository* repository;
};

// The manifest's JSON text: compact, members in their fixed order.
std::string encodeManifest(const Manifest& manifest);
// A manifest read back; members in any order, unknown ones ignored.
Result<Manifest> decodeManifest(std::string_view text);

} // namespace kor::projectrevision
