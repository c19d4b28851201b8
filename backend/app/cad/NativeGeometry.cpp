// Native CAD geometry payloads and the project routes that serve them:
// geometry information, face volumes and the CAD topology view.
#include "NativeGeometry.h"

#include "CadAssembly.h"
#include "CadAssemblyAdapters.h"
#include "GeometryEntityInfo.h"
#include "GeometryLibrary.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "QuotedText.h"
#include "Server.h"

#include <set>

namespace kor::app {

namespace {

// Turns the geometry held by the CAD assembly module into JSON and answers three project routes
// with it. Each route goes through activeGeometryInfoOrAnswer, which finds the active library item
// and calls nativeGeometryInfo; that fetches the geometry, saves its assembly with the generation
// and builds the payload. The OrAnswer helpers write the error response themselves, so a caller
// just returns on false. A second path, nativeGeometryRegions, reads saved selections and finds
// the tags of edited CAD regions again through an inventory of the present geometry. Entities are
// indexed by dimension throughout, 0 for points up to 3 for volumes.
json::Value refJSON(const cadassembly::EntityRef& ref)
{
    json::Value v = json::Value::record();
    json::Value path = json::Value::array();
    for (const std::string& id : ref.OccurrencePath)
        path.push_back(id);
    v.set("occurrence_path", std::move(path));
    v.set("definition_id", ref.DefinitionID);
    v.set("entity_dim", ref.EntityDim);
    v.set("entity_id", static_cast<unsigned long long>(ref.EntityID));
    return v;
}

// The boundary tags are the entity's children, which are the curves of a face or the points of a
// curve. The dimension comes from the caller's list index and is not read from the entity.
json::Value inventoryEntry(const cadassembly::Entity& e, int dim)
{
    json::Value v = json::Value::map();
    json::Value children = json::Value::array();
    for (std::int64_t c : e.Children)
        children.push_back(static_cast<long long>(c));
    v.set("boundary_tags", std::move(children));
    json::Value bounds = json::Value::array();
    for (double x : e.Bounds)
        bounds.push_back(x);
    v.set("bounds", std::move(bounds));
    json::Value centroid = json::Value::array();
    for (double x : e.Centroid)
        centroid.push_back(x);
    v.set("centroid", std::move(centroid));
    v.set("entity_dim", dim);
    v.set("measure", e.Measure);
    v.set("source_tag", static_cast<long long>(e.ID));
    return v;
}

// Entries that are not integers are skipped, and a missing list gives no tags. An empty result
// makes resolveEditedRegions count the member as unresolved.
std::vector<std::int64_t> sourceTags(const json::Value* list)
{
    std::vector<std::int64_t> tags;
    if (list && list->is_array())
        for (const json::Value& t : list->items())
            if (const auto n = t.as_int64())
                tags.push_back(*n);
    return tags;
}

// Accepts the null that find returns for an absent member, so callers can pass the lookup straight
// in.
bool isText(const json::Value* v, std::string_view text)
{
    return v && v->is_string() && v->text() == text;
}

// The tags of one region member: the first exact link of its body, and for
// a face region the first exact face of that number among such links.
std::vector<std::int64_t> memberTags(const cadedit::Region& region,
                                     const cadedit::RegionMember& member, const json::Value& links)
{
    if (!links.is_array())
        return {};
    for (const json::Value& link : links.items()) {
        // A link with any other status is passed over, so an inexact match ends as an unresolved
        // member and not as a guessed tag.
        if (!link.is_object() || !isText(link.find("status"), "exact"))
            continue;
        const json::Value* body = link.find("body_instance");
        if (!body || !body->is_object() || !isText(body->find("definition_id"), member.BodyID))
            continue;
        // The first exact link of the body decides, even when its tag list turns out empty.
        if (region.Kind == "body")
            return sourceTags(link.find("target_source_tags"));
        const json::Value* faces = link.find("faces");
        // For a face region, a link without a face list does not end the search; a later exact
        // link of the same body may have one.
        if (!faces || !faces->is_array())
            continue;
        for (const json::Value& face : faces->items()) {
            if (!face.is_object() || !isText(face.find("status"), "exact"))
                continue;
            const json::Value* id = face.find("face_id");
            // as_int64 gives an empty optional for a non-integer, which equals no entity ID. For a
            // member with EntityID 4, a face {"status":"exact","face_id":4,"source_tags":[11,12]}
            // yields 11 and 12.
            if (id && id->as_int64() == member.EntityID)
                return sourceTags(face.find("source_tags"));
        }
    }
    return {};
}

} // namespace

// Builds the inventory text that nativeGeometryRegions passes to reconcileCADInventory.
Result<std::string> nativeCADInventory(const cadassembly::Geometry& geometry)
{
    json::Value lists[4];
    for (int dim = 0; dim < 4; ++dim) {
        const auto& entities = geometry.Entities[static_cast<std::size_t>(dim)];
        // A dimension without entities stays null in the document; it does not become an empty
        // array.
        if (entities.empty())
            continue;
        lists[dim] = json::Value::array();
        for (const cadassembly::Entity& e : entities)
            lists[dim].push_back(inventoryEntry(e, dim));
    }
    // One volume is enough to make the model solid. Without volumes the faces are the main
    // entities: "entities" and "surfaces" then hold the same list and model_dimension is 2. The
    // lists are copied below because one of them is used twice.
    const bool solid = !geometry.Entities[3].empty();
    json::Value doc = json::Value::map();
    doc.set("curves", lists[1]);
    doc.set("entities", solid ? lists[3] : lists[2]);
    doc.set("model_dimension", solid ? 3 : 2);
    doc.set("points", lists[0]);
    doc.set("surfaces", lists[2]);
    std::string out;
    if (Error e = json::write(doc, out))
        return {{}, e};
    return {std::move(out), Error()};
}

// Gives one selection for each region, in the same order, even when no tag was found, so a lost
// region shows up through its unresolved count.
solverinput::SelectionCatalog resolveEditedRegions(const std::vector<cadedit::Region>& regions,
                                                   std::int64_t modelDimension,
                                                   const json::Value& links,
                                                   const std::string& generationID)
{
    solverinput::SelectionCatalog catalog;
    catalog.SchemaVersion = 1;
    catalog.GeometryGenerationID = generationID;
    catalog.ModelDimension = modelDimension;
    for (const cadedit::Region& region : regions) {
        solverinput::NamedSelection selection;
        selection.ID = region.ID;
        selection.Name = region.Name;
        // A face bounds the domain only in a 3-D model. In a 2-D model the faces are the domain,
        // and body regions are a domain in both.
        selection.EntityLevel =
            region.Kind == "face" && modelDimension == 3 ? "boundary" : "domain";
        // A region flagged for reselection starts at 1. If one of its three members then finds no
        // tags, the count ends at 2.
        selection.UnresolvedMembers = region.NeedsReselection ? 1 : 0;
        // The set merges tags shared by several members and sorts them: {5, 3} and {3, 7} become
        // 3, 5, 7.
        std::set<std::int64_t> tags;
        for (const cadedit::RegionMember& member : region.Members) {
            const std::vector<std::int64_t> found = memberTags(region, member, links);
            if (found.empty())
                ++selection.UnresolvedMembers;
            tags.insert(found.begin(), found.end());
        }
        for (std::int64_t t : tags)
            selection.Members.push_back({t});
        catalog.Items.push_back(std::move(selection));
    }
    return catalog;
}

Result<geometryRegionDocument> decodeGeometryRegionDocument(std::string_view bytes)
{
    // Stripped from bytes itself, because raw_members reads the same view again further down.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    const auto parsed = json::parse(bytes);
    if (parsed.err)
        return {{}, parsed.err};
    geometryRegionDocument doc;
    auto catalog = solverinput::SelectionCatalog::fromJSON(parsed.value);
    if (catalog.err)
        return {{}, catalog.err};
    doc.Catalog = std::move(catalog.value);
    // CADRegions stays empty when the member is absent or null. nativeGeometryRegions takes that
    // as a document of plain selections.
    if (const json::Value* cad = parsed.value.find("cad_regions"); cad && !cad->is_null()) {
        auto regions = cadedit::regionsFromJSON(*cad);
        if (regions.err)
            return {{}, regions.err};
        doc.CADRegions = std::move(regions.value);
    }
    if (const json::Value* assembly = parsed.value.find("cad_assembly");
        assembly && !assembly->is_null()) {
        // The assembly's own text, member order kept.
        auto members = json::raw_members(bytes);
        // The text is scanned a second time here, since the parsed value above is not used for the
        // assembly's text. This runs only when a non-null cad_assembly was found.
        if (members.err)
            return {{}, members.err};
        for (const auto& [key, text] : members.value)
            if (key == "cad_assembly") {
                auto compact = json::compact(text);
                if (compact.err)
                    return {{}, compact.err};
                doc.CADAssembly = std::move(compact.value);
            }
    }
    return {std::move(doc), Error()};
}

// One shared object for the whole process, built on first use. geometryRegionVersionMismatch
// chains it under its detailed message, so the general error stays the same while the message
// varies.
const Error& errGeometryRegionVersionMismatch()
{
    static const Error e = Error::make("geometry region version mismatch");
    return e;
}

// Names both sides of the conflict: the generation whose folder holds the file, and the generation
// that the file itself names.
Error geometryRegionVersionMismatch(const std::string& generation, const std::string& named)
{
    return Error::chain("geometry region version mismatch: assets/geometry/" + generation +
                            "/geometry_regions.json names generation " + kor::quoted(named),
                        errGeometryRegionVersionMismatch());
}

Result<editedRegionLinks> decodeEditedRegionLinks(std::string_view bytes)
{
    const auto links = json::parse(bytes);
    if (links.err)
        return {{}, links.err};
    // find is called only on an object; any other kind of document leaves both pointers null and
    // fails the check below.
    const json::Value* dimension =
        links.value.is_object() ? links.value.find("model_dimension") : nullptr;
    const json::Value* list = links.value.is_object() ? links.value.find("links") : nullptr;
    // model_dimension must be an integer. links may be absent or null, which gives an empty array,
    // but any other kind that is not an array is an error.
    if (!dimension || !dimension->as_int64() || (list && !list->is_null() && !list->is_array()))
        return {{}, Error::make("decode topology links: model_dimension and links are required")};
    return {{*dimension->as_int64(), list && list->is_array() ? *list : json::Value::array()},
            Error()};
}

// Reshapes the entities into the tag lists, boxes and relations that buildGeometryInfoPayload
// takes, then adds the CAD references and owners, which have no place in those structures.
json::Value nativeGeometryPayload(const std::string& generationID, const std::string& sourceName,
                                  const std::vector<assetFileEntry>& files,
                                  const cadassembly::Geometry& geometry)
{
    geometryEntityExtract extract;
    extract.Bounds.Global = geometry.Bounds;
    entityRelationMap faceVolumes, faceCurves, curvePoints;
    json::Value references = json::Value::map(), owners = json::Value::map();
    // The order of both pointer tables is the entity dimension and must match geometry.Entities.
    std::vector<std::int64_t>* lists[4] = {&extract.Entities.Points, &extract.Entities.Curves,
                                           &extract.Entities.Faces, &extract.Entities.Volumes};
    std::map<std::int64_t, entityBox>* boxes[4] = {&extract.Bounds.Points, &extract.Bounds.Curves,
                                                   &extract.Bounds.Faces, &extract.Bounds.Volumes};
    for (int dim = 0; dim < 4; ++dim)
        for (const cadassembly::Entity& e : geometry.Entities[static_cast<std::size_t>(dim)]) {
            lists[dim]->push_back(e.ID);
            (*boxes[dim])[e.ID] = e.Bounds;
            // The key carries the dimension, so curve 7 ("1:7") and face 7 ("2:7") stay apart.
            const std::string key = std::to_string(dim) + ":" + std::to_string(e.ID);
            references.set(key, refJSON(e.Ref));
            json::Value o = json::Value::array();
            for (const std::string& owner : e.Owners)
                o.push_back(owner);
            owners.set(key, std::move(o));
            // Curves and faces keep their children as they come. Volumes are turned round, because
            // the payload wants the volumes of each face: if volume 1 has faces 5 and 6 and volume
            // 2 has face 6, then face 6 gets {1, 2} and face 5 gets {1}.
            if (dim == 1)
                curvePoints[e.ID] = e.Children;
            else if (dim == 2)
                faceCurves[e.ID] = e.Children;
            else if (dim == 3)
                for (std::int64_t face : e.Children)
                    faceVolumes[face].push_back(e.ID);
        }
    json::Value payload =
        buildGeometryInfoPayload(sourceName, faceVolumes, faceCurves, curvePoints, extract);
    payload.set("authority", "occt");
    payload.set("geometry_generation_id", generationID);
    payload.set("cad_references", std::move(references));
    payload.set("cad_owners", std::move(owners));
    // Follows the same rule as geometryItem::sourceSHA256: the last file with the source name
    // decides. Without a hash, source_sha256 is left out.
    std::string sha;
    for (const assetFileEntry& f : files)
        if (f.Name == sourceName)
            sha = f.SHA256;
    if (!sha.empty())
        payload.set("source_sha256", sha);
    return payload;
}

// Flattens the payload: the members of "entities" and "topology" move to the top level.
json::Value cadTopologyFromGeometryInfo(const json::Value& payload)
{
    json::Value v = json::Value::record();
    // An absent member is skipped. With dropEmpty, an empty string or an empty object is skipped
    // as well, so readers see either a filled member or none.
    auto copy = [&](const char* key, bool dropEmpty) {
        if (const json::Value* m = payload.find(key)) {
            if (dropEmpty &&
                ((m->is_string() && m->text().empty()) || (m->is_object() && m->members().empty())))
                return;
            v.set(key, *m);
        }
    };
    copy("authority", true);
    copy("cad_references", true);
    copy("cad_owners", true);
    copy("version", false);
    copy("generated_from", false);
    copy("generated_at", false);
    const json::Value* entities = payload.find("entities");
    for (const char* key : {"points", "curves", "faces", "volumes"}) {
        // These four lists are written whatever the payload holds, as empty arrays if need be.
        const json::Value* list = entities ? entities->find(key) : nullptr;
        v.set(key, list && list->is_array() ? *list : json::Value::array());
    }
    const json::Value* topology = payload.find("topology");
    for (const char* key : {"face_volumes", "face_curves", "curve_points"}) {
        // The relations follow the same rule with empty objects, so a reader need not test for
        // their presence.
        const json::Value* m = topology ? topology->find(key) : nullptr;
        v.set(key, m && m->is_object() ? *m : json::Value::map());
    }
    return v;
}

// Fetches, saves, then builds. A failed save fails the whole call, so a payload is returned only
// once its assembly has been stored with the generation.
Result<json::Value> Server::nativeGeometryInfo(const Context& ctx, const std::string& projectID,
                                               const std::string& simulationID,
                                               const geometryItem& item,
                                               cadassembly::Geometry* expanded)
{
    // Without a module, the error that was recorded for it is preferred to the general message.
    if (!cadAssembly)
        return {{},
                cadAssemblyErr ? Error::make(cadAssemblyErr.text())
                               : Error::make("CAD assembly module unavailable")};
    auto geometry = cadAssembly->Geometry(ctx, {simulationID, projectID, item.ID, item.Generation});
    if (geometry.err)
        return {{}, geometry.err};
    auto saved =
        store->SaveGenerationFile(projectID, kAssetKindGeometry, item.Generation,
                                  "cad_geometry_assembly.json", geometry.value.Assembly, true);
    if (saved.err)
        return {{}, saved.err};
    json::Value payload =
        nativeGeometryPayload(item.Generation, item.SourceName, item.Files, geometry.value);
    // Optional output for callers that need the geometry as well. It is moved out last because the
    // payload is built from it.
    if (expanded)
        *expanded = std::move(geometry.value);
    return {std::move(payload), Error()};
}

// Returns the region document of a generation with its selections fitted to the given geometry.
// The stored file is only read, so the result has to be worked out on each call.
Result<geometryRegionDocument> Server::nativeGeometryRegions(const Context& ctx,
                                                             const std::string& projectID,
                                                             const std::string& generationID,
                                                             const cadassembly::Geometry& geometry)
{
    const auto file = store->ReadGenerationFile(projectID, kAssetKindGeometry, generationID,
                                                "geometry_regions.json");
    if (file.err)
        return {{}, file.err};
    // A generation without a region file is not an error; the caller gets an empty document.
    if (!file.found)
        return {{}, Error()};
    auto doc = decodeGeometryRegionDocument(file.value);
    if (doc.err)
        return {{}, doc.err};
    if (doc.value.CADRegions.empty()) {
        // Plain selections carry no tags of this engine: they must be picked again.
        for (solverinput::NamedSelection& s : doc.value.Catalog.Items) {
            // The members must be counted before they are cleared. A selection with 3 members and
            // 1 already unresolved ends with none and 4.
            s.UnresolvedMembers += static_cast<std::int64_t>(s.Members.size());
            s.Members.clear();
        }
        return doc;
    }
    const auto inventory = nativeCADInventory(geometry);
    if (inventory.err)
        return {{}, inventory.err};
    // Compares the assembly saved with the regions against the inventory of the present geometry.
    // The links it returns lead from the saved bodies and faces to present tags.
    const auto reconciled =
        reconcileCADInventory(ctx, mesherConfig(), doc.value.CADAssembly, inventory.value);
    if (reconciled.err)
        return {{}, reconciled.err};
    const auto links = decodeEditedRegionLinks(reconciled.value);
    if (links.err)
        return {{}, links.err};
    // Replaces the catalog read from the file, whose tags may be out of date. The edited regions
    // and their assembly stay in the document as read.
    doc.value.Catalog = resolveEditedRegions(doc.value.CADRegions, links.value.ModelDimension,
                                             links.value.Links, generationID);
    return doc;
}

// Steps shared by the three routes: the project, its library and active item.
bool Server::activeGeometryItemOrAnswer(HttpRequest& req, HttpResponse& res, geometryItem& item)
{
    const std::string projectID = req.param("projectID");
    const Found project = store->ProjectExists(projectID);
    // A failed lookup answers 500 and a project that does not exist 404, so the error has to be
    // tested before found.
    if (project.err) {
        writeError(res, 500, "get project failed");
        return false;
    }
    if (!project.found) {
        writeError(res, 404, "project not found");
        return false;
    }
    auto read = app::readGeometryLibrary(*store, projectID);
    if (read.err) {
        writeError(res, 500, read.err.text());
        return false;
    }
    const geometryItem* active = read.library.activeItem();
    // activeItem gives null for a library without items, which is answered like a missing catalog.
    if (!read.found || !active) {
        writeError(res, 404, "geometry not available");
        return false;
    }
    // Copied because active points into read, which is destroyed when this function returns.
    item = *active;
    return true;
}

// The native geometry information of the active item, or false after
// answering why there is none.
bool Server::activeGeometryInfoOrAnswer(HttpRequest& req, HttpResponse& res, json::Value& info)
{
    geometryItem item;
    if (!activeGeometryItemOrAnswer(req, res, item))
        return false;
    // The simulation ID is empty because these routes work on the project's own geometry.
    auto got = nativeGeometryInfo(Context::background(), req.param("projectID"), "", item);
    if (got.err) {
        writeCadAssemblyError(res, got.err);
        return false;
    }
    // info is written only on success; on false the caller must not send it, since an answer has
    // already been written.
    info = std::move(got.value);
    return true;
}

void Server::getProjectGeometryInfo(HttpRequest& req, HttpResponse& res)
{
    json::Value info;
    // There is no else branch, because on false the helper has already answered.
    if (activeGeometryInfoOrAnswer(req, res, info))
        writeJSON(res, 200, info);
}

void Server::getProjectFaceVolumes(HttpRequest& req, HttpResponse& res)
{
    json::Value info;
    if (!activeGeometryInfoOrAnswer(req, res, info))
        return;
    json::Value v = json::Value::record();
    // Members that the payload lacks are left out of the answer and not sent as null.
    for (const char* key : {"authority", "version", "generated_from", "generated_at"})
        if (const json::Value* m = info.find(key))
            v.set(key, *m);
    const json::Value* topology = info.find("topology");
    const json::Value* fv = topology ? topology->find("face_volumes") : nullptr;
    // face_volumes is sent in any case, as an empty object when the payload has no such relation.
    v.set("face_volumes", fv ? *fv : json::Value::map());
    writeJSON(res, 200, v);
}

// Serves the same information as getProjectGeometryInfo, in the flat shape made by
// cadTopologyFromGeometryInfo.
void Server::getProjectCadTopology(HttpRequest& req, HttpResponse& res)
{
    json::Value info;
    if (activeGeometryInfoOrAnswer(req, res, info))
        writeJSON(res, 200, cadTopologyFromGeometryInfo(info));
}

} // namespace kor::app
