// The solver input compiler's entry: a run's authoring snapshot (params
// document, authored result control) and the active mesh binding compile
// into the solver input document ("Kor.json"), the post-processing request
// and the compilation manifest, or stop with diagnostics. Every document is
// written with map keys in byte order and traces in a stable order, so one
// snapshot always compiles to the same bytes.
#pragma once

#include "CompileInput.h"
#include "Diagnostic.h"
#include "Error.h"
#include "JsonValue.h"
#include "MeshBinding.h"
#include "PostprocessingRequest.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kor::solverinput {

// "solver input validation failed": every validation error wraps it.
const Error& ErrValidationFailed();

// The diagnostics of a compile that stopped on errors, carried by the
// error that validationError returns.
struct ValidationError final : ErrorPayload {
    std::vector<Diagnostic> Diagnostics;
};
// "solver input validation failed: <code> at <path>: <message>" of the first
// error diagnostic (the sentinel's text alone when there is none); wraps
// ErrValidationFailed and carries the diagnostics.
Error validationError(std::vector<Diagnostic> diagnostics);

struct AuthoringSnapshot {
    json::Value Params;            // the params document (an object)
    std::string ResultControlJSON; // empty: none
};

struct CompileRequest {
    AuthoringSnapshot Snapshot;
    solverinput::MeshBinding MeshBinding;
    bool Force = false;
    bool AllowSteadyCurrentTime = false;
};

struct CompilationManifest {
    std::optional<json::Value> ScanPoint;
    std::vector<GlobalParameterSnapshot> GlobalParameters;
    std::int64_t SchemaVersion = 1;
    std::string Mode;
    std::string KorSHA256;
    std::string AuthoredInputSHA256;
    std::string MeshBindingSHA256;
    std::string GeometryGenerationID;
    std::string MeshGenerationID;
    std::string TopologyHash;
    std::string MeshHash;
    std::string PostprocessingSHA256;
    std::vector<PostprocessingProjection> PostprocessingProjections;
    std::vector<CompilationTrace> Trace;
    json::Value toJSON() const;
};

struct CompileResult {
    std::string SolverInput;
    std::optional<std::string> Postprocessing;
    CompilationManifest Manifest;
    std::vector<Diagnostic> Diagnostics;
};

// On failure the result still carries the diagnostics gathered so far.
Result<CompileResult> Compile(const CompileRequest& request);

// The lower-case hex SHA-256 of the value's compact JSON.
Result<std::string> canonicalJSONHash(const json::Value& value);

// The projected records in their JSON member order (for the authored-input
// digest of the manifest).
json::Value scopeJSON(const Scope& scope);
json::Value resultControlCatalogJSON(const ResultControlCatalog& catalog);

} // namespace kor::solverinput
