// CAD edit publication: a committed edit becomes a new geometry generation
// of its model (or an empty model), with its regions document, a copy of
// the source and the publication record that a later unchanged edit reuses.
#include "CadEvaluation.h"

#include "FileStore.h"
#include "Ids.h"
#include "JsonFields.h"
#include "JsonText.h"
#include "Reader.h"
#include "Rfc3339.h"
#include "Server.h"
#include "StoreFiles.h"
#include "detail/temp_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::app {

namespace {

// Returns the extension with its dot, in lower case, taken from the last path component only:
// "/a.b/Part.STEP" gives ".step", while "/a.b/part" gives an empty string rather than ".b/part".
std::string lowerExt(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = base.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Flushes a folder's entries (the generation's links) to disk.
Error syncFolder(const std::string& dir)
{
    // fsync needs a descriptor, so the folder itself is opened; O_DIRECTORY makes the open fail if
    // the path is anything else.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Error::make("open " + dir + ": " + std::strerror(errno));
    const int rc = ::fsync(fd);
    // errno is kept before close, which may overwrite it, so the message reports the fsync
    // failure.
    const int saved = errno;
    ::close(fd);
    return rc == 0 ? Error() : Error::make("fsync " + dir + ": " + std::strerror(saved));
}

// An item whose "members" is null gets an empty array instead, so the regions document holds a
// list there. An item without the key is left as it is.
json::Value catalogJSON(const solverinput::SelectionCatalog& catalog)
{
    json::Value v = catalog.toJSON();
    if (json::Value* items = v.find("items"); items && items->is_array())
        for (json::Value& item : items->items())
            if (json::Value* m = item.find("members"); m && m->is_null())
                *m = json::Value::array();
    return v;
}

} // namespace

// Writes the record that fromJSON reads back. RegionCatalog and Directory are written as fixed
// null and empty values and fromJSON skips both, so a working folder's path never survives into a
// later run; reuseCadPublication makes a new folder when one is needed.
json::Value cadPublication::toJSON() const
{
    json::Value ev = json::Value::record();
    if (Evaluation.CADRegions.empty()) {
        ev.set("CADRegions", nullptr);
    } else {
        json::Value list = json::Value::array();
        for (const auto& r : Evaluation.CADRegions)
            list.push_back(cadedit::regionToJSON(r));
        ev.set("CADRegions", std::move(list));
    }
    ev.set("RegionCatalog", nullptr);
    ev.set("Directory", "");
    // Preview is held as JSON text. Compacting it also checks it, so text that does not parse
    // becomes null here instead of corrupting the record around it.
    auto preview = json::compact(Evaluation.Preview);
    ev.set("Preview", preview.err ? json::Value(nullptr) : json::Value::raw(preview.value));
    auto assembly = json::compact(Evaluation.RegionAssembly);
    ev.set("RegionAssembly", Evaluation.RegionAssembly.empty() || assembly.err
                                 ? json::Value(nullptr)
                                 : json::Value::raw(assembly.value));
    ev.set("BodyCount", static_cast<long long>(Evaluation.BodyCount));
    json::Value v = json::Value::record();
    v.set("ProjectID", ProjectID);
    v.set("GeometryID", GeometryID);
    v.set("Generation", Generation);
    v.set("Version", static_cast<unsigned long long>(Version));
    v.set("Evaluation", std::move(ev));
    // Absent links are written as null, and fromJSON leaves Links unset for null, so the
    // difference between no links and some links survives the round trip.
    v.set("Links", Links ? *Links : json::Value(nullptr));
    return v;
}

