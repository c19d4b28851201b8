// The pieces of the project mesh information routes that need no store: the
// side file's name, its normalised answer and the facet references' source;
// and the project checks the mesh routes answer alike.
#pragma once

#include "Error.h"
#include "HttpTypes.h"
#include "JsonValue.h"
#include "ProjectFile.h"
#include "Store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

// False after answering 500 "get project failed" or 404 "project not found"
// unless the project exists.
bool requireProject(Store& store, HttpResponse& res, const std::string& projectID);
// The project's files, or nullopt after answering 500 "list project files
// failed" or 404 "project not found".
std::optional<std::vector<ProjectFile>> listProjectFilesOrAnswer(Store& store, HttpResponse& res,
                                                                 const std::string& projectID);

// The side file of a preview source (its name + ".kor_mesh.json") when the
// list holds it, else "".
std::string findMeshInfoCacheForSource(const std::vector<ProjectFile>& files,
                                       const std::string& source);
// The first by bytes of "mesh_info.json" and the ".kor_mesh.json" files (any
// case), leaving out those of "_preview.vtk" files; "" when none.
std::string findMeshInfoCache(const std::vector<ProjectFile>& files);
// True when bytes are an object whose "generated_from", trimmed, is source.
bool facetRefsMatchSource(std::string_view bytes, const std::string& source);
// The distinct non-blank "type" texts of mesh."cells", ascending.
json::Value normalizeMeshCellTypes(const json::Value& mesh);
// The side file's object with every summary member it lacks filled in.
json::Value normalizeMeshInfo(json::Value info);

} // namespace kor::app
