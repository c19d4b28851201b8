// The "derive" command: the view filters and evaluations of the sealed
// recipe in input/recipe.json over the datasets that input/dataset.json
// describes, written under output/ with the derivation report.
#pragma once

#include <string>

namespace pyvista_tool {

// Throws ToolError with the reason when the derivation cannot be made.
void derive(const std::string& workFolder);

} // namespace pyvista_tool
