// The cell sections of the legacy VTK files.
#include "detail/vtk_cells.h"

#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"

#include "detail/prefetch.h"

namespace voluna::detail {

namespace {

// Maps the element kind to the VTK cell number: 13 is a wedge, 12 a hexahedron, 10 a tetrahedron.
// Kinds other than 1 and 2 are written as tetrahedra.
int cell_type(const fem3d_Element& e)
{
    switch (e.kind) {
    case 1:
        return 13;
    case 2:
        return 12;
    default:
        return 10;
    }
}

} // namespace

void write_vtk_cells(ydetail::TextBuffer& out, const fem3d_ElementList& elements, bool shown_only,
                     const char* lead, const char* between, bool interface_copies)
{
    long cells = 0, list_size = 0;
    for (const fem3d_Element* e = elements.head; e; e = e->next)
        if (!shown_only || e->active) {
            ++cells;
            // Each cell row holds its vertex count and then its vertices, and the header needs the
            // total before the rows: a tetrahedron and a hexahedron give 5 + 9 = 14.
            list_size += 1 + e->n_vertices;
        }
    out.text(lead);
    out.text("CELLS ");
    out.integer(cells);
    out.text(" ");
    out.integer(list_size);
    out.text("\n");
    const fem3d_Element* ahead = vertex_lookahead_start(elements.head);
    for (const fem3d_Element* e = elements.head; e; e = e->next) {
        // Called before the skip below, so the look-ahead advances with every element and keeps
        // its distance.
        prefetch_vertices(ahead);
        if (shown_only && !e->active)
            continue;
        // Elements without a domain count as outside the conductors and use the copies too.
        const bool copies =
            interface_copies &&
            !(e->domain && (e->domain->is_conductor() || e->domain->is_eddycurrent()));
        out.integer(e->n_vertices);
        for (int k = 0; k < e->n_vertices; ++k) {
            const fem3d_Point* p = e->vertices[k];
            out.text(k == 0 ? "   " : "  ");
            // A negative aux_index means the point has no copy, so its own id is written.
            out.integer(copies && p->aux_index >= 0 ? p->aux_index : p->id);
        }
        out.text("\n");
    }
    out.text(between);
    out.text("CELL_TYPES  ");
    out.integer(cells);
    out.text("\n");
    // Same filter and order as the rows above, since VTK pairs types with cells by position.
    for (const fem3d_Element* e = elements.head; e; e = e->next)
        if (!shown_only || e->active) {
            out.integer(cell_type(*e));
            out.text("\n");
        }
}

} // namespace voluna::detail
