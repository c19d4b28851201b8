// The material files, their summaries and details, the import of JSON and
// ZIP files (minizip) and the export encoding.
#include "MaterialLibrary.h"

#include "ConfigEnv.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "StoreFiles.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace kor::app {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNameRequired = "material name is required";

// The id becomes a file name in the folder, so it must not be empty or name another folder. The
// ".." test looks for the two dots anywhere, so "a..b" is refused as well, while "steel-1.2"
// passes.
bool validMaterialID(const std::string& id)
{
    return !id.empty() && id.find('/') == std::string::npos && id.find('\\') == std::string::npos &&
           id.find("..") == std::string::npos;
}

// Null covers three cases at once: v is not an object, the key is missing, or its value is not a
// string. The pointer points into v, so it must not be used after v is changed, moved or
// destroyed.
const json::Value* stringMember(const json::Value& v, std::string_view key)
{
    const json::Value* m = v.is_object() ? v.find(key) : nullptr;
    return m && m->is_string() ? m : nullptr;
}

// A missing name, a name that is not a string and a name of mere whitespace all count as blank.
// Once this returns false, props.find("name")->text() can be called without a null check.
bool blankName(const json::Value& props)
{
    const json::Value* name = stringMember(props, "name");
    return name == nullptr || trimSpace(name->text()).empty();
}

std::string indented(const json::Value& v)
{
    std::string out;
    if (Error e = json::write_indented(v, out))
        return "";
    return out;
}

// The property-list form's item names and the keys they are stored under.
std::string aliasOf(const std::string& name)
{
    // The match is exact and case-sensitive: "E" becomes "YoungsModulus", while "e" or "density"
    // comes back unchanged.
    static const std::pair<const char*, const char*> aliases[] = {{"mur", "mu_r"},
                                                                  {"epsilonr", "eps_r"},
                                                                  {"E", "YoungsModulus"},
                                                                  {"nu", "PoissonsRatio"},
                                                                  {"lambda", "k"}};
    for (const auto& [from, to] : aliases)
        if (name == from)
            return to;
    return name;
}

