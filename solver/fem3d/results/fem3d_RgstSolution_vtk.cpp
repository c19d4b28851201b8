// Legacy ASCII VTK output of 3-D results: the file start, the volume
// geometry (tetrahedra, wedges and hexahedra as their own cell types, point
// index = point id, coordinates times the mesh scale) and the attribute
// sections of the nodal solution, the element labels and nodal forces.
#include "fem3d_RgstSolution.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "ISolverProgress.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "detail/text_buffer.h"
#include "detail/vtk_cells.h"

#include <cstdio>
#include <string>

namespace {

using ydetail::TextBuffer;

constexpr int kNotAvailableType = 11;
constexpr int kNotAvailableCode = 0;
constexpr double kKelvinOffset = 273.0;  // the heat solvers' offset, not 273.15

int element_count(const Fem3d_Mesh& mesh)
{
    int n = 0;
    for (const fem3d_Element* e = mesh.elements ? mesh.elements->head : nullptr; e; e = e->next)
        ++n;
    return n;
}

int point_count(const Fem3d_Mesh& mesh)
{
    return mesh.points ? mesh.points->count : 0;
}

FILE* checked(FILE* file, const std::string& name)
{
    if (file == nullptr)
        throw yException3D(10, 4, "the result file %s is not open", name.c_str());
    return file;
}

void point_scalars(TextBuffer& out, const fem3d_PointList& points, const double* values, double offset)
{
    for (const fem3d_Point* p = points.head; p; p = p->next) {
        out.scientific(values ? values[p->id] - offset : -offset);
        out.text("\n");
    }
}

} // namespace

void fem3d_RgstSolution::open_field_file_vtk(int number)
{
    field_file_name_vtk(number);
    open_for_writing();
    write_header_vtk();
}

void fem3d_RgstSolution::write_header_vtk()
{
    FILE* const f = checked(file, file_name);
    std::fputs("# vtk DataFile Version 2.0\n", f);
    std::fputs(base_name ? base_name : "", f);
    std::fputs("\nASCII\n\n", f);
}

void fem3d_RgstSolution::register_mesh_vtk()
{
    FILE* const f = checked(file, file_name);
    if (mesh == nullptr || mesh->points == nullptr || mesh->elements == nullptr)
        throw yException3D(10, 4, "VTK file %s: no mesh to write", file_name.c_str());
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

void fem3d_RgstSolution::register_mask_vtk()
{
    FILE* const f = checked(file, file_name);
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

void fem3d_RgstSolution::register_scalar_potential_vtk(short, double, int temperature_flag)
{
    FILE* const f = checked(file, file_name);
    if (mesh == nullptr || mesh->points == nullptr)
        return;
    const fem3d_PointList& points = *mesh->points;
    const int type = sys ? sys->problem_type : -1;
    {
        TextBuffer out(f);
        if (point_header_pending) {
            out.text("\nPOINT_DATA   ");
            out.integer(point_count(*mesh));
            out.text("\n");
            point_header_pending = false;
        }
        if (type == 11 || type == 12) {
            out.text("SCALARS  Temperature   double\nLOOKUP_TABLE default\n");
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
    if (type == 11 || type == 12)
        register_mask_vtk();
}

void fem3d_RgstSolution::register_charge_density_vtk(short, double)
{
    throw yException3D(kNotAvailableType, kNotAvailableCode, "the charge-density VTK writer: not available in this build");
}

void fem3d_RgstSolution::register_nodal_force_vtk(fem3d_Force&)
{
    FILE* const f = checked(file, file_name);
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
