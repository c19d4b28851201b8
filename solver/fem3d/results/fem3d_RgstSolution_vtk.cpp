// Legacy ASCII VTK output of 3-D results: the file start, the volume
// geometry (tetrahedra, wedges and hexahedra as their own cell types, point
// index = point id, coordinates times the mesh scale) and the attribute
// sections of the nodal solution, the element labels and nodal forces.
#include "fem3d_RgstSolution.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "ISolverProgress.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_Flux.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "detail/text_buffer.h"
#include "mesh/detail/solid_fields.h"
#include "mesh/detail/vtk_cells.h"
#include "results/detail/held_geometry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using voluna::detail::open_result_file;

namespace {

using ydetail::TextBuffer;

constexpr double kKelvinOffset = 273.0; // the heat solvers' offset, not 273.15

// Counts by walking the list, so the number matches the rows register_mask_vtk writes from the
// same list.
int element_count(const Fem3d_Mesh& mesh)
{
    int n = 0;
    for (const fem3d_Element* e = mesh.elements ? mesh.elements->head : nullptr; e; e = e->next)
        ++n;
    return n;
}

// Takes the list's stored count, which has to equal the number of points linked from head: the
// writers print it in the header and then one row per linked point.
int point_count(const Fem3d_Mesh& mesh)
{
    return mesh.points ? mesh.points->count : 0;
}

// Writes one value per point in list order, looked up by point id. A null array still gives a full
// section, each row being 0 minus the offset, so the row count agrees with the header.
void point_scalars(TextBuffer& out, const fem3d_PointList& points, const double* values,
                   double offset)
{
    for (const fem3d_Point* p = points.head; p; p = p->next) {
        out.scientific(values ? values[p->id] - offset : -offset);
        out.text("\n");
    }
}

// The point-data header, once per file while pending.
void point_data_header(TextBuffer& out, const Fem3d_Mesh& mesh, bool& pending)
{
    if (!pending)
        return;
    out.text("\nPOINT_DATA   ");
    out.integer(point_count(mesh));
    out.text("\n");
    pending = false;
}

} // namespace

// The order matters: the name is built first, the file is opened under it, and the header has to
// be the first text in it.
void fem3d_RgstSolution::open_field_file_vtk(int number)
{
    field_file_name_vtk(number);
    open_for_writing();
    write_header_vtk();
}

void fem3d_RgstSolution::write_header_vtk()
{
    FILE* const f = open_result_file(file, file_name);
    std::fputs("# vtk DataFile Version 2.0\n", f);
    // The format reserves the second line for a title, so a null name still leaves an empty line,
    // ended by the next string's line break.
    std::fputs(base_name ? base_name : "", f);
    std::fputs("\nASCII\n\n", f);
}

// Starts with an empty holder, dropping this object's hold on earlier text; the mesh text is built
// at the next register_mesh_vtk that finds the holder ready.
void fem3d_RgstSolution::hold_mesh_geometry()
{
    held_ = std::make_shared<voluna::detail::HeldGeometry>();
}

// Returns null unless a holder exists, a mesh is set and the holder reports itself ready for that
// mesh; callers then write directly.
voluna::detail::HeldGeometry* fem3d_RgstSolution::held_geometry()
{
    return held_ && mesh && held_->ready(*mesh) ? held_.get() : nullptr;
}

// Writes the geometry, from kept text if there is a usable holder. Unlike the attribute writers,
// which return quietly without a mesh, it throws, since a VTK file has no meaning without its
// geometry.
void fem3d_RgstSolution::register_mesh_vtk()
{
    FILE* const f = open_result_file(file, file_name);
    if (mesh == nullptr || mesh->points == nullptr || mesh->elements == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "VTK file %s: no mesh to write", file_name.c_str());
    voluna::detail::HeldGeometry* held = held_geometry();
    if (held == nullptr)
        return write_mesh_vtk(f);
    // Empty text means not built yet. If the memory stream can't be opened the text stays empty,
    // so this call writes directly and a later one tries again.
    if (held->mesh_text.empty()) {
        char* text = nullptr;
        std::size_t length = 0;
        FILE* memory = open_memstream(&text, &length);
        if (memory == nullptr)
            return write_mesh_vtk(f);
        write_mesh_vtk(memory);
        // text and length are only final once the stream is closed, so the copy comes after this.
        // The buffer comes from malloc and is the caller's to free.
        std::fclose(memory);
        held->mesh_text.assign(text, length);
        std::free(text);
    }
    std::fwrite(held->mesh_text.data(), 1, held->mesh_text.size(), f);
}

