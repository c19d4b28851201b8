// The update server's answer: a signed envelope {"manifest": <the manifest's
// JSON text>, "signature": <Base64 Ed25519 signature of that text's bytes>}.
// The exact bytes are signed, so nothing is written again before checking.
// docs/reference/settings.md ("Updates") describes it for publishers. The
// shell's installer and the backend's update check read it alike.
#pragma once

#include "Ed25519.h"
#include "Error.h"
#include "SemanticVersion.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kor {

inline constexpr const char* kUpdateManifestFormat = "ombrelix-update-manifest/1";

// A file to download: its address, SHA-256 (lower-case hex) and size in bytes.
struct UpdateFile {
    std::string url;
    std::string sha256;
    std::int64_t size = 0;
};

// The delta package: a tar of the files to replace, for one base version,
// with the patch manifest that update_file_delta.sh reads.
struct DeltaPackage {
    std::string base_version;
    UpdateFile patch;
    std::string manifest_url;
};

struct UpdateManifest {
    std::string version;
    SemanticVersion semver;
    std::string arch; // Debian architecture name, e.g. "amd64"
    std::string notes;
    bool force = false;
    UpdateFile full; // the Debian package
    std::optional<DeltaPackage> delta;
};

// The Debian architecture this program was built for.
const char* build_architecture();

// The endpoint with "{{target}}" ("linux-" and arch) and
// "{{current_version}}" filled in.
std::string update_endpoint_url(std::string endpoint, const std::string& arch,
                                const std::string& current_version);

// https, or plain http to a loopback host (127.0.0.1, [::1], localhost).
Error check_update_url(const std::string& url);

// Checks the envelope's signature with key, then reads the manifest; every
// field and address is checked. Nothing is trusted before the signature.
Result<UpdateManifest> read_signed_manifest(const std::string& document,
                                            const Ed25519PublicKey& key);

// Refuses a manifest for another architecture or a version not newer than
// current.
Error check_offer(const UpdateManifest& manifest, const SemanticVersion& current,
                  const std::string& arch);

} // namespace kor
