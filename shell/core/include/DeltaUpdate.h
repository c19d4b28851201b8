// The delta update: a prepare run of the bundled "update_file_delta.sh"
// (waited for) verifies the download and produces a prepared folder; a launch
// run of the same bundled script, detached with setsid, applies it after the
// shell has ended. The shell stops the backend and exits with 0.
#pragma once

#include "Error.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kor::shell {

inline constexpr const char* kUpdateScript = "update_file_delta.sh";

struct DeltaUpdateArgs {
    std::string patchUrl;
    std::string manifestUrl;
    std::string expectedBaseVersion;
    std::optional<std::string> patchSha256;
};

struct DeltaUpdateHost {
    std::filesystem::path executable; // the running program
    std::optional<std::filesystem::path> resource_folder;
    pid_t own_pid = 0;
    std::function<void()> shutdown_backend; // when the supervisor is managed
    // The patch, already downloaded and checked by the updater: the prepare
    // run checks this file instead of fetching it again.
    std::optional<std::filesystem::path> verified_patch;
};

// The four arguments from the command's argument object (decoder texts).
Result<DeltaUpdateArgs> decode_delta_update_args(const nlohmann::json& args);

// The /bin/sh command of the script with the run's parameters.
std::vector<std::string> prepare_parameters(const DeltaUpdateArgs& args,
                                            const std::string& install_dir);
std::vector<std::string> launch_parameters(const std::string& prepared_dir,
                                           const std::string& install_dir,
                                           const DeltaUpdateArgs& args, pid_t pid);

// Steps 1 to 8: on success the launch run is detached and the backend has
// been stopped; the caller then ends the process with 0.
Error apply_file_delta(const DeltaUpdateArgs& args, const DeltaUpdateHost& host);

} // namespace kor::shell
