// The result writer's lifetime, file names and opening. Names are formed in
// std::string from the borrowed base name; every opening for output empties
// the file and fails loudly when the file cannot be made.
#include "fem3d_RgstSolution.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "yException3D.h"

#include "mesh/detail/id_rows.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kFileType = 10;
constexpr int kOpenCode = 4;
constexpr int kWriteCode = 5;
constexpr const char* kLabelError = "Error: the label of Formulation should be set as 0, 1 or 2!\n";

struct KindSuffixes {
    const char* field;
    const char* energy;
    const char* error;
};

// Suffixes of the result kinds 0 .. 8; another kind has none.
constexpr KindSuffixes kSuffixes[] = {
    {"_scalar_potential", "", "_scalar_potential"},
    {"_one_form_field", "_one_form_energy", "_one_form_energy_error"},
    {"_two_form_field", "_two_form_energy", "_two_form_energy_error"},
    {"", "", ""},
    {"", "", ""},
    {"_h_one_f_t", "_h_one_f_energy", "_h_one_f_energy_error"},
    {"_h_two_f_t", "_h_two_f_energy", "_h_two_f_energy_error"},
    {"_e_one_f_t", "_e_one_f_energy", "_e_one_f_energy_error"},
    {"_e_two_f_t", "_e_two_f_energy", "_e_two_f_energy_error"},
};

// The kind is the row index itself, so a new kind must go in at its own position. The upper bound
// 8 is written out here and has to move together with the table, or the new row is not reached.
KindSuffixes suffixes_of(int kind)
{
    if (kind < 0 || kind > 8)
        return {"", "", ""};
    return kSuffixes[kind];
}

struct CoupledWords {
    const char* code;
    const char* words[2];
};

constexpr CoupledWords kCoupledWords[] = {
    {"mp-ms-elst", {"ms", "elst"}},
    {"mp-sc-hct", {"sc", "hct"}},
    {"mp-ms-hcs", {"ms", "hcs"}},
    {"mp-qmst-hct", {"qmst", "hct"}},
    {"mp-qms-hct", {"qms", "hct"}},
    {"mp-qmst-elst", {"qmst", "elst"}},
    // Not in the writer's table as given: both analyses of the prestressed
    // modal run would land in one file without an extension.
    {"mp-elst-ma", {"elst", "ma"}},
};

std::string sub_problem_part(const Fem3d_Mesh* mesh)
{
    // Zero is a real subproblem number and gives "_0"; a negative one, or no mesh, adds nothing to
    // the name.
    if (mesh == nullptr || mesh->subproblem < 0)
        return {};
    return "_" + std::to_string(mesh->subproblem);
}

} // namespace

// The base pointer is stored, not copied, so the caller's string must stay alive as long as names
// are formed from it.
fem3d_RgstSolution::fem3d_RgstSolution(const char* base, int kind_) : kind(kind_), base_name(base)
{
}

fem3d_RgstSolution::fem3d_RgstSolution(const char* base, int kind_, int steps)
    : kind(kind_), time_steps(steps), base_name(base), point_header_pending(false)
{
}

fem3d_RgstSolution::fem3d_RgstSolution(const char* base, Fem3d_Sys* sys_, Fem3d_Mesh* mesh_)
    : sys(sys_), mesh(mesh_), base_name(base)
{
}

// The results of fclose are dropped here, because an exception leaving a destructor would end the
// program. A caller that needs to know whether writing succeeded calls close_field_file first; it
// clears the handle, so the file is not closed twice.
fem3d_RgstSolution::~fem3d_RgstSolution()
{
    delete_element();
    free_arrays();
    if (file)
        std::fclose(file);
    if (read_file)
        std::fclose(read_file);
}

void fem3d_RgstSolution::allocate_element()
{
    // Releases the earlier table first, so repeated calls do not leak. Rows are counted by the
    // span of element ids, since the table is indexed by id, and the count is kept because the
    // release needs it.
    delete_element();
    const int rows = mesh ? voluna::detail::element_id_span(*mesh) : 0;
    element_points = voluna::detail::new_corner_rows(rows);
    element_rows_ = rows;
}

void fem3d_RgstSolution::delete_element()
{
    voluna::detail::delete_corner_rows(element_points, element_rows_);
}

