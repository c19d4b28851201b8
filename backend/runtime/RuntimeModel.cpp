// The shared rules of the runtime repositories: value sets, command
// validation, the operation append rule, ids, the attempt workspace key,
// the fact and artifact JSON forms, views and the derived job status.
#include "RuntimeModel.h"
#include "Ids.h"
#include "Sha256.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace kor::runtime {

namespace {

// Compares by content and exactly: " RUNNING" or "running" matches nothing, so callers that accept
// padded text must trim it first.
bool one_of(const std::string& s, std::initializer_list<const char*> values)
{
    return std::any_of(values.begin(), values.end(), [&s](const char* v) { return s == v; });
}

// The sentinel is chained as well as quoted, so the added detail does not replace the kind of
// error.
Error invalidModel(const char* detail)
{
    return Error::chain(ErrInvalidCommand().text() + ": " + detail, ErrInvalidCommand());
}

Error refused(const char* detail)
{
    return Error::chain(ErrInvalidStateTransition().text() + ": " + detail,
                        ErrInvalidStateTransition());
}

// Uppercase hex is refused so that a digest has one spelling. The plain string comparisons of
// digests and artifact ids elsewhere depend on that.
bool is_lower_sha256(const std::string& s)
{
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Returns the last match in vector order, or null when the kind is absent, so the caller's
// ordering decides which one wins. The pointer refers into ops and is valid only while that vector
// is left unchanged.
const Operation* last_of_kind(const std::vector<Operation>& ops, const char* kind)
{
    const Operation* found = nullptr;
    for (const Operation& op : ops)
        if (op.Kind == kind)
            found = &op;
    return found;
}

} // namespace

// Built on first use and then shared: a function-local static is initialised once, even with
// several threads, and does not depend on the initialisation order of other files.
const Error& ErrNotFound()
{
    static const Error e = Error::make("runtime resource not found");
    return e;
}

const Error& ErrInvalidCommand()
{
    static const Error e = Error::make("invalid runtime command");
    return e;
}

const Error& ErrInvalidStateTransition()
{
    static const Error e = Error::make("invalid runtime state transition");
    return e;
}

const Error& ErrNotClaimable()
{
    static const Error e = Error::make("operation is not claimable");
    return e;
}

bool validOperationKind(const OperationKind& k)
{
    return one_of(k, {kKindSolve, kKindPublishResult, kKindDerive});
}
bool validOperationState(const OperationState& s)
{
    return one_of(s, {"PENDING", "RUNNING", "SUCCEEDED", "FAILED", "CANCELED"});
}
// A terminal operation can no longer be canceled. FAILED and CANCELED can still be reopened by a
// retry, SUCCEEDED cannot.
bool terminalOperationState(const OperationState& s)
{
    return one_of(s, {"SUCCEEDED", "FAILED", "CANCELED"});
}
// ABANDONED exists for attempts only. Recovery writes it, and validateComplete refuses it as an
// outcome reported by a worker.
bool validAttemptState(const AttemptState& s)
{
    return one_of(s, {"CLAIMED", "RUNNING", "SUCCEEDED", "FAILED", "CANCELED", "ABANDONED"});
}
// The same two states are spelled out in the idx_attempts_one_active index and in the repository's
// SQL, so a change here has to be made there too.
bool activeAttemptState(const AttemptState& s)
{
    return one_of(s, {"CLAIMED", "RUNNING"});
}

std::string trimSpace(const std::string& s)
{
    // For "  a b \n" the first kept index is 2 and the last is 4, so 4 - 2 + 1 = 3 characters
    // remain: "a b". Inner blanks stay.
    const auto b = s.find_first_not_of(" \t\r\n\v\f");
    // Text with nothing but blanks has to leave here, because substr throws when its start is
    // npos.
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1);
}

// A default Error means success, which is what the callers' "if (Error e = ...)" tests rely on.
Error validateDigest(const std::string& digest)
{
    return is_lower_sha256(digest) ? Error()
                                   : invalidModel("input digest must be a lowercase SHA256");
}

Error validateSubmit(const SubmitJobCommand& cmd)
{
    if (trimSpace(cmd.ProjectID).empty() || trimSpace(cmd.ProjectRevisionID).empty())
        return invalidModel("project and project revision are required");
    // The digest is not trimmed: one trailing blank makes it 65 characters long and it is refused.
    return validateDigest(cmd.SolveInputDigest);
}

Error validateCreateOperation(const CreateOperationCommand& cmd)
{
    // SOLVE is refused because InsertSubmittedJob creates it together with its job, so a job gets
    // its solve there and not through this command.
    if (trimSpace(cmd.JobID).empty() || !validOperationKind(cmd.Kind) || cmd.Kind == kKindSolve)
        return invalidModel("job and non-SOLVE operation kind are required");
    return validateDigest(cmd.InputDigest);
}

