// The signed case catalog (see CaseCatalog.h). Ed25519 verification and the
// package hashes go through OpenSSL's libcrypto; URLs are parsed and
// resolved by libcurl's URL API.
#include "CaseCatalog.h"

#include "Base64.h"
#include "CasePackage.h"
#include "ConfigEnv.h"
#include "Ed25519.h"
#include "FdWrite.h"
#include "HttpClient.h"
#include "JsonDecode.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "LexicalPath.h"
#include "PresetResult.h"
#include "ProjectArchive.h"
#include "QuotedText.h"
#include "Sha256.h"
#include "StoreFiles.h"
#include "detail/temp_folder.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kKeyRequired = "case catalog public key is required";
constexpr const char* kKeyInvalid = "case catalog public key is invalid";
constexpr const char* kDisabled = "case catalog is disabled";
constexpr const char* kContractInvalid = "case catalog contract is invalid";
constexpr const char* kAlgorithmInvalid = "case catalog signature algorithm is invalid";
constexpr const char* kSignatureInvalid = "case catalog signature is invalid";
constexpr const char* kVerificationFailed = "case catalog signature verification failed";
constexpr const char* kPackageMismatch = "downloaded case package hash or size mismatch";
constexpr const char* kInstalledInvalid = "installed case cache failed validation";
constexpr const char* kCatalogHeaderMismatch = "case candidate header does not match catalog";
constexpr const char* kInventoryMismatch = "case candidate inventory mismatch";
constexpr const char* kNoPreset = "case candidate has no valid preset result";
constexpr const char* kSeedInvalid = "case candidate project seed is invalid";

// The members of an object, read by type; a member of another type is an
// error naming it, an absent or null member leaves the output as it was.
class memberReader {
public:
    // The reader keeps a reference to v, so the value must outlive it. A null value counts as an
    // object without members and sets no error.
    memberReader(const json::Value& v, std::string path) : v_(v), path_(std::move(path))
    {
        if (!v.is_object() && !v.is_null())
            err = Error::make(path_ + " is not an object");
    }
    // Returns null in four cases: an earlier error, an absent member, a null member and a wrong
    // type. Of these the wrong type sets err, with a text like "case catalog.cases[2].name is not
    // a string". The first error blocks later reads, so a caller can read all members in a row and
    // test err once at the end.
    const json::Value* get(const char* key, json::Value::Kind kind, const char* want)
    {
        if (err || !v_.is_object())
            return nullptr;
        const json::Value* m = v_.find(key);
        if (m == nullptr || m->is_null())
            return nullptr;
        if (m->kind() != kind) {
            err = Error::make(path_ + "." + key + " is not " + want);
            return nullptr;
        }
        return m;
    }
    void text(const char* key, std::string& out)
    {
        if (const json::Value* m = get(key, json::Value::Kind::String, "a string"))
            out = m->text();
    }
    // With an optional output, an absent member stays unset and can be told from an empty string,
    // which matters when entryToJSON writes it out again.
    void text(const char* key, std::optional<std::string>& out)
    {
        if (const json::Value* m = get(key, json::Value::Kind::String, "a string"))
            out = m->text();
    }
    void integer(const char* key, std::int64_t& out)
    {
        // A JSON number that as_int64 cannot return as an integer is an error too, and out then
        // keeps its old value.
        if (const json::Value* m = get(key, json::Value::Kind::Number, "an integer")) {
            const auto n = m->as_int64();
            if (!n)
                err = Error::make(path_ + "." + key + " is not an integer");
            else
                out = *n;
        }
    }
    void boolean(const char* key, bool& out)
    {
        if (const json::Value* m = get(key, json::Value::Kind::Bool, "a boolean"))
            out = m->as_bool();
    }
    void texts(const char* key, std::optional<std::vector<std::string>>& out)
    {
        if (const json::Value* m = get(key, json::Value::Kind::Array, "an array")) {
            // The list is built aside and moved into out when it is complete, so a bad item leaves
            // out untouched.
            std::vector<std::string> list;
            for (const json::Value& item : m->items()) {
                if (!item.is_string() && !item.is_null()) {
                    err = Error::make(path_ + "." + key + " holds a value that is not a string");
                    return;
                }
                // A null item becomes an empty string and keeps its place: ["a", null] gives two
                // entries.
                list.push_back(item.is_string() ? item.text() : "");
            }
            out = std::move(list);
        }
    }
    const json::Value* object(const char* key)
    {
        return get(key, json::Value::Kind::Object, "an object");
    }
    const json::Value* array(const char* key)
    {
        return get(key, json::Value::Kind::Array, "an array");
    }
    // Public because callers test it after their reads. A nested reader has its own err, which
    // does not reach the outer one.
    Error err;

private:
    const json::Value& v_;
    std::string path_;
};

