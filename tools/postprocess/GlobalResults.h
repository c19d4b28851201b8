// The global results and series of a solve, read with each request's
// projection from the compilation manifest: a "GlobalQuantity" request's
// table becomes a static global (no parameter, or one sample) or a
// global-value series (a sequence of samples); a field sequence becomes a
// field-frame series whose frames are the solver's files of its samples.
#pragma once

#include "ResultRecords.h"
#include "SolveInventory.h"

#include <vector>

namespace pyvista_tool {

class WorkFolder;

struct GlobalResults {
    std::vector<GlobalRecord> Globals;
    std::vector<SeriesRecord> Series;
};

// Reads input/solve/compilation_manifest.json and the table that each
// global request left; frame series get their header and one frame record
// per sample whose Path is the solver's file (the grid files are read and
// written by writeFieldFrames). Throws ToolError for a request without its
// projection, its table or a frame, a malformed table, a value that is not
// finite, or rows that do not match the request's samples.
GlobalResults readGlobalResults(const WorkFolder& work, const std::vector<RequestFiles>& globals,
                                const std::vector<RequestFiles>& frames);

} // namespace pyvista_tool
