// VTK field blocks appended after the grid: nodal potentials, eddy-current
// densities and nodal forces per point; flux densities, one-form fields,
// losses and forces per cell (triangles not in shadow, list order). A name
// or letter the rules leave open (formulation 2, an unlisted property
// code) takes the primal one, so every block stays valid VTK.
// The stored vector potential is s times A in Wb/m and its curl in model
// coordinates carries another s, so the flux-density blocks divide by s^2
// and are in tesla whatever the "Unit".
#include "fem2d_RgstSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Spline.h"
#include "detail/error_codes.h"
#include "detail/permeability_curve.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "results/nodal_flux_density.h"
#include "results/registry_input.h"
#include "results/vtk_text.h"
#include "yException2D.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using planix::results::material_factor;
using planix::results::nodal_array;
using planix::results::require_system_and_mesh;
using planix::results::TextBuffer;

namespace {

// Lines follow the point list, the order in which register_mesh_vtk writes the grid points, while
// the values are looked up by id.
void point_values(FILE* f, const Fem2d_Mesh& mesh, const std::vector<double>& v)
{
    TextBuffer out(f);
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
        out.scientific(v[p->id]);
        out.text("\n");
    }
}

// Returns the values indexed by point id; the ids must be below the point count.
std::vector<double> scaled_nodal(const Fem2d_Mesh& mesh, const double* a, double factor)
{
    std::vector<double> v(mesh.points->count);
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        v[p->id] = factor * a[p->id];
    return v;
}

// One vector per cell: "%e %e 0.0 \n".
void cell_vectors(FILE* f, const std::vector<double>& x, const std::vector<double>& y)
{
    // Both vectors need the same length, one entry per cell outside the shadow.
    TextBuffer out(f);
    for (std::size_t i = 0; i < x.size(); ++i) {
        out.scientific(x[i]);
        out.text(" ");
        out.scientific(y[i]);
        out.text(" 0.0 \n");
    }
}

// Starts the cell data section. Blocks written after it belong to the cells until another section
// is opened, so it is called once ahead of a group of cell fields.
void open_cells_with_mask(FILE* f, const Fem2d_Mesh& mesh)
{
    std::fprintf(f, "\nCELL_DATA   %d", planix::results::count_cells(mesh));
    planix::results::write_mask(f, mesh);
}

// Copies the bytes [begin, end) of f's regular file, opened for reading and
// writing and flushed up to end, to f's end; false, writing nothing, when f
// is not such a file.
bool copy_written_range(FILE* f, off_t begin, off_t end)
{
    // Pipes, write-only files and failed positions (-1 from the caller) are refused here, before
    // anything is written, so the caller can still format the block itself.
    const int fd = fileno(f);
    struct stat st {};
    if (fd < 0 || begin < 0 || end < begin || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR)
        return false;
    // Copies in pieces of at most 65536 bytes: a block of 150000 bytes takes 65536, 65536 and
    // 18928 when each read is full.
    std::vector<char> chunk(1 << 16);
    for (off_t at = begin; at < end;) {
        const auto want =
            static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(chunk.size())));
        // Reads at an explicit offset and leaves the file position alone, so the writes continue
        // at the end of the file.
        const ssize_t got = pread(fd, chunk.data(), want, at);
        // An error or an unexpected end of file throws instead of returning false, because part of
        // the copy may already be written and a second formatting would duplicate it.
        if (got <= 0)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                               "cannot read back the result block written at byte %lld",
                               static_cast<long long>(at));
        std::fwrite(chunk.data(), 1, static_cast<std::size_t>(got), f);
        // Advances by the bytes actually read, so a short read is simply continued.
        at += got;
    }
    return true;
}

// The cell vectors as the block "name", then again as the block "nameC":
// formatted once, the second block copied from the file when it can be read.
void cell_vector_pair(FILE* f, const char* name, const std::vector<double>& x,
                      const std::vector<double>& y)
{
    std::fprintf(f, "\nVECTORS   %s   double\n", name);
    // Taken after the heading, so the range covers only the numbers and the copy can stand under
    // another name. The flush makes the position match the file; if it fails, -1 leads to the
    // fallback.
    const off_t begin = std::fflush(f) == 0 ? ftello(f) : -1;
    cell_vectors(f, x, y);
    // The flush puts the whole block into the file before it is read back through the descriptor.
    const off_t end = std::fflush(f) == 0 ? ftello(f) : -1;
    std::fprintf(f, "\nVECTORS   %sC   double\n", name);
    // The fallback formats the same vectors again and gives the same numbers.
    if (!copy_written_range(f, begin, end))
        cell_vectors(f, x, y);
}