// On failure the entry may be half filled, so callers must test err before they use the value.
// Members that are not named here are ignored.
Result<caseCatalogEntry> entryFromJSON(const json::Value& v, const std::string& path)
{
    caseCatalogEntry e;
    memberReader r(v, path);
    r.text("case_id", e.CaseID);
    r.text("name", e.Name);
    r.text("description", e.Description);
    r.text("category", e.Category);
    r.text("difficulty", e.Difficulty);
    r.texts("tags", e.Tags);
    r.text("authoring_mode", e.AuthoringMode);
    r.boolean("editable", e.Editable);
    r.boolean("supports_run", e.SupportsRun);
    r.text("run_disabled_reason", e.RunDisabledReason);
    r.text("preview_image", e.PreviewImage);
    r.text("preview_url", e.PreviewURL);
    if (const json::Value* p = r.object("package")) {
        // The inner reader's error has to be returned here, since the final return looks at r.err
        // alone.
        memberReader pr(*p, path + ".package");
        pr.text("url", e.Package.URL);
        pr.text("sha256", e.Package.SHA256);
        pr.integer("size_bytes", e.Package.SizeBytes);
        if (pr.err)
            return {{}, pr.err};
    }
    return {std::move(e), r.err};
}

// The output is part of the message that the signature covers. A change in member names, order or
// the rules for leaving members out changes that text, and catalogs already signed would stop
// verifying.
json::Value entryToJSON(const caseCatalogEntry& e)
{
    json::Value v = json::Value::record();
    v.set("case_id", e.CaseID);
    v.set("name", e.Name);
    v.set("description", e.Description);
    v.set("category", e.Category);
    v.set("difficulty", e.Difficulty);
    // Absent tags are written as null and an empty list as []. Both forms survive a round trip
    // through entryFromJSON, as the signed text requires.
    json::Value tags = json::Value();
    if (e.Tags) {
        tags = json::Value::array();
        for (const std::string& t : *e.Tags)
            tags.push_back(t);
    }
    v.set("tags", std::move(tags));
    v.set("authoring_mode", e.AuthoringMode);
    v.set("editable", e.Editable);
    v.set("supports_run", e.SupportsRun);
    // An unset reason or preview image is left out, not written as null, but one set to an empty
    // string is written. For preview_url, which is a plain string, empty means left out.
    if (e.RunDisabledReason)
        v.set("run_disabled_reason", *e.RunDisabledReason);
    if (e.PreviewImage)
        v.set("preview_image", *e.PreviewImage);
    if (!e.PreviewURL.empty())
        v.set("preview_url", e.PreviewURL);
    json::Value pkg = json::Value::record();
    pkg.set("url", e.Package.URL);
    pkg.set("sha256", e.Package.SHA256);
    pkg.set("size_bytes", static_cast<long long>(e.Package.SizeBytes));
    v.set("package", std::move(pkg));
    return v;
}

// Everything but the signature, which cannot cover itself. Both toJSON and
// caseCatalogSignedMessage build on this, so a saved catalog and the verified message share one
// form.
json::Value payloadJSON(const signedCaseCatalog& c)
{
    json::Value v = json::Value::record();
    v.set("format", c.Format);
    v.set("version", static_cast<long long>(c.Version));
    v.set("published_at", c.PublishedAt);
    // As with the tags, a missing case list stays null and differs from an empty one.
    json::Value cases = json::Value();
    if (c.Cases) {
        cases = json::Value::array();
        for (const caseCatalogEntry& e : *c.Cases)
            cases.push_back(entryToJSON(e));
    }
    v.set("cases", std::move(cases));
    return v;
}

