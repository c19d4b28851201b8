// Geometry information of CAD geometry from the CAD assembly module's own
// expansion of the model: entity tags are the module's entity ids and the
// payloads name the engine "occt".
#pragma once

#include "AssetCatalog.h"
#include "CadEditDocument.h"
#include "CadGeometry.h"
#include "Error.h"
#include "JsonValue.h"
#include "SelectionCatalog.h"

#include <string>
#include <vector>

namespace kor::app {

// The geometry information payload of an expanded geometry.
json::Value nativeGeometryPayload(const std::string& generationID, const std::string& sourceName,
                                  const std::vector<assetFileEntry>& files,
                                  const cadassembly::Geometry& geometry);
// The topology inventory that the CAD inspector's "reconcile" command takes:
// entries per dimension, keys in ascending order. Fails for a box, centroid
// or measure that is not finite.
Result<std::string> nativeCADInventory(const cadassembly::Geometry& geometry);
// Edited CAD regions mapped to solver tags through the exact entries of
// reconciled topology links ("links" of the links document); what cannot be
// mapped is counted in "unresolved_members". Never fails.
solverinput::SelectionCatalog resolveEditedRegions(const std::vector<cadedit::Region>& regions,
                                                   std::int64_t modelDimension,
                                                   const json::Value& links,
                                                   const std::string& generationID);
// A generation's "geometry_regions.json": the catalog, and the regions as
// drawn on CAD bodies and faces with the edited model's region assembly.
struct geometryRegionDocument {
    solverinput::SelectionCatalog Catalog;
    std::vector<cadedit::Region> CADRegions;
    std::string CADAssembly; // compact JSON text, empty when absent
};
Result<geometryRegionDocument> decodeGeometryRegionDocument(std::string_view bytes);
// "geometry region version mismatch": a generation's region document names
// another generation. The error of a document names its file and the
// generation it names, so that the user can replace it.
const Error& errGeometryRegionVersionMismatch();
Error geometryRegionVersionMismatch(const std::string& generation, const std::string& named);
// What the edited regions read of a topology links document: its model
// dimension and its links (an array, or null when absent).
struct editedRegionLinks {
    std::int64_t ModelDimension = 0;
    json::Value Links;
};
Result<editedRegionLinks> decodeEditedRegionLinks(std::string_view bytes);
// The CAD topology view of a geometry information payload.
json::Value cadTopologyFromGeometryInfo(const json::Value& payload);
// Names every document node of a "generated_fallback" CAD structure after
// the stem of the model's original file name; true when a name changed.
bool setFallbackDocumentName(json::Value& document, const std::string& originalName);

} // namespace kor::app