// Per cell outside the shadow the vector c(t) * b, b the two-form field of
// the nodal values and the edge solution.
template <typename Factor>
void two_form_cells(const Fem2d_Mesh& mesh, const double* nodal, const Factor& factor,
                    std::vector<double>& vx, std::vector<double>& vy)
{
    // Appends in list order and skips the shadow, the same rule as count_cells, so the vectors
    // have one entry per declared cell.
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (t->is_in_shadow())
            continue;
        double b[2];
        t->two_form_field(b, 0.0, 0.0, nodal, mesh.edges->solution);
        // The factor is evaluated per triangle, so it may depend on the material.
        const double c = factor(*t);
        vx.push_back(c * b[0]);
        vy.push_back(c * b[1]);
    }
}

// Gives the block its one-letter name. Property -1 depends on the formulation, J for 1 and B
// otherwise; the remaining codes ignore it.
char two_form_letter(short p, int formulation)
{
    switch (p) {
    case -1:
        return formulation == 1 ? 'J' : 'B';
    case 1:
        return 'J';
    case 0:
        return 'D';
    default:
        return 'B';
    }
}

// A zero edge-source array for fields that add edge sources when the mesh has none.
const double* edge_sources(const Fem2d_Mesh& mesh, const double* a, std::vector<double>& zeros)
{
    // The result may point into the caller's vector, which must stay alive and unchanged while the
    // pointer is used.
    if (a)
        return a;
    zeros.assign(mesh.edges->count, 0.0);
    return zeros.data();
}

// Rule of the one-form cell field: per cell the vector c * f, by domain.
void one_form_cells(const Fem2d_Mesh& mesh, short p, double x, bool imag, std::vector<double>& vx,
                    std::vector<double>& vy)
{
    // Fills one vector per cell. Cells are found by domain but stored by cell number, so the
    // output keeps list order however the domains are arranged.
    const double s = mesh.unit;
    const double* nodal = nodal_array(mesh, imag, "one-form field");
    const double* edge = imag ? mesh.edges->solution_imag : mesh.edges->solution;
    std::vector<double> zeros;
    const double* sources =
        edge_sources(mesh, imag ? mesh.edges->source_imag : mesh.edges->source, zeros);
    // The real sources are needed besides the chosen ones, since the permeability below is always
    // taken from the real field.
    std::vector<double> zeros_real;
    const double* real_sources = edge_sources(mesh, mesh.edges->source, zeros_real);
    const double* real_nodal = mesh.points->solution;
    // Maps a position in the triangle list to its cell number, -1 for shadow: visible, shadow,
    // visible gives 0, -1, 1.
    std::vector<int> cell_of;
    int cell = 0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        cell_of.push_back(t->is_in_shadow() ? -1 : cell++);
    // Cells skipped below keep a zero vector, so the block still has as many entries as CELL_DATA
    // declares.
    vx.assign(cell, 0.0);
    vy.assign(cell, 0.0);
    if (!mesh.domains)
        return;
    for (const fem2d_Domain* d = mesh.domains->head; d; d = d->next) {
        std::size_t k = 0;
        // k is the position in the list and advances for skipped triangles too; otherwise cell_of
        // would be read at the wrong place.
        for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next, ++k) {
            if (cell_of[k] < 0 || t->domain_index != d->id || t->excluded ||
                t->id >= mesh.triangles->count || (p == 1 && !d->is_conductor()))
                continue;
            double f[2];
            t->one_form_field(f, 0.0, 0.0, nodal, edge, sources);
            // The unit alone is the default; properties 0 to 2 multiply it by a material factor
            // per component.
            double kf[2] = {s, s};
            if (p >= 0 && p <= 2) {
                planix::results::material_factors(*t, p, kf);
                kf[0] *= s;
                kf[1] *= s;
            }
            // Values of type 6 sources are added before scaling, so they are multiplied by the
            // same factor as the field.
            for (const fem_Source* src : d->sources)
                if (src && src->type() == 6) {
                    f[0] += src->value(0);
                    f[1] += src->value(1);
                }
            // Overrides the factors chosen above with the permeability of the material's curve,
            // entered with the real field's magnitude divided by the unit.
            if (d->is_nonlinear() && d->material && d->material->BH_spline(0) && real_nodal) {
                double f0[2];
                t->one_form_field(f0, 0.0, 0.0, real_nodal, mesh.edges->solution, real_sources);
                kf[0] = kf[1] = planix_detail::permeability_at(*d->material->BH_spline(0),
                                                               std::hypot(f0[0], f0[1]) / s)
                                    .mu *
                                s;
            }
            // With kf = 3 * 0.001, x = 1 and s = 0.001 the field is multiplied by 3000.
            vx[cell_of[k]] = kf[0] * x / (s * s) * f[0];
            vy[cell_of[k]] = kf[1] * x / (s * s) * f[1];
        }
    }
}

} // namespace

