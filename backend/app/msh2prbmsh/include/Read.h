// Reading a stored or uploaded ".prbmsh" solver mesh into the same result
// that the conversion of mesher output gives: the views, counts, domain
// numbers and references. Works on bytes or on a file read in blocks.
#pragma once

#include "ConversionResult.h"
#include "Error.h"

#include <string>
#include <string_view>

namespace kor::msh2prbmsh {

// The text holds both element words: a mixed mesh is refused.
inline constexpr const char* kMixedMesh = "mixed TRI3LIN and TETLIN meshes are not supported";

// Parses the text; Prbmsh of the result is the text itself.
Result<ConversionResult> Read(std::string_view text);
// The same from a file, which is read twice in blocks and never held whole;
// Prbmsh of the result stays empty (the caller has the file).
Result<ConversionResult> ReadFile(const std::string& path);

} // namespace kor::msh2prbmsh
