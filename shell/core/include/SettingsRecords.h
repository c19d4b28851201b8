// The settings records that cross the command bridge, with their JSON forms.
// Decoding follows one rule for every record: a required field that is
// missing, a field given twice or a field of the wrong JSON type is an error
// naming the field; unrecognised keys are ignored.
#pragma once

#include "Error.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kor::shell {

struct PathSettings {
    std::string projects_root;
    std::string scratch_dir;
    std::string materials_dir;
    std::string trash_dir;
};

struct PathSettingsSaveResult {
    bool ok = true;
    bool needs_restart = false;
};

struct UserPreferences {
    std::string theme;
    std::string palette;
    std::string language;
    bool tour_completed = false;
};

struct UserPreferencesUpdate {
    std::optional<std::string> theme;
    std::optional<std::string> palette;
    std::optional<std::string> language;
    std::optional<bool> tour_completed;
};

struct WorkspaceProjectTab {
    std::string projectId;
    std::string title;
};

struct WorkspaceSession {
    std::vector<WorkspaceProjectTab> projects;
    std::string activeKey;
};

// Parses JSON text strictly: a key given twice in one object fails with
// "duplicate field `k`", and only white space may follow the value.
Result<nlohmann::json> parse_json_strict(const std::string& text);

Result<PathSettings> decode_path_settings(const nlohmann::json& value);
Result<UserPreferencesUpdate> decode_user_preferences_update(const nlohmann::json& value);
Result<WorkspaceSession> decode_workspace_session(const nlohmann::json& value);

// Compact JSON objects with the keys in the records' declared order.
std::string encode(const PathSettings& settings);
std::string encode(const PathSettingsSaveResult& result);
std::string encode(const UserPreferences& preferences);
std::string encode(const WorkspaceSession& session);
nlohmann::json to_json(const WorkspaceSession& session);

} // namespace kor::shell
