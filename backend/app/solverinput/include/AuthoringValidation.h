// Checks of a decoded authoring document before anything is projected from
// it, and the rewrite of complex harmonic excitations into magnitude and
// phase. Every problem is a diagnostic of severity "error"; the checks never
// stop at the first one.
#pragma once

#include "AuthoringDocument.h"
#include "Diagnostic.h"

#include <string>
#include <vector>

namespace kor::solverinput {

// The document check. The first element of allowSteadyCurrentTime, when
// present and true, permits time settings on a steady-current problem.
std::vector<Diagnostic>
validateParamsAuthoringV2(const ParamsAuthoringDocumentV2& document,
                          const std::vector<bool>& allowSteadyCurrentTime = {});
// The checks of an authoring save. A document that does not decode is one
// diagnostic and Decoded false (the save is refused); a decoded one carries
// the document check's diagnostics, which the save reports and the run
// enforces.
struct AuthoringSaveCheck {
    bool Decoded = false;
    std::vector<Diagnostic> Diagnostics;
};
AuthoringSaveCheck checkAuthoringAtSave(const json::Value& params);
// The diagnostic of a params document that does not decode.
Diagnostic authoringDecodeDiagnostic(const Error& err);

// One scope object at `path` ("params.assignments.materials[0].scope").
std::vector<Diagnostic> validateAuthoringScopeV2(const std::string& kind,
                                                 const std::string& entityLevel,
                                                 const std::string& meshGenerationID,
                                                 const std::vector<MeshRegionMember>& members,
                                                 const std::string& path);

// Rewrites, in place, every {"v_type": "complex", "value": {"real", "imag"}}
// of a harmonic problem's Dirichlet boundaries and phase-capable sources into
// "scalar const" with "value" the magnitude and "phase" in degrees.
std::vector<Diagnostic> resolveComplexExcitations(ParamsAuthoringDocumentV2& document);

// In a single-field compile: boundaries, sources and result requests whose
// "physics" names another field than the model's problem type.
std::vector<Diagnostic> validateSingleFieldOwnership(const std::string& resultControlJSON,
                                                     const ParamsAuthoringDocumentV2& document);

} // namespace kor::solverinput