// True for an empty string, so callers that need a hash must check the length as well.
bool isHexDigits(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// A URL handle of libcurl, freed on every way out.
struct urlHandle {
    CURLU* h = curl_url();
    ~urlHandle() { curl_url_cleanup(h); }
    // Empty when the URL lacks the part. The string belongs to libcurl, so it is copied and then
    // given back with curl_free.
    std::optional<std::string> part(CURLUPart which) const
    {
        char* out = nullptr;
        if (curl_url_get(h, which, &out, 0) != CURLUE_OK)
            return std::nullopt;
        std::string s = out;
        curl_free(out);
        return s;
    }
};

Error urlError(const std::string& url, CURLUcode rc)
{
    return Error::make("parse " + kor::quoted(url) + ": " + curl_url_strerror(rc));
}

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
Error fileError(const std::string& what, const std::string& path)
{
    return Error::make(what + " " + path + ": " + std::strerror(errno));
}

// The content of the small file that materialize leaves in an installed case folder to say which
// case and which package it holds.
struct caseCacheMarker {
    std::string CaseID;
    std::string SHA256;
};

// A cheap test that reads one small file and hashes nothing, which lets summary() run it for each
// entry. A missing, unreadable or malformed marker counts as no match.
bool markerMatches(const std::string& folder, const caseCatalogEntry& entry)
{
    const auto doc = readJSONFile(folder + "/" + kCaseCacheMarkerFile);
    if (doc.err || !doc.value.is_object())
        return false;
    caseCacheMarker m;
    memberReader r(doc.value, "case cache marker");
    r.text("case_id", m.CaseID);
    r.text("sha256", m.SHA256);
    return !r.err && m.CaseID == entry.CaseID && m.SHA256 == entry.Package.SHA256;
}

// The download of one package into path: at most size_bytes + 1 bytes are
// taken, so a body without end cannot fill the disk.
struct packageDownload {
    std::int64_t written = 0;
    // Covers the bytes that were written, and is filled in even when err is set, so err has to be
    // looked at first.
    std::string sha256;
    Error err;
};

// Fetches the package into a file and reports byte count and hash. It does not judge them;
// materialize compares both with the catalog entry.
packageDownload downloadPackage(const Context& ctx, const std::string& url,
                                std::chrono::milliseconds timeout, const caseCatalogEntry& entry,
                                const std::string& path)
{
    packageDownload out;
    // There is no O_CREAT here, so the file must already exist; materialize creates it beforehand.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        out.err = fileError("open", path);
        return out;
    }
    Sha256 hash;
    long status = 0;
    bool overLimit = false;
    Error copyErr;
    outgoingRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = timeout;
    request.context = &ctx;
    // The one extra byte makes an oversized body visible. With size_bytes 1000 the cap is 1001, so
    // a body of 5000 bytes stops at 1001 written, and materialize sees 1001 instead of 1000 and
    // refuses the package.
    const std::int64_t cap = entry.Package.SizeBytes + 1;
    const Error sent =
        streamRequest(request, {
                                   [&](long code, const std::string&) {
                                       // Keeping the status lets the code below name it. Returning
                                       // false for anything but 200 keeps an error page out of the
                                       // file.
                                       status = code;
                                       return code == 200 && !ctx.done();
                                   },
                                   [&](std::string_view piece) {
                                       if (ctx.done())
                                           return false;
                                       const std::int64_t room = cap - out.written;
                                       // The piece is cut to the room left and still written, so
                                       // written can reach the cap but not pass it. The false
                                       // returned at the end then stops the transfer.
                                       if (static_cast<std::int64_t>(piece.size()) > room) {
                                           piece = piece.substr(0, static_cast<std::size_t>(room));
                                           overLimit = true;
                                       }
                                       if (!write_all(fd, piece.data(), piece.size())) {
                                           copyErr = fileError("write", path);
                                           return false;
                                       }
                                       // Hash and count move on after the write has succeeded, so
                                       // both describe what is in the file.
                                       hash.update(piece);
                                       out.written += static_cast<std::int64_t>(piece.size());
                                       return !overLimit;
                                   },
                               });
    Error closeErr;
    // Some file systems report a failed write at close, so its result counts as a download error.
    if (::close(fd) != 0)
        closeErr = fileError("close", path);
    // The order picks the most telling cause. A cancelled context is tested before the status,
    // because a request cancelled before any answer still has status 0 and would otherwise read as
    // "HTTP 0".
    if (sent) {
        out.err = Error::wrap("download case " + entry.CaseID, sent);
    } else if (ctx.err()) {
        out.err = Error::wrap("download case " + entry.CaseID, ctx.err());
    } else if (status != 200) {
        out.err = Error::make("download case " + entry.CaseID + ": HTTP " + std::to_string(status));
    } else if (copyErr || closeErr) {
        out.err = copyErr && closeErr ? Error::make(copyErr.text() + "\n" + closeErr.text())
                                      : (copyErr ? copyErr : closeErr);
    }
    out.sha256 = hash.finish_hex();
    return out;
}

// False has two meanings, absent or unknown, so the caller must look at err as well. Any failure
// other than ENOENT sets it.
bool exists(const std::string& path, Error& err)
{
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link with no target still counts as existing
    // and gets moved out of the way by materialize.
    if (::lstat(path.c_str(), &st) == 0)
        return true;
    if (errno != ENOENT)
        err = fileError("stat", path);
    return false;
}

} // namespace

json::Value signedCaseCatalog::toJSON() const
{
    // The payload has the same form as the signed text, so the copy that refresh saves verifies
    // again when make() reads it back.
    json::Value v = payloadJSON(*this);
    json::Value sig = json::Value::record();
    sig.set("algorithm", Signature.Algorithm);
    sig.set("key_id", Signature.KeyID);
    sig.set("value", Signature.Value);
    v.set("signature", std::move(sig));
    return v;
}

