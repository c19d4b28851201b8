// The "preview" command: VTK XML poly data views of a mesh or result file
// (legacy VTK, .vtu, .vtp or a .prbmsh solver mesh), written beside it.
//   default         <source>.vtp (domain surfaces), <source>.kor_mesh.json
//                   and facet_refs.json in the source's folder
//   --surface-only  <source>.vtp alone
//   --vector-mode M preview/<source>.vectors-M.vtp (M: point, cell, smooth)
//   --threshold S   preview/<source>.threshold.vtp (S: the JSON
//                   filter, or its URL query escape)
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace pyvista_tool {

// A command line that cannot be run (exit code 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PreviewOptions {
    bool SurfaceOnly = false;
    std::string VectorMode; // empty: no vector samples
    std::string Threshold;  // empty: no threshold
    std::string Source;
};

// The arguments after "preview", options in any position; throws UsageError.
PreviewOptions parsePreviewArgs(const std::vector<std::string>& args);

// Throws ToolError with the reason when the preview cannot be made.
void preview(const PreviewOptions& options);

} // namespace pyvista_tool
