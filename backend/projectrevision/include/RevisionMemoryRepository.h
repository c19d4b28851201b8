// The revision repository in process memory, for a backend without a
// projects root. Project heads exist only after SetProjectHead; one lock
// covers each whole commit, and a commit changes nothing until all its
// checks have passed.
#pragma once

#include "ProjectRevision.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace kor::projectrevision {

class MemoryRepository final : public Repository {
public:
    // Called under the lock with the job and SOLVE operation of each commit,
    // so that the in-memory runtime repository can take them over.
    using CommitHook = std::function<void(const runtime::Job&, const runtime::Operation&)>;

    MemoryRepository(RepositoryOptions options,
                     std::vector<std::pair<std::string, std::string>> initialHeads = {},
                     CommitHook onCommit = {});

    void SetProjectHead(const std::string& projectID, const std::string& head);
    Result<Submission> Commit(const Context& ctx, const CommitCommand& cmd) override;
    Result<Revision> GetRevision(const Context& ctx, const std::string& revisionID) override;
    Result<Revision> GetRevisionForJob(const Context& ctx, const std::string& jobID) override;

private:
    Result<Submission> commitLocked(const CommitCommand& cmd);

    std::mutex mu;
    RepositoryOptions options;
    CommitHook onCommit;
    std::map<std::string, std::string> projects;
    std::map<std::string, artifactstore::Artifact> artifacts;
    std::map<std::string, Revision> revisions;
    std::map<std::string, std::map<std::string, std::string>> revisionLinks;
    std::map<std::string, runtime::Job> jobs;
    std::map<std::string, runtime::Operation> operations;
    std::map<std::string, std::string> jobRevisions;
};

} // namespace kor::projectrevision
