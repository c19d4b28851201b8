// The CAD document routes: read the active (or a named) model's document,
// and one edit action: prepared, reused from the stored publication or
// evaluated by the edit session, then answered as a preview or published;
// and the export of a model with the edit applied to a file the user names
// (STEP, IGES, BREP or STL), which stores nothing in the project.
#include "CadEditDocument.h"
#include "CadEvaluation.h"
#include "CasePackage.h"
#include "JsonFields.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "RequestBody.h"
#include "SelectionCatalog.h"
#include "Server.h"
#include "StoreFiles.h"

#include <algorithm>
#include <cctype>

#include <filesystem>

namespace kor::app {

namespace {

// Serves three requests on a project's CAD document: reading it, running one edit action on it,
// and exporting the edited model to a file. Each handler loads the geometry library and points
// ActiveID of its own copy at the model the request names, so helpers that work on the active
// model pick up that one. Editing and exporting share a path: Prepare merges stored document and
// request, evaluateCadDocument runs the draft, and the handler removes the returned work directory
// on leaving. Both hold cadEditMu from the library read to the answer. Only a committing edit
// publishes and updates cadPublished.
struct regionsRead {
    solverinput::SelectionCatalog catalog;
    // True once the file exists, even if its content is then rejected. A missing file leaves this
    // false with no err, which the caller takes as "no regions" and not as a failure.
    bool found = false;
    Error err;
};

// The selection catalog of a generation's "geometry_regions.json".
regionsRead geometryRegions(Store& store, const std::string& projectID,
                            const std::string& generation)
{
    auto file = store.ReadGenerationFile(projectID, kAssetKindGeometry, generation,
                                         "geometry_regions.json");
    if (file.err)
        return {{}, false, file.err};
    if (!file.found)
        return {};
    auto parsed = json::parse(file.value);
    if (parsed.err)
        return {{}, true, parsed.err};
    auto catalog = solverinput::SelectionCatalog::fromJSON(parsed.value);
    if (catalog.err)
        return {{}, true, catalog.err};
    // The catalog names the generation it was made for, so a file stored under one generation but
    // written for another is refused. This error has its own kind because getCadDocument answers
    // it with 409 and other read errors with 500.
    if (catalog.value.GeometryGenerationID != generation)
        return {{},
                true,
                geometryRegionVersionMismatch(generation, catalog.value.GeometryGenerationID)};
    return {std::move(catalog.value), true, Error()};
}

// 3 when some body of some definition of the region assembly is a solid.
Result<std::int64_t> editedRegionModelDimension(const cadEvaluation& evaluation)
{
    auto parsed = json::parse(evaluation.RegionAssembly);
    if (parsed.err)
        return {0, parsed.err};
    // A missing "definitions" or bodies of an unexpected shape are skipped, not reported, so such
    // an assembly counts as 2. Only text that does not parse is an error.
    const json::Value* defs = parsed.value.is_object() ? parsed.value.find("definitions") : nullptr;
    if (defs && defs->is_object())
        for (const auto& [id, def] : defs->members())
            if (const json::Value* bodies = def.is_object() ? def.find("bodies") : nullptr;
                bodies && bodies->is_array())
                for (const json::Value& body : bodies->items())
                    if (const json::Value* kind = body.is_object() ? body.find("kind") : nullptr;
                        kind && kind->is_string() && kind->text() == "solid")
                        return {3, Error()};
    return {2, Error()};
}

// The result points into library.Items, so it holds only while that library lives and its Items
// stay unchanged. The first match wins, and an unknown id gives null.
const geometryItem* itemByID(const geometryLibrary& library, const std::string& id)
{
    for (const geometryItem& item : library.Items)
        if (item.ID == id)
            return &item;
    return nullptr;
}

// The export format of a path's extension ("" when the table has none).
std::string exportFormatOf(std::string_view path)
{
    // The folder part is cut off first so that a dot in a folder name is not taken for an
    // extension: "/a.step/part" has the base "part", which has no dot, and gives "".
    const std::size_t sep = path.find_last_of("/\\");
    const std::string_view base = sep == std::string_view::npos ? path : path.substr(sep + 1);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos)
        return "";
    // Only the last dot counts: "/out/part.v2.STP" yields ".STP", is lowered to ".stp" and maps to
    // "step".
    std::string ext(base.substr(dot));
    // The lambda takes unsigned char because std::tolower is undefined for negative char values,
    // which bytes outside ASCII can have.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (ext == ".step" || ext == ".stp")
        return "step";
    if (ext == ".iges" || ext == ".igs")
        return "iges";
    if (ext == ".brep")
        return "brep";
    if (ext == ".stl")
        return "stl";
    return "";
}

} // namespace

