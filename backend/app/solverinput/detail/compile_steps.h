// The steps of the compile pipeline that its files share: the header of the
// solver input, the projections of the assignments and of the result
// control, the manifest identity, the CAD-bound compile with its feature
// sections, and the small JSON helpers they all use. Not exported.
#pragma once

#include "AuthoringDocument.h"
#include "Compile.h"
#include "CompileInput.h"
#include "Diagnostic.h"
#include "JsonValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kor::solverinput::detail {

struct ParameterIdentity {
    std::int64_t NumericID = 0;
    std::string Name;
    std::int64_t Samples = 0;
};
using ParameterIdentities = std::map<std::string, ParameterIdentity>; // by trimmed id
using MaterialIDs = std::map<std::string, std::int64_t>;              // by trimmed id

struct ParamsHeader {
    json::Value Header;
    ParameterIdentities Parameters;
    MaterialIDs Materials;
    std::vector<Diagnostic> Diagnostics;
};

// ---- JSON helpers ----
std::string trimmed(std::string_view s);
// {"items": [], "num": 0}
json::Value emptySection();
json::Value tagList(const std::vector<std::int64_t>& tags);
// Sets "items" and "num" of the section at key, keeping its other members
// when it is an object.
void writeSection(json::Value& parent, const std::string& key, std::vector<json::Value> items);
// A deep copy of an assignment's properties, or an empty map for none.
json::Value propertyCopy(const json::Value& properties);

// ---- header and projections ----
Result<ParamsHeader> projectParamsAuthoringV2(const ParamsAuthoringDocumentV2& document);
std::pair<std::optional<ResultControlCatalog>, std::vector<Diagnostic>>
projectResultControlAuthoringV2(const std::string& resultControlJSON,
                                const ParameterIdentities& parameters);
Scope projectScope(const AuthoringScopeV2& scope, const std::string& defaultLevel);
std::pair<std::vector<MaterialAssignment>, std::vector<Diagnostic>>
projectMaterialAssignmentsV2(const ParamsAuthoringDocumentV2& document,
                             const MaterialIDs& materialIDs);
std::vector<BoundaryAssignment> projectBoundaryAssignmentsV2(
    const std::optional<std::vector<AuthoringBoundaryAssignmentV2>>& boundaries);
std::vector<SourceAssignment>
projectSourceAssignmentsV2(const std::optional<std::vector<AuthoringSourceAssignmentV2>>& sources);
std::vector<PortAssignment>
projectPortAssignmentsV2(const std::optional<std::vector<AuthoringPortAssignmentV2>>& ports);
std::vector<CircuitAssignment> projectCircuitAssignmentsV2(
    const std::optional<std::vector<AuthoringCircuitAssignmentV2>>& circuits);
// Motions whose speed parameter is unknown are left out.
std::vector<MotionAssignment> projectMotionAssignmentsV2(
    const std::optional<std::vector<AuthoringMotionAssignmentV2>>& motions, std::int64_t dimension,
    const std::vector<AuthoringCoordinateSystem>& systems, const ParameterIdentities& parameters);
// Always on every domain ("all"), whatever the authored scope.
std::vector<InitialValueAssignment> projectInitialAssignmentsV2(
    const std::optional<std::vector<AuthoringScopedAssignmentV2>>& initialValues);
// The authored-input record of the manifest.
json::Value authoredInputJSON(const AuthoringProjection& projection);

// ---- coupled problems ----
// Splits a coupled document into its two fields, compiles each on the
// single-field road (primary first) and merges the results.
Result<CompileResult> compileCoupledFields(const CompileRequest& request);

// ---- manifest ----
Error populateCADBoundManifestIdentity(CompilationManifest& manifest,
                                       const AuthoringProjection& projection);

// ---- CAD-bound compile ----
struct CompiledDocument {
    json::Value Params;
    std::vector<CompilationTrace> Traces;
    std::vector<Diagnostic> Diagnostics;
};
Result<CompiledDocument> compileCADBound(const AuthoringProjection& projection);
void canonicalizeProblemTypeForSolver(json::Value& params);
std::vector<Diagnostic>
omitUnreferencedParametricItems(json::Value& params,
                                const std::optional<ResultControlCatalog>& catalog);
// Stable: entries equal in both keys keep their order.
void sortTraces(std::vector<CompilationTrace>& traces);

// ---- feature sections ----
struct SurfaceOwner {
    std::string path;
    bool exclusive = false;
    std::string kind;
};
// The working state of one feature compile.
struct FeatureCompile {
    json::Value& params;
    const AuthoringProjection& projection;
    std::string problemType;
    std::vector<CompilationTrace> traces;
    std::vector<Diagnostic> diagnostics;
    std::map<std::int64_t, SurfaceOwner> owners;
    std::set<std::int64_t> movingDomains;
    Error failure;

    // The problem-type block, found again at each use: adding members to the
    // document may move it.
    json::Value& block() { return *params.find(problemType); }
    // Resolves one slot and appends its diagnostics; empty tags when it failed.
    std::pair<std::vector<std::int64_t>, bool> resolve(const Scope& scope, const std::string& level,
                                                       const std::string& path);
    void trace(const std::string& assignmentID, const std::string& slot, const std::string& level,
               std::vector<std::string> paths, const Scope& scope,
               const std::vector<std::int64_t>& tags);
    // The conductor-region check of electrostatic problems; false when a tag
    // is claimed twice where one claim is exclusive.
    bool claimConductorRegions(const std::vector<std::int64_t>& tags, const std::string& path,
                               const std::string& kind);
    std::string itemPath(const std::string& section, std::size_t index, const std::string& key,
                         const std::string& field) const;
};
Result<std::pair<std::vector<CompilationTrace>, std::vector<Diagnostic>>>
compileFeatureAssignments(json::Value& params, const AuthoringProjection& projection);
void compileBoundaryAssignments(FeatureCompile& fc);
void compileSourceAssignments(FeatureCompile& fc);
void compilePortAssignments(FeatureCompile& fc);
void compileCircuitAssignments(FeatureCompile& fc);

} // namespace kor::solverinput::detail
