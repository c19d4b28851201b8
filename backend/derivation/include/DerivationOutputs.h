// What a derivation workspace's "output" folder must hold after the
// "derive" tool: the derivation report, one dataset per view filter and one
// value file per evaluation, each echoing the sealed recipe; and the sealing
// of those files as artifacts. The tool is an outside program: the folder is
// walked and read without following a symbolic link, and anything but
// regular files and folders is refused.
#pragma once

#include "ArtifactStore.h"
#include "Context.h"
#include "DerivationRecipe.h"
#include "Error.h"
#include "JsonValue.h"
#include "ValueResult.h"

#include <map>
#include <string>
#include <vector>

namespace kor::derivation {

// What the checks take from an attempt's calculation input plan.
struct CalculationInputPlan {
    RecipeSpec Recipe;
    bool NeedsCanonical = false;
    std::vector<json::Value> Supports; // manifest support records, in manifest order
    std::vector<json::Value> Series;   // manifest "field_frames" series records, in manifest order
    std::map<std::string, json::Value> SeriesByID;

    bool empty() const { return Recipe.Filters.empty() && Recipe.Evaluations.empty(); }
};

struct SealedOutput {
    std::string Role;
    artifactstore::Artifact Artifact;
};

struct CheckedOutputs {
    std::vector<ValueResult> Values; // recipe order
    std::vector<std::string> Paths;  // sorted, relative to output/
};

inline constexpr std::int64_t kReportSchemaVersion = 2;
inline constexpr std::int64_t kWorkspaceSchemaVersion = 2;
// The largest JSON file read from a workspace.
inline constexpr std::int64_t kMaxOutputJSONBytes = std::int64_t{64} << 20;

// output/derivation_report.json with no views and no values.
Error writeEmptyDerivationReport(const Context& ctx, const std::string& workspace,
                                 const std::string& resultSetID);

Result<CheckedOutputs> validateDerivationOutputs(const Context& ctx, const std::string& workspace,
                                                 const std::string& resultSetID,
                                                 const CalculationInputPlan& plan);
Result<std::vector<ValueResult>> validateValueOutputs(const Context& ctx,
                                                      const std::string& workspace,
                                                      const std::string& resultSetID,
                                                      const CalculationInputPlan& plan);
Error validateValueResultAgainstRecipe(const std::string& resultSetID,
                                       const std::map<std::string, json::Value>& seriesByID,
                                       const ValueResult& value, const Evaluation& evaluation);

// Reads root/rel (never through a link) as exactly one JSON value; a second
// value after it fails with "trailing JSON value". Objects come back as maps.
Result<json::Value> decodeStrictJSONFile(const Context& ctx, const std::string& root,
                                         const std::string& rel);
// Equal as generic JSON values: key order and number spelling do not count.
bool jsonValuesEqual(const json::Value& a, const json::Value& b);
// The regular files under folder, relative with "/", sorted; a link or any
// other entry fails with "derived output is not a regular file: <path>".
Result<std::vector<std::string>> collectOutputFiles(const Context& ctx, const std::string& folder);
// Stores each file (sorted) with the role "derived/<path>".
Result<std::vector<SealedOutput>> sealOutputs(const Context& ctx, artifactstore::Store& store,
                                              const std::string& outputFolder,
                                              std::vector<std::string> paths);

} // namespace kor::derivation
