// Legacy VTK files (ASCII, version 2.0, one unstructured grid of the
// triangles not in shadow): header, grid, domain mask, the edge outline
// file and the .kormsh mesh listing. The byte forms are read by the
// backend's viewers and stay exactly as they are.
#include "fem2d_RgstSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "results/vtk_text.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/path_join.h"

#include <string>

namespace {

// Throws when the mesh or one of its three lists is null. The public methods call it before they
// write, so a failed check leaves no partial block.
void require(const Fem2d_Mesh* mesh, const char* what)
{
    if (!mesh || !mesh->points || !mesh->edges || !mesh->triangles)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "%s: the registry has no mesh", what);
}

} // namespace

namespace planix::results {

// The number has to agree with the lines written by loops that skip shadow triangles, since VTK
// headers state their counts in advance.
int count_cells(const Fem2d_Mesh& mesh)
{
    int n = 0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (!t->is_in_shadow())
            ++n;
    return n;
}

// Expects the CELL_DATA line to be open without its line end, which the leading newline here
// supplies. Further cell fields may follow the mask directly.
void write_mask(FILE* f, const Fem2d_Mesh& mesh)
{
    std::fputs("\nSCALARS   mask   int\n", f);
    std::fputs("LOOKUP_TABLE default\n", f);
    TextBuffer out(f);
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (!t->is_in_shadow()) {
            out.integer(t->domain_index);
            out.text("\n");
        }
}

} // namespace planix::results

// Has to be the first output in the file: version, title, format. The DATASET line follows from
// register_mesh_vtk.
void fem2d_RgstSolution::write_header_vtk()
{
    FILE* f = output();
    std::fputs("# vtk DataFile Version 2.0\n", f);
    std::fputs(base_name ? base_name : "", f); // the title is text, never a format
    std::fputs("\nASCII\n\n", f);
}

// Writes points, cells and cell types in the order the format expects. VTK numbers points by their
// position, while the cells refer to point ids, so the ids must run from 0 in list order.
void fem2d_RgstSolution::register_mesh_vtk()
{
    require(mesh, "register_mesh_vtk");
    FILE* f = output();
    std::fputs("DATASET UNSTRUCTURED_GRID\n", f);
    std::fprintf(f, "POINTS %d double\n", mesh->points->count);
    planix::results::TextBuffer out(f);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        out.fixed(p->x);
        out.text("  ");
        out.fixed(p->y);
        out.text("  0\n");
    }
    const int n = planix::results::count_cells(*mesh);
    // The buffer holds text back, so it is flushed before each direct fprintf; otherwise the CELLS
    // line could land among the points.
    out.flush();
    // The second number counts all integers in the section, a leading 3 plus three ids per cell:
    // 10 cells give "CELLS 10 40".
    std::fprintf(f, "CELLS %d %d\n", n, 4 * n);
    int written = 0;
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->is_in_shadow())
            continue;
        out.text("3   ");
        out.integer(t->points[0]->id);
        out.text("  ");
        out.integer(t->points[1]->id);
        out.text("  ");
        out.integer(t->points[2]->id);
        out.text("\n");
        ++written;
    }
    out.flush();
    std::printf(" count the triangle number %d\n", written);
    std::fprintf(f, "CELL_TYPES  %d\n", n);
    // Type 5 is the VTK triangle.
    for (int i = 0; i < n; ++i)
        out.text("5\n");
}

// Opens the cell data section with the mask as its first field. The CELL_DATA line is left
// unfinished because write_mask begins with a newline.
void fem2d_RgstSolution::register_mask_vtk()
{
    require(mesh, "register_mask_vtk");
    FILE* f = output();
    std::fprintf(f, "\nCELL_DATA   %d", planix::results::count_cells(*mesh));
    planix::results::write_mask(f, *mesh);
}

// Writes a complete file of its own in the project folder and leaves the registry's output alone.
void fem2d_RgstSolution::register_outline_vtk()
{
    require(mesh, "register_outline_vtk");
    if (!sys)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "register_outline_vtk: the registry has no system");
    const std::string path = planix_detail::join_path(sys->project_folder, "outline.vtk");
    FILE* f = std::fopen(path.c_str(), "w+");
    if (!f)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Unable to open the result file %s", path.c_str());
    // Closes the file on every way out of the function, including an exception.
    struct Closer {
        FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    std::fputs("# vtk DataFile Version 2.0\noutline\nASCII\n\nDATASET UNSTRUCTURED_GRID\n", f);
    std::fprintf(f, "POINTS %d double\n", mesh->points->count);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        std::fprintf(f, "%f  %f  %f\n", p->x, p->y, 0.0);
    const int n_edges = mesh->edges->count;
    // Each edge takes three integers, the leading 2 and two point ids, so 5 edges give "CELLS 5
    // 15".
    std::fprintf(f, "\nCELLS %d %d\n", n_edges, 3 * n_edges);
    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        std::fprintf(f, "2   %d  %d \n", e->p1->id, e->p2->id);
    std::fprintf(f, "\nCELL_TYPES  %d\n", n_edges);
    // Type 3 is the VTK line.
    for (int i = 0; i < n_edges; ++i)
        std::fputs("3\n", f);
    std::fprintf(f, "\nCELL_DATA   %d", n_edges);
    std::fputs("\nSCALARS   Highlight   int\n", f);
    std::fputs("LOOKUP_TABLE default\n", f);
    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        // An edge with a triangle missing on either side lies on the outer boundary. The interface
        // test reads both triangles and is reached only when both exist; domains 1 and 2 give 1,
        // domains 1 and 1 give 0.
        const bool boundary = !e->triangle1 || !e->triangle2;
        const bool interface =
            !boundary && e->triangle1->domain_index != e->triangle2->domain_index;
        std::fprintf(f, "%d\n", (boundary || interface) ? 1 : 0);
    }
}

// Lists every triangle, those in shadow included, unlike the VTK grid. The argument n is written
// as the first line.
void fem2d_RgstSolution::register_mesh_kormsh(int n)
{
    require(mesh, "register_mesh_kormsh");
    FILE* f = output();
    std::fprintf(f, "%d\n", n);
    std::fprintf(f, "%d\n", mesh->points->count);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        // Uses the moved position only if the flag is set and the moved point exists; the id
        // written stays that of the original point.
        const fem2d_Point* at = (p->has_moved && p->moved) ? p->moved : p;
        std::fprintf(f, "%d  %f  %f  0\n", p->id, at->x, at->y);
    }
    std::fprintf(f, "%d\n", mesh->triangles->count);
    // A triangle without a domain is listed with -1.
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        std::fprintf(f, "%d   %d  %d  %d  %d\n", t->id, t->points[0]->id, t->points[1]->id,
                     t->points[2]->id, t->domain ? t->domain->id : -1);
}
