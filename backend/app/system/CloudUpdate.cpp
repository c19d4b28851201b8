// The update check (see CloudUpdate.h): the signed update channel when one
// is configured, else the cloud service. The device secret is only an
// HMAC key here: it is never logged, answered or sent.
#include "CloudUpdate.h"

#include "ConfigEnv.h"
#include "HttpClient.h"
#include "Ids.h"
#include "JsonText.h"
#include "Sha256.h"
#include "UpdateManifest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace kor::app {

namespace {

// Finds out whether a newer program version is on offer, from one of two sources. checkForUpdates
// takes the channel when its endpoint and public key are both set, and then does not fall back to
// the cloud service. Failures on either path end up in updateInfo as an Error text beside the
// current version. The cloud path runs through cloudPost, which names the device by hashes, signs
// the request when a secret is set and returns a JSON object whose fields are then read one by
// one.
constexpr std::size_t kCloudAnswerLimit = 1048576;
constexpr auto kCloudTimeout = std::chrono::seconds(10);
constexpr const char* kNotConfigured = "Cloud not configured";
constexpr const char* kRequestFailed = "Cloud request failed";

// Only the first line of each file is read, so a file that starts with a blank line counts as
// missing. With neither file usable the host name stands in, and renaming the host then changes
// the device's identity.
std::string readMachineID()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string id;
        if (in && std::getline(in, id) && !trimSpace(id).empty())
            return trimSpace(id);
    }
    // The last byte stays zero, so the text ends even when a long host name is cut.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// Both texts are hashes of the machine's id, so the id itself never leaves.
std::string machineID()
{
    // The differing prefixes keep this value and the fingerprint apart although both start from
    // the same id. Changing a prefix would give existing machines a new identity.
    return Sha256::hex_of("ombrelix machine " + readMachineID()).substr(0, 32);
}
std::string deviceFingerprint()
{
    return Sha256::hex_of("ombrelix device " + readMachineID());
}

bool cloudConfigured(const Config& cfg)
{
    return cfg.CloudEnabled && !trimSpace(cfg.CloudURL).empty();
}

// An update's address must be https to be offered.
bool secureAddress(const std::optional<std::string>& url)
{
    return !url || url->rfind("https://", 0) == 0;
}

json::Value optionalText(const std::optional<std::string>& v)
{
    return v ? json::Value(*v) : json::Value();
}

bool channelConfigured(const Config& cfg)
{
    // With only one of the two set, checkForUpdates goes on to the cloud service.
    return !trimSpace(cfg.UpdateEndpoint).empty() && !trimSpace(cfg.UpdatePublicKey).empty();
}

std::string sizeText(std::int64_t bytes)
{
    char text[32];
    // Units are powers of 1024: 1572864 bytes give "1.5 MB", 1536 give "1.5 KB" and 1023 give
    // "1023 B".
    if (bytes >= 1048576)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    return text;
}

// A verified manifest newer than the running version as update information:
// the delta when it applies to the running version, and the full package.
updateInfo offeredUpdate(const UpdateManifest& m, const std::string& current)
{
    updateInfo info;
    info.CurrentVersion = current;
    info.UpdateAvailable = true;
    info.LatestVersion = m.version;
    info.ForceUpdate = m.force;
    if (!trimSpace(m.notes).empty())
        info.Changelog = m.notes;
    info.DownloadURL = m.full.url;
    info.ChecksumSHA256 = m.full.sha256;
    info.PatchSize = sizeText(m.full.size);
    // The patch fields are filled whatever the delta's base is; PatchBaseVersion tells the reader
    // which version the patch fits.
    if (m.delta) {
        info.PatchURL = m.delta->patch.url;
        info.PatchManifestURL = m.delta->manifest_url;
        info.PatchBaseVersion = m.delta->base_version;
        info.PatchChecksumSHA256 = m.delta->patch.sha256;
        // PatchSize holds the full package's size until here. It becomes the delta's size only
        // when the base equals the running version as text.
        if (m.delta->base_version == current)
            info.PatchSize = sizeText(m.delta->patch.size);
    }
    return info;
}

