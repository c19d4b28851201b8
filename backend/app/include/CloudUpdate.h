// The update check: the signed update channel (APP_UPDATE_ENDPOINT and
// APP_UPDATE_PUBLIC_KEY, the channel of the shell's installer) when both are
// set, else the maker's cloud service, a signed JSON POST to the configured
// base address; either read within 1 MiB and 10 seconds.
#pragma once

#include "Config.h"
#include "Error.h"
#include "JsonValue.h"
#include "TimeSource.h"

#include <chrono>
#include <optional>
#include <string>

namespace kor::app {

// The platform word and the User-Agent of cloud requests on this system.
inline constexpr const char* kCloudPlatform = "linux";

struct updateInfo {
    bool UpdateAvailable = false;
    std::string CurrentVersion;
    std::optional<std::string> LatestVersion;
    bool ForceUpdate = false;
    std::optional<std::string> DownloadURL;
    std::optional<std::string> PatchURL;
    std::optional<std::string> PatchManifestURL;
    std::optional<std::string> PatchBaseVersion;
    std::optional<std::string> PatchChecksumSHA256;
    std::optional<std::string> PatchSize;
    std::optional<std::string> Changelog;
    std::optional<std::string> ChecksumSHA256;
    std::optional<std::string> Error;

    json::Value toJSON() const;
};

// Never fails: a failure is the answer's "error". The time-out and the
// signing stamp are read from time.
updateInfo checkForUpdates(const Config& cfg, const TimeSource& time = system_time());
// The cloud's answer object to a POST of the identity members and `extra`.
Result<json::Value> cloudPost(const Config& cfg, const std::string& path, const json::Value& extra,
                              const TimeSource& time = system_time());
// 64 lower-case hex digits: HMAC-SHA256 keyed by the secret's bytes over
// the fingerprint followed by the timestamp text.
std::string computeDeviceSignature(const std::string& fingerprint, const std::string& timestamp,
                                   const std::string& secret);
// A non-blank JSON text, trimmed; nullopt for anything else.
std::optional<std::string> cloudOptionalString(const json::Value* v);

} // namespace kor::app
