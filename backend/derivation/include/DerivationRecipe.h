// Derivation recipes: the draft a client posts (view filters and
// evaluations), its normalisation, its checks against a result set
// manifest, and the sealed recipe handed to the "derive" tool. Every refusal
// wraps errInvalidDerivationRecipe().
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::derivation {

// Three numbers when given; empty when absent.
using Vector3 = std::vector<double>;

struct ViewFilter {
    std::string ID;
    std::string Type; // "clip", "slice", "contour", "streamline"
    std::string Field;
    Vector3 Origin;
    Vector3 Normal;
    std::optional<std::int64_t> Levels;
    std::string SeedShape; // "circle" or "rectangle"
    Vector3 SeedCenter;
    Vector3 SeedNormal;
    std::optional<double> SeedRadius;
    std::optional<double> SeedWidth;
    std::optional<double> SeedHeight;
    std::optional<std::int64_t> NPoints;
    std::string Label;
};

struct FieldSelection {
    std::string Name;
    std::string Association; // "point" or "cell"
    std::string Component;   // "x", "y", "z", "scalar", "vector", "magnitude"
};

struct ExpressionConstant {
    std::optional<double> Value;
    std::string Unit;
};

struct ExpressionBinding {
    std::string Symbol;
    std::optional<FieldSelection> Field;
    std::optional<ExpressionConstant> Constant;
};

struct Expression {
    std::string ID;
    std::string Label;
    std::string Text;
    std::vector<ExpressionBinding> Bindings;
};

struct EvaluationSource {
    std::string Kind; // "canonical_result" or "field_series"
    std::string SeriesID;
};

struct ScopeOrigin {
    std::string Kind;
    std::string SelectionID;
    std::string Label;
};

struct EvaluationScope {
    std::string Kind; // "all", "top_domains", "boundaries", "edges"
    std::vector<std::int64_t> IDs;
    std::optional<ScopeOrigin> Origin;
};

struct Evaluation {
    std::string ID;
    std::string Label;
    std::string Kind; // "reduction", "point", "measurement"
    std::string Operator;
    std::string Support; // "volume", "surface", "line", "point", "distance"
    EvaluationSource Source;
    EvaluationScope Scope;
    std::optional<FieldSelection> Field;
    std::vector<Expression> Expressions;
    Vector3 Point;
    std::vector<Vector3> Points;
};

struct RecipeDraft {
    std::vector<ViewFilter> Filters;
    std::vector<Evaluation> Evaluations;
};

struct RecipeSpec {
    std::int64_t SchemaVersion = 0;
    json::Value Postprocessing; // an object
    std::vector<ViewFilter> Filters;
    std::vector<Evaluation> Evaluations;
};

inline constexpr std::int64_t kRecipeSchemaVersion = 1;
inline constexpr std::int64_t kMaxSeedPoints = 2048;
// Bounds of one recipe, so that a small body cannot ask for unbounded work.
inline constexpr std::size_t kMaxRecipeFilters = 64;
inline constexpr std::size_t kMaxRecipeEvaluations = 256;
inline constexpr std::int64_t kMaxStreamlinePoints = 1000000;
// The seed count of a streamline filter without "n_points".
inline constexpr std::int64_t kDefaultSeedPoints = 64;

// "invalid derivation recipe".
const Error& errInvalidDerivationRecipe();

// Reads a draft (a request body's value): declared types only, and unless
// ignoreUnknown no other keys. The errors name the member; they do not wrap
// the sentinel.
Result<RecipeDraft> decodeRecipeDraft(const json::Value& v, bool ignoreUnknown = false);
// Reads a sealed recipe (any key order) strictly.
Result<RecipeSpec> decodeRecipeSpec(const json::Value& v);

// Copies with the texts trimmed; nothing else changes.
RecipeDraft NormalizeRecipeDraft(const std::vector<ViewFilter>& filters,
                                 const std::vector<Evaluation>& evaluations);
FieldSelection normalizeFieldSelection(const std::string& name, const std::string& association,
                                       const std::string& component);

// Checks normalised filters and evaluations against a result set manifest
// (its JSON); the first failure is returned.
Error ValidateRecipeDraft(const std::vector<ViewFilter>& filters,
                          const std::vector<Evaluation>& evaluations, const json::Value& manifest);

// The sealed recipe's JSON: schema version 1, the post-processing object
// (empty bytes read as {}), the normalised filters and evaluations.
Result<std::string> MarshalRecipe(const std::vector<ViewFilter>& filters,
                                  const std::vector<Evaluation>& evaluations,
                                  std::string_view postprocessing);

// The JSON records, keys in their declared order, empty keys left out.
json::Value viewFilterJSON(const ViewFilter& f);
json::Value evaluationJSON(const Evaluation& e);
json::Value evaluationSourceJSON(const EvaluationSource& s);
json::Value evaluationScopeJSON(const EvaluationScope& s);

// prefix + "_" + 32 lower-case hex digits from the system random source;
// a failing source ends the process.
std::string randomID(std::string_view prefix);

} // namespace kor::derivation
