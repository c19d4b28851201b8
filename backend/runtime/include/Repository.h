// The runtime repository: the commands on jobs, operations and attempts.
// Every command applies completely or leaves the store unchanged; missing
// records give ErrNotFound, bad fields errors wrapping ErrInvalidCommand,
// refused transitions ErrInvalidStateTransition, refused claims
// ErrNotClaimable. Safe for use by several threads at once.
#pragma once

#include "Context.h"
#include "RuntimeRecords.h"

#include <vector>

namespace kor::runtime {

class Repository {
public:
    virtual ~Repository() = default;
    virtual Result<Attempt> ClaimOperation(const Context& ctx,
                                           const ClaimOperationCommand& cmd) = 0;
    virtual Result<JobView> CompleteAttempt(const Context& ctx,
                                            const CompleteAttemptCommand& cmd) = 0;
    virtual Result<JobView> CreateOperation(const Context& ctx,
                                            const CreateOperationCommand& cmd) = 0;
    virtual Result<JobView> GetJob(const Context& ctx, const std::string& jobID) = 0;
    virtual Result<std::vector<Attempt>> RecoverStaleAttempts(const Context& ctx,
                                                              const RecoverStaleCommand& cmd) = 0;
    virtual Result<JobView> RequestCancel(const Context& ctx, const RequestCancelCommand& cmd) = 0;
    virtual Result<JobView> RetryOperation(const Context& ctx,
                                           const RetryOperationCommand& cmd) = 0;
    virtual Result<Attempt> StartAttempt(const Context& ctx, const StartAttemptCommand& cmd) = 0;
    virtual Result<JobView> SubmitJob(const Context& ctx, const SubmitJobCommand& cmd) = 0;
};

} // namespace kor::runtime
