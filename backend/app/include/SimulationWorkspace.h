// The legacy single-simulation layout (project "workspace_version" 2 or
// less, its authoring documents as project files) and what both stores
// share to migrate it: the simulation derived from the legacy documents and
// the names of the migration backup.
#pragma once

#include "Error.h"
#include "Project.h"
#include "Simulation.h"
#include "Store.h"

#include <functional>
#include <map>
#include <string>

namespace kor::app {

inline constexpr int kSimulationWorkspaceVersion = 3;
// The backup folder in the project folder, its record and the prefix of the
// temporary folder it is written as.
inline constexpr const char* kMigrationBackupDir = "authoring-v2-backup";
inline constexpr const char* kMigrationRecordFile = "migration.json";
inline constexpr const char* kMigrationBackupTempPrefix = ".authoring-v2-backup-";

// The simulation that the legacy documents (by file name; an absent file is
// not in the map) define. A state whose simulation id is empty means that
// they define none.
Result<SimulationAuthoringState>
legacySimulationState(const std::string& simulationID,
                      const std::map<std::string, std::string>& files, const Project& project);

// Reads a file of one of the migrated project's mesh generations.
using GenerationFileReader =
    std::function<Lookup<std::string>(const std::string& generationID, const std::string& name)>;
// Rebinds a legacy "cad_bound" document (params and result control) to the
// regions of the legacy active mesh's binding; every direct scope fails
// without one. Other documents are left alone.
Error rebindLegacyCADAuthoring(SimulationAuthoringState& state, const GenerationFileReader& read);

// Whether the migration could derive a simulation from params as a legacy
// project's parameters document: its error, with the path of the member at
// fault ("params.model" or "params.model.dimension").
struct LegacyDefinitionCheck {
    Error err;
    std::string path;
};
LegacyDefinitionCheck checkLegacyDefinition(const json::Value& params);

} // namespace kor::app
