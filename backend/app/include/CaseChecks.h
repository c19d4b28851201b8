// The checks that make a case folder a mesh-bound case: the authoring
// documents are there, and the active geometry, its topology, the active
// mesh, its binding and the solver mesh belong together and match their
// declared content hashes. Pure reads of the folder.
#pragma once

#include "AssetCatalog.h"
#include "Error.h"
#include "SelectionCatalog.h"

#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

// "mesh_bound", or why the folder is not a mesh-bound case.
Result<std::string> inspectCaseAuthoringMode(const std::string& caseDir, bool hasMeshManifest);
Result<solverinput::SelectionCatalog> readCaseSelections(const std::string& caseDir);
Error validateCaseGeometryIdentity(const std::string& caseDir,
                                   const solverinput::SelectionCatalog& selections);
Error validateCaseMeshBinding(const std::string& caseDir,
                              const solverinput::SelectionCatalog& selections);
// The bytes of assets/<kind>/<generation>/<name>, checked against its entry.
Result<std::string> readDeclaredCaseAsset(const std::string& caseDir, const std::string& kind,
                                          const std::string& generation, const std::string& name,
                                          const std::vector<assetFileEntry>& files);
std::string caseContentSHA(std::string_view bytes);

} // namespace kor::app
