// The checks of a compile input before anything is compiled: the compile
// mode and required parts, the mesh binding document, material and feature
// assignments, the physics capability table, the result-control catalog
// and one namespace of assignment ids. Every check returns all it finds;
// the caller decides whether an error stops the compile.
#pragma once

#include "AuthoringCapabilities.h"
#include "CompileInput.h"
#include "Diagnostic.h"

#include <string>
#include <utility>
#include <vector>

namespace kor::solverinput {

std::vector<Diagnostic> validateCompileInput(const AuthoringProjection& input);
// Also used on its own when a stored mesh binding is checked.
std::vector<Diagnostic> validateMeshBinding(const MeshBinding& binding);
std::vector<Diagnostic>
validateMaterialAssignments(const std::vector<MaterialAssignment>& materials);
std::vector<Diagnostic>
validateMaterialAssignmentItems(const std::vector<MaterialAssignment>& materials);
std::vector<Diagnostic> validateAssignmentIDNamespace(const AuthoringProjection& input);

std::vector<Diagnostic> validateFeatureAssignments(
    const std::vector<BoundaryAssignment>& boundaries, const std::vector<SourceAssignment>& sources,
    const std::vector<PortAssignment>& ports, const std::vector<CircuitAssignment>& circuits,
    const std::vector<MotionAssignment>& motions,
    const std::vector<InitialValueAssignment>& initialValues, const std::string& problemType);

// The effective capability of the row whose code equals problemType exactly,
// when that row allows the dimension.
std::pair<authoringCapability, bool> physicsCapabilityFor(const std::string& problemType,
                                                          std::int64_t dimension);
std::vector<Diagnostic> validatePhysicsCapability(const AuthoringProjection& input);
bool unverifiedBlockHasContent(const std::string& entry, const json::Value& value);
bool isVerifiedEmptyVirtualCoilConfiguration(const json::Value& value);
bool isNumericZero(const json::Value* value);

std::vector<Diagnostic> validateResultControlCatalog(std::int64_t schemaVersion,
                                                     const std::vector<ResultRequest>& items,
                                                     std::int64_t num);
std::vector<Diagnostic> validateResultControlDimensionOptions(const ResultControlCatalog& catalog,
                                                              std::int64_t dimension);
// Quantities that the catalog of result quantities does not offer for the
// params header's problem type, formulation and the dimension.
std::vector<Diagnostic> validateResultControlQuantities(const ResultControlCatalog& catalog,
                                                        const json::Value& params,
                                                        std::int64_t dimension);
std::vector<Diagnostic>
validateResultControlParameterReferences(const ResultControlCatalog& catalog,
                                         const json::Value& params);

} // namespace kor::solverinput
