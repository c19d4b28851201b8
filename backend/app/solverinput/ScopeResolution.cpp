// Scope resolution against a mesh binding and the compilation trace.
#include "ScopeResolution.h"

#include "QuotedText.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace kor::solverinput {

namespace {

constexpr const char* kAll = "all";
constexpr const char* kDirect = "direct";
// Up to this many members a scope is resolved without indexing the binding.
constexpr std::size_t kLinearLookupMembers = 8;

Diagnostic levelMismatch(const Scope& scope, const std::string& target, const std::string& path)
{
    return errorDiagnostic("scope.entity_level_mismatch", path + ".entity_level",
                           "scope level " + quoted(scope.EntityLevel) + " cannot target " +
                               quoted(target));
}

} // namespace

// The empty lists are written differently: bindings stays an empty array, while vendor_paths and
// solver_tags become a default-constructed value. Readers of the trace must accept both forms.
json::Value CompilationTrace::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("assignment_id", AssignmentID);
    v.set("slot_name", SlotName);
    v.set("scope_kind", ScopeKind);
    v.set("entity_level", EntityLevel);
    json::Value bindings = json::Value::array();
    for (const MeshBindingEntry& e : Bindings) {
        json::Value item = json::Value::record();
        item.set("entity_level", e.EntityLevel);
        item.set("source_tag", e.SourceTag);
        item.set("physical_tag", e.PhysicalTag);
        item.set("solver_tag", e.SolverTag);
        bindings.push_back(std::move(item));
    }
    v.set("bindings", std::move(bindings));
    json::Value paths = json::Value::array();
    for (const std::string& p : VendorPaths)
        paths.push_back(p);
    v.set("vendor_paths", VendorPaths.empty() ? json::Value() : std::move(paths));
    json::Value tags = json::Value::array();
    for (const std::int64_t t : SolverTags)
        tags.push_back(t);
    v.set("solver_tags", SolverTags.empty() ? json::Value() : std::move(tags));
    return v;
}

// Sorts and shrinks the caller's vector itself, then returns a copy. Tags {7, 3, 7} come out as
// {3, 7}; an empty list is a "scope.empty" diagnostic, so a result without diagnostics holds at
// least one tag.
ResolvedScope orderedUniqueTags(std::vector<std::int64_t>& tags, const std::string& path)
{
    if (tags.empty())
        return {{}, {errorDiagnostic("scope.empty", path, "scope resolves to no solver targets")}};
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    return {tags, {}};
}