// Rebuilds a publication from its stored JSON. A bad field or region list fails the whole read,
// but a missing Evaluation does not: it leaves the default one in place. Whether the record fits
// the current model is decided by the caller, not here.
Result<cadPublication> cadPublication::fromJSON(const json::Value& v)
{
    cadPublication p;
    json::Fields f(v, "publication");
    f.text("ProjectID", p.ProjectID);
    f.text("GeometryID", p.GeometryID);
    f.text("Generation", p.Generation);
    f.uint64("Version", p.Version);
    if (f.error())
        return {{}, f.error()};
    if (const json::Value* ev = v.find("Evaluation"); ev && ev->is_object()) {
        json::Fields fe(*ev, "Evaluation");
        fe.integer("BodyCount", p.Evaluation.BodyCount);
        if (fe.error())
            return {{}, fe.error()};
        if (const json::Value* regions = ev->find("CADRegions")) {
            auto list = cadedit::regionsFromJSON(*regions);
            if (list.err)
                return {{}, list.err};
            p.Evaluation.CADRegions = std::move(list.value);
        }
        // The embedded value is turned back into text, the form in which the evaluation holds it;
        // null leaves the text empty.
        if (const json::Value* preview = ev->find("Preview"); preview && !preview->is_null())
            p.Evaluation.Preview = json::to_string(*preview);
        if (const json::Value* ra = ev->find("RegionAssembly"); ra && !ra->is_null())
            p.Evaluation.RegionAssembly = json::to_string(*ra);
    }
    if (const json::Value* links = v.find("Links"); links && !links->is_null())
        p.Links = *links;
    return {std::move(p), Error()};
}

