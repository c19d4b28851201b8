// Geometry information of CAD geometry from the CAD assembly module's own
// expansion of the model: entity tags are the module's entity ids and the
// payloads name the engine "occt".
#pragma once

#include "AssetCatalog.h"
#include "CadGeometry.h"
#include "JsonValue.h"

#include <string>
#include <vector>

namespace kor::app {

// The geometry information payload of an expanded geometry.
json::Value nativeGeometryPayload(const std::string& generationID, const std::string& sourceName,
                                  const std::vector<assetFileEntry>& files, const cadassembly::Geometry& geometry);
// The CAD topology view of a geometry information payload.
json::Value cadTopologyFromGeometryInfo(const json::Value& payload);
// Names every document node of a "generated_fallback" CAD structure after
// the stem of the model's original file name; true when a name changed.
bool setFallbackDocumentName(json::Value& document, const std::string& originalName);

}  // namespace kor::app
