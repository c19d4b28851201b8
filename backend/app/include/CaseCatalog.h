// The signed case catalog: a remote list of cases signed with Ed25519,
// verified with the configured public key, kept on disk as "catalog.json"
// in the cache folder beside the projects root, and case packages
// downloaded, checked against the catalog's size and SHA-256, unpacked
// and checked again before a project is made from one. A catalog that fails
// verification is refused whole.
#pragma once

#include "CaseLibrary.h"
#include "Config.h"
#include "Context.h"
#include "Ed25519.h"
#include "Error.h"
#include "JsonValue.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

inline constexpr const char* kCaseCatalogFormat = "ombrelix-case-catalog";
inline constexpr std::int64_t kCaseCatalogVersion = 2;
inline constexpr const char* kCaseCatalogFile = "catalog.json";
inline constexpr std::size_t kCaseCatalogMaxBytes = 8388608;

struct caseCatalogPackage {
    std::string URL;
    std::string SHA256;
    std::int64_t SizeBytes = 0;
};

struct caseCatalogEntry {
    std::string CaseID;
    std::string Name;
    std::string Description;
    std::string Category;
    std::string Difficulty;
    std::optional<std::vector<std::string>> Tags; // null when the document gives none
    std::string AuthoringMode;
    bool Editable = false;
    bool SupportsRun = false;
    std::optional<std::string> RunDisabledReason;
    std::optional<std::string> PreviewImage;
    std::string PreviewURL;
    caseCatalogPackage Package;
};

struct caseCatalogSignature {
    std::string Algorithm;
    std::string KeyID;
    std::string Value;
};

struct signedCaseCatalog {
    std::string Format;
    std::int64_t Version = 0;
    std::string PublishedAt;
    std::optional<std::vector<caseCatalogEntry>> Cases; // null when the document omits it
    caseCatalogSignature Signature;

    // The decoded record with every key it knows (for "catalog.json").
    json::Value toJSON() const;
    // Unknown keys are ignored; a member of the wrong type fails.
    static Result<signedCaseCatalog> fromJSON(const json::Value& v);
};

struct CaseCatalogRefreshState {
    std::string State;
    std::string PublishedAt;
    std::string Error;

    json::Value toJSON() const;
};

using caseCatalogPublicKey = Ed25519PublicKey;

Result<caseCatalogPublicKey> decodeCaseCatalogPublicKey(std::string_view text);
// The bytes the publisher signs: the payload written again from the record.
std::string caseCatalogSignedMessage(const signedCaseCatalog& catalog);
Error validateSignedCaseCatalog(const caseCatalogPublicKey& key, const signedCaseCatalog& catalog);
Result<std::string> resolveCatalogPackageURL(const std::string& catalogURL,
                                             const std::string& packageURL);

struct CandidateCheck {
    CaseDetail detail;
    bool ok = false;
};
CandidateCheck validateCachedCandidate(const std::string& folder, const caseCatalogEntry& entry);
Result<CaseDetail> validateCandidateDirectory(const std::string& folder,
                                              const caseCatalogEntry& entry);

class caseCatalogCache : public std::enable_shared_from_this<caseCatalogCache> {
public:
    // Never fails: a bad key is kept as the cache's last error.
    static std::shared_ptr<caseCatalogCache> make(const Config& cfg);

    bool enabled() const { return !url_.empty(); }
    const std::string& root() const { return root_; }
    const std::string& url() const { return url_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    Error refresh(const Context& ctx);
    // False when a background refresh is running already.
    bool startRefresh();
    CaseCatalogRefreshState snapshot() const;
    Error ensure(const Context& ctx);
    std::size_t caseCount() const;
    Result<std::vector<CaseSummary>> summaries(const Context& ctx);
    CaseSummary summary(const caseCatalogEntry& entry) const;
    struct EntryLookup {
        caseCatalogEntry entry;
        bool found = false;
        Error err;
    };
    EntryLookup entry(const Context& ctx, const std::string& caseID);
    CaseRead detail(const Context& ctx, const std::string& caseID);
    struct Installed {
        std::string folder;
        CaseDetail detail;
        Error err;
    };
    // An id that the catalog does not list gives an error that is errNotExist.
    Installed materialize(const Context& ctx, const std::string& caseID,
                          std::int64_t maxUnpackedBytes);

private:
    caseCatalogCache() = default;

    mutable std::mutex mu;
    std::mutex installMu;
    std::string url_;
    std::string root_;
    std::optional<caseCatalogPublicKey> publicKey;
    Error keyErr;
    std::chrono::milliseconds timeout_{30000};
    std::shared_ptr<const signedCaseCatalog> catalog;
    std::string lastErr;
    bool refreshing = false;
};

} // namespace kor::app