// Reads the structure and nothing more; whether the catalog is acceptable is decided by
// validateSignedCaseCatalog. Null passes here as an empty catalog.
Result<signedCaseCatalog> signedCaseCatalog::fromJSON(const json::Value& v)
{
    signedCaseCatalog c;
    memberReader r(v, "case catalog");
    if (!v.is_object() && !v.is_null())
        return {{}, Error::make("case catalog is not an object")};
    r.text("format", c.Format);
    r.integer("version", c.Version);
    r.text("published_at", c.PublishedAt);
    if (const json::Value* list = r.array("cases")) {
        std::vector<caseCatalogEntry> entries;
        for (std::size_t i = 0; i < list->items().size(); ++i) {
            // The index goes into the path, so a type error names the entry it was found in.
            auto e =
                entryFromJSON(list->items()[i], "case catalog.cases[" + std::to_string(i) + "]");
            if (e.err)
                return {{}, e.err};
            entries.push_back(std::move(e.value));
        }
        // Cases is set when the member was there and stays unset otherwise. payloadJSON then
        // writes back the same null or [] that the signature was made over.
        c.Cases = std::move(entries);
    }
    if (const json::Value* s = r.object("signature")) {
        memberReader sr(*s, "case catalog.signature");
        sr.text("algorithm", c.Signature.Algorithm);
        sr.text("key_id", c.Signature.KeyID);
        sr.text("value", c.Signature.Value);
        if (sr.err)
            return {{}, sr.err};
    }
    return {std::move(c), r.err};
}

// Empty fields are left out, so a client sees an error or a date when there is one.
json::Value CaseCatalogRefreshState::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("state", State);
    if (!PublishedAt.empty())
        v.set("published_at", PublishedAt);
    if (!Error.empty())
        v.set("error", Error);
    return v;
}

Result<caseCatalogPublicKey> decodeCaseCatalogPublicKey(std::string_view text)
{
    // Surrounding blanks, such as a line end from a configuration file, are dropped first. A key
    // that is then empty is reported apart from one that does not decode.
    const std::string trimmed = trimSpace(text);
    if (trimmed.empty())
        return {{}, Error::make(kKeyRequired)};
    const std::optional<caseCatalogPublicKey> key = decodeEd25519PublicKey(trimmed);
    if (!key)
        return {{}, Error::make(kKeyInvalid)};
    return {*key, {}};
}

// The message is built again from the parsed catalog and not taken from the received bytes.
// Spacing and member order in the download therefore do not matter, while the signer must produce
// exactly the text that payloadJSON gives.
std::string caseCatalogSignedMessage(const signedCaseCatalog& catalog)
{
    return json::to_string(payloadJSON(catalog));
}

// Goes from format and version to the signature and then to the entries, and stops at the first
// failure. One bad entry makes the whole catalog invalid.
Error validateSignedCaseCatalog(const caseCatalogPublicKey& key, const signedCaseCatalog& catalog)
{
    if (catalog.Format != kCaseCatalogFormat || catalog.Version != kCaseCatalogVersion ||
        trimSpace(catalog.PublishedAt).empty())
        return Error::make(kContractInvalid);
    if (catalog.Signature.Algorithm != "ed25519")
        return Error::make(kAlgorithmInvalid);
    // A value that is not padded Base64 gets its own error, distinct from a signature that decodes
    // but does not match.
    const auto signature = decodeBase64Padded(catalog.Signature.Value);
    if (!signature)
        return Error::make(kSignatureInvalid);
    if (!verifyEd25519(key, caseCatalogSignedMessage(catalog), *signature))
        return Error::make(kVerificationFailed);
    std::set<std::string> seen;
    // An absent case list is treated as empty, so a catalog without cases is valid.
    for (const caseCatalogEntry& e : catalog.Cases.value_or(std::vector<caseCatalogEntry>{})) {
        // materialize uses the case id and the package hash as folder names, hence the path check
        // on the id and the demand for exactly 64 hex digits. A size of zero or less is refused,
        // as the download cap is derived from it.
        if (!isSafeStoreID(e.CaseID) || e.Name.empty() ||
            e.AuthoringMode != kCaseAuthoringModeMeshBound || !e.Editable || !e.SupportsRun ||
            e.Package.URL.empty() || e.Package.SizeBytes <= 0 || e.Package.SHA256.size() != 64 ||
            !isHexDigits(e.Package.SHA256))
            return Error::make("case catalog entry " + kor::quoted(e.CaseID) + " is invalid");
        // insert reports false in second when the id is already present. Lookups go by id and take
        // the first match, so a second entry could not be reached.
        if (!seen.insert(e.CaseID).second)
            return Error::make("case catalog contains duplicate case " + kor::quoted(e.CaseID));
    }
    return Error();
}

