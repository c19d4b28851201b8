// The parts of a result set's view that come from the job's project
// revision: the result scope catalog (named selections translated into the
// result's domain and support ids) and the result materials.
#pragma once

#include "Error.h"
#include "JsonValue.h"
#include "MeshBinding.h"
#include "SelectionCatalog.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kor::app {

// Scope kind ("top_domains", "boundaries", "edges") to the result's ids.
using resultScopeAvailabilityMap = std::map<std::string, std::set<std::int64_t>>;

// Text of the refusal when a catalog and a binding disagree.
inline constexpr const char* kScopesMismatch = "immutable selections do not match mesh binding";

resultScopeAvailabilityMap resultScopeAvailability(const json::Value& manifest);
// The catalog JSON {"geometry_generation_id","selections"}; fails with
// kScopesMismatch when generation or dimension differ.
Result<json::Value> resolveResultScopeCatalog(const solverinput::SelectionCatalog& catalog,
                                              const solverinput::MeshBinding& binding,
                                              const json::Value& manifest);

struct resultMaterialInput {
    struct domainItem {
        std::int64_t ID = 0;
        std::int64_t MaterialID = 0;
    };
    struct materialItem {
        std::int64_t ID = 0;
        std::string Name;
    };
    std::vector<domainItem> Domains;
    std::vector<materialItem> Materials;
};
// Reads "Domain"."items" and "Material"."items" of a solver input.
Result<resultMaterialInput> decodeResultMaterialInput(const json::Value& solverInput);
// One {"id","name","domain_ids"} per material that some domain uses, in
// the order of the material items.
json::Value resolveResultMaterials(const resultMaterialInput& input);

} // namespace kor::app
