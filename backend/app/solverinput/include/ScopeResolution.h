// Scopes (where an assignment acts, in region tags of one mesh generation)
// resolved to the solver tags of a mesh binding, and the compilation trace
// entry that ties an assignment to the binding entries it reached.
#pragma once

#include "Diagnostic.h"
#include "JsonValue.h"
#include "MeshBinding.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::solverinput {

using ScopeKind = std::string;

struct MeshRegionMember {
    std::int64_t RegionTag = 0;
    bool operator==(const MeshRegionMember&) const = default;
};

struct Scope {
    std::string Kind; // "all" or "direct"
    std::string MeshGenerationID;
    std::string EntityLevel;
    std::vector<MeshRegionMember> Members;
    bool operator==(const Scope&) const = default;
};

struct CompilationTrace {
    std::string AssignmentID;
    std::string SlotName;
    std::string ScopeKind;
    std::string EntityLevel;
    std::vector<MeshBindingEntry> Bindings;
    std::vector<std::string> VendorPaths; // written as null when empty
    std::vector<std::int64_t> SolverTags; // written as null when empty

    json::Value toJSON() const;
};

struct ResolvedScope {
    std::vector<std::int64_t> Tags; // empty whenever an error was reported
    std::vector<Diagnostic> Diagnostics;
};

// The ordered unique solver tags that a scope names at the target level;
// `path` names the scope in diagnostics.
ResolvedScope resolveScope(const Scope& scope, const std::string& targetLevel,
                           const MeshBinding& binding, const std::string& path);
// Sorts the tags (in place) and drops repeats; "scope.empty" when none.
ResolvedScope orderedUniqueTags(std::vector<std::int64_t>& tags, const std::string& path);
CompilationTrace buildCompilationTrace(const std::string& assignmentID, const std::string& slotName,
                                       const std::string& targetLevel,
                                       const std::vector<std::string>& vendorPaths,
                                       const Scope& scope,
                                       const std::vector<std::int64_t>& solverTags,
                                       const MeshBinding& binding);

} // namespace kor::solverinput
