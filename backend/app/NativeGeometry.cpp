// Native CAD geometry payloads and the project routes that serve them:
// geometry information, face volumes and the CAD topology view.
#include "NativeGeometry.h"

#include "CadAssembly.h"
#include "CadAssemblyAdapters.h"
#include "GeometryEntityInfo.h"
#include "GeometryLibrary.h"
#include "JsonResponse.h"
#include "Server.h"

namespace kor::app {

namespace {

// Turns the geometry read by the CAD module into one JSON payload and serves it whole or in part.
// Each route resolves the project's active geometry item, has the payload built for it, and then
// answers all of it, only the face volumes, or the topology view. The helpers with a bool result
// write the error answer themselves when they return false, so a route must then return without
// writing again. The payload is built anew for each request, and the assembly is saved to the
// store on the way.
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

}  // namespace

// Sorts the entities by dimension (0 points, 1 curves, 2 faces, 3 volumes) into id lists, boxes
// and relations, hands these to buildGeometryInfoPayload, and adds the CAD references, the owners
// and the origin of the data.
json::Value nativeGeometryPayload(const std::string& generationID, const std::string& sourceName,
                                  const std::vector<assetFileEntry>& files, const cadassembly::Geometry& geometry)
{
    geometryEntityExtract extract;
    extract.Bounds.Global = geometry.Bounds;
    entityRelationMap faceVolumes, faceCurves, curvePoints;
    json::Value references = json::Value::map(), owners = json::Value::map();
    // Indexed by dimension, like boxes below and geometry.Entities, so the order of the four
    // entries must not change.
    std::vector<std::int64_t>* lists[4] = {&extract.Entities.Points, &extract.Entities.Curves,
                                           &extract.Entities.Faces, &extract.Entities.Volumes};
    std::map<std::int64_t, entityBox>* boxes[4] = {&extract.Bounds.Points, &extract.Bounds.Curves,
                                                   &extract.Bounds.Faces, &extract.Bounds.Volumes};
    for (int dim = 0; dim < 4; ++dim)
        for (const cadassembly::Entity& e : geometry.Entities[static_cast<std::size_t>(dim)]) {
            lists[dim]->push_back(e.ID);
            (*boxes[dim])[e.ID] = e.Bounds;
            // Ids are qualified by dimension, since a curve and a face may both have id 5: they
            // become "1:5" and "2:5".
            const std::string key = std::to_string(dim) + ":" + std::to_string(e.ID);
            references.set(key, refJSON(e.Ref));
            json::Value o = json::Value::array();
            for (const std::string& owner : e.Owners)
                o.push_back(owner);
            owners.set(key, std::move(o));
            // Curves and faces keep their children as they are. Volumes are turned round, from a
            // volume's faces to a face's volumes: if volume 1 has faces 5 and 6 and volume 2 has
            // face 6, faceVolumes[6] is [1, 2].
            if (dim == 1)
                curvePoints[e.ID] = e.Children;
            else if (dim == 2)
                faceCurves[e.ID] = e.Children;
            else if (dim == 3)
                for (std::int64_t face : e.Children)
                    faceVolumes[face].push_back(e.ID);
        }
    json::Value payload = buildGeometryInfoPayload(sourceName, faceVolumes, faceCurves, curvePoints, extract);
    // Set after the base payload is built, because they are added to the object it returns.
    payload.set("authority", "occt");
    payload.set("geometry_generation_id", generationID);
    payload.set("cad_references", std::move(references));
    payload.set("cad_owners", std::move(owners));
    std::string sha;
    for (const assetFileEntry& f : files)
        if (f.Name == sourceName)
            sha = f.SHA256;
    // The member is left out, not set empty, when no file has the source's name or its hash is
    // blank.
    if (!sha.empty())
        payload.set("source_sha256", sha);
    return payload;
}

// Picks the topology view out of a full payload. Descriptive members appear only if the payload
// has them, while the entity lists and relation maps are always present, so a reader need not test
// for them.
json::Value cadTopologyFromGeometryInfo(const json::Value& payload)
{
    json::Value v = json::Value::record();
    auto copy = [&](const char* key, bool dropEmpty) {
        if (const json::Value* m = payload.find(key)) {
            // With dropEmpty, an empty text or an empty object counts as absent; the version and
            // generation members are copied even when empty.
            if (dropEmpty && ((m->is_string() && m->text().empty()) || (m->is_object() && m->members().empty())))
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
        // A missing entities object, a missing list and a member of another type all end as an
        // empty array.
        const json::Value* list = entities ? entities->find(key) : nullptr;
        v.set(key, list && list->is_array() ? *list : json::Value::array());
    }
    const json::Value* topology = payload.find("topology");
    for (const char* key : {"face_volumes", "face_curves", "curve_points"}) {
        const json::Value* m = topology ? topology->find(key) : nullptr;
        v.set(key, m && m->is_object() ? *m : json::Value::map());
    }
    return v;
}

Result<json::Value> Server::nativeGeometryInfo(const Context& ctx, const std::string& projectID,
                                               const std::string& simulationID, const geometryItem& item)
{
    // The module is optional at run time. Its stored error is preferred, as it says why loading
    // failed; the general text is used when there is none.
    if (!cadAssembly)
        return {{}, cadAssemblyErr ? Error::make(cadAssemblyErr.text()) : Error::make("CAD assembly module unavailable")};
    auto geometry = cadAssembly->Geometry(ctx, {simulationID, projectID, item.ID, item.Generation});
    if (geometry.err)
        return {{}, geometry.err};
    // Saves the assembly beside the item's files, marked as derived, before the payload is
    // returned. A failed save therefore fails the request although the geometry itself was read.
    auto saved = store->SaveGenerationFile(projectID, kAssetKindGeometry, item.Generation,
                                           "cad_geometry_assembly.json", geometry.value.Assembly, true);
    if (saved.err)
        return {{}, saved.err};
    return {nativeGeometryPayload(item.Generation, item.SourceName, item.Files, geometry.value), Error()};
}

// Steps shared by the three routes: the project, its library and active item.
bool Server::activeGeometryItemOrAnswer(HttpRequest& req, HttpResponse& res, geometryItem& item)
{
    const std::string projectID = req.param("projectID");
    const Found project = store->ProjectExists(projectID);
    if (project.err) {
        writeError(res, 500, "get project failed");
        return false;
    }
    if (!project.found) {
        writeError(res, 404, "project not found");
        return false;
    }
    auto read = app::readGeometryLibrary(*store, projectID);
    // A library that cannot be read is a 500 with its own text; a missing library, or one without
    // an active item, is a 404 below.
    if (read.err) {
        writeError(res, 500, read.err.text());
        return false;
    }
    const geometryItem* active = read.library.activeItem();
    if (!read.found || !active) {
        writeError(res, 404, "geometry not available");
        return false;
    }
    // Copied because active points into read, which ends with this method.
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
    // The routes here serve a project and not one simulation, so the simulation id is passed
    // empty.
    auto got = nativeGeometryInfo(Context::background(), req.param("projectID"), "", item);
    if (got.err) {
        writeCadAssemblyError(res, got.err);
        return false;
    }
    info = std::move(got.value);
    return true;
}

void Server::getProjectGeometryInfo(HttpRequest& req, HttpResponse& res)
{
    json::Value info;
    if (activeGeometryInfoOrAnswer(req, res, info))
        writeJSON(res, 200, info);
}

// Answers the face-to-volumes relation with the members that describe its origin, each only if the
// payload has it. Without a relation the answer holds an empty map, not an error.
void Server::getProjectFaceVolumes(HttpRequest& req, HttpResponse& res)
{
    json::Value info;
    if (!activeGeometryInfoOrAnswer(req, res, info))
        return;
    json::Value v = json::Value::record();
    for (const char* key : {"authority", "version", "generated_from", "generated_at"})
        if (const json::Value* m = info.find(key))
            v.set(key, *m);
    const json::Value* topology = info.find("topology");
    const json::Value* fv = topology ? topology->find("face_volumes") : nullptr;
    v.set("face_volumes", fv ? *fv : json::Value::map());
    writeJSON(res, 200, v);
}

// The same payload as the geometry information route, reduced by cadTopologyFromGeometryInfo
// before it is sent.
void Server::getProjectCadTopology(HttpRequest& req, HttpResponse& res)
{
    json::Value info;
    if (activeGeometryInfoOrAnswer(req, res, info))
        writeJSON(res, 200, cadTopologyFromGeometryInfo(info));
}

}  // namespace kor::app