// Publishes in one of two ways. With no bodies, the model is marked empty and its last generation
// is kept as a resource. Otherwise a new generation is filled with files, synced and only then
// named by the saved library. The library passed in is not changed; the result is the updated copy
// that was saved.
Result<geometryLibrary>
Server::publishCadDocument(const std::string& projectID, const geometryLibrary& library,
                           cadedit::Document document, const cadEvaluation& evaluation,
                           const std::string& sourcePath, const std::optional<json::Value>& links)
{
    geometryItem previous;
    bool found = false;
    for (const geometryItem& item : library.Items)
        if (item.ID == document.GeometryID) {
            previous = item;
            found = true;
        }
    // A document that names a model missing from the library is refused, since the model was
    // removed in the meantime. Only a document without an ID creates a model, with a 12-character
    // ID.
    if (!found) {
        if (!document.GeometryID.empty())
            return {{}, Error::make("geometry model is no longer available")};
        previous.ID = new_id().substr(0, 12);
        previous.Name = "CAD";
    }
    // Set before either branch serializes the document, so a newly created model's ID is stored in
    // it too.
    document.GeometryID = previous.ID;
    const std::string now = format_rfc3339(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));

    // Returns a copy of the library with the item put in. An existing model is replaced in place
    // and the active choice stays; a new one is appended and becomes active.
    auto buildLibrary = [&](const geometryItem& item) {
        geometryLibrary next = library;
        next.Version = 3;
        bool replaced = false;
        for (geometryItem& it : next.Items)
            if (it.ID == item.ID) {
                it = item;
                replaced = true;
            }
        if (!replaced) {
            next.Items.push_back(item);
            next.ActiveID = item.ID;
        }
        return next;
    };

    // An edit that leaves no bodies has no shape to store, so no generation is created and there
    // is nothing to roll back. The previous generation's files are not deleted on this path,
    // because CADResources and RetainedGeneration still refer to them.
    if (evaluation.BodyCount == 0) {
        geometryItem item = previous;
        item.Status = "empty";
        item.Generation.clear();
        item.SourceName.clear();
        item.PreviewFile.clear();
        item.Size = 0;
        item.Files.clear();
        item.UpdatedAt = now;
        json::Value resources =
            previous.CADResources.is_array() ? previous.CADResources : json::Value::array();
        // Runs only on the change from a shape to empty. A second empty edit in a row finds
        // Generation already cleared, so the same generation is not added twice.
        if (!previous.Generation.empty()) {
            geometryItem kept = previous;
            // The kept entry drops its own document and resource list; otherwise each round of
            // emptying would nest the earlier history inside the new entry.
            kept.CADDocument = nullptr;
            kept.CADResources = nullptr;
            resources.push_back(kept.toJSON());
            document.RetainedGeneration = previous.Generation;
            // When a source was in use but the document names none, the previous generation's main
            // file becomes the source, so later edits can still find it.
            if (!sourcePath.empty() && document.SourceName.empty()) {
                document.SourceName = previous.SourceName;
                document.SourceGeneration = previous.Generation;
            }
        }
        item.CADResources = resources.items().empty() ? json::Value(nullptr) : resources;
        item.CADDocument = document.toJSON();
        geometryLibrary next = buildLibrary(item);
        // The save comes before the stored geometry info and CAD structure are deleted, so a
        // failed save leaves both in place. Errors from the deletions are ignored, as the edit is
        // already saved.
        if (Error e = app::saveGeometryLibrary(*store, projectID, next))
            return {{}, e};
        (void)store->DeleteProjectGeometryInfo(projectID);
        (void)store->DeleteProjectCadStructure(projectID);
        return {std::move(next), Error()};
    }

    // The shape is read from the evaluation's Directory, so that folder must still exist when this
    // function is called.
    const int editedFd =
        ::open((evaluation.Directory + "/edited.step").c_str(), O_RDONLY | O_CLOEXEC);
    if (editedFd < 0)
        return {{}, Error::make("open edited.step: " + std::string(std::strerror(errno)))};
    Result<GenerationSave> saved;
    {
        FdReader edited(editedFd);
        // This save creates the generation; the later files are added to it under the ID returned
        // here.
        saved = store->SaveNextGenerationAssetReader(projectID, kAssetKindGeometry,
                                                     "cad_edited.step", edited, false);
    }
    if (saved.err)
        return {{}, saved.err};
    const std::string generation = saved.value.GenerationID;
    bool keep = false;
    // Rolls the new generation back on every return until keep is set, including a failed library
    // save. It holds references, so the variables it uses are declared before it and outlive it.
    // It is created only after the first save succeeded, when there is something to undo.
    struct rollback {
        Server* s;
        const std::string& project;
        const std::string& generation;
        bool& keep;
        ~rollback()
        {
            if (!keep)
                s->rollbackGeneration(project, kAssetKindGeometry, generation);
        }
    } guard{this, projectID, generation, keep};

    // Each entry holds name, blob ID, size and a flag that has the same value as the last argument
    // of the call that saved the file. Keep the two in step when adding a file.
    std::vector<assetFileEntry> files = {
        {"cad_edited.step", saved.value.BlobID, saved.value.Bytes, false}};

    // Works on a copy, because the generation ID is known only now and the evaluation is const.
    // Without a catalog, an empty one with schema 2 and dimension 3 stands in, so each published
    // generation has a regions document.
    solverinput::SelectionCatalog catalog =
        evaluation.RegionCatalog ? *evaluation.RegionCatalog : solverinput::SelectionCatalog{};
    if (!evaluation.RegionCatalog) {
        catalog.SchemaVersion = 2;
        catalog.ModelDimension = 3;
    }
    catalog.GeometryGenerationID = generation;
    json::Value regionsDoc = catalogJSON(catalog);
    if (!evaluation.CADRegions.empty()) {
        json::Value list = json::Value::array();
        for (const auto& r : evaluation.CADRegions)
            list.push_back(cadedit::regionToJSON(r));
        regionsDoc.set("cad_regions", std::move(list));
    }
    // Assembly text that does not parse stops the publication here, unlike in toJSON, which writes
    // null. The record saved further down therefore holds either valid assembly text or none.
    if (!evaluation.RegionAssembly.empty()) {
        auto compact = json::compact(evaluation.RegionAssembly);
        if (compact.err)
            return {{}, compact.err};
        regionsDoc.set("cad_assembly", json::Value::raw(compact.value));
    }
    std::string regionsBytes;
    if (Error e = json::write(regionsDoc, regionsBytes))
        return {{}, e};
    auto regionsSha = store->SaveGenerationFile(projectID, kAssetKindGeometry, generation,
                                                "geometry_regions.json", regionsBytes, false);
    if (regionsSha.err)
        return {{}, regionsSha.err};
    files.push_back({"geometry_regions.json", regionsSha.value,
                     static_cast<std::int64_t>(regionsBytes.size()), false});

    if (!sourcePath.empty()) {
        auto* fileStorePtr = dynamic_cast<fileStore*>(store.get());
        auto bytes = readFileBytes(sourcePath);
        if (bytes.err)
            return {{}, bytes.err};
        // The source copy needs the file store because reuseCadPublication later hands it out as a
        // path inside the generation's folder.
        if (!fileStorePtr)
            return {{}, Error::make("CAD editing requires persistent project storage")};
        // The stored name is fixed apart from the extension: "/tmp/Part.STP" becomes
        // "cad_source.stp".
        const std::string name = "cad_source" + lowerExt(sourcePath);
        auto sha = store->SaveGenerationFile(projectID, kAssetKindGeometry, generation, name,
                                             bytes.value, false);
        if (sha.err)
            return {{}, sha.err};
        files.push_back({name, sha.value, static_cast<std::int64_t>(bytes.value.size()), false});
        // The document now points at the copy in this generation. This must happen before
        // document.toJSON() below, or the saved document would still name the old source.
        document.SourceName = name;
        document.SourceGeneration = generation;
    }
    // The model has a shape of its own again, so no retained generation is needed.
    document.RetainedGeneration.clear();

    // The item starts blank, and only ID and name come from the previous one. Its preview file and
    // CADResources are thus not carried over.
    geometryItem item;
    item.ID = previous.ID;
    item.Name = previous.Name;
    item.CADDocument = document.toJSON();
    item.Status = "uploaded";
    item.SourceName = "cad_edited.step";
    item.OriginalName = "CAD.step";
    item.Size = saved.value.Bytes;
    item.UpdatedAt = now;
    item.Generation = generation;

    // Project, model, generation and document version form the key that reuseCadPublication
    // compares; the evaluation and links are what it gives back.
    cadPublication record;
    record.ProjectID = projectID;
    record.GeometryID = item.ID;
    record.Generation = generation;
    record.Version = document.Version;
    record.Evaluation = evaluation;
    record.Links = links;
    std::string recordBytes;
    if (Error e = json::write(record.toJSON(), recordBytes))
        return {{}, e};
    auto recordSha = store->SaveGenerationFile(projectID, kAssetKindGeometry, generation,
                                               "cad_edit_publication_v2.json", recordBytes, true);
    if (recordSha.err)
        return {{}, recordSha.err};
    files.push_back({"cad_edit_publication_v2.json", recordSha.value,
                     static_cast<std::int64_t>(recordBytes.size()), true});
    // Assigned after the last push_back, since this is a copy and later additions to files would
    // not reach the item.
    item.Files = files;

    // The new generation is on disk before the library names it: its files
    // are synced blobs, then its folder's entries and the entries that name
    // the folder itself (the kind folder and the assets folder may be new
    // with a project's first generation).
    if (auto* fs = dynamic_cast<fileStore*>(store.get()))
        for (const std::string& dir : {fs->generationDir(projectID, kAssetKindGeometry, generation),
                                       fs->assetsKindDir(projectID, kAssetKindGeometry),
                                       fs->assetsDir(projectID), fs->projectDir(projectID)})
            if (Error e = syncFolder(dir))
                return {{}, e};
    geometryLibrary next = buildLibrary(item);
    // The library save is the commit point. If it fails, the guard removes the new generation and
    // the old library stays in force.
    if (Error e = app::saveGeometryLibrary(*store, projectID, next))
        return {{}, e};
    // Set directly after the save: the library now names this generation, and a rollback would
    // delete files in use.
    keep = true;
    (void)store->DeleteProjectGeometryInfo(projectID);
    (void)store->DeleteProjectCadStructure(projectID);
    // Only after the save: the old generation goes where nothing names it.
    if (found)
        if (Error e = deleteGeometryItemFiles(*store, projectID, previous))
            logger.warn("CAD edit: previous geometry cleanup failed", {{"error", e.text()}});
    // A failed cleanup of the old generation is only logged, because the edit is already committed
    // and unused files do not affect the result.
    return {std::move(next), Error()};
}

