// What the solver input compiler knows before it sees a document: the
// physics capability table, the entity level of source kinds, parameter and
// field units, scan targets and the problem-code sets; and two services
// used outside a compile: the seed authoring document of a new simulation
// and the rebinding of authored mesh scopes to a newer generated mesh. The
// tables are built once, before any request, and only read afterwards.
#pragma once

#include "Error.h"
#include "JsonValue.h"
#include "MeshBinding.h"

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kor::solverinput {

struct authoringCapabilityOverride {
    std::vector<std::string> Boundaries, Ports, Circuits;
};

struct physicsCapability {
    std::string ProblemType;
    std::string Family;                    // "electric", "magnetic", "thermal", "mechanical"
    std::string Regime;                    // "steady", "harmonic", "transient", "modal"
    std::vector<std::string> Formulations; // empty: all
    std::vector<std::int64_t> Dimensions;  // empty: 2 and 3
    std::vector<std::string> Boundaries, Sources2D, Sources3D, Ports, Circuits;
    bool InitialValues = false;
    bool Motion = false;
    std::optional<authoringCapabilityOverride> In2D, In3D;
};

struct authoringCapability {
    std::set<std::string> Boundaries, Sources, Ports, Circuits;
    bool InitialValues = false;
    bool Motion = false;
};

// The 18 entries, looked up by exact problem code.
const std::vector<physicsCapability>& physicsCapabilityTable();
const physicsCapability* findPhysicsCapability(std::string_view problemType);
// True when the entry allows the dimension (an empty list allows 2 and 3).
bool capabilityAllowsDimension(const physicsCapability& entry, std::int64_t dimension);
authoringCapability effectiveAuthoringCapability(std::int64_t dimension,
                                                 const physicsCapability& entry);

// "boundary" for the boundary source kinds, "domain" for every other.
std::string sourceEntityLevel(std::string_view kind);

struct parameterUnit {
    std::array<int, 5> Dimension{}; // exponents of kg, m, s, A, K
    double Scale = 1;
    double Offset = 0;
};
const parameterUnit* findParameterUnit(std::string_view name);
bool unitsCompatible(const parameterUnit& a, const parameterUnit& b);
// The unit of a field that references a global parameter ("material.k",
// "boundary.hcs.Mixed.Mix:Neumann", ...); empty when it has none.
std::string globalParameterFieldUnit(std::string_view fieldPath);
// The unit of a source kind's values; empty when none.
std::string sourceValueUnit(std::string_view kind);
// The unit of a boundary expression component ("es.Dirichlet.value", ...).
std::string boundaryExpressionUnit(std::string_view path);
bool isScanTarget(std::string_view kind, std::string_view property);
bool hasNormalizedProblemBlock(std::string_view code);
bool isHarmonicProblemType(std::string_view code);
bool isTransientProblemType(std::string_view code);
// ^[A-Za-z_][A-Za-z0-9_]*$
bool isValidGlobalParameterName(std::string_view name);
// The time variable "t" as a whole word of an expression.
bool expressionUsesTime(std::string_view expression);

inline constexpr const char* kUnsupportedProblemType =
    "unsupported problem type and dimension: %s / %dD";
// The seed authoring document of a new simulation.
Result<json::Value> NewProjectParams(const std::string& problemType, std::int64_t dimension);

// Answers the binding of a mesh generation: (binding, found, error).
struct BindingLookupResult {
    MeshBinding binding;
    bool found = false;
    Error err;
};
using MeshBindingLookup = std::function<BindingLookupResult(const std::string& meshGenerationID)>;
// Rewrites the direct mesh scopes of the params document (in place) and of
// the result control for the new binding; returns the result control (the
// given bytes when nothing in it changed).
Result<std::string> RebindAuthoringMeshScopes(json::Value& params, const std::string& resultControl,
                                              const MeshBindingLookup& lookup,
                                              const MeshBinding& newBinding);

} // namespace kor::solverinput