void Server::getCadDocument(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    const Found project = store->ProjectExists(projectID);
    // A failing store lookup and an unknown project get the same 404.
    if (project.err || !project.found)
        return writeError(res, 404, "project not found");
    auto read = app::readGeometryLibrary(*store, projectID);
    if (read.err)
        return writeError(res, 500, read.err.text());
    geometryLibrary library = read.library;
    const std::string wanted = req.query_value("geometry_id");
    if (!wanted.empty()) {
        if (!itemByID(library, wanted))
            return writeError(res, 404, "geometry model not found");
        // This redirects the local copy only, so reading another model does not change which one
        // is active in the project.
        library.ActiveID = wanted;
    }
    auto doc = activeCadDocument(library);
    if (doc.err)
        return writeError(res, 500, doc.err.text());
    cadedit::Document document = std::move(doc.value);
    const geometryItem* model = activeModel(library);
    const bool hasGeometry = model && !model->Generation.empty();
    // Regions held by the document take precedence. The generation's region file is consulted only
    // when the document has none.
    if (hasGeometry && document.Regions.empty()) {
        auto regions = geometryRegions(*store, projectID, model->Generation);
        // A document of another generation is a conflict the user can mend.
        if (regions.err)
            return writeError(res, regions.err.is(errGeometryRegionVersionMismatch()) ? 409 : 500,
                              regions.err.text());
        if (regions.found && !regions.catalog.Items.empty()) {
            // The file is read a second time because regionsRead carries the decoded catalog but
            // not the raw JSON, and "cad_regions" is looked up there.
            auto file = store->ReadGenerationFile(projectID, kAssetKindGeometry, model->Generation,
                                                  "geometry_regions.json");
            auto parsed = json::parse(file.err ? std::string() : file.value);
            if (parsed.err)
                return writeError(res, 500, parsed.err.text());
            const json::Value* cad =
                parsed.value.is_object() ? parsed.value.find("cad_regions") : nullptr;
            // An absent "cad_regions" becomes an empty list without an error, which leads to the
            // branch below that builds regions from the catalog.
            auto cadRegions =
                cad ? cadedit::regionsFromJSON(*cad) : Result<std::vector<cadedit::Region>>{};
            if (cadRegions.err)
                return writeError(res, 500, cadRegions.err.text());
            if (!cadRegions.value.empty()) {
                document.Regions = std::move(cadRegions.value);
            } else {
                for (const auto& item : regions.catalog.Items) {
                    cadedit::Region r;
                    r.ID = item.ID;
                    r.Name = item.Name;
                    // "domain" becomes "body", and every other level becomes "face".
                    r.Kind = item.EntityLevel == "domain" ? "body" : "face";
                    // The catalog's members are not copied into the region, so one that had
                    // members, resolved or not, is marked for picking again. A selection with no
                    // members at all is not marked.
                    r.NeedsReselection = !item.Members.empty() || item.UnresolvedMembers > 0;
                    document.Regions.push_back(std::move(r));
                }
            }
        }
    }
    json::Value answer = json::Value::record();
    // Regions filled in above exist in this answer only; reading does not write them back to the
    // library.
    answer.set("document", document.toJSON());
    answer.set("has_geometry", hasGeometry);
    writeJSON(res, 200, answer);
}

