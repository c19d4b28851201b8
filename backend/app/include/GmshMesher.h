// gmsh runs: the mesher run (one geometry file to one MSH 2 mesh, with the
// curvature and interface retries) and the topology run (the fused model,
// its relations and entities from the marker lines). Each run works in a
// fresh folder under $TMPDIR ("kor-gmsh-*", "kor-gmsh-preview-*") that is
// removed when it returns; gmsh runs through the process runner, so an
// ended context kills it.
#pragma once

#include "Config.h"
#include "Context.h"
#include "Error.h"
#include "GeometryEntityInfo.h"
#include "GmshScript.h"
#include "JsonValue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

struct gmshMesherEffectiveSettings {
    std::int64_t CurvatureElements = 0;
    bool CurvatureRefinementRetried = false;
    std::string MesherPath;
    std::vector<std::string> MesherArgs;
    std::vector<std::string> CommandArgs;
    std::int64_t TimeoutMillis = 0;
    std::string OutputFormat;
    std::int64_t Dimension = 0;
    std::string ScriptName;
    std::vector<std::string> Skipped;

    json::Value toJSON() const;
};

struct mesherResult {
    std::string PreparedGeometry;
    std::string FileName;
    std::string Content;
    std::string Driver;
    std::string ScriptName;
    std::string Script;
    gmshMesherEffectiveSettings EffectiveSettings;
    gmshRelationMap FaceVolumes;
    gmshRelationMap FaceCurves;
    gmshRelationMap CurvePoints;
    std::optional<geometryEntityExtract> EntityInfo;
};

bool isUnsupportedMesherDriver(std::string_view name);
// ("msh", "msh2", true) for "msh"; known false otherwise.
struct gmshFormat {
    std::string extension;
    std::string format;
    bool known = false;
};
gmshFormat gmshOutputFormat(std::string_view name);

Error formatGmshProcessFailure(const std::string& label, int exitCode,
                               const std::vector<std::string>& tail);
std::string summarizeGmshLogTail(const std::vector<std::string>& tail);
bool isGmshProblemLine(std::string_view line);

Result<mesherResult> runGmshFileMesherContext(const Context& ctx, const Config& cfg,
                                              const std::string& mesherPath,
                                              const std::string& sourceName,
                                              std::string_view geometry, mesherRequest request);

using gmshLineCallback = std::function<void(const std::string&)>;
Result<mesherResult> computeGmshTopology(const Context& ctx, const Config& cfg,
                                         const std::string& gmshPath,
                                         const std::string& geometryFileName,
                                         const gmshLineCallback& onLine, std::string_view geometry);

} // namespace kor::app
