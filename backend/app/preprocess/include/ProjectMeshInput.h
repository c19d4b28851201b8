// Which uploaded project files are mesh inputs (stored as a mesh
// generation rather than as a plain file), and the domain ids read out of a
// solver mesh or a legacy VTK view.
#pragma once

#include "Error.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kor::preprocess {

// False for the derived views and previews; otherwise true for the mesh
// extensions (".prbmsh", ".unv", ".msh", ".vtk", ...), in any letter case.
bool IsProjectMeshInputFile(std::string_view name);

// The distinct domain ids, ascending. A line longer than 4 MiB fails.
Result<std::vector<std::int64_t>> ExtractDomainIDsFromPrbmsh(std::string_view text);
Result<std::vector<std::int64_t>> ExtractDomainIDsFromVTK(std::string_view text);
// Picks the reader by the name's ending in lower case (".vtk" and ".vtu" the
// VTK reader, ".prbmsh" the solver mesh reader); any other name fails with
// "unsupported mesh source " and the name.
Result<std::vector<std::int64_t>> ExtractDomainIDsFromMeshBytes(std::string_view name,
                                                                std::string_view bytes);
std::vector<std::int64_t> UniqueSortedInts(const std::vector<std::int64_t>& values);

} // namespace kor::preprocess