// Opens the point data section and writes one scalar. Name and scale depend on the problem type;
// the property argument is not used.
void fem2d_RgstSolution::register_scalar_potential_vtk(short, double amplitude)
{
    require_system_and_mesh(sys, mesh, "register_scalar_potential_vtk");
    FILE* f = output();
    const int t = sys->problem_type;
    const char* name = "SCALARS  Phi   double\n";
    double factor = amplitude / mesh->unit;
    // Temperatures are written as stored, without unit or amplitude. Type 12 is also unscaled but
    // keeps the name Phi.
    if (t == 11) {
        name = "SCALARS  Temperature   double\n";
        factor = 1.0;
    } else if (t == 12) {
        factor = 1.0;
    } else if (t == 2 || t == 3 || t == 4 || t == 8 || t == 9) {
        // Formulation 2 writes the primal name: no other is defined.
        name = "SCALARS  A   double\n";
        // Formulation 1 divides by the thickness as well: amplitude 1, unit 0.001 and thickness
        // 0.5 give a factor of 2000.
        if (sys->formulation == 1) {
            name = "SCALARS  H   double\n";
            factor = amplitude / (mesh->unit * sys->thickness);
        }
    }
    std::fprintf(f, "\nPOINT_DATA  %d\n", mesh->points->count);
    std::fputs(name, f);
    std::fputs("LOOKUP_TABLE default\n", f);
    point_values(
        f, *mesh,
        scaled_nodal(*mesh, nodal_array(*mesh, false, "register_scalar_potential_vtk"), factor));
}

// Writes the unscaled real potential twice, under its own name and again as AC. Type 11 takes
// precedence over kind when the name is chosen.
void fem2d_RgstSolution::register_scalar_potential_vtk_for_md(short, double)
{
    require_system_and_mesh(sys, mesh, "register_scalar_potential_vtk_for_md");
    FILE* f = output();
    const char* name = sys->problem_type == 11 ? "SCALARS  Temperature   double\n"
                       : kind == -1            ? "SCALARS  Phi   double\n"
                                               : "SCALARS  A   double\n";
    const auto values =
        scaled_nodal(*mesh, nodal_array(*mesh, false, "register_scalar_potential_vtk_for_md"), 1.0);
    std::fprintf(f, "\nPOINT_DATA  %d\n", mesh->points->count);
    std::fputs(name, f);
    std::fputs("LOOKUP_TABLE default\n", f);
    point_values(f, *mesh, values);
    std::fputs("\nSCALARS  AC   double\nLOOKUP_TABLE default\n", f);
    point_values(f, *mesh, values);
}