Error validateClaim(const ClaimOperationCommand& cmd)
{
    // A lease of zero would expire at the moment of the claim, and StartAttempt demands an expiry
    // strictly after its own time.
    if (trimSpace(cmd.OperationID).empty() || trimSpace(cmd.WorkerID).empty() ||
        cmd.Lease.count() <= 0)
        return invalidModel("operation, worker, and positive lease are required");
    return Error();
}

Error validateStart(const StartAttemptCommand& cmd)
{
    if (trimSpace(cmd.AttemptID).empty() || trimSpace(cmd.WorkerID).empty() ||
        trimSpace(cmd.WorkDir).empty())
        return invalidModel("attempt, worker, and work directory are required");
    return Error();
}

Error validateComplete(const CompleteAttemptCommand& cmd)
{
    if (trimSpace(cmd.AttemptID).empty() || trimSpace(cmd.WorkerID).empty())
        return invalidModel("attempt and worker are required");
    if (!one_of(cmd.State, {"SUCCEEDED", "FAILED", "CANCELED"}))
        return invalidModel("completion state must be terminal worker outcome");
    // Maps each trimmed role to its artifact. Repeating a role with the same artifact id passes,
    // while "log" with one id and " log" with another is refused, since both trim to "log".
    std::map<std::string, std::string> roles;
    for (const AttemptArtifact& a : cmd.Artifacts) {
        const std::string role = trimSpace(a.Role);
        if (role.empty() || a.Size < 0 || !is_lower_sha256(a.ArtifactID))
            return invalidModel("invalid attempt artifact");
        const auto [it, inserted] = roles.emplace(role, a.ArtifactID);
        if (!inserted && it->second != a.ArtifactID)
            return invalidModel("duplicate attempt artifact role");
    }
    for (const AttemptFact& f : cmd.Facts)
        if (f.Code.empty())
            return invalidModel("attempt fact code is required");
    return Error();
}

Error validateOperationAppend(const std::vector<Operation>& existing, const OperationKind& kind,
                              const std::string& inputDigest)
{
    // For SOLVE and PUBLISH_RESULT an operation of that kind blocks a second one whatever its
    // state, even FAILED; such a row is retried, not replaced. DERIVE is blocked only by an equal
    // digest: with digest A stored, B passes and A is refused. The unique indexes on operations
    // hold the same rule in the database.
    for (const Operation& op : existing)
        if (op.Kind == kind && (kind != kKindDerive || op.InputDigest == inputDigest))
            return refused("operation already exists");
    const Operation* solve = last_of_kind(existing, kKindSolve);
    if (solve == nullptr || solve->State != "SUCCEEDED")
        return refused("solve must succeed first");
    // A derivation needs both earlier stages: the solve checked above and the publication checked
    // here.
    if (kind == kKindDerive) {
        const Operation* publish = last_of_kind(existing, kKindPublishResult);
        if (publish == nullptr || publish->State != "SUCCEEDED")
            return refused("result publication must succeed first");
    }
    return Error();
}

// Fills in only what is unset, so a clock or id source given by the caller is kept. Afterwards
// both functions can be called without a test for emptiness.
repositoryOptions normalizeOptions(repositoryOptions options)
{
    if (!options.now)
        options.now = [] {
            // The tick of system_clock differs between standard libraries, so it is converted to
            // nanoseconds explicitly.
            return std::chrono::time_point_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now());
        };
    if (!options.newID)
        options.newID = randomID;
    return options;
}

Time normalizedNow(const repositoryOptions& options)
{
    // Time points carry no monotonic reading or zone: system_clock is UTC.
    return options.now();
}

// Sixteen random bytes become 32 hex digits, so the prefix "op" gives "op_" plus 32 digits, 35
// characters in all. A failed random source throws, because the string result has no room for an
// Error and a predictable id must not get out.
std::string randomID(const std::string& prefix)
{
    std::uint8_t bytes[16];
    if (!random_bytes(bytes, sizeof bytes))
        throw std::runtime_error("generate runtime id: random source failed");
    return prefix + "_" + hex_lower(bytes, sizeof bytes);
}

// Derived from the ID alone, so the same attempt gives the same key at any time. Six of the 32
// digest bytes are used, which makes 12 hex characters.
std::string Attempt::WorkspaceKey() const
{
    const Sha256::Digest d = Sha256::of(ID);
    return hex_lower(d.data(), 6);
}

Attempt cloneAttempt(const Attempt& a)
{
    return a; // every member is a value: the copy shares nothing
}