void fem3d_RgstSolution::free_arrays()
{
    // Loops over the members' addresses so that each one is set to null after its release. That
    // makes a second call harmless and lets the accumulation code tell unused arrays by their null
    // pointer.
    for (double** a : {&nodal_values, &vector_x, &vector_y, &vector_z, &weights}) {
        delete[] * a;
        *a = nullptr;
    }
}

void fem3d_RgstSolution::form_name(const std::string& name)
{
    file_name = name;
}

void fem3d_RgstSolution::field_file_name()
{
    const char* suffix = suffixes_of(kind).field;
    std::printf(" type = %s\n", suffix);
    form_name(std::string(base_name ? base_name : "") + suffix + ".sol");
}

void fem3d_RgstSolution::err_file_name()
{
    const char* suffix = suffixes_of(kind).error;
    std::printf(" type = %s\n", suffix);
    form_name(std::string(base_name ? base_name : "") + suffix + ".sol");
}

void fem3d_RgstSolution::energy_file_name()
{
    const char* suffix = suffixes_of(kind).energy;
    std::printf(" type = %s\n", suffix);
    form_name(std::string(base_name ? base_name : "") + suffix + ".sol");
}

void fem3d_RgstSolution::field_file_name_korres(int label, bool source)
{
    // Base "run", label 1 and subproblem 2 give "run1_2.korres". A source file takes the early
    // return, so its label is neither checked nor part of the name.
    std::string name = base_name ? base_name : "";
    if (source) {
        form_name(name + sub_problem_part(mesh) + ".korsrc");
        return;
    }
    if (label == 0 || label == 1)
        name += static_cast<char>('0' + label);
    else
        std::printf("%s", kLabelError);
    form_name(name + sub_problem_part(mesh) + ".korres");
}

void fem3d_RgstSolution::field_file_name_korres_couple(int, fem3d_Coupling*, int index,
                                                       const char* code)
{
    const std::string name = base_name ? base_name : "";
    for (const CoupledWords& row : kCoupledWords) {
        // A null code skips every row before strcmp could read it and ends at the bare base name
        // below. With base "run", "mp-sc-hct" and index 1 give "runhct.korres".
        if (code == nullptr || std::strcmp(code, row.code) != 0)
            continue;
        if (index == 0 || index == 1) {
            form_name(name + row.words[index] + ".korres");
        } else {
            std::printf("%s", kLabelError);
            form_name(name + ".korres");
        }
        return;
    }
    form_name(name);
}

void fem3d_RgstSolution::field_file_name_vtk(int number)
{
    std::string name = base_name ? base_name : "";
    if (number >= 0)
        name += "_" + std::to_string(number);
    form_name(name + ".vtk");
}

void fem3d_RgstSolution::open_for_writing()
{
    if (file)
        std::fclose(file);
    file = std::fopen(file_name.c_str(), "w");
    if (file == nullptr)
        throw yException3D(kFileType, kOpenCode, "Unable to open the result file %s",
                           file_name.c_str());
}

void fem3d_RgstSolution::open_field_file()
{
    field_file_name();
    open_for_writing();
    write_header();
}

void fem3d_RgstSolution::open_field_file_korres(int label, bool source)
{
    field_file_name_korres(label, source);
    open_for_writing();
    // The header also sets vtype_code from the problem type where it has a row for it, and the
    // body writers choose their layout by that code, so this must run before them.
    write_header_korres(label);
}

void fem3d_RgstSolution::open_field_file_korres_couple(int label, fem3d_Coupling* coupling,
                                                       int index, const char* code)
{
    field_file_name_korres_couple(label, coupling, index, code);
    open_for_writing();
    write_header_korres(label);
}

void fem3d_RgstSolution::open_field_file_korres_test()
{
    form_name(std::string(base_name ? base_name : "") + "_test.korres");
    // No header is written here, so the layout that write_header_korres would have picked is set
    // by hand: real values on points and edges.
    vtype_code = 4;
    open_for_writing();
}

void fem3d_RgstSolution::close_field_file()
{
    if (file == nullptr)
        return;
    // The error flag must be read before fclose destroys the stream. fclose itself can fail when
    // it flushes the last buffered bytes, so both results count, and the handle is cleared before
    // the throw to keep the destructor from closing it again.
    const bool failed = std::ferror(file) != 0;
    const bool close_failed = std::fclose(file) != 0;
    file = nullptr;
    if (failed || close_failed)
        throw yException3D(kFileType, kWriteCode, "Unable to write the result file %s",
                           file_name.c_str());
}