// Puts three scalars into one point data section: the potential, the same values as AC, and a
// nodal flux density. Both arrays are prepared before the section is opened.
void fem2d_RgstSolution::register_contourA_magnitudeB_vtk(short, double)
{
    require_system_and_mesh(sys, mesh, "register_contourA_magnitudeB_vtk");
    FILE* f = output();
    const auto values =
        scaled_nodal(*mesh, nodal_array(*mesh, false, "register_contourA_magnitudeB_vtk"), 1.0);
    const auto b = planix::results::nodal_flux_density(*mesh, -1, 1.0, false);
    std::fprintf(f, "\nPOINT_DATA  %d\n", mesh->points->count);
    std::fputs("SCALARS  A   double\nLOOKUP_TABLE default\n", f);
    point_values(f, *mesh, values);
    std::fputs("SCALARS  AC   double\nLOOKUP_TABLE default\n", f);
    point_values(f, *mesh, values);
    std::fputs("SCALARS  B   double\nLOOKUP_TABLE default\n", f);
    point_values(f, *mesh, b);
}

// Turns a value per triangle into a value per point by an angle-weighted mean over all triangles
// around it, across domain borders.
void fem2d_RgstSolution::register_scalar_from_tri_vtk(short, double)
{
    require_system_and_mesh(sys, mesh, "register_scalar_from_tri_vtk");
    const fem2d_BndcdList* bc = sys->bndcd_list;
    // The largest distance from the origin to a corner of a force-computation domain. It is only
    // printed and does not enter the field.
    if (bc && bc->matching_head && bc->matching_head->kind == 1) {
        double radius = 0.0;
        for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            if (t->domain && t->domain->force_computation())
                for (const fem2d_Point* p : t->points)
                    radius = std::max(radius, std::hypot(p->x, p->y));
        std::printf(" radius=%f\n", radius);
    }
    const int n = mesh->points->count;
    std::vector<double> sum(n, 0.0), weight(n, 0.0);
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        double angle[3];
        t->get_angle(&angle[0], &angle[1], &angle[2]);
        for (int k = 0; k < 3; ++k) {
            const int id = t->points[k]->id;
            // Energies 1 and 5 with equal angles give a point value of 3.
            sum[id] += t->energy_difference * angle[k];
            weight[id] += angle[k];
        }
    }
    // A point that no triangle uses has no weight and is written as 0.
    for (int i = 0; i < n; ++i)
        sum[i] = weight[i] != 0.0 ? sum[i] / weight[i] : 0.0;
    FILE* f = output();
    std::fprintf(f, "\nPOINT_DATA  %d\n", n);
    std::fputs("SCALARS  dif_energy   double\nLOOKUP_TABLE default\n", f);
    point_values(f, *mesh, sum);
}

// Scales the nodal potential by the material factor and 2 pi times frequency on conductors; points
// that touch no conductor stay 0. It writes no POINT_DATA line, so a point data section must
// already be open.
void fem2d_RgstSolution::register_md_eddycurrent_vtk(short property, double amplitude,
                                                     double frequency)
{
    require_system_and_mesh(sys, mesh, "register_md_eddycurrent_vtk");
    const double* a = nodal_array(*mesh, false, "register_md_eddycurrent_vtk");
    const double s = mesh->unit;
    std::vector<double> v(mesh->points->count, 0.0);
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!t->domain || !t->domain->is_conductor())
            continue;
        // One power of the unit cancels, leaving a division by s. With a material factor of 1,
        // amplitude 1, frequency 50 and s = 1, c is about 314.16.
        const double c = material_factor(*t, property) * s * 2.0 * std::numbers::pi * amplitude *
                         frequency / (s * s);
        for (const fem2d_Point* p : t->points)
            v[p->id] = c * a[p->id];
    }
    FILE* f = output();
    std::fputs("SCALARS  Jz   double\nLOOKUP_TABLE default\n", f);
    point_values(f, *mesh, v);
}

// Selects domains by is_eddycurrent instead of is_conductor and applies neither frequency nor
// amplitude. Like the block above it relies on an open point data section.
void fem2d_RgstSolution::register_2d_eddycurrent_vtk(short property, double)
{
    require_system_and_mesh(sys, mesh, "register_2d_eddycurrent_vtk");
    const double* a = nodal_array(*mesh, false, "register_2d_eddycurrent_vtk");
    std::vector<double> v(mesh->points->count, 0.0);
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!t->domain || !t->domain->is_eddycurrent())
            continue;
        // Here the unit multiplies the material factor and is not divided out again.
        const double c = material_factor(*t, property) * mesh->unit;
        for (const fem2d_Point* p : t->points)
            v[p->id] = c * a[p->id];
    }
    FILE* f = output();
    std::fputs("SCALARS  J   double\nLOOKUP_TABLE default\n", f);
    point_values(f, *mesh, v);
}