// Used for error texts. Quotes and backslashes get a backslash in front, so a"b is shown as
// "a\"b"; other characters, control characters included, pass as they are.
std::string quotedName(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Turns a list of named items into one flat property object. Only the name and note of the element
// are carried over, so the caller must have taken the category from it beforehand. The first bad
// item fails the whole element, and the properties gathered so far are dropped.
Result<json::Value> propertyListProps(const json::Value& element, const json::Value& list)
{
    json::Value props = json::Value::map();
    // The name is copied whatever its JSON type. A name that is not a string is refused later, by
    // the blankName check in parseMaterialFile.
    if (const json::Value* name = element.find("name"))
        props.set("name", *name);
    if (const json::Value* note = stringMember(element, "note"))
        props.set("note", *note);
    for (const json::Value& item : list.items()) {
        if (!item.is_object())
            return {{}, Error::make("invalid material property")};
        const json::Value* rawName = stringMember(item, "name");
        // A missing or non-string item name becomes "", which aliasOf returns unchanged, so one
        // test covers both a missing and an empty name.
        const std::string key = aliasOf(rawName ? rawName->text() : "");
        if (key.empty())
            return {{}, Error::make("property name is required")};
        const json::Value* type = stringMember(item, "type");
        const std::string typeText = type ? type->text() : "";
        // A missing type is reported like a wrong one, with "" in the message. The comparison is
        // exact, so "isotropic" is refused.
        if (!type || typeText != "Isotropic")
            return {
                {},
                Error::make("unsupported property type " + quotedName(typeText) + " for " + key)};
        const json::Value* value = item.find("value");
        if (value && value->is_number()) {
            props.set(key, *value);
        } else if (value && value->is_string()) {
            const std::string t = trimSpace(value->text());
            double x = 0;
            // from_chars ignores the locale but accepts neither leading whitespace nor a plus
            // sign, hence the trimming before it. It stops quietly at the first character that
            // does not fit, so the end pointer has to be compared too: " 1.5e3 " gives 1500, while
            // "12 S/m" stops after "12" and is refused.
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
            if (t.empty() || ec != std::errc() || end != t.data() + t.size())
                return {{}, Error::make("invalid value for " + key + ": " + value->text())};
            props.set(key, x);
        } else {
            return {{}, Error::make("numeric value required for " + key)};
        }
    }
    return {std::move(props), Error()};
}

// Parsing is all or nothing: one bad element makes parseMaterialFile fail, and nothing from these
// bytes is saved. Saving goes material by material, so a failed save adds an error and the others
// are still stored. Stored materials get fresh ids; an id inside the file is not reused.
void importBytes(const std::string& folder, const std::string& label, std::string_view bytes,
                 MaterialImportResult& out)
{
    const auto parsed = parseMaterialFile(bytes);
    if (parsed.err)
        return out.errors.push_back({label, parsed.err.text()});
    if (parsed.value.empty())
        return out.errors.push_back({label, "no materials found"});
    for (const ParsedMaterial& m : parsed.value) {
        auto saved = saveUserMaterial(folder, newID(), m.props, m.category);
        if (saved.err)
            out.errors.push_back({label, saved.err.text()});
        else
            out.materials.push_back(std::move(saved.value));
    }
}

// An entry name that stays inside its archive folder: relative, without
// ".." components or a drive, and not empty.
bool entryStaysInside(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\' ||
        name.find(':') != std::string::npos)
        return false;
    // Splits at both kinds of slash and compares whole components, so "a/../b.json" is refused and
    // "a..b/c.json" passes. The bound is inclusive because a name ending in a slash leaves start
    // equal to the size, where substr still returns an empty part.
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::string part =
            name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

// Walks the archive and hands each acceptable JSON entry to importBytes. A problem with the
// archive as a whole ends the walk, but materials imported before it stay in out; a problem with
// one entry is recorded and the walk goes on. Entries are unpacked into memory, and their names
// serve for filtering and error labels, not as output paths.
void importArchive(const std::string& folder, const std::string& path, MaterialImportResult& out)
{
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr)
        return out.errors.push_back({path, "open " + path + ": not a readable ZIP file"});
    // Closes the archive on each of the returns below. It is set up after the null check, so
    // unzClose gets an open handle.
    struct Closer {
        unzFile z;
        ~Closer() { unzClose(z); }
    } closer{zip};
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        return out.errors.push_back({path, "read " + path + ": not a readable ZIP file"});
    // The count includes folders and files of other types, and it is tested before any entry is
    // opened.
    if (global.number_entry > static_cast<ZPOS64_T>(kMaterialArchiveMaxEntries))
        return out.errors.push_back(
            {path,
             "archive has more than " + std::to_string(kMaterialArchiveMaxEntries) + " entries"});
    // Set as soon as an entry looks like a material file, before the checks that may refuse it. An
    // archive whose only material entry is refused therefore reports that reason and not also that
    // no material files were found.
    bool counted = false;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        // The first call passes no buffers and only learns the length of the name; the second
        // fills a string of just that length. minizip adds no terminating zero when the buffer has
        // no room for one, and std::string does not need it.
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return out.errors.push_back({path, "read " + path + ": damaged ZIP directory"});
        std::string name(info.size_filename, '\0');
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return out.errors.push_back({path, "read " + path + ": damaged ZIP directory"});
        // Folders are stored as entries whose names end in a slash.
        if (name.empty() || name.back() == '/' || name.back() == '\\')
            continue;
        const std::string base = name.substr(
            name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
        // An index.json is skipped in whatever folder and letter case it appears. It is not
        // counted, so an archive holding nothing else ends with the "no material JSON files found"
        // error.
        if (materialPathExtension(name) != ".json" || toLowerASCII(base) == "index.json")
            continue;
        counted = true;
        const std::string label = path + ": " + name;
        if (!entryStaysInside(name)) {
            out.errors.push_back({label, "archive entry leaves its folder"});
            continue;
        }
        // A cheap refusal by the declared size, before anything is decompressed. The read loop
        // below applies the same bound to the real bytes.
        if (info.uncompressed_size > static_cast<ZPOS64_T>(kMaterialArchiveMaxEntryBytes)) {
            out.errors.push_back({label, "archive entry is larger than 16 MiB"});
            continue;
        }
        if (unzOpenCurrentFile(zip) != UNZ_OK) {
            out.errors.push_back({label, "open " + label + ": cannot read the entry"});
            continue;
        }
        // The header's size is not trusted: at most one byte past the bound is read.
        std::string bytes;
        char buf[65536];
        int n = 0;
        // Data arrives in blocks of up to 65536 bytes and the bound is tested after each one, so
        // bytes can exceed it by less than one block before the loop stops. The test is strict: an
        // entry of exactly the allowed size still passes.
        while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) {
            bytes.append(buf, static_cast<std::size_t>(n));
            if (bytes.size() > static_cast<std::size_t>(kMaterialArchiveMaxEntryBytes))
                break;
        }
        // Closing is also the integrity check: after a complete read, minizip reports a checksum
        // mismatch here. After an early break the checksum is not compared, which is why the size
        // is tested first below.
        const int closed = unzCloseCurrentFile(zip);
        if (bytes.size() > static_cast<std::size_t>(kMaterialArchiveMaxEntryBytes))
            out.errors.push_back({label, "archive entry is larger than 16 MiB"});
        else if (n < 0 || closed != UNZ_OK)
            out.errors.push_back({label, "read " + label + ": damaged entry"});
        else
            importBytes(folder, label, bytes, out);
    }
    if (!counted)
        out.errors.push_back({path, "no material JSON files found"});
}

} // namespace

