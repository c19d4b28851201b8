// Shared helpers of the 2-D VTK writers: the buffered printf-identical
// number output (ydetail::TextBuffer) and the cells and mask of a file.
#pragma once

#include "detail/text_buffer.h"

#include <cstdio>

class Fem2d_Mesh;

namespace planix::results {

using TextBuffer = ydetail::TextBuffer;

// Triangles not in shadow: the cells of every VTK file.
int count_cells(const Fem2d_Mesh& mesh);
// The "mask" block: header lines, then each cell's domain number.
void write_mask(FILE* f, const Fem2d_Mesh& mesh);

} // namespace planix::results