// The update channel's signed manifest, asked as the shell's installer asks
// it: 204 or a version not newer is no update; an answer that does not
// verify, or is for another architecture, is a failed check.
updateInfo checkChannel(const Config& cfg, const TimeSource& time)
{
    updateInfo failed;
    failed.CurrentVersion = cfg.Version;
    failed.Error = kRequestFailed;
    const std::optional<Ed25519PublicKey> key =
        decodeEd25519PublicKey(trimSpace(cfg.UpdatePublicKey));
    const Result<SemanticVersion> current = parse_semantic_version(cfg.Version);
    outgoingRequest request;
    request.method = "GET";
    request.url =
        update_endpoint_url(trimSpace(cfg.UpdateEndpoint), build_architecture(), cfg.Version);
    request.timeout = kCloudTimeout;
    request.time = &time;
    request.max_body = kCloudAnswerLimit;
    request.headers = {{"User-Agent", "KOR/" + cfg.Version + " (" + kCloudPlatform + ")"}};
    // These local checks come before the request, so a bad key, version or address costs no
    // network call. Past this point the key and the parsed version can be used without further
    // tests.
    if (!key || current.err || check_update_url(request.url))
        return failed;
    const auto sent = sendRequest(request);
    if (sent.err || (sent.value.status != 200 && sent.value.status != 204))
        return failed;
    updateInfo none;
    none.CurrentVersion = cfg.Version;
    // Handled before the manifest is read, since a 204 answer carries no body to verify.
    if (sent.value.status == 204)
        return none;
    const Result<UpdateManifest> manifest = read_signed_manifest(sent.value.body, *key);
    if (manifest.err || manifest.value.arch != build_architecture())
        return failed;
    // Strictly newer only: running 1.4.0, a manifest for 1.4.0 or 1.3.9 gives no update, and one
    // for 1.4.1 is offered.
    if (!older_than(current.value, manifest.value.semver))
        return none;
    return offeredUpdate(manifest.value, cfg.Version);
}

} // namespace

// Absent texts are still set, as default-made values, so the record has the same keys each time.
// Apart from current_version and error they are the keys checkForUpdates reads from a cloud
// answer.
json::Value updateInfo::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("update_available", UpdateAvailable);
    v.set("current_version", CurrentVersion);
    v.set("latest_version", optionalText(LatestVersion));
    v.set("force_update", ForceUpdate);
    v.set("download_url", optionalText(DownloadURL));
    v.set("patch_url", optionalText(PatchURL));
    v.set("patch_manifest_url", optionalText(PatchManifestURL));
    v.set("patch_base_version", optionalText(PatchBaseVersion));
    v.set("patch_checksum_sha256", optionalText(PatchChecksumSHA256));
    v.set("patch_size", optionalText(PatchSize));
    v.set("changelog", optionalText(Changelog));
    v.set("checksum_sha256", optionalText(ChecksumSHA256));
    v.set("error", optionalText(Error));
    return v;
}

// A missing key, a value of another type and a blank text all count as absent; a number is not
// turned into text.
std::optional<std::string> cloudOptionalString(const json::Value* v)
{
    if (v == nullptr || !v->is_string())
        return std::nullopt;
    std::string t = trimSpace(v->text());
    if (t.empty())
        return std::nullopt;
    return t;
}

std::string computeDeviceSignature(const std::string& fingerprint, const std::string& timestamp,
                                   const std::string& secret)
{
    // The two texts are joined with no separator, so "ab" and "17" are signed as "ab17". The
    // receiver must join them the same way to get the same hash.
    const std::string message = fingerprint + timestamp;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &len);
    return hex_lower(mac, len);
}

