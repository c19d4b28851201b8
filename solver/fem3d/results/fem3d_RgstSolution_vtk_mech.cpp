// Legacy VTK point fields of elastic solutions: displacements, strain and
// stress tensors averaged over the elements at each point, von Mises
// stress and point forces (a forced vibration's imaginary arrays beside
// them), the printed radiated power of a harmonic solution, and the same
// fields with the potential of piezoelectric solutions.
#include "fem3d_RgstSolution.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"
#include "fem_Material.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "detail/text_buffer.h"
#include "results/detail/point_tensors.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

using voluna::detail::open_result_file;

namespace {

using voluna::detail::point_tensors;
using voluna::detail::PointTensors;
using voluna::detail::von_mises;
using ydetail::TextBuffer;

bool is_elastic(int type)
{
    return (type >= 15 && type <= 17) || (type >= 19 && type <= 21);
}

// The symmetric tensor row by row from (xx, yy, zz, yz, xz, xy).
void tensor_rows(TextBuffer& out, const std::vector<double>& values, const fem3d_PointList& points)
{
    for (const fem3d_Point* p = points.head; p; p = p->next) {
        double rows[9];
        voluna::detail::tensor_rows(&values[6 * static_cast<std::size_t>(p->id)], rows);
        for (int k = 0; k < 9; ++k) {
            out.scientific(rows[k]);
            out.text(k == 8 ? "\n" : (k % 3 == 2 ? "  " : " "));
        }
    }
}

void array_line(TextBuffer& out, const char* name, int components, int count)
{
    out.text(name);
    out.text(" ");
    out.integer(components);
    out.text(" ");
    out.integer(count);
    out.text(" double\n");
}

void mech_point_data_header(TextBuffer& out, int n, int arrays)
{
    out.text("\nPOINT_DATA  ");
    out.integer(n);
    out.text("\nFIELD  FieldSolution ");
    out.integer(arrays);
    out.text("\n");
}

// Strain, stress and von Mises stress, their names ending in suffix.
void write_tensor_arrays(TextBuffer& out, const PointTensors& t, const fem3d_PointList& points,
                         const std::string& suffix)
{
    const int n = points.count;
    array_line(out, ("\nstrain" + suffix).c_str(), 9, n);
    tensor_rows(out, t.strain, points);
    array_line(out, ("\nstress" + suffix).c_str(), 9, n);
    tensor_rows(out, t.stress, points);
    array_line(out, ("\nvonmises_stress" + suffix).c_str(), 1, n);
    for (const fem3d_Point* p = points.head; p; p = p->next) {
        out.scientific(von_mises(&t.stress[6 * static_cast<std::size_t>(p->id)]));
        out.text(" \n");
    }
}

// The arrays of displacement u, their names ending in suffix: the four
// displacement arrays, strain, stress and von Mises stress (seven).
void write_point_arrays(TextBuffer& out, Fem3d_Mesh& mesh, const double* u, short material_code,
                        const std::string& suffix, bool first)
{
    const fem3d_PointList& points = *mesh.points;
    const int n = points.count;
    const int stride = fem3d_Point::get_max_num_dof();
    const char* names[4] = {"disp_x", "disp_y", "disp_z", "disp"};
    for (int a = 0; a < 4; ++a) {
        array_line(out, ((first && a == 0 ? "" : "\n") + (names[a] + suffix)).c_str(), 3, n);
        for (const fem3d_Point* p = points.head; p; p = p->next)
            for (int c = 0; c < 3; ++c) {
                const double v = u ? u[stride * p->id + c] : 0.0;
                out.scientific(a == 3 || a == c ? v : 0.0);
                out.text(c == 2 ? " \n" : " ");
            }
    }
    write_tensor_arrays(out, point_tensors(mesh, u, material_code, first, false), points, suffix);
}

void write_nodal_forces(TextBuffer& out, const fem3d_PointList& points, double force_scale)
{
    array_line(out, "\nnodal_force", 3, points.count);
    for (const fem3d_Point* p = points.head; p; p = p->next)
        for (int c = 0; c < 3; ++c) {
            out.scientific(force_scale * p->force[c]);
            out.text(c == 2 ? " \n" : " ");
        }
}

// ln P of the equivalent radiated power of displacement u at angular
// frequency omega: P = 0.5 rho c 0.1 (omega^2 S)^2, S the sum over the
// facets of the corners' mean |n . u|.
double radiated_power_level(Fem3d_Mesh& mesh, const double* u, double omega)
{
    const int stride = fem3d_Point::get_max_num_dof();
    double S = 0.0;
    for (fem3d_Facet* f = mesh.facets ? mesh.facets->head : nullptr; f; f = f->next) {
        const double n[3] = {f->normal(0), f->normal(1), f->normal(2)};
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double* v = u + stride * f->points[k]->id;
            sum += std::fabs(n[0] * v[0] + n[1] * v[1] + n[2] * v[2]);
        }
        S += sum / 3.0;
    }
    const double w = omega * omega * S;
    return std::log(0.5 * 1.29 * 340.0 * 0.1 * w * w);
}

} // namespace

void fem3d_RgstSolution::register_mechanical_field_data_vtk(short material_code, double force_scale)
{
    FILE* const f = open_result_file(file, file_name);
    if (sys == nullptr || mesh == nullptr || mesh->points == nullptr || mesh->elements == nullptr ||
        !is_elastic(sys->problem_type))
        return;
    fem3d_PointList& points = *mesh->points;
    const int n = points.count;
    // A forced vibration's imaginary arrays join the same section, named
    // with "_imag" (a second POINT_DATA section would not read back).
    const bool imaginary = sys->problem_type == 16 && points.solution2;
    {
        TextBuffer out(f);
        mech_point_data_header(out, n, imaginary ? 15 : 8);
        write_point_arrays(out, *mesh, points.solution, material_code, "", true);
        write_nodal_forces(out, points, force_scale);
        if (imaginary)
            write_point_arrays(out, *mesh, points.solution2, material_code, "_imag", false);
    }
    // ln P is printed; the level table of the forced vibration keeps its
    // head only (ln P of watts is not the level in dB its column names).
    if (sys->frequency > 0.0 && points.solution)
        std::printf("%e\n", radiated_power_level(*mesh, points.solution,
                                                 2.0 * std::numbers::pi * sys->frequency));
}

void fem3d_RgstSolution::register_mechanical_field_piezo_data_vtk(short material_code,
                                                                  double force_scale)
{
    FILE* const f = open_result_file(file, file_name);
    if (sys == nullptr || mesh == nullptr || mesh->points == nullptr || mesh->elements == nullptr ||
        sys->problem_type < 22 || sys->problem_type > 24)
        return;
    const fem3d_PointList& points = *mesh->points;
    const int n = points.count;
    const int stride = fem3d_Point::get_max_num_dof();
    const double* u = points.solution;
    TextBuffer out(f);
    mech_point_data_header(out, n, 6);
    array_line(out, "disp", 3, n);
    for (const fem3d_Point* p = points.head; p; p = p->next)
        for (int c = 0; c < 3; ++c) {
            out.scientific(u ? u[stride * p->id + c] : 0.0);
            out.text(c == 2 ? " \n" : " ");
        }
    array_line(out, "\nvolt", 1, n);
    for (const fem3d_Point* p = points.head; p; p = p->next) {
        out.scientific(u && stride > 3 ? u[stride * p->id + 3] : 0.0);
        out.text(" \n");
    }
    write_tensor_arrays(out, point_tensors(*mesh, u, material_code, false, true), points, "");
    write_nodal_forces(out, points, force_scale);
}
