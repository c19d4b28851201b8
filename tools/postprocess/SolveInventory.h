// What a solve left for publication, read from input/solve: the solver's
// output manifest names its files and requests, and the run's
// post-processing request tells whether a request is a sequence.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace pyvista_tool {

class WorkFolder;

// A requested result that this build cannot publish (tables of the solver's
// own request types): the exit code is 3, so the publication fails instead
// of dropping the result.
class NotAvailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A global request or a sequence of field frames, with the files its pass
// left as work-folder paths.
struct RequestFiles {
    std::string CompiledKey; // "postprocessing_<n>"
    std::string Quantity;    // the solver's name ("Torque", "energy", ...)
    std::vector<std::string> Files;
};

struct SolveInventory {
    // Legacy VTK files among the base files and the files of field
    // requests, as work-folder paths ("input/solve/..."), sorted, unique.
    std::vector<std::string> VtkFiles;
    std::vector<RequestFiles> Globals; // "GlobalQuantity" requests, in the manifest's order
    std::vector<RequestFiles> Frames;  // field requests marked "sequence" in postprocessing.json
};

// Reads input/solve/solver_output_manifest.json (required) and
// input/solve/postprocessing.json (optional). Throws NotAvailable for a
// "Table" or "DataTable" request, ToolError for a missing or malformed
// document or a path that leaves the folder.
SolveInventory readSolveInventory(const WorkFolder& work);

// The unit of the coordinates in the solver's VTK files of a result of the
// given dimension, from the problem document input/solve/Kor.json: the
// planar solver writes millimetres unless the document keeps the mesh in
// its own unit (a motor, "mode" 2 or version "v1.0"), the solid solver the
// document's "Unit". Empty without the document; ToolError when it is
// malformed or names no length unit.
std::string readCoordinateUnit(const WorkFolder& work, int dimension);

// The solvers write displacements in metres, whatever the model's unit.
inline constexpr const char* kDisplacementUnit = "m";

} // namespace pyvista_tool