// Returns an absolute package URL as libcurl writes it, and resolves a relative one against the
// catalog's own. With the catalog at /cases/catalog.json, "pkg/a.zip" becomes /cases/pkg/a.zip on
// the same host.
Result<std::string> resolveCatalogPackageURL(const std::string& catalogURL,
                                             const std::string& packageURL)
{
    urlHandle pkg;
    // Parsing the package URL alone shows whether it is absolute. The three codes let through are
    // those a relative reference may give here; any other is a real error.
    if (CURLUcode rc =
            curl_url_set(pkg.h, CURLUPART_URL, packageURL.c_str(), CURLU_NON_SUPPORT_SCHEME))
        if (rc != CURLUE_BAD_SCHEME && rc != CURLUE_NO_SCHEME && rc != CURLUE_MALFORMED_INPUT)
            return {{}, urlError(packageURL, rc)};
    // A scheme is present if the parse above succeeded, which makes the URL absolute, and the
    // catalog URL is then not needed.
    if (pkg.part(CURLUPART_SCHEME)) {
        const auto text = pkg.part(CURLUPART_URL);
        if (!text)
            return {{}, Error::make("parse " + kor::quoted(packageURL) + ": unusable URL")};
        return {*text, {}};
    }
    // The base must be set first, because a relative reference has nothing to resolve against on
    // an empty handle.
    urlHandle base;
    if (CURLUcode rc =
            curl_url_set(base.h, CURLUPART_URL, catalogURL.c_str(), CURLU_NON_SUPPORT_SCHEME))
        return {{}, urlError(catalogURL, rc)};
    // Setting a relative reference on a full URL resolves it against that URL.
    if (CURLUcode rc =
            curl_url_set(base.h, CURLUPART_URL, packageURL.c_str(), CURLU_NON_SUPPORT_SCHEME))
        return {{}, urlError(packageURL, rc)};
    const auto text = base.part(CURLUPART_URL);
    if (!text)
        return {{}, Error::make("parse " + kor::quoted(packageURL) + ": unusable URL")};
    return {*text, {}};
}

// Checks an unpacked package against its catalog entry: first the header, then the files on disk
// against the header's list, then the preset result, and last the case itself. materialize runs it
// on a fresh unpacking, and validateCachedCandidate on an installed folder.
Result<CaseDetail> validateCandidateDirectory(const std::string& folder,
                                              const caseCatalogEntry& entry)
{
    const auto header = readJSONFile(folder + "/" + kCaseCandidateHeaderFile);
    if (header.err)
        return {{}, header.err};
    // These start out empty or zero and stay so when the header lacks the member, which leaves it
    // to the comparison below to refuse it.
    std::string format;
    std::int64_t version = 0;
    std::string caseID, name, mode;
    std::vector<caseCandidateFile> files;
    memberReader r(header.value, "case candidate header");
    r.text("format", format);
    r.integer("version", version);
    if (const json::Value* meta = r.object("metadata")) {
        memberReader mr(*meta, "case candidate header.metadata");
        mr.text("case_id", caseID);
        mr.text("name", name);
        mr.text("authoring_mode", mode);
        if (mr.err)
            return {{}, mr.err};
    }
    // Without a list, files stays empty and matches nothing but an empty inventory.
    if (const json::Value* list = r.array("files"))
        for (const json::Value& item : list->items()) {
            caseCandidateFile f;
            memberReader fr(item, "case candidate header.files");
            fr.text("path", f.Path);
            fr.text("sha256", f.SHA256);
            fr.integer("size", f.Size);
            if (fr.err)
                return {{}, fr.err};
            files.push_back(std::move(f));
        }
    if (r.err)
        return {{}, r.err};
    // The id, name and mode must be those of the signed entry, so a well-formed package of another
    // case is refused.
    if (format != kCaseCandidateFormat || version != kCaseCandidateVersion ||
        caseID != entry.CaseID || name != entry.Name || mode != entry.AuthoringMode)
        return {{}, Error::make(kCatalogHeaderMismatch)};
    auto inventory = candidateFileInventory(folder);
    if (inventory.err)
        return {{}, inventory.err};
    // The marker is written after the package was unpacked, so the header does not list it. If it
    // stayed in the inventory, every installed folder would fail the next comparison.
    std::erase_if(inventory.value,
                  [](const caseCandidateFile& f) { return f.Path == kCaseCacheMarkerFile; });
    // Compares the lists element by element, so a missing, added or changed file counts, and so
    // does a different order.
    if (files != inventory.value)
        return {{}, Error::make(kInventoryMismatch)};
    const PresetRead preset = readPresetResultPackage(folder);
    if (preset.err || !preset.found)
        return {{}, Error::make(kNoPreset)};
    // readCaseDetail wants the parent folder and the name below it. That name is the package hash
    // or a temporary name here, not the case id. The folder must come without a trailing slash, as
    // filename() would then be empty.
    const fs::path path(folder);
    CaseRead read = readCaseDetail(path.parent_path().string(), path.filename().string());
    if (read.err)
        return {{}, read.err};
    if (!read.found)
        return {{}, Error::make(kSeedInvalid)};
    return {std::move(read.detail), {}};
}

// The marker is tried first because it is cheap, and the full check follows. The reason for a
// failure is dropped, since materialize answers any failure of an existing folder with a new
// download.
CandidateCheck validateCachedCandidate(const std::string& folder, const caseCatalogEntry& entry)
{
    if (!markerMatches(folder, entry))
        return {};
    auto checked = validateCandidateDirectory(folder, entry);
    if (checked.err)
        return {};
    return {std::move(checked.value), true};
}

