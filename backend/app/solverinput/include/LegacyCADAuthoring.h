// The migration of a legacy "cad_bound" authoring document: every direct
// scope's CAD members become the mesh region tags that the active mesh
// binding gives them, stamped with its mesh generation, and the document's
// mode becomes "mesh_bound". Scope targets of the result control are
// rebound the same way.
#pragma once

#include "Error.h"
#include "JsonValue.h"
#include "MeshBinding.h"

#include <string>

namespace kor::solverinput {

// Rebinds params in place and answers the result-control text to store (the
// text received when none of its scopes changed). A document whose mode is
// not "cad_bound" is left alone. On error params is unchanged.
Result<std::string> MigrateLegacyCADAuthoring(json::Value& params, const std::string& resultControl,
                                              const MeshBinding& binding);

} // namespace kor::solverinput
