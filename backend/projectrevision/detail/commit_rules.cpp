// The commit checks run in a fixed order and report the first failure.
#include "detail/commit_rules.h"

#include "CanonicalJSON.h"
#include "QuotedText.h"
#include "RevisionErrors.h"
#include "RuntimeModel.h"

#include <map>
#include <set>
#include <stdexcept>

namespace kor::projectrevision::detail {

namespace {

// Checks a commit command, fills in default options and decides how a commit is run, without
// touching any storage. dispatchCommit calls validateCommit first, so the commit callback sees
// only commands that passed. The artifact check builds a map of sizes by id that the link check
// then uses to recognise registered artifacts. A project revision runs the callback directly; a
// simulation revision runs it inside the authority's action.
Error invalid(const std::string& detail)
{
    return Error::chain(ErrInvalidRevisionCommand().text() + ": " + detail,
                        ErrInvalidRevisionCommand());
}

// An empty string counts as blank too, because the search finds nothing in it either.
bool blank(const std::string& s)
{
    return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// Ties the revision to its command: the id must be the manifest's artifact id, and project,
// version and simulation must repeat the command's. Two empty simulation ids match, which is the
// project revision case.
bool wholeIdentity(const CommitCommand& cmd)
{
    const Revision& r = cmd.Revision;
    return !r.ID.empty() && r.ID == r.ManifestArtifactID && r.ProjectID == cmd.ProjectID &&
           r.AuthoringVersion == cmd.ExpectedAuthoringVersion && r.SimulationID == cmd.SimulationID;
}

// Fills sizes for validateLinks. An artifact may be listed twice with one size: 10 and 10 pass, 10
// and 12 are refused.
Error validateArtifacts(const CommitCommand& cmd, std::map<std::string, std::int64_t>& sizes)
{
    for (const artifactstore::Artifact& a : cmd.Artifacts) {
        if (!validArtifactID(a.ID) || a.Size < 0)
            return invalid("invalid registered artifact");
        const auto [it, added] = sizes.emplace(a.ID, a.Size);
        if (!added && it->second != a.Size)
            return invalid("artifact " + a.ID + " has conflicting sizes");
    }
    if (!sizes.count(cmd.Revision.ManifestArtifactID))
        return invalid("manifest artifact is not registered");
    if (!sizes.count(cmd.Revision.SolveInputArtifactID))
        return invalid("solver input artifact is not registered");
    return Error();
}

// Needs the sizes map already filled. A role may repeat only with the same artifact, and the
// "manifest" role must point to the revision's own manifest.
Error validateLinks(const CommitCommand& cmd, const std::map<std::string, std::int64_t>& sizes)
{
    std::map<std::string, std::string> roles;
    for (const ArtifactLink& l : cmd.Links) {
        if (!validRole(l.Role))
            return invalid("invalid artifact role " + quoted(l.Role));
        if (!validArtifactID(l.ArtifactID))
            return invalid("invalid artifact id");
        if (!sizes.count(l.ArtifactID))
            return invalid("link " + l.Role + " references an unregistered artifact");
        const auto [it, added] = roles.emplace(l.Role, l.ArtifactID);
        if (!added && it->second != l.ArtifactID)
            return invalid("duplicate artifact link role " + l.Role);
    }
    const auto manifest = roles.find("manifest");
    if (manifest == roles.end() || manifest->second != cmd.Revision.ManifestArtifactID)
        return invalid("manifest link is required");
    return Error();
}

} // namespace

Error validateCommit(const CommitCommand& cmd)
{
    if (blank(cmd.ProjectID) || blank(cmd.ExpectedAuthoringVersion))
        return invalid("project and expected authoring version are required");
    if (!wholeIdentity(cmd))
        return invalid("invalid revision identity");
    // The manifest id needs no test of its own, since wholeIdentity has already required it to
    // equal the revision id.
    if (!validArtifactID(cmd.Revision.ID) || !validArtifactID(cmd.Revision.SolveInputArtifactID))
        return invalid("invalid artifact id");
    std::map<std::string, std::int64_t> sizes;
    if (Error e = validateArtifacts(cmd, sizes))
        return e;
    return validateLinks(cmd, sizes);
}

// An empty withSimulationVersion stays empty, and dispatchCommit then refuses simulation commits.
RepositoryOptions normalizeOptions(RepositoryOptions options)
{
    if (!options.now)
        options.now = [] {
            // The system clock's own tick differs between platforms, so the time is cast to
            // nanoseconds.
            return std::chrono::time_point_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now());
        };
    if (!options.newID)
        options.newID = runtime::randomID;
    return options;
}

Result<Submission> dispatchCommit(const RepositoryOptions& options, const CommitCommand& cmd,
                                  const std::function<Result<Submission>()>& commit)
{
    if (Error e = validateCommit(cmd))
        return {{}, e};
    // The catch sits inside the action, so a std::runtime_error becomes an error result before it
    // could unwind through the authority. Other exception types pass through.
    auto guarded = [&]() -> Result<Submission> {
        try {
            return commit();
        } catch (const std::runtime_error& ex) {
            return {{}, Error::make(std::string("generate project revision id: ") + ex.what())};
        }
    };
    if (cmd.SimulationID.empty())
        return guarded();
    if (!options.withSimulationVersion)
        return {{}, invalid("simulation authoring authority is required")};
    // The authority returns only an Error, so the submission travels out through this captured
    // variable.
    Result<Submission> out;
    const Error refused = options.withSimulationVersion(cmd.ProjectID, cmd.SimulationID,
                                                        cmd.ExpectedAuthoringVersion, [&] {
                                                            out = guarded();
                                                            // Handing the commit's error back lets the authority
                                                            // see that its action failed.
                                                            return out.err;
                                                        });
    // Covers a refusal by the authority, where the action never ran and out is still empty, as
    // well as a commit error it passes on.
    if (refused)
        return {{}, refused};
    return out;
}

} // namespace kor::projectrevision::detail
