// The run records: a Job runs one project revision; its Operations (one
// SOLVE, at most one PUBLISH_RESULT, one DERIVE per input digest) are
// carried out by numbered Attempts, at most one active at a time. Also the
// command records, the views and the sentinel errors of package runtime.
#pragma once

#include "Error.h"
#include "JsonValue.h"
#include "Rfc3339.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kor::runtime {

using Time = SysTime;
using JobStatus = std::string;      // QUEUED RUNNING POSTPROCESS DONE FAILED CANCELED
using OperationKind = std::string;  // SOLVE PUBLISH_RESULT DERIVE
using OperationState = std::string; // PENDING RUNNING SUCCEEDED FAILED CANCELED
using AttemptState = std::string;   // CLAIMED RUNNING SUCCEEDED FAILED CANCELED ABANDONED

inline constexpr const char* kKindSolve = "SOLVE";
inline constexpr const char* kKindPublishResult = "PUBLISH_RESULT";
inline constexpr const char* kKindDerive = "DERIVE";

bool validOperationKind(const OperationKind& k);
bool validOperationState(const OperationState& s);
bool terminalOperationState(const OperationState& s);
bool validAttemptState(const AttemptState& s);
bool activeAttemptState(const AttemptState& s);

struct Job {
    std::string ID;
    std::string ProjectID;
    std::string ProjectRevisionID;
    std::string Name;
    Time CreatedAt{};
    Time UpdatedAt{};
};

struct Operation {
    std::string ID;
    std::string JobID;
    OperationKind Kind;
    std::string InputDigest;
    OperationState State;
    std::optional<Time> CancelRequestedAt;
    std::optional<Time> LastCancelRequestedAt;
    std::int64_t RetryCount = 0;
    Time CreatedAt{};
    Time UpdatedAt{};
};

struct AttemptFact {
    std::string Code;
    std::string Message;
    std::optional<double> DurationMS;

    json::Value toJSON() const;
    static Result<AttemptFact> fromJSON(const json::Value& v);
};

struct AttemptArtifact {
    std::string Role;
    std::string ArtifactID;
    std::int64_t Size = 0;

    json::Value toJSON() const;
    static Result<AttemptArtifact> fromJSON(const json::Value& v);
};

struct Attempt {
    std::string ID;
    std::string OperationID;
    std::int64_t Number = 0;
    AttemptState State;
    std::string WorkerID;
    std::string WorkDir;
    std::optional<Time> ClaimExpiresAt;
    std::optional<Time> StartedAt;
    std::optional<Time> FinishedAt;
    std::optional<std::int64_t> ReturnCode;
    std::string ReasonCode;
    std::string ErrorMessage;
    bool Degraded = false;
    std::vector<AttemptFact> Facts;
    std::vector<AttemptArtifact> Artifacts;
    Time CreatedAt{};

    // The attempt's workspace folder name: the first 6 bytes of SHA-256(ID) in hex.
    std::string WorkspaceKey() const;
};

struct OperationView : Operation {
    std::vector<Attempt> Attempts; // ascending Number
};

struct JobView {
    runtime::Job Job;
    JobStatus Status;
    std::vector<OperationView> Operations; // ascending CreatedAt, then ID
};

struct SubmitJobCommand {
    std::string ProjectID;
    std::string ProjectRevisionID;
    std::string Name;
    std::string SolveInputDigest;
};

struct CreateOperationCommand {
    std::string JobID;
    OperationKind Kind;
    std::string InputDigest;
};

struct ClaimOperationCommand {
    std::string OperationID;
    std::string WorkerID;
    std::chrono::nanoseconds Lease{0};
};

struct StartAttemptCommand {
    std::string AttemptID;
    std::string WorkerID;
    std::string WorkDir;
};

struct CompleteAttemptCommand {
    std::string AttemptID;
    std::string WorkerID;
    AttemptState State;
    std::optional<std::int64_t> ReturnCode;
    std::string ReasonCode;
    std::string ErrorMessage;
    bool Degraded = false;
    std::vector<AttemptFact> Facts;
    std::vector<AttemptArtifact> Artifacts;
};

struct RequestCancelCommand {
    std::string OperationID;
};

struct RetryOperationCommand {
    std::string OperationID;
};

struct RecoverStaleCommand {
    Time Before{}; // the zero time: now
    bool AllActive = false;
};

// The clock and id generator of a repository; empty members take defaults.
struct repositoryOptions {
    std::function<Time()> now;
    std::function<std::string(const std::string& prefix)> newID;
};

const Error& ErrNotFound();
const Error& ErrInvalidCommand();
const Error& ErrInvalidStateTransition();
const Error& ErrNotClaimable();

} // namespace kor::runtime
