// settings.json: the user's folders, preferences and open tabs. No copy is
// kept in memory: every operation reads the file, every change rewrites it
// whole through a new file in the same folder that is renamed over it.
#pragma once

#include "Error.h"
#include "SettingsRecords.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace kor::shell {

// Where the store looks: the base folder (the configuration folder joined
// with the identifier, or "." when there is none) and the resource folder.
struct StoreLocation {
    std::filesystem::path base_folder;
    std::optional<std::filesystem::path> resource_folder;

    // $XDG_CONFIG_HOME (an absolute path), else $HOME/.config, joined with
    // the identifier; "." when neither is set.
    static std::filesystem::path user_base_folder(const std::string& identifier);
};

class SettingsStore {
public:
    explicit SettingsStore(StoreLocation location);

    std::filesystem::path settings_file_path() const;
    nlohmann::json read_settings_document() const;
    Error write_settings_document(const nlohmann::json& document) const;
    PathSettings default_path_settings() const;
    std::optional<std::filesystem::path> resolve_materials_dir() const;
    PathSettings read_path_settings() const;
    Result<PathSettingsSaveResult> store_path_settings(const PathSettings& settings) const;
    static UserPreferences default_user_preferences();
    static UserPreferences normalize_user_preferences(UserPreferences preferences);
    UserPreferences read_user_preferences() const;
    Result<UserPreferences> store_user_preferences(const UserPreferencesUpdate& update) const;
    Result<std::optional<WorkspaceSession>> read_workspace_session() const;
    Error store_workspace_session(const WorkspaceSession& session) const;

    // The cloud signing secret kept in the settings (empty when unset).
    std::string read_device_signature_secret() const;

private:
    StoreLocation location_;
};

} // namespace kor::shell