// Looks for a stored evaluation that still fits the active model. There are three outcomes: reused
// is set on a hit; neither reused nor err is set on a miss; err is set when reading the store or
// preparing the working files fails.
Server::cadReuse Server::reuseCadPublication(const std::string& projectID,
                                             const geometryLibrary& library, bool commit,
                                             bool regionAssembly)
{
    cadReuse out;
    const geometryItem* model = activeModel(library);
    // An emptied model has no generation and so no publication record to look up.
    if (!model || model->Generation.empty())
        return out;
    auto doc = activeCadDocument(library);
    if (doc.err)
        return out;
    // All four fields must agree. If the document has moved on to version 5 while the record says
    // 4, the record describes an older edit and is not used.
    auto matches = [&](const cadPublication& p) {
        return p.ProjectID == projectID && p.GeometryID == model->ID &&
               p.Generation == model->Generation && p.Version == doc.value.Version;
    };
    std::optional<cadPublication> record;
    // cadPublished keeps the last matching record in memory, one at a time, so repeated calls for
    // the same model skip reading and parsing the file. The match check makes a stale entry
    // harmless: it falls through to the store.
    if (cadPublished && matches(*cadPublished)) {
        record = cadPublished;
    } else {
        auto file = store->ReadGenerationFile(projectID, kAssetKindGeometry, model->Generation,
                                              "cad_edit_publication_v2.json");
        // A failed read is reported, while a record that is absent, unreadable as JSON or for
        // another version counts as a miss.
        if (file.err) {
            out.err = file.err;
            return out;
        }
        if (!file.found)
            return out;
        auto parsed = json::parse(file.value);
        if (parsed.err)
            return out;
        auto decoded = cadPublication::fromJSON(parsed.value);
        if (decoded.err || !matches(decoded.value))
            return out;
        // The copy into the cache must come before the move on the next line, which empties the
        // decoded value.
        cadPublished = decoded.value;
        record = std::move(decoded.value);
    }
    // Without a commit the stored results are enough, so no working folder is made and sourcePath
    // stays unset.
    if (!commit) {
        out.evaluation = record->Evaluation;
        out.links = record->Links;
        out.reused = true;
        return out;
    }
    // A record made without an assembly cannot serve a request that needs one, so this is a miss
    // even though the key matches.
    if (regionAssembly && record->Evaluation.RegionAssembly.empty())
        return out;
    auto* files = dynamic_cast<fileStore*>(store.get());
    if (!files)
        return out;
    // For a published edit, SourceName is "cad_edited.step", the edited shape and not the user's
    // source, which the document names separately.
    auto source = store->ReadGenerationFile(projectID, kAssetKindGeometry, model->Generation,
                                            model->SourceName);
    if (source.err || !source.found) {
        // A missing shape is an error and not a miss, because the record was found in this same
        // generation and the shape belongs beside it.
        out.err = source.err
                      ? source.err
                      : Error::make("open " + model->SourceName + ": no such file or directory");
        return out;
    }
    detail::TempFolder work;
    if (Error e = work.make("ombrelix-cad-edit-*")) {
        out.err = e;
        return out;
    }
    // The name "edited.step" is the one publishCadDocument opens, so a reused evaluation can be
    // published like a fresh one. The mode is then narrowed to owner read and write.
    if (Error e = writeFileAtomic(work.file("edited.step"), source.value)) {
        out.err = e;
        return out;
    }
    ::chmod(work.file("edited.step").c_str(), 0600);
    if (regionAssembly) {
        if (Error e = writeFileAtomic(work.file("region_assembly.json"),
                                      record->Evaluation.RegionAssembly)) {
            out.err = e;
            return out;
        }
        ::chmod(work.file("region_assembly.json").c_str(), 0600);
    }
    // The evaluation is copied first, since the assignment would overwrite a Directory set before
    // it. The folder is released only after all writes succeeded, so an error return never hands
    // out a half-filled one.
    out.evaluation = record->Evaluation;
    out.evaluation.Directory = work.release();
    out.links = record->Links;
    out.reused = true;
    // Uses the document's SourceGeneration and not the model's, because the source may lie in an
    // earlier generation than the current shape.
    if (!doc.value.SourceName.empty())
        out.sourcePath =
            files->generationDir(projectID, kAssetKindGeometry, doc.value.SourceGeneration) + "/" +
            doc.value.SourceName;
    return out;
}

} // namespace kor::app
