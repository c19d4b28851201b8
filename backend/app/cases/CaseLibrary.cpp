// The local case library and the records of cases. Folders are listed with
// lstat, so a link under the root is never taken for a case folder, and
// every file of a case is read without following links.
#include "CaseLibrary.h"

#include "CaseChecks.h"
#include "CasePackage.h"
#include "ConfigEnv.h"
#include "JsonText.h"
#include "LexicalPath.h"
#include "RegularFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

// Turns the folders under a library root into case records. Listing and status both collect folder
// names through caseFolders and pass each to readCaseDetail, which reads case.json, inspects the
// files beside it and fills in defaults. Its result has three outcomes that callers must keep
// apart: found, not found without an error for a folder that is no valid case, and an error, which
// ends the whole listing or count. The toJSON methods then write the records out.
constexpr const char* kUnnamedCase = "Unnamed Case";
constexpr const char* kDefaultCategory = "other";
constexpr const char* kDefaultDifficulty = "beginner";

Error typeError(const char* key)
{
    return Error::make(std::string("case.json: \"") + key + "\" has the wrong type");
}

// Typed members of case.json: absent or null leaves the field unset.
struct MetadataReader {
    // Held by reference, so the document must outlive the reader.
    const json::Value& doc;
    // The first error sticks: once it is set the other readers do nothing, so a caller can read
    // every member in a row and check once at the end.
    Error err;

    const json::Value* get(const char* key)
    {
        const json::Value* v = doc.find(key);
        return v == nullptr || v->is_null() ? nullptr : v;
    }
    void text(const char* key, std::string& out)
    {
        // Both arms are cast to void because the two assignments have different types, which a
        // conditional expression could not join.
        if (const json::Value* v = get(key); v && !err)
            v->is_string() ? void(out = v->text()) : void(err = typeError(key));
    }
    void optText(const char* key, std::optional<std::string>& out)
    {
        if (const json::Value* v = get(key); v && !err)
            v->is_string() ? void(out = v->text()) : void(err = typeError(key));
    }
    void optBool(const char* key, std::optional<bool>& out)
    {
        if (const json::Value* v = get(key); v && !err)
            v->is_bool() ? void(out = v->as_bool()) : void(err = typeError(key));
    }
    void texts(const char* key, std::vector<std::string>& out)
    {
        const json::Value* v = get(key);
        if (!v || err)
            return;
        if (!v->is_array())
            return void(err = typeError(key));
        // Items are appended as they are checked: ["a", 1] leaves "a" in out and sets err, so the
        // list counts only when err is empty.
        for (const json::Value& item : v->items()) {
            if (!item.is_string())
                return void(err = typeError(key));
            out.push_back(item.text());
        }
    }
};

// Starts from an array so that an empty list is written as [].
json::Value textList(const std::vector<std::string>& list)
{
    json::Value v = json::Value::array();
    for (const std::string& s : list)
        v.push_back(s);
    return v;
}

// An unset text becomes a default json::Value, so the key still appears in the output.
json::Value optionalText(const std::optional<std::string>& s)
{
    return s ? json::Value(*s) : json::Value();
}

// Trimming serves only the test: "  " gives the fallback, while " Pipe " is returned with its
// spaces.
std::string orDefault(const std::string& declared, const char* fallback)
{
    return trimSpace(declared).empty() ? fallback : declared;
}

// Names of the folders directly under root (by lstat), sorted; found false
// when root is blank or missing.
struct FolderList {
    std::vector<std::string> names;
    bool found = false;
    Error err;
};
FolderList caseFolders(const std::string& root)
{
    FolderList out;
    if (root.empty())
        return out;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // Only a missing root counts as "no library". Other failures, such as a denied permission,
    // leave ec set and are reported after the loop.
    if (ec == std::errc::no_such_file_or_directory)
        return out;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            out.names.push_back(it->path().filename().string());
    if (ec)
        return {{}, false, Error::make("read case library " + root + ": " + ec.message())};
    // Directory order is unspecified; sorting fixes which folder is read first and so which error
    // is reported.
    std::sort(out.names.begin(), out.names.end());
    out.found = true;
    return out;
}

} // namespace

json::Value caseMetadataFile::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("case_id", CaseID);
    v.set("name", Name);
    v.set("description", Description);
    v.set("category", Category);
    v.set("tags", textList(Tags));
    v.set("difficulty", Difficulty);
    v.set("authoring_mode", AuthoringMode);
    // An undeclared flag is written without a true or false, so it stays distinct from a declared
    // false. The defaults are applied in readCaseDetail, not here.
    v.set("editable", Editable ? json::Value(*Editable) : json::Value());
    v.set("supports_run", SupportsRun ? json::Value(*SupportsRun) : json::Value());
    v.set("run_disabled_reason", optionalText(RunDisabledReason));
    v.set("preview_image", optionalText(PreviewImage));
    return v;
}

