// Construction, copy and release of the error estimator's owned buffers,
// and its text and VTK files.
#include "fem2d_ErrorEstimation.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include "detail/element_matrix_buffer.h"
#include "detail/file_slot.h"
#include "detail/text_copy.h"

#include <memory>
#include <string>

using planix_detail::copy_text;

namespace {

constexpr const char* kTypeLine = " type = %s\n";
constexpr int kFileErrorType = 10;
constexpr int kFileErrorCode = 5;

// Suffix of a file kind; kinds without one of their own share a plain name.
const char* kind_suffix(int kind)
{
    // Kinds such as 0, 3 and 4 all end in "_energy_error", so two estimators with the same base
    // name and those kinds write to the same file.
    switch (kind) {
    case 1:
        return "_one_f_energy_error";
    case 2:
        return "_two_f_energy_error";
    case 5:
        return "_h_one_f_energy_error";
    case 6:
        return "_h_two_f_energy_error";
    case 7:
        return "_e_one_f_energy_error";
    case 8:
        return "_e_two_f_energy_error";
    default:
        return "_energy_error";
    }
}

// Must stay in step with kind_suffix: 2, 6 and 8 are the two-form kinds in both. Kind 0 is the
// nodal one and pairs with the "NodalSolution" line in write_header.
const char* quantity_line(int kind)
{
    switch (kind) {
    case 0:
        return "Quantities 1 VectorPotential\n";
    case 2:
    case 6:
    case 8:
        return "Quantities 1 TwoFormEnergyError\n";
    default:
        return "Quantities 1 OneFormEnergyError\n";
    }
}

// Returns an open stream or throws, so callers need no null test. Mode "w+" empties a file that
// already exists under that name.
std::FILE* create_file(const char* name)
{
    std::FILE* f = std::fopen(name, "w+");
    if (f == nullptr)
        throw yException2D(kFileErrorType, kFileErrorCode, "error estimation: cannot create \"%s\"",
                           name);
    return f;
}

} // namespace

fem2d_ErrorEstimation::fem2d_ErrorEstimation(const char* base_name_, int kind_)
    : fem2d_ErrorEstimation(base_name_, kind_, 1)
{
}

// Stores the base_name pointer without copying the text, so the caller's string must outlive this
// object. file_name, in contrast, is owned and freed here.
fem2d_ErrorEstimation::fem2d_ErrorEstimation(const char* base_name_, int kind_, int num_steps_)
    : kind(kind_), num_steps(num_steps_), base_name(base_name_)
{
    elm_mtx_allocation();
}

fem2d_ErrorEstimation& fem2d_ErrorEstimation::operator=(const fem2d_ErrorEstimation& other)
{
    if (this == &other)
        return *this;
    // Both allocations come before anything is released. If the second one throws, the smart
    // pointer frees the first and this object is unchanged.
    auto name = copy_text(other.file_name);
    double** const buffer = planix_detail::copy_element_matrix(other.elm_mtx);
    delete[] file_name;
    elm_mtx_delete();
    sys = other.sys;
    mesh = other.mesh;
    kind = other.kind;
    num_steps = other.num_steps;
    base_name = other.base_name;
    file_name = name.release();
    file = other.file;
    part = other.part;
    cmplx = other.cmplx;
    elm_mtx = buffer;
    return *this;
}

fem2d_ErrorEstimation::~fem2d_ErrorEstimation()
{
    delete[] file_name;
    elm_mtx_delete();
}

void fem2d_ErrorEstimation::elm_mtx_allocation()
{
    planix_detail::renew_element_matrix(elm_mtx);
}

void fem2d_ErrorEstimation::elm_mtx_delete()
{
    planix_detail::free_element_matrix(elm_mtx);
}

namespace {

// Hands over a raw array that the receiver must free with delete[], as is done for file_name.
char* new_text(const std::string& text)
{
    return copy_text(text.c_str()).release();
}

// Gives the displaced position when the point is flagged as moved and has a moved record,
// otherwise the point itself; the flag alone is not enough.
const fem2d_Point* shown_point(const fem2d_Point* p)
{
    return (p->has_moved && p->moved) ? p->moved : p;
}

} // namespace

