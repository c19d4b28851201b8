// The canonical result: the solver's legacy VTK field files merged into one
// unstructured grid with all their point and cell arrays, written as a VTK
// XML unstructured grid, with its domain ids and calculation supports.
#pragma once

#include "ResultRecords.h"

#include <string>
#include <vector>

namespace pyvista_tool {

class OutputFile;
class WorkFolder;

// Merges the field files among vtkFiles (work-folder paths) into vtu and
// describes the result. The result's dimension is the highest cell
// dimension found; the field files are the unstructured grids with cells of
// that dimension (outline files of lines are left out). Throws ToolError
// when there is no field file, a file cannot be read, the field files do
// not share one grid, or one array name carries different values.
FinalizedResult writeCanonicalResult(const WorkFolder& work, const std::vector<std::string>& vtkFiles,
                                     OutputFile& vtu);

}  // namespace pyvista_tool