void fem3d_RgstSolution::write_mesh_vtk(FILE* f)
{
    TextBuffer out(f);
    const double s = mesh->scaling_factor;
    out.text("DATASET UNSTRUCTURED_GRID\nPOINTS ");
    out.integer(point_count(*mesh));
    out.text(" double\n");
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next) {
        out.scientific(p->x * s);
        out.text("  ");
        out.scientific(p->y * s);
        out.text("  ");
        out.scientific(p->z * s);
        out.text("\n");
    }
    voluna::detail::write_vtk_cells(out, *mesh->elements, false, "\n", "\n");
}

// Needs the cells to have been written from the same element list, because VTK matches the rows to
// cells by position alone.
void fem3d_RgstSolution::register_mask_vtk()
{
    FILE* const f = open_result_file(file, file_name);
    if (mesh == nullptr || mesh->elements == nullptr)
        return;
    TextBuffer out(f);
    out.text("\nCELL_DATA   ");
    out.integer(element_count(*mesh));
    out.text("\nSCALARS   mask   int\nLOOKUP_TABLE default\n");
    for (const fem3d_Element* e = mesh->elements->head; e; e = e->next) {
        out.integer(e->domain_id);
        out.text("\n");
    }
}

// Problem types 11 and 12 take precedence over temperature_flag and get temperature, loss and the
// element labels. For other types the flag selects the temperature array, written without an
// offset, instead of the potential.
void fem3d_RgstSolution::register_scalar_potential_vtk(short, double, int temperature_flag)
{
    FILE* const f = open_result_file(file, file_name);
    if (mesh == nullptr || mesh->points == nullptr)
        return;
    const fem3d_PointList& points = *mesh->points;
    const int type = sys ? sys->problem_type : -1;
    {
        TextBuffer out(f);
        point_data_header(out, *mesh, point_header_pending);
        if (type == 11 || type == 12) {
            out.text("SCALARS  Temperature   double\nLOOKUP_TABLE default\n");
            // A solution value of 293 is written as 20.
            point_scalars(out, points, points.solution, kKelvinOffset);
            out.text("SCALARS\tLoss\tdouble\nLOOKUP_TABLE default\n");
            point_scalars(out, points, points.aux_value, 0.0);
        } else if (temperature_flag) {
            out.text("SCALARS  Temperature   double\nLOOKUP_TABLE default\n");
            point_scalars(out, points, temperature, 0.0);
        } else {
            out.text("SCALARS  Phi   double\nLOOKUP_TABLE default\n");
            point_scalars(out, points, points.solution, 0.0);
        }
    }
    // The braces above end the point buffer first, so its text reaches the file ahead of the cell
    // section that register_mask_vtk writes through a buffer of its own.
    if (type == 11 || type == 12)
        register_mask_vtk();
}