// Turns a scope into solver tags of the target level. An "all" scope takes the tags from the
// binding's entries, a "direct" scope maps its members' region tags through them, and both end in
// orderedUniqueTags, which gives the same ordering and the same treatment of an empty result.
ResolvedScope resolveScope(const Scope& scope, const std::string& targetLevel,
                           const MeshBinding& binding, const std::string& path)
{
    if (scope.Kind == kAll) {
        // The generation id is not compared here: an "all" scope names no region tags, so it
        // follows whichever binding it is given.
        if (scope.EntityLevel != targetLevel)
            return {{}, {levelMismatch(scope, targetLevel, path)}};
        std::vector<std::int64_t> tags;
        for (const MeshBindingEntry& e : binding.Entries)
            if (e.EntityLevel == targetLevel)
                tags.push_back(e.SolverTag);
        return orderedUniqueTags(tags, path);
    }
    if (scope.Kind != kDirect)
        return {{},
                {errorDiagnostic("scope.invalid_kind", path + ".kind", "unsupported scope kind")}};
    // Both mismatches are gathered before returning, so a scope with a stale mesh and a wrong
    // level reports the two together. Member lookup is skipped then, since its tags would be read
    // against the wrong entries.
    std::vector<Diagnostic> diags;
    if (scope.MeshGenerationID != binding.MeshGenerationID)
        diags.push_back(
            errorDiagnostic("scope.mesh_generation_mismatch", path + ".mesh_generation_id",
                            "direct scope and mesh binding use different mesh generations"));
    if (scope.EntityLevel != targetLevel)
        diags.push_back(levelMismatch(scope, targetLevel, path));
    if (!diags.empty())
        return {{}, std::move(diags)};
    // A scope usually names a few regions of a large binding: then each
    // member is looked up with one pass over the entries (the last entry of
    // a tag wins, as in the index) instead of indexing the whole binding for
    // every scope; longer member lists use the index.
    std::unordered_map<std::int64_t, std::int64_t> solverOf;
    // Eight members still take the linear pass; nine build the index. Both ways must give the same
    // answer for the same binding.
    const bool indexed = scope.Members.size() > kLinearLookupMembers;
    // The level filter is needed because the map is keyed by physical tag alone: an entry of
    // another level with the same tag would otherwise overwrite the right one.
    if (indexed)
        for (const MeshBindingEntry& e : binding.Entries)
            if (e.EntityLevel == targetLevel)
                solverOf[e.PhysicalTag] = e.SolverTag;
    std::vector<std::int64_t> tags;
    for (std::size_t i = 0; i < scope.Members.size(); ++i) {
        const std::int64_t tag = scope.Members[i].RegionTag;
        const std::int64_t* solver = nullptr;
        if (indexed) {
            const auto it = solverOf.find(tag);
            solver = it == solverOf.end() ? nullptr : &it->second;
        } else {
            // There is no break on purpose of the result: a later entry with the same tag replaces
            // the earlier one, just as assignment through solverOf[...] does.
            for (const MeshBindingEntry& e : binding.Entries)
                if (e.PhysicalTag == tag && e.EntityLevel == targetLevel)
                    solver = &e.SolverTag;
        }
        if (solver) {
            tags.push_back(*solver);
            continue;
        }
        // The loop carries on after a missing tag, so each unresolved member gets its own
        // diagnostic with its index, for example ".members[2].region_tag".
        diags.push_back(errorDiagnostic(
            "scope.binding_not_found", path + ".members[" + std::to_string(i) + "].region_tag",
            "mesh region tag " + std::to_string(tag) + " has no " + targetLevel + " mesh binding"));
    }
    // One missing member rejects the whole scope; the tags that did resolve are not returned.
    if (!diags.empty())
        return {{}, std::move(diags)};
    // An empty member list arrives here without diagnostics and is reported as "scope.empty". Two
    // regions that share a solver tag collapse into one.
    return orderedUniqueTags(tags, path);
}

// Works backwards from the solver tags to the binding entries behind them. If three entries of the
// level share one solver tag, the trace lists all three, including those a direct scope did not
// name.
CompilationTrace buildCompilationTrace(const std::string& assignmentID, const std::string& slotName,
                                       const std::string& targetLevel,
                                       const std::vector<std::string>& vendorPaths,
                                       const Scope& scope,
                                       const std::vector<std::int64_t>& solverTags,
                                       const MeshBinding& binding)
{
    const std::set<std::int64_t> wanted(solverTags.begin(), solverTags.end());
    CompilationTrace t;
    for (const MeshBindingEntry& e : binding.Entries)
        if (e.EntityLevel == targetLevel && wanted.count(e.SolverTag))
            t.Bindings.push_back(e);
    // Orders by solver tag, then source tag, so the trace does not follow the binding's own order.
    // As (solver, source) pairs, (2,5), (1,9), (2,1) become (1,9), (2,1), (2,5); full ties keep
    // binding order.
    std::stable_sort(t.Bindings.begin(), t.Bindings.end(),
                     [](const MeshBindingEntry& a, const MeshBindingEntry& b) {
                         return a.SolverTag != b.SolverTag ? a.SolverTag < b.SolverTag
                                                           : a.SourceTag < b.SourceTag;
                     });
    t.AssignmentID = assignmentID;
    t.SlotName = slotName;
    t.ScopeKind = scope.Kind;
    // The recorded level is the slot's target level, the one used to filter the entries above, not
    // the level written in the scope.
    t.EntityLevel = targetLevel;
    t.VendorPaths = vendorPaths;
    t.SolverTags = solverTags;
    return t;
}

} // namespace kor::solverinput
