// The domain ids of a project's mesh: the cache document "domain_ids.json",
// its validity against the source file, and GET .../domain-ids, which
// rebuilds the document when it is missing or stale.
#include "DomainIDs.h"

#include "ConfigEnv.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "MeshInfo.h"
#include "MeshViews.h"
#include "ProjectMeshInput.h"
#include "Server.h"
#include "Sha256.h"

#include <algorithm>

namespace kor::app {

namespace {

// Keeps a JSON document of a project's domain ids together with the name and SHA-256 of the mesh
// file they were read from. A request picks the source from the project's file list and accepts
// the stored document only while name and hash still fit that source; otherwise the ids are
// extracted again, saved and answered. The order of this array is the order of preference, so
// moving an entry can change the source chosen and make stored documents stale.
const char* const kPreferredSources[] = {"mesh_result.vtk", "generated_mesh.prbmsh", "Kor.prbmsh",
                                         "generated_mesh.vtk", "generated_mesh.vtu"};

std::string textMember(const json::Value& doc, std::string_view key)
{
    const json::Value* v = doc.find(key);
    return v && v->is_string() ? v->text() : "";
}

json::Value idList(const std::vector<std::int64_t>& ids)
{
    json::Value list = json::Value::array();
    for (const std::int64_t id : ids)
        list.push_back(static_cast<long long>(id));
    return list;
}

} // namespace

std::string domainIDsDocument(const std::string& source, const std::string& sha256,
                              const std::vector<std::int64_t>& ids)
{
    const std::vector<std::int64_t> unique = preprocess::UniqueSortedInts(ids);
    json::Value doc = json::Value::record();
    doc.set("version", 1);
    doc.set("generated_from", source);
    // An unknown hash leaves the member out, and domainIDsMatchSource then goes by the name alone.
    if (!sha256.empty())
        doc.set("source_sha256", sha256);
    doc.set("generated_at", wholeSecondsNow());
    doc.set("domain_ids", idList(unique));
    doc.set("num_domains", static_cast<long long>(unique.size()));
    std::string out;
    json::write_indented(doc, out);
    return out;
}

std::string findDomainIDsSource(const std::vector<ProjectFile>& files)
{
    const auto has = [&](std::string_view name) {
        return std::any_of(files.begin(), files.end(),
                           [&](const ProjectFile& f) { return f.Name == name; });
    };
    // These names must match exactly and go first. With "part.PRBMSH" and "generated_mesh.vtk" in
    // a project the second is chosen, because the suffix test below runs only when no preferred
    // name is present; it takes the first hit in list order.
    for (const char* name : kPreferredSources)
        if (has(name))
            return name;
    for (const ProjectFile& f : files)
        if (toLowerASCII(f.Name).ends_with(".prbmsh"))
            return f.Name;
    return "";
}

bool domainIDsMatchSource(std::string_view stored, const std::string& sourceName,
                          std::string_view sourceBytes)
{
    const auto doc = json::parse(dropUTF8BOM(stored));
    if (doc.err || !doc.value.is_object())
        return false;
    if (trimSpace(textMember(doc.value, "generated_from")) != sourceName)
        return false;
    const std::string sha = textMember(doc.value, "source_sha256");
    return sha.empty() || sha == Sha256::hex_of(sourceBytes);
}

Error Server::saveDomainIDsFile(const std::string& projectID, const std::string& sourceName,
                                const std::vector<std::int64_t>& ids,
                                std::optional<std::string_view> sourceBytes)
{
    std::string sha;
    // A caller that already holds the source passes its bytes, which saves a read. Without them, a
    // source that cannot be read is no error here: the document is saved without a hash.
    if (sourceBytes) {
        sha = Sha256::hex_of(*sourceBytes);
    } else {
        const auto source = store->ReadProjectFile(projectID, sourceName);
        if (!source.err && source.found)
            sha = Sha256::hex_of(source.value);
    }
    const std::string bytes = domainIDsDocument(sourceName, sha, ids);
    return store->SaveProjectFile(
        projectID, bytes, {kDomainIDsFile, static_cast<std::int64_t>(bytes.size()), "", "", ""});
}

Result<json::Value> Server::extractAndSaveDomainIDs(const std::string& projectID,
                                                    const std::string& sourceName)
{
    if (trimSpace(sourceName).empty())
        return {{}, Error::make("no domain source")};
    const auto source = store->ReadProjectFile(projectID, sourceName);
    if (source.err)
        return {{}, source.err};
    if (!source.found)
        return {{}, Error::make("source missing")};
    auto ids = preprocess::ExtractDomainIDsFromMeshBytes(sourceName, source.value);
    if (ids.err)
        return {{}, ids.err};
    // Hashing the bytes the ids were taken from ties the document to that content; a second read
    // could see a newer file.
    if (Error e = saveDomainIDsFile(projectID, sourceName, ids.value, source.value))
        return {{}, e};
    json::Value doc = json::Value::record();
    doc.set("version", 1);
    doc.set("generated_from", sourceName);
    doc.set("generated_at", wholeSecondsNow());
    doc.set("domain_ids", idList(ids.value));
    doc.set("num_domains", static_cast<long long>(ids.value.size()));
    return {std::move(doc), Error()};
}

void Server::getProjectDomainIDs(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    if (!requireProject(*store, res, projectID))
        return;
    const auto files = listProjectFilesOrAnswer(*store, res, projectID);
    if (!files)
        return;
    const std::string source = findDomainIDsSource(*files);
    const auto stored = store->ReadProjectFile(projectID, kDomainIDsFile);
    if (stored.err)
        return writeError(res, 500, "read domain ids failed");
    bool valid = false;
    if (stored.found) {
        // With no source in the project there is nothing to compare with, so the stored document
        // stands.
        valid = source.empty();
        if (!valid) {
            const auto bytes = store->ReadProjectFile(projectID, source);
            if (bytes.err)
                return writeError(res, 500, "read domain source failed");
            // A source that has gone since the listing makes the document invalid, and the rebuild
            // below then ends in 404.
            valid = bytes.found && domainIDsMatchSource(stored.value, source, bytes.value);
        }
    }
    if (valid) {
        const auto doc = json::parse(dropUTF8BOM(stored.value));
        // Without a source domainIDsMatchSource has not run, so a document that does not parse can
        // get this far; it answers 500 and is not rebuilt.
        if (doc.err || !doc.value.is_object())
            return writeError(res, 500, "decode domain ids failed");
        return writeJSON(res, 200, doc.value);
    }
    // The source is empty here when the project has neither a document nor a usable mesh file; the
    // call then fails with "no domain source" and the client gets 404.
    auto fresh = extractAndSaveDomainIDs(projectID, source);
    if (fresh.err) {
        logger.info("domain ids not available",
                    {{"project_id", projectID}, {"error", fresh.err.text()}});
        return writeError(res, 404, "domain ids not available");
    }
    writeJSON(res, 200, fresh.value);
}

} // namespace kor::app