Result<caseMetadataFile> caseMetadataFile::fromJSON(const json::Value& v)
{
    if (!v.is_object())
        return {{}, Error::make("case.json is not an object")};
    caseMetadataFile m;
    MetadataReader r{v, Error()};
    r.text("case_id", m.CaseID);
    r.text("name", m.Name);
    r.text("description", m.Description);
    r.text("category", m.Category);
    r.texts("tags", m.Tags);
    r.text("difficulty", m.Difficulty);
    r.text("authoring_mode", m.AuthoringMode);
    r.optBool("editable", m.Editable);
    r.optBool("supports_run", m.SupportsRun);
    r.optText("run_disabled_reason", m.RunDisabledReason);
    r.optText("preview_image", m.PreviewImage);
    // On a type error the metadata is returned partly filled, so callers must look at err before
    // using it.
    return {std::move(m), r.err};
}

json::Value CaseSummary::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("case_id", CaseID);
    v.set("name", Name);
    v.set("description", Description);
    v.set("category", Category);
    v.set("tags", textList(Tags));
    v.set("difficulty", Difficulty);
    v.set("authoring_mode", AuthoringMode);
    v.set("editable", Editable);
    v.set("supports_run", SupportsRun);
    // This key is left out when unset, whereas preview_image further down is always written.
    if (RunDisabledReason)
        v.set("run_disabled_reason", *RunDisabledReason);
    v.set("has_config", HasConfig);
    v.set("has_mesh", HasMesh);
    v.set("has_result_control", HasResultControl);
    v.set("preview_image", optionalText(PreviewImage));
    // The package members appear only when they hold something. readCaseDetail does not fill them
    // in.
    if (!PackageSHA256.empty())
        v.set("package_sha256", PackageSHA256);
    if (PackageSizeBytes != 0)
        v.set("package_size_bytes", PackageSizeBytes);
    if (!CacheState.empty())
        v.set("cache_state", CacheState);
    return v;
}

json::Value CaseDetail::toJSON() const
{
    // The qualified name calls the base version; a plain toJSON() would call this method again
    // without end.
    json::Value v = CaseSummary::toJSON();
    v.set("files", textList(Files));
    return v;
}

json::Value CaseLibraryStatus::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("root", Root);
    v.set("exists", Exists);
    v.set("case_count", CaseCount);
    v.set("skipped_count", SkippedCount);
    // getCaseLibraryStatus leaves Catalog unset, so this key appears only in catalog mode.
    if (Catalog)
        v.set("catalog", *Catalog);
    return v;
}

// Keeps just the last component of the cleaned ID, so "x/y" gives root + "/y" and the result stays
// directly under root. An ID that reduces to nothing, ".", ".." or "/" has no folder.
std::optional<std::string> caseDirectory(const std::string& root, std::string_view caseID)
{
    const std::string last = base_of(clean_path(caseID));
    if (last.empty() || last == "." || last == ".." || last == "/")
        return std::nullopt;
    return root + "/" + last;
}

