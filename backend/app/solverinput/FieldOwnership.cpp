// The single-field ownership check: in a compile of one field, no boundary,
// source or result request may be tagged for another field.
#include "AuthoringValidation.h"

#include "JsonText.h"

namespace kor::solverinput {

namespace {

// Compares the physics tag of boundaries, sources and result requests with the problem type of the
// document and gathers one error per mismatch, in that order. The assignments are checked first,
// so their errors are still returned when the result control text cannot be read.
constexpr const char* kInactive = "assignment belongs to a field which is not active";

void check(const std::string& physics, const std::string& active, const std::string& path,
           std::vector<Diagnostic>& out)
{
    // An empty tag passes, as it claims no other field. The comparison is exact, so a tag that
    // differs from the active field just in letter case is reported.
    if (!physics.empty() && physics != active)
        out.push_back(errorDiagnostic("coupling.inactive_physics", path + ".physics", kInactive));
}

std::string ownershipAt(const char* prefix, std::size_t i)
{
    return std::string(prefix) + "[" + std::to_string(i) + "]";
}

} // namespace

std::vector<Diagnostic> validateSingleFieldOwnership(const std::string& resultControlJSON,
                                                     const ParamsAuthoringDocumentV2& document)
{
    std::vector<Diagnostic> out;
    const std::string& active = document.Model.ProblemType;
    const auto& a = document.Assignments;
    // Boundaries may be absent, so its presence is tested before the size is read; an absent list
    // gives no errors.
    for (std::size_t i = 0; a.Boundaries && i < a.Boundaries->size(); ++i)
        check((*a.Boundaries)[i].Physics, active, ownershipAt("params.assignments.boundaries", i),
              out);
    for (std::size_t i = 0; a.Sources && i < a.Sources->size(); ++i)
        check((*a.Sources)[i].Physics, active, ownershipAt("params.assignments.sources", i), out);
    const auto parsed = json::parse(resultControlJSON);
    // A parse or decode error is not turned into a diagnostic here; the caller gets just the
    // assignment errors.
    if (parsed.err)
        return out;
    const auto rc = decodeResultControlDocument(parsed.value);
    if (rc.err)
        return out;
    for (std::size_t i = 0; i < rc.value.Requests.size(); ++i)
        check(rc.value.Requests[i].Physics, active, ownershipAt("result_control.requests", i), out);
    return out;
}

} // namespace kor::solverinput
