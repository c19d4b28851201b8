// The runtime repository in process memory, used without a projects root.
// One lock guards everything and is held for the whole of each command;
// results are deep copies. Records are never removed.
#pragma once

#include "Repository.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kor::runtime {

class MemoryRepository final : public Repository {
public:
    explicit MemoryRepository(repositoryOptions options = {});

    Result<Attempt> ClaimOperation(const Context& ctx, const ClaimOperationCommand& cmd) override;
    Result<JobView> CompleteAttempt(const Context& ctx, const CompleteAttemptCommand& cmd) override;
    Result<JobView> CreateOperation(const Context& ctx, const CreateOperationCommand& cmd) override;
    Result<JobView> GetJob(const Context& ctx, const std::string& jobID) override;
    Result<std::vector<Attempt>> RecoverStaleAttempts(const Context& ctx,
                                                      const RecoverStaleCommand& cmd) override;
    Result<JobView> RequestCancel(const Context& ctx, const RequestCancelCommand& cmd) override;
    Result<JobView> RetryOperation(const Context& ctx, const RetryOperationCommand& cmd) override;
    Result<Attempt> StartAttempt(const Context& ctx, const StartAttemptCommand& cmd) override;
    Result<JobView> SubmitJob(const Context& ctx, const SubmitJobCommand& cmd) override;

private:
    friend void adoptSubmittedJob(MemoryRepository& repo, const Job& job, const Operation& solve);
    Result<JobView> viewLocked(const std::string& jobID) const;
    // The attempt's operation id and position, or nullptr.
    Attempt* findAttemptLocked(const std::string& attemptID);
    bool hasActiveAttemptLocked(const std::string& operationID) const;
    Result<JobView> operationCommandLocked(const std::string& operationID, bool retry);

    std::mutex mu;
    repositoryOptions options;
    std::map<std::string, Job> jobs;
    std::map<std::string, Operation> operations;
    std::map<std::string, std::vector<Attempt>> attempts;
};

// Takes over a job and its PENDING SOLVE operation that another in-memory
// store committed (the revision repository without a projects root), so
// that the run records of both stores name the same job.
void adoptSubmittedJob(MemoryRepository& repo, const Job& job, const Operation& solve);

} // namespace kor::runtime
