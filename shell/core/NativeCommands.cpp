// Dispatch and argument decoding of the native commands. Every failure is
// a plain text; the settings commands are one call each into the store.
#include "NativeCommands.h"

#include <system_error>

namespace kor::shell {

namespace {

using nlohmann::json;

constexpr const char* kCommands[] = {
    "get_app_config",           "get_path_settings",     "save_path_settings",
    "get_user_preferences",     "set_user_preferences",  "get_workspace_session",
    "save_workspace_session",   "open_artifacts_folder", "open_project_folder",
    "open_case_library_folder", "apply_file_delta",      "restart_app",
};

CommandReply ok(std::string value)
{
    return {true, std::move(value)};
}

CommandReply fail(std::string text)
{
    return {false, std::move(text)};
}

bool names_a_folder(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

} // namespace

NativeCommands::NativeCommands(const SettingsStore& store, Hooks hooks)
    : store_(store), hooks_(std::move(hooks))
{
}

bool NativeCommands::is_command(const std::string& name)
{
    for (const char* c : kCommands)
        if (name == c)
            return true;
    return false;
}

bool NativeCommands::is_async(const std::string& name)
{
    return name == "apply_file_delta" || name == "restart_app";
}

std::string NativeCommands::invalid_args(const std::string& key, const std::string& command,
                                         const std::string& message)
{
    return "invalid args `" + key + "` for command `" + command + "`: " + message;
}

std::string NativeCommands::missing_key(const std::string& command, const std::string& key)
{
    return "command " + command + " missing required key " + key;
}

Result<json> NativeCommands::argument(const json& args, const std::string& command,
                                      const std::string& key)
{
    const auto it = args.is_object() ? args.find(key) : args.end();
    if (it == args.end())
        return {{}, Error::make(invalid_args(key, command, missing_key(command, key)))};
    return {*it, {}};
}

CommandReply NativeCommands::run(const std::string& name, const json& args) const
{
    const auto decoded = [&](const char* key,
                             auto decode) -> Result<decltype(decode(json()).value)> {
        Result<json> value = argument(args, name, key);
        if (value.err)
            return {{}, value.err};
        auto record = decode(value.value);
        if (record.err)
            return {{}, Error::make(invalid_args(key, name, record.err.text()))};
        return {std::move(record.value), {}};
    };
    if (name == "get_app_config") {
        BackendSupervisor* supervisor = hooks_.supervisor ? hooks_.supervisor() : nullptr;
        if (!supervisor)
            return fail("state not managed for command `get_app_config`: the backend supervisor "
                        "has not started");
        return ok(supervisor->app_config_json());
    }
    if (name == "get_path_settings")
        return ok(encode(store_.read_path_settings()));
    if (name == "save_path_settings") {
        const auto settings = decoded("settings", decode_path_settings);
        if (settings.err)
            return fail(settings.err.text());
        const auto saved = store_.store_path_settings(settings.value);
        return saved.err ? fail(saved.err.text()) : ok(encode(saved.value));
    }
    if (name == "get_user_preferences")
        return ok(encode(store_.read_user_preferences()));
    if (name == "set_user_preferences") {
        const auto update = decoded("preferences", decode_user_preferences_update);
        if (update.err)
            return fail(update.err.text());
        const auto stored = store_.store_user_preferences(update.value);
        return stored.err ? fail(stored.err.text()) : ok(encode(stored.value));
    }
    if (name == "get_workspace_session") {
        const auto session = store_.read_workspace_session();
        if (session.err)
            return fail(session.err.text());
        return ok(session.value ? encode(*session.value) : "null");
    }
    if (name == "save_workspace_session") {
        const auto session = decoded("session", decode_workspace_session);
        if (session.err)
            return fail(session.err.text());
        const Error e = store_.store_workspace_session(session.value);
        return e ? fail(e.text()) : ok("null");
    }
    if (name == "open_artifacts_folder")
        return open_folder(args, name, "artifacts folder does not exist");
    if (name == "open_project_folder")
        return open_folder(args, name, "project folder does not exist");
    if (name == "open_case_library_folder")
        return open_folder(args, name, "case library folder does not exist");
    return fail("Command " + name + " not found");
}

CommandReply NativeCommands::open_folder(const json& args, const std::string& command,
                                         const char* missing_text) const
{
    const Result<json> path = argument(args, command, "path");
    if (path.err)
        return fail(path.err.text());
    if (!path.value.is_string())
        return fail(invalid_args("path", command,
                                 "invalid type: " + path.value.dump() + ", expected a string"));
    const std::string folder = path.value.get<std::string>();
    if (!names_a_folder(folder))
        return fail(missing_text);
    if (!hooks_.open_folder)
        return fail("the system shell is not available");
    const Error e = hooks_.open_folder(folder);
    return e ? fail(e.text()) : ok("null");
}

} // namespace kor::shell