// Returns a usable object in every case. Without a URL the catalog is disabled, and a bad key or a
// bad saved copy is noted or passed over. No lock is taken, as no other thread can know the object
// yet.
std::shared_ptr<caseCatalogCache> caseCatalogCache::make(const Config& cfg)
{
    // Held by a shared_ptr from the start because startRefresh calls shared_from_this().
    std::shared_ptr<caseCatalogCache> c(new caseCatalogCache());
    c->url_ = trimSpace(cfg.CaseCatalogURL);
    // The cache lies beside the projects folder: "/data/projects" gives "/data/case-cache".
    c->root_ = (fs::path(cfg.ProjectsRoot).parent_path() / "case-cache").string();
    // Returning before the key is read means that a disabled catalog reports no key error.
    if (c->url_.empty())
        return c;
    auto key = decodeCaseCatalogPublicKey(cfg.CaseCatalogPublicKey);
    if (key.err) {
        // The key error is kept twice: keyErr is what refresh returns, and lastErr makes
        // snapshot() show the state "error".
        c->keyErr = key.err;
        c->lastErr = key.err.text();
        return c;
    }
    c->publicKey = key.value;
    // The copy on disk is trusted only once it verifies again.
    const auto doc = readJSONFile(c->root_ + "/" + kCaseCatalogFile);
    // A missing or unreadable copy is normal on a first start. The catalog stays empty, and the
    // first call that needs it fetches it through ensure.
    if (doc.err)
        return c;
    auto cached = signedCaseCatalog::fromJSON(doc.value);
    if (cached.err || validateSignedCaseCatalog(*c->publicKey, cached.value))
        return c;
    c->catalog = std::make_shared<const signedCaseCatalog>(std::move(cached.value));
    return c;
}

// Fetches, verifies, swaps in and saves the catalog, in that order. A failure before the swap
// leaves the catalog in use as it was. The caller must not hold mu, which is taken here twice for
// short stretches and not during the transfer.
Error caseCatalogCache::refresh(const Context& ctx)
{
    if (url_.empty())
        return Error::make(kDisabled);
    caseCatalogPublicKey key{};
    {
        std::lock_guard lock(mu);
        // keyErr gives the exact cause if the configured key did not decode.
        if (!publicKey)
            return keyErr ? keyErr : Error::make(kKeyRequired);
        key = *publicKey;
    }
    outgoingRequest request;
    request.method = "GET";
    request.url = url_;
    request.timeout = timeout_;
    request.context = &ctx;
    long status = 0;
    std::string body;
    const Error sent =
        streamRequest(request, {
                                   [&](long code, const std::string&) {
                                       status = code;
                                       return code == 200 && !ctx.done();
                                   },
                                   [&](std::string_view piece) {
                                       if (ctx.done())
                                           return false;
                                       // body stays within kCaseCatalogMaxBytes, so room cannot
                                       // wrap below zero. With a limit of 100 and 60 bytes held, a
                                       // piece of 60 adds 40 and ends the transfer; the cut text
                                       // then goes on to the decoder.
                                       const std::size_t room = kCaseCatalogMaxBytes - body.size();
                                       body.append(piece.substr(0, std::min(room, piece.size())));
                                       return piece.size() < room;
                                   },
                               });
    if (sent)
        return Error::wrap("fetch case catalog", sent);
    if (ctx.err())
        return Error::wrap("fetch case catalog", ctx.err());
    if (status != 200)
        return Error::make("fetch case catalog: HTTP " + std::to_string(status));
    auto doc = json::decode_first_value(body);
    auto decoded =
        doc.err ? Result<signedCaseCatalog>{{}, doc.err} : signedCaseCatalog::fromJSON(doc.value);
    if (decoded.err)
        return Error::wrap("decode case catalog", decoded.err);
    // Verified before it is published, so readers of catalog see nothing that has not passed.
    if (Error e = validateSignedCaseCatalog(key, decoded.value))
        return e;
    // The catalog is const and shared. A reader that copied the old pointer goes on with the old
    // catalog after the swap.
    auto fresh = std::make_shared<const signedCaseCatalog>(std::move(decoded.value));
    {
        std::lock_guard lock(mu);
        catalog = fresh;
        lastErr.clear();
    }
    // Written after the swap and without the lock. If saving fails, the error is returned although
    // the new catalog is already in use, and what is lost is the copy for the next start.
    if (Error e = writeIndentedJSON(root_ + "/" + kCaseCatalogFile, fresh->toJSON()))
        return Error::wrap("persist case catalog", e);
    return Error();
}