void fem2d_ErrorEstimation::error_file_name()
{
    const char* suffix = kind_suffix(kind);
    // Built before the old name is deleted, so a failed allocation keeps the old one. Base name
    // "motor" with kind 2 gives "motor_two_f_energy_error.sol"; a null base name leaves just the
    // suffix and extension.
    char* name = new_text(std::string(base_name ? base_name : "") + suffix + ".sol");
    delete[] file_name;
    file_name = name;
    std::printf(kTypeLine, suffix);
}

// Tests whether the result file can be read. The stream is closed again and the file member is not
// set; what remains is file_name, ready for a reader. A missing file gives false, not an
// exception.
bool fem2d_ErrorEstimation::open_error_file_to_read()
{
    error_file_name();
    std::FILE* f = std::fopen(file_name, "r");
    if (f == nullptr)
        return false;
    std::fclose(f);
    return true;
}

void fem2d_ErrorEstimation::open_error_file()
{
    // The name has to be set first, because write_header creates the file from it.
    error_file_name();
    write_header();
}

void fem2d_ErrorEstimation::write_header()
{
    // Creates the file itself, unlike write_header_vtk, which expects an open one. Calling it
    // again truncates what was written.
    file = create_file(file_name);
    std::fputs(kind == 0 ? "NodalSolution\n" : "ElementSolution\n", file);
    std::fprintf(file, "PrbFile %s\n", base_name ? base_name : "");
    std::fputs(quantity_line(kind), file);
    std::fprintf(file, "TimeSteps %d\n", num_steps);
}

void fem2d_ErrorEstimation::close_error_file()
{
    planix_detail::close_file(file);
}

void fem2d_ErrorEstimation::error_file_name_vtk(int step)
{
    const char* suffix = kind_suffix(kind);
    std::string name = std::string(base_name ? base_name : "") + suffix;
    // A negative step means no step number. With "motor" and kind 1, step 3 gives
    // "motor_one_f_energy_error_3.vtk" and step -1 gives "motor_one_f_energy_error.vtk".
    if (step >= 0)
        name += "_" + std::to_string(step);
    char* text = new_text(name + ".vtk");
    delete[] file_name;
    file_name = text;
    std::printf(kTypeLine, suffix);
}

void fem2d_ErrorEstimation::open_error_file_vtk(int step)
{
    error_file_name_vtk(step);
    // The stream must exist before the header call, which throws on a null file.
    file = create_file(file_name);
    write_header_vtk();
}

void fem2d_ErrorEstimation::write_header_vtk()
{
    if (file == nullptr)
        throw yException2D(kFileErrorType, kFileErrorCode, "error estimation: no open VTK file");
    std::fputs("# vtk DataFile Version 2.0\n", file);
    // The second line of a legacy VTK file is its title, so the base name must not contain a line
    // break.
    std::fprintf(file, "%s\n", base_name ? base_name : "");
    std::fputs("ASCII\n\n", file);
}

// Writes the geometry part and must follow write_header_vtk, because the format expects the
// dataset after the header.
void fem2d_ErrorEstimation::register_mesh_vtk()
{
    if (file == nullptr || mesh == nullptr)
        throw yException2D(kFileErrorType, kFileErrorCode,
                           "error estimation: no open VTK file or no mesh");
    std::fputs("DATASET UNSTRUCTURED_GRID\n", file);
    std::fprintf(file, "POINTS %d double\n", mesh->points->count);
    // VTK numbers points from 0 in the order written, while the cells below refer to them by id.
    // The list must therefore be in id order, starting at 0, and hold exactly count points.
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        const fem2d_Point* q = shown_point(p);
        // Six decimals in mesh units: a coordinate smaller than 5e-7 is written as zero. The third
        // value places the flat mesh in the plane z = 0.
        std::fprintf(file, "%f  %f  0\n", q->x, q->y);
    }
    const int n = mesh->triangles->count;
    // The second number is the count of integers that follow, four per triangle: the 3 and its
    // three point ids. Two triangles give "CELLS 2 8".
    std::fprintf(file, "CELLS %d %d\n", n, 4 * n);
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        std::fprintf(file, "3   %d  %d  %d\n", t->points[0]->id, t->points[1]->id,
                     t->points[2]->id);
    std::fprintf(file, "CELL_TYPES  %d\n", n);
    // 5 is the VTK cell type for a triangle, and one entry per cell is required.
    for (int i = 0; i < n; ++i)
        std::fputs("5\n", file);
    std::printf(" count the triangle number %d\n", n);
}
