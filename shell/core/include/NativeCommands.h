// The shell's twelve native commands as the command bridge calls them: a
// name and one JSON object of arguments, answered with a compact JSON value
// or a plain error text. The ten synchronous ones run here; restart_app and
// apply_file_delta are handed to the host's task runtime.
#pragma once

#include "BackendSupervisor.h"
#include "Error.h"
#include "SettingsStore.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace kor::shell {

struct CommandReply {
    bool ok = false;
    std::string value; // the result as compact JSON, or the error text
};

class NativeCommands {
public:
    struct Hooks {
        // The managed supervisor, or null before set-up has finished.
        std::function<BackendSupervisor*()> supervisor;
        // Opens a folder in the system's file manager; the system's error text.
        std::function<Error(const std::string& folder)> open_folder;
    };

    NativeCommands(const SettingsStore& store, Hooks hooks);

    // True for the twelve names (byte for byte).
    static bool is_command(const std::string& name);
    static bool is_async(const std::string& name);

    // One synchronous command; an unknown name gets "Command <name> not found".
    CommandReply run(const std::string& name, const nlohmann::json& args) const;

    // The invalid-arguments rejection and the missing-key message.
    static std::string invalid_args(const std::string& key, const std::string& command,
                                    const std::string& message);
    static std::string missing_key(const std::string& command, const std::string& key);

    // The argument under key, or the rejection text.
    static Result<nlohmann::json> argument(const nlohmann::json& args, const std::string& command,
                                           const std::string& key);

private:
    CommandReply open_folder(const nlohmann::json& args, const std::string& command,
                             const char* missing_text) const;

    const SettingsStore& store_;
    Hooks hooks_;
};

} // namespace kor::shell
