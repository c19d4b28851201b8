// The updater behind the plugin operations updater|check, download and
// install: asks the configured endpoint for a signed manifest, offers a newer
// version for this architecture, downloads the delta or the full package,
// checks its SHA-256 against the signed one, and applies it through hooks:
// the delta through apply_file_delta, the Debian package through the
// system's installer, which asks the user to confirm. Nothing that did not
// verify is kept or run.
#pragma once

#include "AppConfiguration.h"
#include "DeltaUpdate.h"
#include "Error.h"
#include "UpdateManifest.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kor::shell {

inline constexpr const char* kNoUpdateChannel = "no update channel is configured in this build";

struct UpdaterSettings {
    // "{{target}}" and "{{current_version}}" are filled in before each check.
    std::string endpoint;
    std::string public_key; // Base64 of the raw 32-byte Ed25519 key
    std::string current_version;
    std::string arch = build_architecture();
    std::filesystem::path download_folder;
    std::chrono::milliseconds timeout{30000};
};

struct UpdaterHooks {
    // Runs a program (absolute path) with arguments to its end.
    std::function<Error(const std::vector<std::string>& command)> run;
    // Starts the delta update; the patch file is the verified download.
    std::function<Error(const DeltaUpdateArgs& args, const std::filesystem::path& patch)>
        apply_delta;
    std::function<Error(const std::filesystem::path& folder)> open_folder;
    // The absolute path of a program on PATH, or empty.
    std::function<std::string(const std::string& name)> find_program;
};

struct UpdateOffer {
    UpdateManifest manifest;
    bool delta = false; // the delta applies to the running version
};

// What a check found: no channel configured, no newer version (204), or an offer.
struct UpdateCheck {
    enum class Status { no_channel, up_to_date, offer } status = Status::no_channel;
    std::optional<UpdateOffer> offer;
};

struct VerifiedUpdate {
    UpdateOffer offer;
    std::filesystem::path file;
};

class Updater {
public:
    Updater(UpdaterSettings settings, UpdaterHooks hooks);

    Result<UpdateCheck> check() const;
    // progress(received, total) after each chunk; total is the signed size.
    Result<VerifiedUpdate>
    download(const UpdateOffer& offer,
             const std::function<void(std::int64_t, std::int64_t)>& progress) const;
    // Checks the file again, then hands it to the delta or the installer.
    Error install(const VerifiedUpdate& update) const;

private:
    Error install_package(const VerifiedUpdate& update) const;

    UpdaterSettings settings_;
    UpdaterHooks hooks_;
};

// The production hooks' pieces: a run of a program to its end (its standard
// error is the failure's text) and a search of PATH.
Error run_to_end(const std::vector<std::string>& command);
std::string find_on_path(const std::string& name);

} // namespace kor::shell