// Writes the same nodal vectors under two names and opens no section of its own, so it has to
// follow other point data.
void fem2d_RgstSolution::register_node_force_vtk(short, double)
{
    require_system_and_mesh(sys, mesh, "register_node_force_vtk");
    FILE* f = output();
    for (const char* block : {"VECTORS  Fnode   double\n", "VECTORS  FCnode   double\n"}) {
        std::fputs(block, f);
        // Index 10 is the character after the F: 'n' in Fnode, 'C' in FCnode. It only selects how
        // the zero third component is spelled.
        const char* tail = block[10] == 'n' ? "  0.0\n" : "  0\n";
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            std::fprintf(f, "%e  %e%s", p->aux_c, p->aux_d, tail);
    }
}

// The vectors are computed in full before output starts; then come the cell data section with the
// mask and the field under its letter and the letter with C.
void fem2d_RgstSolution::register_two_form_field_vtk(short property, double amplitude)
{
    require_system_and_mesh(sys, mesh, "register_two_form_field_vtk");
    const double* nodal = nodal_array(*mesh, false, "register_two_form_field_vtk");
    const double s = mesh->unit;
    std::vector<double> vx, vy;
    // Only this case skips the material. Property -1 in formulation 1 goes through material_factor
    // and is named J.
    const bool flux_density = property == -1 && sys->formulation != 1;
    const auto factor = [&](const fem2d_Triangle& t) {
        if (flux_density)
            return amplitude / (s * s);
        double c = material_factor(t, property) * s * amplitude / (s * s);
        if (sys->formulation == 1)
            c /= sys->thickness;
        return c;
    };
    two_form_cells(*mesh, nodal, factor, vx, vy);
    FILE* f = output();
    const char letter[2] = {two_form_letter(property, sys->formulation), '\0'};
    open_cells_with_mask(f, *mesh);
    cell_vector_pair(f, letter, vx, vy);
}

// Differs from the plain version in taking the imaginary nodal values and reversing the sign; the
// formulation and thickness play no part.
void fem2d_RgstSolution::register_two_form_field_md_vtk(short property, double amplitude)
{
    require_system_and_mesh(sys, mesh, "register_two_form_field_md_vtk");
    const double* nodal = nodal_array(*mesh, true, "register_two_form_field_md_vtk");
    const double s = mesh->unit;
    std::vector<double> vx, vy;
    const auto factor = [&](const fem2d_Triangle& t) {
        if (property == -1)
            return -amplitude / (s * s);
        return -material_factor(t, property) * s * amplitude / (s * s);
    };
    two_form_cells(*mesh, nodal, factor, vx, vy);
    FILE* f = output();
    // Formulation 0 is passed on purpose of the name alone: property -1 then gives B.
    const char letter[2] = {two_form_letter(property, 0), '\0'};
    open_cells_with_mask(f, *mesh);
    cell_vector_pair(f, letter, vx, vy);
}

// Uses the real arrays whatever step and by_step say, and names the block B for each property.
void fem2d_RgstSolution::register_one_form_field_vtk(short property, double amplitude)
{
    require_system_and_mesh(sys, mesh, "register_one_form_field_vtk");
    std::vector<double> vx, vy;
    one_form_cells(*mesh, property, amplitude, false, vx, vy);
    FILE* f = output();
    open_cells_with_mask(f, *mesh);
    cell_vector_pair(f, "B", vx, vy);
}

// The overload with the extra int reverses the sign, honours the imaginary part of step 2, and
// writes a single block without the C copy.
void fem2d_RgstSolution::register_one_form_field_vtk(short property, double amplitude, int)
{
    require_system_and_mesh(sys, mesh, "register_one_form_field_vtk");
    read_original_mesh();
    std::vector<double> vx, vy;
    one_form_cells(*mesh, property, -amplitude, by_step && step == 2, vx, vy);
    FILE* f = output();
    open_cells_with_mask(f, *mesh);
    std::fputs("\nVECTORS   B   double\n", f);
    cell_vectors(f, vx, vy);
}