// Takes both containers by value because it sorts them and moves the attempts out. Callers that no
// longer need theirs can move them in.
JobView projectJobView(std::vector<Operation> ops,
                       std::map<std::string, std::vector<Attempt>> attempts, const Job& job)
{
    // The repositories mostly hand them over in order: sorted only when they are not.
    const auto earlier = [](const Operation& a, const Operation& b) {
        // The ID breaks ties between equal creation times, so the order does not vary from one
        // read to the next.
        return a.CreatedAt != b.CreatedAt ? a.CreatedAt < b.CreatedAt : a.ID < b.ID;
    };
    if (!std::is_sorted(ops.begin(), ops.end(), earlier))
        std::sort(ops.begin(), ops.end(), earlier);
    JobView view;
    view.Job = job;
    // Has to follow the sort, since the status looks at the last operation of a kind.
    view.Status = deriveJobStatus(ops);
    for (const Operation& op : ops) {
        OperationView ov;
        // Assigns only the Operation part of the view; the attempts are filled in separately
        // below.
        static_cast<Operation&>(ov) = op;
        // For an operation without attempts the lookup creates an empty list, which is the wanted
        // result. The map belongs to this call, so the added entry is seen by nobody else.
        ov.Attempts = std::move(attempts[op.ID]);
        const auto before = [](const Attempt& a, const Attempt& b) { return a.Number < b.Number; };
        if (!std::is_sorted(ov.Attempts.begin(), ov.Attempts.end(), before))
            std::sort(ov.Attempts.begin(), ov.Attempts.end(), before);
        view.Operations.push_back(std::move(ov));
    }
    return view;
}

// Only SOLVE and PUBLISH_RESULT count. With both SUCCEEDED and a DERIVE that FAILED, the job is
// still DONE.
JobStatus deriveJobStatus(const std::vector<Operation>& ops)
{
    const Operation* solve = last_of_kind(ops, kKindSolve);
    if (solve == nullptr)
        return "FAILED";
    if (solve->State == "PENDING")
        return "QUEUED";
    if (solve->State != "SUCCEEDED")
        return solve->State == "RUNNING" ? "RUNNING" : solve->State; // FAILED or CANCELED
    // A missing publication counts as one still to come: after a successful solve the job stays in
    // POSTPROCESS until a PUBLISH_RESULT is appended and finishes.
    const Operation* publish = last_of_kind(ops, kKindPublishResult);
    if (publish == nullptr || publish->State == "PENDING" || publish->State == "RUNNING")
        return "POSTPROCESS";
    if (publish->State == "SUCCEEDED")
        return "DONE";
    return publish->State; // FAILED or CANCELED
}

json::Value AttemptFact::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("code", Code);
    if (!Message.empty())
        v.set("message", Message);
    // Tests presence, not value, so a duration of 0 is written while an unset one is left out.
    if (DurationMS)
        v.set("duration_ms", *DurationMS);
    return v;
}

Result<AttemptFact> AttemptFact::fromJSON(const json::Value& v)
{
    if (!v.is_object())
        return {{}, Error::make("decode attempt fact: not an object")};
    AttemptFact f;
    const json::Value* code = v.find("code");
    const json::Value* message = v.find("message");
    const json::Value* duration = v.find("duration_ms");
    // A missing or null member is accepted and keeps its default; a member of another type fails
    // the whole fact. Members with other names are ignored.
    if ((code && !code->is_null() && !code->is_string()) ||
        (message && !message->is_null() && !message->is_string()) ||
        (duration && !duration->is_null() && !duration->is_number()))
        return {{}, Error::make("decode attempt fact: member of the wrong type")};
    if (code && code->is_string())
        f.Code = code->text();
    if (message && message->is_string())
        f.Message = message->text();
    if (duration && duration->is_number()) {
        f.DurationMS = duration->as_double();
        // A zero duration has no sign: "-0" would read back as the integer 0
        // and the column would not survive its own round trip.
        if (f.DurationMS && *f.DurationMS == 0)
            f.DurationMS = 0.0;
    }
    return {std::move(f), Error()};
}

json::Value AttemptArtifact::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("role", Role);
    v.set("artifact_id", ArtifactID);
    v.set("size", static_cast<long long>(Size));
    return v;
}

Result<AttemptArtifact> AttemptArtifact::fromJSON(const json::Value& v)
{
    if (!v.is_object())
        return {{}, Error::make("decode attempt artifact: not an object")};
    AttemptArtifact a;
    const json::Value* role = v.find("role");
    const json::Value* id = v.find("artifact_id");
    const json::Value* size = v.find("size");
    // A size must also be convertible by as_int64. The check here is what allows the result to be
    // dereferenced below without another test.
    if ((role && !role->is_null() && !role->is_string()) ||
        (id && !id->is_null() && !id->is_string()) ||
        (size && !size->is_null() && !(size->is_number() && size->as_int64())))
        return {{}, Error::make("decode attempt artifact: member of the wrong type")};
    if (role && role->is_string())
        a.Role = role->text();
    if (id && id->is_string())
        a.ArtifactID = id->text();
    if (size && size->is_number())
        a.Size = *size->as_int64();
    return {std::move(a), Error()};
}

} // namespace kor::runtime
