// Named regions of a simulation's mesh generation and the selection of a
// mesh generation with the rebinding of authored scopes: the edit of one
// collection, its distinguished errors and the changes that the guarded
// update applies.
#pragma once

#include "AssetCatalog.h"
#include "Error.h"
#include "MeshBinding.h"
#include "Simulation.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kor::app {

template <class T> struct Lookup;

// One edit of a collection of the active mesh.
struct meshRegionMutation {
    std::string ID;
    std::string Name;
    std::string EntityLevel;
    std::optional<std::vector<std::int64_t>> RegionTags; // absent keeps the members
    bool Delete = false;
};

// "invalid region collection": an edit the user must change.
const Error& errInvalidRegionCollection();
// The stale-mesh error, wrapping "project authoring version conflict".
const Error& errStaleRegionMesh();

// Applies the edit to the generation's collections, against the binding
// of the active mesh.
Error updateMeshRegion(SimulationAuthoringState& state, const std::string& generationID,
                       const meshRegionMutation& edit, const solverinput::MeshBinding& binding);

// Reads a file of a mesh generation (generation id, file name) while the
// store's lock is held.
using GenerationFileReader =
    std::function<Lookup<std::string>(const std::string&, const std::string&)>;
// Selects the generation; a generated CAD-bound mesh gets the authored
// scopes of the other generated meshes of its geometry rebound to it.
Error selectSimulationMeshWithBindings(SimulationAuthoringState& state,
                                       const std::string& generationID,
                                       const GenerationFileReader& read);

} // namespace kor::app
