// The canonical result: the solver's legacy VTK field files merged into one
// unstructured grid with all their point and cell arrays, written as a VTK
// XML unstructured grid, with its domain ids and calculation supports.
#pragma once

#include "ResultRecords.h"

#include <memory>
#include <string>
#include <vector>

namespace pyvista_tool {

class OutputFile;
class WorkFolder;

// Merges the field files among vtkFiles (work-folder paths) into vtu and
// describes the result. The result's dimension is the highest cell
// dimension found; the field files are the unstructured grids with cells of
// that dimension (outline files of lines are left out). Without a field
// file, meshAlone takes the grid from the solver mesh input/solve/Kor.prbmsh
// with its domain numbers only (a run that asked for global results alone).
// Throws ToolError when there is no grid, a file cannot be read, the field
// files do not share one grid, or one array name carries different values.
FinalizedResult writeCanonicalResult(const WorkFolder& work,
                                     const std::vector<std::string>& vtkFiles, bool meshAlone,
                                     OutputFile& vtu);

// The frames of a field-frame series: each frame's file (Path, a work-folder
// input) must be a grid that carries the array FieldName; it is written as
// output/series/<stem>_<i>.vtu through a new entry of outputs, and the
// series gets its association, components, ranges, topology hashes (of the
// cells and the point count) and policy ("fixed" when all hashes agree).
// Throws ToolError for a missing file, a missing array, or frames whose
// array changes association or components.
void writeFieldFrames(WorkFolder& work, SeriesRecord& series, const std::string& stem,
                      std::vector<std::unique_ptr<OutputFile>>& outputs);

} // namespace pyvista_tool