// Combines a fixed in-plane vector with the two-form field and writes the result as the z
// component of a cell vector.
void fem2d_RgstSolution::register_Lorentz_field_vtk(short property, double amplitude)
{
    require_system_and_mesh(sys, mesh, "register_Lorentz_field_vtk");
    const double* nodal = nodal_array(*mesh, false, "register_Lorentz_field_vtk");
    const double s = mesh->unit;
    std::vector<double> jz;
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->is_in_shadow())
            continue;
        double value = 0.0;
        // Only the domain with id 1 gets a value; other cells are written as zero, so the count
        // still matches CELL_DATA.
        if (t->domain && t->domain->id == 1) {
            double b[2];
            t->two_form_field(b, 0.0, 0.0, nodal, mesh->edges->solution);
            const double c = material_factor(*t, property) * s * amplitude / (s * s);
            // With c = 2 and b = (3, 4) the value is 10 * 2 * 4 = 80; the x component drops out
            // because the fixed vector has no y part.
            value = 10.0 * c * b[1]; // z of (10, 0) x b
        }
        jz.push_back(value);
    }
    FILE* f = output();
    open_cells_with_mask(f, *mesh);
    for (const char* block : {"\nVECTORS   J   double\n", "\nVECTORS   JC   double\n"}) {
        std::fputs(block, f);
        for (double v : jz)
            std::fprintf(f, "0.0  0.0  %e \n", v);
    }
}

// Writes both kinds of section, first the stored loss of each point, then the loss of each cell
// behind the mask. The cell block must come second, as opening it ends the point data.
void fem2d_RgstSolution::register_coreloss_vtk(short, double)
{
    require_system_and_mesh(sys, mesh, "register_coreloss_vtk");
    FILE* f = output();
    std::fprintf(f, "\nPOINT_DATA   %d", mesh->points->count);
    std::fputs("\nSCALARS   PointLoss   double\nLOOKUP_TABLE default\n", f);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        std::fprintf(f, "%e\n", p->point_loss);
    open_cells_with_mask(f, *mesh);
    std::fputs("\nSCALARS   ElementLoss   double\nLOOKUP_TABLE default\n", f);
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (!t->is_in_shadow())
            std::fprintf(f, "%e \n", t->element_loss);
}

// Writes the stored max_b of each triangle as a scalar, without scaling by unit or amplitude.
void fem2d_RgstSolution::register_max_b_field_vtk()
{
    require_system_and_mesh(sys, mesh, "register_max_b_field_vtk");
    FILE* f = output();
    open_cells_with_mask(f, *mesh);
    std::fprintf(f, "\nSCALARS   %c   double\n", 'B');
    std::fputs("LOOKUP_TABLE default\n", f);
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (!t->is_in_shadow())
            std::fprintf(f, "%e\n", t->max_b);
}

// Opens no cell data section, so it has to be called after a method that did; otherwise the
// vectors would have no declared count.
void fem2d_RgstSolution::register_force_vtk(short, double)
{
    require_system_and_mesh(sys, mesh, "register_force_vtk");
    std::vector<double> fx, fy;
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (!t->is_in_shadow()) {
            fx.push_back(t->force_x);
            fy.push_back(t->force_y);
        }
    cell_vector_pair(output(), "F", fx, fy);
}

// Opens its own cell data section, unlike register_force_vtk, and writes the stored forces
// unscaled under two names.
void fem2d_RgstSolution::register_element_force_vtk(short, double)
{
    require_system_and_mesh(sys, mesh, "register_element_force_vtk");
    FILE* f = output();
    open_cells_with_mask(f, *mesh);
    double sx = 0.0, sy = 0.0;
    for (const char* block : {"VECTORS  F_Field   double\n", "VECTORS  F_Field_   double\n"}) {
        std::fputs(block, f);
        for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            if (!t->is_in_shadow())
                std::fprintf(f, "%e  %e  0\n", t->force_x, t->force_y);
    }
    // The sum has its own loop because the one above runs once per block name and would count each
    // force twice. Shadow triangles are left out, so the printed total matches the cells written.
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (!t->is_in_shadow()) {
            sx += t->force_x;
            sy += t->force_y;
        }
    std::printf(" sum of element forces: %e %e\n", sx, sy);
}
