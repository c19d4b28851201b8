// CAD evaluation: an operation list evaluated by formwright's edit session
// against the active model's source file, in a private work folder that
// holds the request, the result, the preview and the asked outputs.
#pragma once

#include "CadEditDocument.h"
#include "Error.h"
#include "GeometryLibrary.h"
#include "SelectionCatalog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::app {

// What the caller wants besides the preview.
struct cadOutput {
    std::string Format; // "" none, "step" the edited model, else an export format
    double LinearDeflection = 0;
    bool RegionAssembly = false;
};

struct cadEvaluation {
    std::vector<cadedit::Region> CADRegions;
    std::optional<solverinput::SelectionCatalog> RegionCatalog;
    std::string Directory;      // the work folder with the output files
    std::string Preview;        // "preview.json" as formwright wrote it
    std::string RegionAssembly; // "region_assembly.json", or empty
    std::int64_t BodyCount = 0;
};

struct cadEvaluationResult {
    std::string SourcePath; // the source file in the store, or empty
    cadEvaluation Evaluation;
    Error err;
};

// The record of a published CAD edit ("cad_edit_publication_v2.json" of its
// generation), also kept in memory by the server for the next reuse.
struct cadPublication {
    std::string ProjectID;
    std::string GeometryID;
    std::string Generation;
    std::uint64_t Version = 0;
    cadEvaluation Evaluation;
    std::optional<json::Value> Links; // the edited region links, or none

    json::Value toJSON() const;
    static Result<cadPublication> fromJSON(const json::Value& v);
};

// The active model's CAD document: its own, or a fresh one for a model
// without one or for no model.
Result<cadedit::Document> activeCadDocument(const geometryLibrary& library);
// The model the library's active id names, else the first; nullptr for none.
const geometryItem* activeModel(const geometryLibrary& library);

} // namespace kor::app
