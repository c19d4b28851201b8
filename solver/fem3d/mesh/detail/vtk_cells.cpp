// The cell sections of the legacy VTK files. VTK measures a cell by its
// node order: a tetrahedron's base (0, 1, 2) turns counterclockwise seen
// from vertex 3, a hexahedron's base (0, 1, 2, 3) counterclockwise seen
// from its top (4 to 7), a wedge's base (0, 1, 2) clockwise seen from its
// top (3, 4, 5). The reader keeps the vertices of tetrahedra and prisms in
// id order, which turns about half of them over: such an element is
// written mirrored, two base vertices (and their top partners) exchanged.
#include "mesh/detail/vtk_cells.h"

#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"

#include "detail/prefetch.h"

namespace voluna::detail {

namespace {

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

// Local vertex orders: as stored, and mirrored.
constexpr int kStored[8] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr int kMirroredTetra[4] = {0, 2, 1, 3};
constexpr int kMirroredPrism[6] = {0, 2, 1, 3, 5, 4};
constexpr int kMirroredHexa[8] = {0, 3, 2, 1, 4, 7, 6, 5};

struct Vec {
    double x, y, z;
};

Vec operator-(const Vec& a, const Vec& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec cross(const Vec& a, const Vec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const Vec& a, const Vec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec at(const fem3d_Element& e, int k)
{
    const fem3d_Point* p = e.vertices[k];
    return {p->x, p->y, p->z};
}

// The sum of the vertices first .. first + n - 1.
Vec vertex_sum(const fem3d_Element& e, int first, int n)
{
    Vec s{0.0, 0.0, 0.0};
    for (int k = first; k < first + n; ++k) {
        const Vec p = at(e, k);
        s = {s.x + p.x, s.y + p.y, s.z + p.z};
    }
    return s;
}

// The base's normal (right-hand rule over its stored order) against the
// way from base to top: positive when the top lies on the normal's side.
double base_turn(const fem3d_Element& e)
{
    const Vec p0 = at(e, 0);
    switch (e.kind) {
    case 1: { // prism: base 0 1 2, top 3 4 5
        const Vec normal = cross(at(e, 1) - p0, at(e, 2) - p0);
        return dot(normal, vertex_sum(e, 3, 3) - vertex_sum(e, 0, 3));
    }
    case 2: { // hexahedron: base 0 1 2 3, top 4 5 6 7; the diagonals span the base
        const Vec normal = cross(at(e, 2) - p0, at(e, 3) - at(e, 1));
        return dot(normal, vertex_sum(e, 4, 4) - vertex_sum(e, 0, 4));
    }
    default: // tetrahedron: base 0 1 2, apex 3
        return dot(cross(at(e, 1) - p0, at(e, 2) - p0), at(e, 3) - p0);
    }
}

// The order in which the element's vertices give VTK a positive cell.
const int* vtk_vertex_order(const fem3d_Element& e)
{
    const double turn = base_turn(e);
    switch (e.kind) {
    case 1:
        return turn > 0.0 ? kMirroredPrism : kStored;
    case 2:
        return turn < 0.0 ? kMirroredHexa : kStored;
    default:
        return turn < 0.0 ? kMirroredTetra : kStored;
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
        prefetch_vertices(ahead);
        if (shown_only && !e->active)
            continue;
        const bool copies =
            interface_copies &&
            !(e->domain && (e->domain->is_conductor() || e->domain->is_eddycurrent()));
        const int* order = vtk_vertex_order(*e);
        out.integer(e->n_vertices);
        for (int k = 0; k < e->n_vertices; ++k) {
            const fem3d_Point* p = e->vertices[order[k]];
            out.text(k == 0 ? "   " : "  ");
            out.integer(copies && p->aux_index >= 0 ? p->aux_index : p->id);
        }
        out.text("\n");
    }
    out.text(between);
    out.text("CELL_TYPES  ");
    out.integer(cells);
    out.text("\n");
    for (const fem3d_Element* e = elements.head; e; e = e->next)
        if (!shown_only || e->active) {
            out.integer(cell_type(*e));
            out.text("\n");
        }
}

} // namespace voluna::detail