// Returns false when a background refresh is already running. Test and set of the flag happen
// under one lock, so two callers cannot both start a thread.
bool caseCatalogCache::startRefresh()
{
    {
        std::lock_guard lock(mu);
        if (refreshing)
            return false;
        refreshing = true;
        lastErr.clear();
    }
    // The captured shared_ptr keeps the cache alive until the detached thread is done, even if the
    // owner lets go of it earlier.
    std::thread([self = shared_from_this()] {
        // Runs before the lock is taken, because refresh locks mu itself and would otherwise block
        // on it.
        const Error e = self->refresh(Context::background());
        std::lock_guard lock(self->mu);
        self->refreshing = false;
        if (e)
            self->lastErr = e.text();
    }).detach();
    return true;
}

CaseCatalogRefreshState caseCatalogCache::snapshot() const
{
    std::lock_guard lock(mu);
    CaseCatalogRefreshState s;
    // A running refresh outranks an error, and an error outranks a loaded catalog. After a failed
    // refresh the state is "error", while published_at still shows the older catalog that remains
    // in use.
    s.State = refreshing         ? "refreshing"
              : !lastErr.empty() ? "error"
              : catalog          ? "ready"
                                 : "not_loaded";
    s.Error = lastErr;
    if (catalog)
        s.PublishedAt = catalog->PublishedAt;
    return s;
}

// Fetches when no catalog is loaded yet and otherwise does nothing, so an old catalog is not
// renewed here. The lock is dropped before refresh, which takes it again.
Error caseCatalogCache::ensure(const Context& ctx)
{
    {
        std::lock_guard lock(mu);
        if (catalog)
            return Error();
    }
    return refresh(ctx);
}

// Does not fetch, so the count is 0 until a catalog is loaded.
std::size_t caseCatalogCache::caseCount() const
{
    std::lock_guard lock(mu);
    return catalog && catalog->Cases ? catalog->Cases->size() : 0;
}

Result<std::vector<CaseSummary>> caseCatalogCache::summaries(const Context& ctx)
{
    if (Error e = ensure(ctx))
        return {{}, e};
    std::shared_ptr<const signedCaseCatalog> current;
    {
        // Just the pointer is copied under the lock. summary() reads a marker file for each entry,
        // and that should not hold up other users of the cache.
        std::lock_guard lock(mu);
        current = catalog;
    }
    std::vector<CaseSummary> out;
    if (current && current->Cases)
        for (const caseCatalogEntry& e : *current->Cases)
            out.push_back(summary(e));
    // Ids are unique in a validated catalog, so the order is the same on each call.
    std::sort(out.begin(), out.end(),
              [](const CaseSummary& a, const CaseSummary& b) { return a.CaseID < b.CaseID; });
    return {std::move(out), {}};
}

CaseSummary caseCatalogCache::summary(const caseCatalogEntry& e) const
{
    CaseSummary s;
    s.CaseID = e.CaseID;
    s.Name = e.Name;
    s.Description = e.Description;
    s.Category = e.Category;
    s.Tags = e.Tags.value_or(std::vector<std::string>{});
    s.Difficulty = e.Difficulty;
    s.AuthoringMode = e.AuthoringMode;
    s.Editable = e.Editable;
    s.SupportsRun = e.SupportsRun;
    s.RunDisabledReason = e.RunDisabledReason;
    // Set without opening the package, since a listed case may not have been downloaded yet.
    s.HasConfig = s.HasMesh = s.HasResultControl = true;
    s.PreviewImage = e.PreviewImage;
    s.PackageSHA256 = e.Package.SHA256;
    s.PackageSizeBytes = e.Package.SizeBytes;
    // The folder name contains the package hash, so a case whose package changed in the catalog
    // shows as "remote" again. "cached" rests on the marker alone; the files are checked in
    // materialize.
    s.CacheState =
        markerMatches(root_ + "/" + e.CaseID + "/" + e.Package.SHA256, e) ? "cached" : "remote";
    return s;
}

// Hands out a copy, which stays valid after the lock is released and the catalog replaced. An
// unknown id is not an error but a result with found false.
caseCatalogCache::EntryLookup caseCatalogCache::entry(const Context& ctx, const std::string& caseID)
{
    if (Error e = ensure(ctx))
        return {{}, false, e};
    std::lock_guard lock(mu);
    if (catalog && catalog->Cases)
        for (const caseCatalogEntry& e : *catalog->Cases)
            if (e.CaseID == caseID)
                return {e, true, {}};
    return {};
}

CaseRead caseCatalogCache::detail(const Context& ctx, const std::string& caseID)
{
    const EntryLookup found = entry(ctx, caseID);
    if (found.err || !found.found)
        return {false, {}, found.err};
    CaseRead read;
    read.found = true;
    // Fills the summary part of the detail and leaves the rest at its defaults, because the
    // catalog knows no more and nothing is downloaded here.
    static_cast<CaseSummary&>(read.detail) = summary(found.entry);
    return read;
}

