// Project-level calculation settings of a legacy project (workspace version
// below 3): the parameters document, the result control and the rules both
// stores apply when they keep or hand out parameters: deep copies, and a
// problem type and dimension that never change once set.
#pragma once

#include "Error.h"
#include "JsonValue.h"
#include "Project.h"

#include <array>
#include <string>
#include <string_view>

namespace kor::app {

struct ProjectAuthoringState {
    app::Project Project;
    json::Value Params;        // an object (map); empty when there is no document
    std::string ResultControl; // the bytes without a leading byte-order mark
};

// The documents that only a project of workspace version below 3 may save
// as project files.
inline constexpr std::array<const char*, 7> projectAuthoringFileNames = {
    "params.json",     "result_control.json",          "mesh_manifest.json",
    "selections.json", "generated_mesh.settings.json", "domain_ids.json",
    "facet_refs.json"};
bool isProjectAuthoringFileName(std::string_view name);

// "problem type and dimension cannot be changed after project creation"
const Error& errProjectDefinitionChanged();

// Passes when stored is empty; otherwise the JSON texts of [problem_type,
// dimension] of both "model" objects must be equal (numbers compared as
// double values, so 2 and 2.0 are equal, 2 and "2" are not).
Error checkProjectDefinitionUnchanged(const json::Value& stored, const json::Value& params);
// Deep copies. Objects become maps; numbers become doubles written in their
// shortest form (a literal a double cannot hold is kept as it is).
json::Value cloneParams(const json::Value& params);
json::Value deepCloneValue(const json::Value& v);

// The result control of a project that has none.
inline constexpr const char* kDefaultResultControl = "{\"schema_version\":2,\"requests\":[]}";
// Drops a leading UTF-8 byte-order mark.
std::string_view withoutByteOrderMark(std::string_view bytes);

} // namespace kor::app
