// The pieces of the project mesh information routes that need no store: the
// side file's name, its normalised answer and the facet references' source.
#pragma once

#include "Error.h"
#include "JsonValue.h"
#include "ProjectFile.h"

#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

// The preview cache's recognisable errors.
const Error& errPreviewSourceNotFound();
const Error& errPreviewCommandNotConfigured();

// The side file of a preview source (its name + ".kor_mesh.json") when the
// list holds it, else "".
std::string findMeshInfoCacheForSource(const std::vector<ProjectFile>& files, const std::string& source);
// The first by bytes of "mesh_info.json" and the ".kor_mesh.json" files (any
// case), leaving out those of "_preview.vtk" files; "" when none.
std::string findMeshInfoCache(const std::vector<ProjectFile>& files);
// True when bytes are an object whose "generated_from", trimmed, is source.
bool facetRefsMatchSource(std::string_view bytes, const std::string& source);
// The distinct non-blank "type" texts of mesh."cells", ascending.
json::Value normalizeMeshCellTypes(const json::Value& mesh);
// The side file's object with every summary member it lacks filled in.
json::Value normalizeMeshInfo(json::Value info);

}  // namespace kor::app
