// Run submission: the request of the two run routes, the checks that the
// client still edits the stored authoring, the run revision compiler that
// turns a snapshot into the solver input, its manifest and post-processing
// request, and the answer written for an invalid run input.
#pragma once

#include "AssetCatalog.h"
#include "Error.h"
#include "HttpTypes.h"
#include "JsonValue.h"
#include "ProjectRevision.h"

#include <optional>
#include <string>

namespace kor::app {

// "invalid run input": the cause of every snapshot refusal answered 400.
const Error& errInvalidRunInput();

struct runAuthoredSnapshot {
    std::optional<json::Value> Params;        // null or absent: none
    std::optional<std::string> ResultControl; // raw JSON text; absent: none
};

struct createRunRequest {
    std::optional<std::int64_t> ScanPoint;
    std::optional<std::string> Name;
    std::string ExpectedAuthoringVersion;
    std::optional<runAuthoredSnapshot> AuthoredSnapshot;
    bool Force = false;
};

// Decodes the body's first JSON value strictly (unknown keys refused).
Result<createRunRequest> decodeCreateRunRequest(const json::Value& body, const std::string& raw);

// The posted snapshot must be complete and equal to the stored documents.
Error validateRunAuthoredSnapshot(const std::optional<runAuthoredSnapshot>& posted,
                                  const json::Value& storedParams,
                                  const std::string& storedResultControl);
// Canonical JSON text of a value: keys sorted, numbers as their literal.
Result<std::string> canonicalRunJSONValue(const json::Value& value);
Result<std::string> canonicalRunJSON(std::string_view bytes);
Result<bool> runJSONValuesMatch(const json::Value& a, const json::Value& b);
// The entry named `name` in the active generation (in every generation when
// none is active); nullptr when not found.
const assetFileEntry* activeMeshGenerationFile(const std::string& name,
                                               const meshManifest& manifest);

// 400 with the error's text, and "diagnostics" for a validation error that
// carries some.
void writeInvalidInputError(HttpResponse& res, const Error& err);

// The compiler of run revisions: decodes "params", "mesh-binding",
// "result-control" and "scan-point" and compiles them. No state.
class runRevisionCompiler final : public projectrevision::Compiler {
public:
    Result<projectrevision::Compilation>
    Compile(const Context& ctx, const projectrevision::Snapshot& snapshot) override;
};

} // namespace kor::app