CaseRead readCaseDetail(const std::string& root, std::string_view caseID)
{
    const auto dir = caseDirectory(root, caseID);
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link to a folder is not found, just like a
    // missing one. ec is passed only to keep the call from throwing.
    if (!dir || !fs::is_directory(fs::symlink_status(*dir, ec)))
        return {};
    auto opened = open_regular_file(*dir, "case.json");
    // A folder without case.json is simply no case; a file that exists but cannot be opened is a
    // real error.
    if (opened.err)
        return {false, {}, opened.err.is(errNoSuchFile()) ? Error() : opened.err};
    const auto bytes = readAll(*opened.value);
    if (bytes.err)
        return {false, {}, bytes.err};
    const auto doc = json::parse(dropUTF8BOM(bytes.value));
    const auto meta =
        doc.err ? Result<caseMetadataFile>{{}, doc.err} : caseMetadataFile::fromJSON(doc.value);
    // Broken metadata means "not found", not an error, so one bad case.json is skipped and does
    // not end the listing. The failed reads above do return their error.
    if (meta.err)
        return {};
    CaseFiles files = caseFilesAndMetadata(*dir);
    if (files.err)
        return {false, {}, files.err};
    const auto mode = inspectCaseAuthoringMode(*dir, files.hasMeshManifest);
    if (mode.err)
        return {};
    const caseMetadataFile& m = meta.value;
    // A declared mode must equal the one inspected from the files, or the case is skipped. A blank
    // declaration accepts whatever was found.
    const std::string declaredMode = trimSpace(m.AuthoringMode);
    if (!declaredMode.empty() && declaredMode != mode.value)
        return {};
    CaseDetail d;
    // A blank ID falls back to the folder's name.
    d.CaseID = trimSpace(m.CaseID).empty() ? base_of(*dir) : m.CaseID;
    d.Name = orDefault(m.Name, kUnnamedCase);
    d.Description = m.Description;
    d.Category = orDefault(m.Category, kDefaultCategory);
    d.Tags = m.Tags;
    d.Difficulty = orDefault(m.Difficulty, kDefaultDifficulty);
    d.AuthoringMode = mode.value;
    // Undeclared means true for both flags; only an explicit false turns them off.
    d.Editable = m.Editable.value_or(true);
    d.SupportsRun = m.SupportsRun.value_or(true);
    d.RunDisabledReason = m.RunDisabledReason;
    d.PreviewImage = m.PreviewImage;
    d.HasConfig = files.hasParams;
    d.HasMesh = files.hasMeshManifest;
    d.HasResultControl = files.hasResultControl;
    d.Files = std::move(files.files);
    return {true, std::move(d), Error()};
}

// Lists the case's top-level entries apart from its folders and two metadata files, and notes
// which of three known files are present.
CaseFiles caseFilesAndMetadata(const std::string& caseDir)
{
    CaseFiles out;
    std::error_code ec;
    fs::directory_iterator it(caseDir, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The link test keeps a link to a folder in the list, since is_directory alone follows
        // links.
        if ((it->is_directory(ec) && !it->is_symlink(ec)) || name == "case.json" ||
            name == "project.json")
            continue;
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        // The flags ignore case but the list keeps the spelling on disk: "Params.json" sets
        // hasParams and is listed as "Params.json".
        out.hasParams = out.hasParams || lower == "params.json";
        out.hasMeshManifest = out.hasMeshManifest || lower == "mesh_manifest.json";
        out.hasResultControl = out.hasResultControl || lower == "result_control.json";
        out.files.push_back(name);
    }
    // A broken listing returns no names and no flags, so a partial scan cannot pass for a complete
    // one.
    if (ec)
        return {{},
                false,
                false,
                false,
                Error::make("read case folder " + caseDir + ": " + ec.message())};
    std::sort(out.files.begin(), out.files.end());
    return out;
}

Result<std::vector<CaseSummary>> listCaseSummaries(const std::string& root)
{
    const FolderList folders = caseFolders(trimSpace(root));
    if (folders.err)
        return {{}, folders.err};
    std::vector<CaseSummary> list;
    for (const std::string& name : folders.names) {
        CaseRead read = readCaseDetail(trimSpace(root), name);
        if (read.err)
            return {{}, read.err};
        // The cast moves only the CaseSummary part of the detail into the list; its Files stay
        // behind and are dropped.
        if (read.found)
            list.push_back(static_cast<CaseSummary&&>(std::move(read.detail)));
    }
    // A second sort is needed because an ID declared in case.json can differ from the folder name
    // that set the first order.
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return a.CaseID < b.CaseID; });
    return {std::move(list), Error()};
}

Result<CaseLibraryStatus> getCaseLibraryStatus(const std::string& root)
{
    CaseLibraryStatus status;
    status.Root = trimSpace(root);
    const FolderList folders = caseFolders(status.Root);
    if (folders.err)
        return {{}, folders.err};
    // An existing but empty root gives true with a count of zero, unlike a missing one.
    status.Exists = folders.found;
    for (const std::string& name : folders.names) {
        const CaseRead read = readCaseDetail(status.Root, name);
        if (read.err)
            return {{}, read.err};
        // The conditional picks the counter itself, not a copy: five folders with three valid
        // cases give CaseCount 3 and SkippedCount 2.
        ++(read.found ? status.CaseCount : status.SkippedCount);
    }
    return {std::move(status), Error()};
}

// Recognises an image by its first bytes and checks no further, so a match does not prove that the
// image decodes. Input too short for a signature does not match it.
std::string casePreviewContentType(std::string_view b)
{
    if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
        return "image/png";
    if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF")
        return "image/jpeg";
    // Bytes 4 to 7 hold the RIFF chunk size, which varies, so they are left out of the comparison.
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP")
        return "image/webp";
    return "";
}

} // namespace kor::app