void Server::editCadDocument(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    const Found project = store->ProjectExists(projectID);
    if (project.err || !project.found)
        return writeError(res, 404, "project not found");
    const auto body = readJSONBody(req, cadedit::kMaxEditBodyBytes);
    if (body.status != BodyRead::Ok)
        return writeBodyError(res, body.status, "invalid CAD edit request");
    auto request = cadedit::Request::fromJSON(body.value);
    if (request.err)
        return writeError(res, 400, "invalid CAD edit request");

    // Held for the rest of the handler, evaluation included. The library must be read under the
    // lock, so that another edit through this route cannot publish between the version check in
    // Prepare and the publication below.
    std::lock_guard lock(cadEditMu);
    auto read = app::readGeometryLibrary(*store, projectID);
    if (read.err)
        return writeError(res, 500, read.err.text());
    geometryLibrary library = read.library;
    // A named model has to exist. A request that names none passes only while the library is
    // empty, which is how a first model is started from a fresh document.
    if (!request.value.GeometryID.empty()) {
        if (!itemByID(library, request.value.GeometryID))
            return writeError(res, 409, "geometry model is no longer available");
        library.ActiveID = request.value.GeometryID;
    } else if (!library.Items.empty()) {
        return writeError(res, 409, "select a geometry model before editing");
    }
    auto stored = activeCadDocument(library);
    if (stored.err)
        return writeError(res, 422, stored.err.text());
    auto prepared = cadedit::Prepare(stored.value, request.value);
    // A document that changed since the client read it is a conflict (409) that a reload can
    // solve; other refusals concern the edit itself (422).
    if (prepared.err)
        return writeError(res, prepared.err.is(cadedit::ErrDocumentChanged()) ? 409 : 422,
                          prepared.err.text());
    const std::string& action = request.value.Action;
    // Every action other than these two ends in a publication, so a new action that must not store
    // anything has to be added here.
    const bool commits = action != "preview" && action != "inspect";
    cadOutput output;
    if (commits) {
        // A commit needs the STEP file, and the region assembly only when there are regions to
        // map. With the format left unset, evaluateCadDocument asks the worker for a preview and
        // no model file.
        output.Format = "step";
        output.RegionAssembly = !prepared.value.Regions.empty();
    }

    cadEvaluation evaluation;
    std::string sourcePath;
    std::optional<json::Value> links;
    bool reused = false;
    // When the draft equals the stored one, the geometry would come out the same, so the earlier
    // publication may stand in for a worker run. Inspection requests are excluded because their
    // options go to the worker.
    if (action != "inspect" && !request.value.Inspection &&
        cadedit::Equal(stored.value.current(), prepared.value.current())) {
        auto reuse = reuseCadPublication(projectID, library, commits, output.RegionAssembly);
        if (reuse.err)
            return writeError(res, 422, reuse.err.text());
        // No error and no reuse is a normal outcome and leads to the full evaluation below.
        if (reuse.reused) {
            reused = true;
            evaluation = std::move(reuse.evaluation);
            sourcePath = std::move(reuse.sourcePath);
            links = std::move(reuse.links);
        }
    }
    if (!reused) {
        auto evaluated = evaluateCadDocument(
            Context::background(), projectID, prepared.value.current(), library, output,
            request.value.Inspection ? &*request.value.Inspection : nullptr);
        if (evaluated.err)
            return writeError(res, 422, evaluated.err.text());
        evaluation = std::move(evaluated.Evaluation);
        sourcePath = std::move(evaluated.SourcePath);
    }
    // Declared right after the evaluation so that each return below, error or not, removes the
    // work directory. It holds its own copy of the path, and an empty path is left alone. The
    // error_code overload reports file system failures in ec, since an exception leaving a
    // destructor would end the process.
    struct removeWork {
        std::string dir;
        ~removeWork()
        {
            if (!dir.empty()) {
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
            }
        }
    } work{evaluation.Directory};

    // A preview that cannot be compacted is answered as null and does not fail the request,
    // because by the time a commit answers, the model is already published.
    auto preview = json::compact(evaluation.Preview);
    if (!commits) {
        json::Value answer = json::Value::record();
        // The stored document is returned, not the prepared one, since the client's edit has not
        // been kept.
        answer.set("document", stored.value.toJSON());
        answer.set("preview", preview.err ? json::Value(nullptr) : json::Value::raw(preview.value));
        return writeJSON(res, 200, answer);
    }

    // Stays 3 without regions or without bodies. When both exist, the region assembly was
    // requested above for the same reason, so there is text to read the dimension from.
    std::int64_t dimension = 3;
    if (!prepared.value.Regions.empty() && evaluation.BodyCount != 0) {
        auto dim = editedRegionModelDimension(evaluation);
        if (dim.err)
            return writeError(res, 422, dim.err.text());
        dimension = dim.value;
    }
    solverinput::SelectionCatalog catalog;
    catalog.SchemaVersion = 2;
    catalog.ModelDimension = dimension;
    for (const cadedit::Region& r : prepared.value.Regions) {
        solverinput::NamedSelection sel;
        sel.ID = r.ID;
        sel.Name = r.Name;
        // Faces bound a solid but are the domain of a flat model: with dimension 3 a "face" is
        // "boundary" and a "body" is "domain", with dimension 2 both are "domain".
        sel.EntityLevel = r.Kind == "face" && dimension == 3 ? "boundary" : "domain";
        // Used as a flag, not a count: 1 says that something in the region must be picked again.
        sel.UnresolvedMembers = r.NeedsReselection ? 1 : 0;
        catalog.Items.push_back(std::move(sel));
    }
    evaluation.RegionCatalog = catalog;
    evaluation.CADRegions = prepared.value.Regions;
    // Takes read.library, the library as it was read, and not the local copy whose ActiveID was
    // redirected for the evaluation.
    auto published =
        publishCadDocument(projectID, read.library, prepared.value, evaluation, sourcePath, links);
    if (published.err)
        return writeError(res, 500, published.err.text());
    const geometryLibrary& next = published.value;
    // The active model's document is the default answer. It is replaced by the document of the
    // model named in the request if that one is found, which covers editing a model that is not
    // the active one. For a first model the request names none, so the default stays.
    auto answerDoc = activeCadDocument(next);
    if (const geometryItem* item = itemByID(next, request.value.GeometryID);
        item && !item->CADDocument.is_null()) {
        auto d = cadedit::Document::fromJSON(item->CADDocument);
        if (!d.err)
            answerDoc.value = std::move(d.value);
    }
    const geometryItem* answerItem = itemByID(next, answerDoc.value.GeometryID);
    // Remembers this evaluation together with project, model, generation and version, which tie it
    // to exactly this publication. An empty model resets the record, so the result of an earlier
    // edit does not linger.
    if (answerItem && evaluation.BodyCount != 0) {
        cadPublication record;
        record.ProjectID = projectID;
        record.GeometryID = answerItem->ID;
        record.Generation = answerItem->Generation;
        record.Version = answerDoc.value.Version;
        record.Evaluation = evaluation;
        // The directory is deleted by the guard above when the handler returns, so a path kept in
        // the record would point at nothing.
        record.Evaluation.Directory.clear();
        record.Evaluation.RegionCatalog.reset();
        record.Links = links;
        cadPublished = std::move(record);
    } else {
        cadPublished.reset();
    }
    json::Value answer = json::Value::record();
    answer.set("document", answerDoc.value.toJSON());
    answer.set("preview", preview.err ? json::Value(nullptr) : json::Value::raw(preview.value));
    answer.set("geometry", next.toJSON());
    writeJSON(res, 200, answer);
}