// Returns the folder of an installed case and downloads it first if needed. A package is fetched,
// compared with the signed size and hash, unpacked beside its target, checked, marked and then
// renamed into place, so the target name does not show a half-finished folder.
caseCatalogCache::Installed caseCatalogCache::materialize(const Context& ctx,
                                                          const std::string& caseID,
                                                          std::int64_t maxUnpackedBytes)
{
    const EntryLookup found = entry(ctx, caseID);
    if (found.err)
        return {{}, {}, found.err};
    if (!found.found)
        return {
            {}, {}, Error::chain("case " + caseID + ": " + errNotExist().text(), errNotExist())};
    const caseCatalogEntry& e = found.entry;
    // One install runs at a time, whatever the case. A second caller for the same case waits and
    // then finds the folder ready in the check below.
    std::lock_guard install(installMu);
    const std::string caseDir = root_ + "/" + e.CaseID;
    const std::string target = caseDir + "/" + e.Package.SHA256;
    // A folder that fails the full check is not an error; the code goes on to fetch the package
    // again and replaces it.
    if (CandidateCheck cached = validateCachedCandidate(target, e); cached.ok)
        return {target, std::move(cached.detail), {}};
    std::error_code ec;
    // The chmod below sets 0755 even where the process umask took bits away at creation.
    fs::create_directories(caseDir, ec);
    if (ec)
        return {{}, {}, Error::make("create " + caseDir + ": " + ec.message())};
    ::chmod(caseDir.c_str(), 0755);

    detail::TempFile download(caseDir, ".case-download-", ".zip");
    // O_EXCL makes the call fail if the name already exists, even as a link, so the download goes
    // into a file made here. downloadPackage then opens it by name.
    const int fd = ::open(download.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return {{}, {}, fileError("create", download.path())};
    ::close(fd);
    const auto url = resolveCatalogPackageURL(url_, e.Package.URL);
    if (url.err)
        return {{}, {}, url.err};
    const packageDownload got = downloadPackage(ctx, url.value, timeout_, e, download.path());
    if (got.err)
        return {{}, {}, got.err};
    // Tested before unpacking, so the archive reader does not see bytes that differ from what the
    // catalog signed.
    if (got.written != e.Package.SizeBytes || got.sha256 != e.Package.SHA256)
        return {{}, {}, Error::make(kPackageMismatch)};

    // The unpack folder lies in the same case folder as the target. That keeps both on one file
    // system, which the later rename needs.
    detail::TempFolder unpack;
    {
        // mkdtemp replaces the six X in place, so it needs a writable buffer, and templ holds the
        // real name afterwards. It creates the folder with mode 0700, which the chmod below
        // widens.
        std::string templ = caseDir + "/.case-install-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr)
            return {{}, {}, fileError("create", templ)};
        // TempFolder removes what it names on every way out.
        unpack.adopt(templ);
        ::chmod(templ.c_str(), 0755);
    }
    if (Error err = unzipProjectPackage(download.path(), unpack.path(), maxUnpackedBytes))
        return {{}, {}, err};
    auto checked = validateCandidateDirectory(unpack.path(), e);
    if (checked.err)
        return {{}, {}, checked.err};
    // The marker is written after the contents passed and before the rename, so a folder gets its
    // final name with the marker already in it.
    json::Value marker = json::Value::record();
    marker.set("case_id", e.CaseID);
    marker.set("sha256", e.Package.SHA256);
    if (Error err = writeIndentedJSON(unpack.path() + "/" + kCaseCacheMarkerFile, marker))
        return {{}, {}, err};

    // A target that exists at this point has failed the check at the top. It is moved aside under
    // a new name because a rename cannot replace a folder that is not empty.
    Error statErr;
    std::string aside;
    if (exists(target, statErr)) {
        aside = target + ".invalid-" + newID();
        if (::rename(target.c_str(), aside.c_str()) != 0)
            return {{}, {}, fileError("rename", target)};
    } else if (statErr) {
        return {{}, {}, statErr};
    }
    if (::rename(unpack.path().c_str(), target.c_str()) != 0) {
        // The error text is built before the old folder is put back, as that rename could change
        // errno.
        const Error err = fileError("rename", unpack.path());
        if (!aside.empty())
            ::rename(aside.c_str(), target.c_str());
        return {{}, {}, err};
    }
    // The folder now lives under the target name, so TempFolder must give up its claim on the
    // temporary one.
    unpack.release();
    // The old folder goes once the new one is in place. A failure to delete it does not fail the
    // install, as ec is not looked at.
    if (!aside.empty())
        fs::remove_all(aside, ec);
    // The same check that a later call will make, run on the final folder with its marker. It also
    // supplies the detail to return.
    CandidateCheck installed = validateCachedCandidate(target, e);
    if (!installed.ok)
        return {{}, {}, Error::make(kInstalledInvalid)};
    return {target, std::move(installed.detail), {}};
}

} // namespace kor::app