// Fields without a value are left out instead of being written as null. A sigma of 0 is still
// written, because the test asks whether Sigma is set, not whether it is nonzero.
json::Value MaterialDetail::summaryJSON() const
{
    json::Value v = json::Value::record();
    v.set("material_id", MaterialID);
    v.set("name", Name);
    v.set("source", Source);
    if (!Category.empty())
        v.set("category", Category);
    if (Sigma)
        v.set("sigma", *Sigma);
    if (!MuR.is_null())
        v.set("mu_r", MuR);
    return v;
}

// Builds on summaryJSON, so a field added to the summary shows up in the detail too.
json::Value MaterialDetail::detailJSON() const
{
    json::Value v = summaryJSON();
    v.set("props", Props);
    return v;
}

// The dot is searched for after the last slash only, so "lib.v2/steel" has no extension. The
// result keeps its dot and is in lower case: "A/Steel.JSON" gives ".json", which callers compare
// directly.
std::string materialPathExtension(std::string_view path)
{
    const auto slash = path.find_last_of("/\\");
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    return dot == std::string_view::npos ? "" : toLowerASCII(base.substr(dot));
}

// There are three outcomes. found is set for a usable material; found unset without err means a
// bad id, a blank folder, a missing file or content that is not a JSON object; err is set when
// reading fails for another reason. The listing relies on this to skip foreign files yet stop on a
// real read failure.
MaterialRead readMaterialDetailFrom(const std::string& folder, const std::string& rawID,
                                    const std::string& source)
{
    MaterialRead out;
    const std::string id = trimSpace(rawID);
    if (!validMaterialID(id) || trimSpace(folder).empty())
        return out;
    const auto bytes = readFileBytes(folder + "/" + id + ".json");
    if (bytes.err) {
        if (!bytes.err.is(errNotExist()))
            out.err = bytes.err;
        return out;
    }
    // A plain parse: a file that starts with a byte-order mark is no material.
    if (bytes.value.starts_with("\xEF\xBB\xBF"))
        return out;
    auto doc = json::parse(bytes.value);
    if (doc.err || !doc.value.is_object())
        return out;
    json::Value props = std::move(doc.value);
    MaterialDetail& d = out.detail;
    // The category must be taken before "_meta" is erased just below.
    if (const json::Value* meta = props.find("_meta"); meta && meta->is_object())
        if (const json::Value* category = stringMember(*meta, "category"))
            d.Category = category->text();
    // The file name decides the id, so an "id" stored in the file is dropped, and "_meta" is kept
    // out of the properties shown to callers.
    props.erase("_meta");
    props.erase("id");
    // The id stands in for a blank name. This must come before Name is filled, because that line
    // dereferences the result of find without a check.
    if (blankName(props))
        props.set("name", id);
    d.MaterialID = id;
    d.Name = props.find("name")->text();
    d.Source = source;
    // A sigma that is not a number stays in Props but leaves the summary field unset, whereas mu_r
    // is taken over in whatever JSON form it has.
    if (const json::Value* sigma = props.find("sigma"); sigma && sigma->is_number())
        d.Sigma = sigma->as_double();
    if (const json::Value* mu = props.find("mu_r"))
        d.MuR = *mu;
    // Moved last, since the lines above still read from props.
    d.Props = std::move(props);
    out.found = true;
    return out;
}

