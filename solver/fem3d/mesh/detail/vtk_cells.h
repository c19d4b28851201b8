// The cell sections of Voluna's legacy VTK files: every element (or only
// the shown ones) with its own cell type (tetrahedron 10, wedge 13,
// hexahedron 12) and its vertices by point id, in the order that gives VTK
// a cell of positive volume.
#pragma once

#include "detail/text_buffer.h"

class fem3d_ElementList;

namespace voluna::detail {

// "CELLS C S\n" (after `lead`), one line per cell, then `between`,
// "CELL_TYPES  C\n" and one type per line; C counts the written cells.
// With interface_copies, the cells of elements outside conductors and
// eddy-current domains name a vertex's interface copy (its aux_index)
// where it has one.
void write_vtk_cells(ydetail::TextBuffer& out, const fem3d_ElementList& elements, bool shown_only,
                     const char* lead, const char* between, bool interface_copies = false);

} // namespace voluna::detail