void Server::exportCadDocument(HttpRequest& req, HttpResponse& res)
{
    constexpr const char* kInvalid = "invalid CAD export request";
    const auto body = readJSONBody(req, cadedit::kMaxEditBodyBytes);
    if (body.status != BodyRead::Ok)
        return writeBodyError(res, body.status, kInvalid);
    auto request = cadedit::Request::fromJSON(body.value);
    if (request.err)
        return writeError(res, 400, kInvalid);
    std::string format, path;
    double deflection = 0;
    // The same body is decoded twice: Request takes the edit, and these fields take what only an
    // export has.
    json::Fields fields(body.value, "request");
    fields.text("format", format);
    fields.text("path", path);
    fields.number("linear_deflection", deflection);
    if (fields.error())
        return writeError(res, 400, kInvalid);
    // The path's extension decides the format, and "format" may be left out. If given it must
    // agree: "step" with "/tmp/a.stp" passes, "step" with "/tmp/a.igs" is refused.
    const std::string wanted = exportFormatOf(path);
    if (path.empty() || path.front() != '/' || wanted.empty() ||
        (!format.empty() && format != wanted))
        return writeError(res, 400, "export format and absolute file path must match");
    format = wanted;
    // Written as a negation so that NaN is refused too. An absent value stays 0 and is refused for
    // STL, while the other formats do not need one.
    if (format == "stl" && !(deflection > 0))
        return writeError(res, 400, "STL linear_deflection must be positive (mm)");
    // Checked here so that a refused path costs no evaluation.
    if (Error e = refuseLinkedPath(path))
        return writeError(res, 400, e.text());
    const std::string projectID = req.param("projectID");
    const Found project = store->ProjectExists(projectID);
    if (project.err || !project.found)
        return writeError(res, 404, "project not found");

    std::lock_guard lock(cadEditMu);
    auto read = app::readGeometryLibrary(*store, projectID);
    if (read.err)
        return writeError(res, 500, read.err.text());
    geometryLibrary library = read.library;
    // A model that is named but gone is a conflict, and so is naming none while the library has
    // items.
    if (itemByID(library, request.value.GeometryID))
        library.ActiveID = request.value.GeometryID;
    else if (!request.value.GeometryID.empty() || !library.Items.empty())
        return writeError(res, 409, "geometry model is no longer available");
    // Whatever action the client sent, Prepare treats the request as a preview, since an export
    // stores no edit.
    request.value.Action = "preview";
    auto stored = activeCadDocument(library);
    if (stored.err)
        return writeError(res, 422, stored.err.text());
    auto prepared = cadedit::Prepare(stored.value, request.value);
    if (prepared.err)
        return writeError(res, prepared.err.is(cadedit::ErrDocumentChanged()) ? 409 : 422,
                          prepared.err.text());
    cadOutput output;
    output.Format = format;
    output.LinearDeflection = deflection;
    auto evaluated = evaluateCadDocument(Context::background(), projectID, prepared.value.current(),
                                         library, output, nullptr);
    if (evaluated.err)
        return writeError(res, 422, evaluated.err.text());
    struct removeWork {
        std::string dir;
        ~removeWork()
        {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } work{evaluated.Evaluation.Directory};
    if (evaluated.Evaluation.BodyCount == 0)
        return writeError(res, 422, "cannot export an empty model");
    // Checked a second time because the worker may have run for long and the target path can have
    // changed meanwhile.
    if (Error e = refuseLinkedPath(path))
        return writeError(res, 400, e.text());
    // The name must match the one evaluateCadDocument gives its output, such as "edited.stl" for
    // "stl". The copy has to happen before the guard above removes the directory.
    if (Error e = copyRegularFile(work.dir + "/edited." + format, path))
        return writeError(res, 500, e.text());
    json::Value answer = json::Value::map();
    answer.set("path", path);
    writeJSON(res, 200, answer);
}

} // namespace kor::app