// A blank or missing folder is an empty library, not an error. Files that hold no material are
// skipped, but one read failure makes the whole listing fail.
Result<std::vector<MaterialDetail>> listMaterialSummariesFrom(const std::string& folder,
                                                              const std::string& source)
{
    std::vector<MaterialDetail> list;
    if (trimSpace(folder).empty())
        return {std::move(list), Error()};
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec == std::errc::no_such_file_or_directory)
        return {std::move(list), Error()};
    if (ec)
        return {{}, Error::make("read dir " + folder + ": " + ec.message())};
    // When increment fails it sets ec and turns the iterator into the end iterator. The loop then
    // stops as if it were done, so ec is tested again after it.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code, so that a failed is_directory call does not disturb the ec of the
        // iteration.
        std::error_code sec;
        const std::string name = it->path().filename().string();
        // The suffix has five characters, so a file named just ".json" has no id left and is
        // skipped.
        if (it->is_directory(sec) || name.size() <= 5 ||
            toLowerASCII(name.substr(name.size() - 5)) != ".json")
            continue;
        auto read = readMaterialDetailFrom(folder, name.substr(0, name.size() - 5), source);
        if (read.err)
            return {{}, read.err};
        if (read.found)
            list.push_back(std::move(read.detail));
    }
    if (ec)
        return {{}, Error::make("read dir " + folder + ": " + ec.message())};
    // Directory order is unspecified; sorting by id gives a stable list. The comparison is by
    // bytes, so "Z" comes before "a".
    std::sort(list.begin(), list.end(), [](const MaterialDetail& a, const MaterialDetail& b) {
        return a.MaterialID < b.MaterialID;
    });
    return {std::move(list), Error()};
}

// Writes one material and then reads it back through readMaterialDetailFrom, so the caller gets
// the same detail a later read would give. The id is trimmed and checked before it enters the
// path.
Result<MaterialDetail> saveUserMaterial(const std::string& folder, const std::string& rawID,
                                        const json::Value& given, const std::string& category)
{
    if (trimSpace(folder).empty())
        return {{}, Error::make("user material library is unavailable")};
    const std::string id = trimSpace(rawID);
    if (!validMaterialID(id))
        return {{}, Error::make("invalid material id")};
    // Works on a copy, so the caller's value stays as it was. Input that is not an object leaves
    // this map empty and fails the name check below.
    json::Value props = json::Value::map();
    if (given.is_object())
        for (const auto& member : given.members())
            props.set(member.first, member.second);
    // These keys describe the stored material, not its physics. They are removed so that the id
    // comes from rawID and the category from the argument, even when given is a detail that was
    // read earlier.
    for (const char* key : {"id", "material_id", "source", "category", "_meta"})
        props.erase(key);
    if (blankName(props))
        return {{}, Error::make(kNameRequired)};
    if (const std::string c = trimSpace(category); !c.empty()) {
        json::Value meta = json::Value::map();
        meta.set("category", c);
        props.set("_meta", std::move(meta));
    }
    std::string text;
    if (Error e = json::write_indented(props, text))
        return {{}, e};
    text += '\n';
    if (Error e = writeFileAtomic(folder + "/" + id + ".json", text))
        return {{}, e};
    auto read = readMaterialDetailFrom(folder, id, kMaterialSourceUser);
    if (read.err)
        return {{}, read.err};
    if (!read.found)
        return {{}, Error::make("saved material could not be read")};
    return {std::move(read.detail), Error()};
}