// The conductors are the Dirichlet entries, a point on one when its
// reference is the entry's id. Each facet of a conductor surface gets a
// third of its element's terminal flux and of its area (s^2) per corner;
// the values are then scaled so that they sum to the conductor's whole
// terminal flux (the charge), and written as charge per area (C/m^2) at
// the points, so that a uniform charge density is written as itself.
void fem3d_RgstSolution::register_charge_density_vtk(short, double)
{
    FILE* const f = open_result_file(file, file_name);
    if (mesh == nullptr || mesh->points == nullptr || mesh->elements == nullptr)
        return;
    if (sys == nullptr || (sys->problem_type != 0 && sys->problem_type != 1))
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                           "the charge-density VTK writer needs an electric problem");
    const fem3d_PointList& points = *mesh->points;
    int span = 0;
    // The arrays are indexed by point id, so they are sized by the largest id, not by the number
    // of points.
    for (const fem3d_Point* p = points.head; p; p = p->next)
        span = std::max(span, p->id + 1);
    std::vector<double> value(span, 0.0), weight(span, 0.0);
    fem3d_Flux flux;
    flux.fem3d_sys_ = sys;
    flux.fem3d_mesh_ = mesh;
    const double s = mesh->scaling_factor;
    for (const fem3d_Dirichlet* d = sys->bndcd_list ? sys->bndcd_list->dirichlet.head : nullptr; d;
         d = d->next) {
        const int label = d->id;
        const auto on = [&](const fem3d_Point* p) { return p->ref == label; };
        double total = 0.0, facet_total = 0.0;
        // Holds one weight per edge, so n_edges must not exceed 20.
        double w[20];
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            if (!el->active || el->excluded)
                continue;
            bool any = false;
            for (int k = 0; k < el->n_edges; ++k) {
                const bool a = on(el->edges[k]->p[0]), b = on(el->edges[k]->p[1]);
                // The weight is the change, from p[0] to p[1], of a function that is 1 on the
                // conductor and 0 elsewhere: 1 if only p[1] is on it, -1 if only p[0] is, and 0 if
                // both or neither are.
                w[k] = a == b ? 0.0 : (b ? 1.0 : -1.0);
                if (el->kind == 1)
                    w[k] *= voluna::detail::edge_orientation(*el, k);
                any = any || w[k] != 0.0;
            }
            // With all weights zero the function is constant in the element, which then adds
            // nothing to the flux.
            if (!any)
                continue;
            const double fe = flux.element_terminal_flux(w, el, 0, 0.0);
            // Counts each element with a nonzero weight, including those that touch the conductor
            // just along an edge or at a corner. facet_total takes only those with a whole facet
            // on it, hence the scaling further down.
            total += fe;
            int count = 0;
            for (int i = 0; i < el->n_vertices; ++i)
                count += on(el->vertices[i]) ? 1 : 0;
            // A triangular facet needs three corners on the conductor, so elements with fewer skip
            // the facet search.
            if (count < 3)
                continue;
            for (int k = 0; k < el->n_facets; ++k) {
                fem3d_Facet* facet = el->facets[k];
                if (facet == nullptr || facet->n_points != 3 || !on(facet->points[0]) ||
                    !on(facet->points[1]) || !on(facet->points[2]))
                    continue;
                // A corner stands for a third of the facet, as it holds a
                // third of its charge: value / weight is charge per area.
                const double area = facet->area() * s * s / 3.0;
                for (int m = 0; m < 3; ++m) {
                    value[facet->points[m]->id] += fe / 3.0;
                    weight[facet->points[m]->id] += area;
                }
                facet_total += fe;
                // The element's flux is handed out once, to the first matching facet, even if
                // another facet also lies on the conductor.
                break;
            }
        }
        // With total 6 and facet_total 4 the values grow by 1.5. A point has a single reference,
        // so conductors with other ids are not rescaled. A zero facet_total would divide by zero,
        // so the values are left alone.
        if (facet_total != 0.0)
            for (const fem3d_Point* p = points.head; p; p = p->next)
                if (on(p))
                    value[p->id] *= total / facet_total;
    }
    TextBuffer out(f);
    point_data_header(out, *mesh, point_header_pending);
    out.text("SCALARS  Charge_Density   double\nLOOKUP_TABLE default\n");
    for (const fem3d_Point* p = points.head; p; p = p->next) {
        // Two facets of flux 3 and area 3 sharing a point give value 2 and weight 2, so a density
        // of 1. Points on no counted facet have zero weight and keep their value of 0.
        const double v = weight[p->id] != 0.0 ? value[p->id] / weight[p->id] : value[p->id];
        out.scientific(v);
        out.text("\n");
    }
}

// The numbers come from the force array of each point, which must be filled before the call.
void fem3d_RgstSolution::register_nodal_force_vtk(fem3d_Force&)
{
    FILE* const f = open_result_file(file, file_name);
    if (mesh == nullptr || mesh->points == nullptr)
        return;
    if (sys && sys->progress)
        sys->progress->setMessage("Registering force ...");
    TextBuffer out(f);
    out.text("\nPOINT_DATA   ");
    out.integer(point_count(*mesh));
    for (const char* name : {"\nVECTORS   F   double\n", "\nVECTORS   FC   double\n"}) {
        out.text(name);
        for (const fem3d_Point* p = mesh->points->head; p; p = p->next) {
            for (double c : p->force) {
                out.scientific(c);
                out.text(" ");
            }
            out.text("\n");
        }
    }
}