Result<json::Value> cloudPost(const Config& cfg, const std::string& path, const json::Value& extra,
                              const TimeSource& time)
{
    if (!cloudConfigured(cfg))
        return {{}, Error::make("cloud not configured")};
    const std::string fingerprint = deviceFingerprint();
    json::Value body = json::Value::record();
    body.set("machine_id", machineID());
    body.set("fingerprint", fingerprint);
    body.set("app_version", cfg.Version);
    body.set("platform", kCloudPlatform);
    // Set after the identity fields. The platform that checkForUpdates passes is already there and
    // has the same value. An extra that is not an object adds nothing.
    if (extra.is_object())
        for (const auto& [key, value] : extra.members())
            body.set(key, value);

    std::string base = trimSpace(cfg.CloudURL);
    // The path below starts with its own slash: a base ending in "/api//" becomes
    // "/api/v1/client/check-update".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    outgoingRequest request;
    request.url = base + "/v1/client" + path;
    request.body = json::to_string(body);
    request.timeout = kCloudTimeout;
    request.time = &time;
    // An object that does not end within the limit does not decode.
    request.max_body = kCloudAnswerLimit;
    request.headers = {{"Content-Type", "application/json"},
                       {"User-Agent", "KOR/" + cfg.Version + " (" + kCloudPlatform + ")"}};
    const std::string secret = trimSpace(cfg.DeviceSignatureSecret);
    // A blank secret sends the request without the two signature headers.
    if (!secret.empty()) {
        // Whole seconds of the wall clock. The same text goes into the header and the signature,
        // so the receiver can recompute the hash.
        const std::string timestamp = std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(time.wall_now().time_since_epoch())
                .count());
        request.headers.emplace_back("X-Device-Timestamp", timestamp);
        request.headers.emplace_back("X-Device-Signature",
                                     computeDeviceSignature(fingerprint, timestamp, secret));
    }
    auto sent = sendRequest(request);
    if (sent.err)
        return {{}, sent.err};
    if (sent.value.status < 200 || sent.value.status > 299)
        return {{}, Error::make("cloud status " + std::to_string(sent.value.status))};
    auto doc = json::parse_first(sent.value.body);
    if (doc.err)
        return {{}, doc.err};
    // Callers look fields up by key, which needs an object.
    if (!doc.value.is_object())
        return {{}, Error::make("cloud answer is not a JSON object")};
    return {std::move(doc.value), {}};
}

updateInfo checkForUpdates(const Config& cfg, const TimeSource& time)
{
    if (channelConfigured(cfg))
        return checkChannel(cfg, time);
    updateInfo info;
    info.CurrentVersion = cfg.Version;
    if (!cloudConfigured(cfg)) {
        info.Error = kNotConfigured;
        return info;
    }
    json::Value extra = json::Value::record();
    extra.set("current_version", cfg.Version);
    extra.set("platform", kCloudPlatform);
    const auto answer = cloudPost(cfg, "/check-update", extra, time);
    if (answer.err) {
        // The detailed error from cloudPost is replaced by one fixed text, so a timeout and a bad
        // status look alike to the caller.
        info.Error = kRequestFailed;
        return info;
    }
    const json::Value& a = answer.value;
    // A missing flag or one that is not a JSON boolean, such as the text "true", counts as false.
    const auto flag = [&](const char* key) {
        const json::Value* v = a.find(key);
        return v && v->is_bool() && v->as_bool();
    };
    info.UpdateAvailable = flag("update_available");
    info.ForceUpdate = flag("force_update");
    info.LatestVersion = cloudOptionalString(a.find("latest_version"));
    info.DownloadURL = cloudOptionalString(a.find("download_url"));
    info.PatchURL = cloudOptionalString(a.find("patch_url"));
    info.PatchManifestURL = cloudOptionalString(a.find("patch_manifest_url"));
    info.PatchBaseVersion = cloudOptionalString(a.find("patch_base_version"));
    info.PatchChecksumSHA256 = cloudOptionalString(a.find("patch_checksum_sha256"));
    info.PatchSize = cloudOptionalString(a.find("patch_size"));
    info.Changelog = cloudOptionalString(a.find("changelog"));
    info.ChecksumSHA256 = cloudOptionalString(a.find("checksum_sha256"));
    // One address that is not https discards the whole answer. A fresh object is returned so that
    // no version, changelog or flag of the refused answer survives.
    if (!secureAddress(info.DownloadURL) || !secureAddress(info.PatchURL) ||
        !secureAddress(info.PatchManifestURL)) {
        updateInfo refused;
        refused.CurrentVersion = cfg.Version;
        refused.Error = kRequestFailed;
        return refused;
    }
    return info;
}

} // namespace kor::app
