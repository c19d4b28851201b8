// Functions shared by the runtime repositories, so that their validation,
// views and status rules are identical: command checks with their error
// texts, the append rule for operations, the clock, ids, copies and views.
#pragma once

#include "RuntimeRecords.h"

#include <map>
#include <string>
#include <vector>

namespace kor::runtime {

Error validateSubmit(const SubmitJobCommand& cmd);
Error validateCreateOperation(const CreateOperationCommand& cmd);
Error validateDigest(const std::string& digest);
Error validateClaim(const ClaimOperationCommand& cmd);
Error validateStart(const StartAttemptCommand& cmd);
Error validateComplete(const CompleteAttemptCommand& cmd);
// Whether an operation of this kind and digest may join the job's operations.
Error validateOperationAppend(const std::vector<Operation>& existing, const OperationKind& kind,
                              const std::string& inputDigest);

// The options with their empty members filled by the defaults.
repositoryOptions normalizeOptions(repositoryOptions options);
// One reading of the options' clock, in UTC with nanoseconds.
Time normalizedNow(const repositoryOptions& options);
// prefix + "_" + 32 lower-case hex digits; throws std::runtime_error
// ("generate runtime id: ...") when the random source fails.
std::string randomID(const std::string& prefix);
Attempt cloneAttempt(const Attempt& a);
// Operations by CreatedAt then ID, attempts by Number, the derived status.
JobView projectJobView(std::vector<Operation> operations,
                       std::map<std::string, std::vector<Attempt>> attempts, const Job& job);
JobStatus deriveJobStatus(const std::vector<Operation>& operations);
std::string trimSpace(const std::string& s);

} // namespace kor::runtime