// An element may hold its properties directly, under "props", or as a "properties" list. For
// example {"name":"Iron","properties":[{"name":"mur","type":"Isotropic","value":"4000"}]} yields
// the name "Iron" and mu_r 4000. One invalid element fails the whole file.
Result<std::vector<ParsedMaterial>> parseMaterialFile(std::string_view bytes)
{
    // A byte-order mark is tolerated on import, unlike in readMaterialDetailFrom, because the
    // material is written anew when it is saved.
    auto doc = json::parse(dropUTF8BOM(bytes));
    if (doc.err)
        return {{}, doc.err};
    std::vector<json::Value> elements;
    // A single object is treated as a list of one. An empty array gives an empty result without an
    // error, which importBytes reports itself.
    if (doc.value.is_array())
        elements = doc.value.items();
    else
        elements.push_back(std::move(doc.value));
    std::vector<ParsedMaterial> out;
    for (const json::Value& element : elements) {
        if (!element.is_object())
            return {{}, Error::make("material must be a JSON object")};
        ParsedMaterial m;
        if (const json::Value* c = stringMember(element, "category"))
            m.category = c->text();
        const json::Value* inner = element.find("props");
        m.props = inner && inner->is_object() ? *inner : element;
        // A category on the element itself wins; the one under "_meta" is a fallback. It is read
        // before a property list may replace m.props.
        if (m.category.empty())
            if (const json::Value* meta = m.props.find("_meta"); meta && meta->is_object())
                if (const json::Value* c = stringMember(*meta, "category"))
                    m.category = c->text();
        // A property list takes precedence over the other two forms and replaces what was chosen
        // above.
        if (const json::Value* list = element.find("properties"); list && list->is_array()) {
            auto rebuilt = propertyListProps(element, *list);
            if (rebuilt.err)
                return {{}, rebuilt.err};
            m.props = std::move(rebuilt.value);
        }
        // Checked after the form is settled, since the name may sit in the element or inside
        // "props".
        if (blankName(m.props))
            return {{}, Error::make(kNameRequired)};
        m.props.erase("library_id");
        m.props.erase("library_source");
        out.push_back(std::move(m));
    }
    return {std::move(out), Error()};
}

// One failing path does not stop the others. There is no overall error: the caller has to look at
// errors as well as materials, and both may be filled.
MaterialImportResult importMaterialFiles(const std::string& folder,
                                         const std::vector<std::string>& paths)
{
    MaterialImportResult out;
    for (const std::string& path : paths) {
        const std::string ext = materialPathExtension(path);
        if (ext == ".json") {
            const auto bytes = readFileBytes(path);
            if (bytes.err)
                out.errors.push_back({path, bytes.err.text()});
            else
                importBytes(folder, path, bytes.value, out);
        } else if (ext == ".zip") {
            importArchive(folder, path, out);
        } else {
            out.errors.push_back({path, "choose a JSON or ZIP file"});
        }
    }
    return out;
}

// Any extension other than ".json" produces a ZIP archive. Both forms follow the layouts that
// importMaterialFiles reads.
Result<std::string> encodeMaterialExport(const std::vector<json::Value>& materials,
                                         const std::string& extension)
{
    if (extension == ".json") {
        json::Value doc = json::Value::array();
        for (const json::Value& m : materials)
            doc.push_back(m);
        std::string text;
        // A single material is written as a bare object; several, or none, are written as an
        // array.
        if (Error e = json::write_indented(materials.size() == 1 ? materials[0] : doc, text))
            return {{}, e};
        return {std::move(text), Error()};
    }
    // minizip writes to a file: a private temporary one, read back and removed.
    std::string temp = (fs::temp_directory_path() / "kor-material-export-XXXXXX").string();
    // mkstemp replaces the six X characters in place, so temp holds the real path from here on.
    // The descriptor is closed at once because minizip opens the file by its path.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return {{}, Error::make(std::string("create export file: ") + std::strerror(errno))};
    ::close(fd);
    // Removes the file on each later return. On the last one, the result of readFileBytes is built
    // before this destructor runs.
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove{temp};
    zipFile zip = zipOpen64(temp.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return {{}, Error::make("create export archive " + temp)};
    Error err;
    for (std::size_t i = 0; !err && i < materials.size(); ++i) {
        char name[64];
        // Numbers start at 1 and are padded to three digits: index 0 gives material-001.json and
        // index 999 gives material-1000.json.
        std::snprintf(name, sizeof name, "materials/material-%03zu.json", i + 1);
        const std::string text = indented(materials[i]);
        zip_fileinfo zi{};
        // The || chain runs open, write and close in that order and stops at the first failure.
        // The value 1 << 11 sets the ZIP flag bit that marks entry names as UTF-8.
        if (zipOpenNewFileInZip4_64(zip, name, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1 << 11, 0) != ZIP_OK ||
            zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK)
            err = Error::make(std::string("write export archive entry ") + name);
    }
    // zipClose must run after a failed entry too, since it releases the handle, so it stands first
    // in the condition. It also writes the central directory, without which the file read back
    // below would not be a complete archive. An earlier error is kept.
    if (zipClose(zip, nullptr) != ZIP_OK && !err)
        err = Error::make("write export archive " + temp);
    if (err)
        return {{}, err};
    return readFileBytes(temp);
}

} // namespace kor::app
