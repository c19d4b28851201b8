// The registry's names and files: suffix tables by kind, the .korres,
// .korsrc, .kormsh, .prbmsh and coupled sub-problem names, and the checked
// opens. Every output file is opened "w+" (created or truncated) with a
// large buffer, since result files run to tens of megabytes.
#include "fem2d_RgstSolution.h"

#include "yException2D.h"

#include <cstring>
#include <string>

namespace {

constexpr int kFileType = 10; // input and output files
constexpr int kOpenCode = 4;  // a result file that cannot be opened
constexpr const char* kLabelError = "Error: the label of Formulation should be set as 0, 1 or 2!\n";
// One MiB (1,048,576 bytes), set on each output stream by open_for_writing.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;

// .sol suffixes by kind -1 to 11.
constexpr const char* kFieldSuffix[] = {
    "_s_p",      "_v_p",       "_one_f",          "_two_f",           "_s_p_t",
    "_v_p_t",    "_one_f_t",   "_two_f_t",        "_domain_energy_t", "_force_t",
    "_torque_t", "_current_t", "_reactionforce_t"};
// Error-file suffixes by kind -1 to 8.
constexpr const char* kErrorSuffix[] = {"_s_p",
                                        "_v_p",
                                        "_one_f_energy_error",
                                        "_two_f_energy_error",
                                        "_s_p_energy_error",
                                        "_v_p_energy_error",
                                        "_h_one_f_energy_error",
                                        "_h_two_f_energy_error",
                                        "_e_one_f_energy_error",
                                        "_e_two_f_energy_error"};

// Kinds outside the tables have no name of their own: they get no suffix.
const char* suffix(const char* const* table, int n, int kind)
{
    // Kinds start at -1, so the table index is kind + 1: kind 3 reads entry 4 of the field table,
    // "_s_p_t". n has to equal the table's length, because it is the upper bound of the check.
    const int i = kind + 1;
    return (i >= 0 && i < n) ? table[i] : "";
}

// One coupled code and the words for its two sub-problems; the sub-problem index 0 or 1 picks the
// word.
struct CoupledWords {
    const char* code;
    const char* words[2];
};
// Sub-problem words of the coupled codes, compared whole and in this order.
// Every coupled code needs its row: a code without one names both
// sub-problems' files alike, and the second would overwrite the first.
constexpr CoupledWords kCoupled[] = {
    {"mp-qms-hcs", {"qms", "hcs"}}, {"mp-qms-hct", {"qms", "hct"}},  {"mp-qmst-hct", {"ms", "hct"}},
    {"mp-ms-elst", {"ms", "elst"}}, {"mp-qms-fvbr", {"ms", "elst"}}, {"mp-ms-hcs", {"ms", "hcs"}},
};

// Whether path opens for reading (the file is closed again).
bool can_read(const char* path)
{
    FILE* f = std::fopen(path, "r");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

} // namespace

fem2d_RgstSolution::fem2d_RgstSolution(const char* base, int kind_) : kind(kind_), base_name(base)
{
}

fem2d_RgstSolution::fem2d_RgstSolution(const char* base, int kind_, int num_steps_)
    : kind(kind_), num_steps(num_steps_), base_name(base)
{
}

fem2d_RgstSolution::fem2d_RgstSolution(const char* base, Fem2d_Sys* sys_, Fem2d_Mesh* mesh_)
    : sys(sys_), mesh(mesh_), base_name(base)
{
}

// Closes whatever is still open without reporting failures. Call close_field_file first when a
// failed write has to be noticed.
fem2d_RgstSolution::~fem2d_RgstSolution()
{
    free_element_nodes();
    delete[] file_name;
    if (file)
        std::fclose(file);
    if (read_file)
        std::fclose(read_file);
}

void fem2d_RgstSolution::free_element_nodes()
{
    if (element_nodes) {
        // num_elements must still be the row count element_nodes was allocated with, or rows leak
        // or are read past the end. Both members are reset afterwards, which makes a repeated call
        // harmless.
        for (int i = 0; i < num_elements; ++i)
            delete[] element_nodes[i];
        delete[] element_nodes;
    }
    element_nodes = nullptr;
    num_elements = 0;
}

void fem2d_RgstSolution::set_file_name(const char* name)
{
    const std::size_t n = std::strlen(name);
    // The copy is complete before the old name is freed, so passing the current file_name, or a
    // part of it, works.
    char* copy = new char[n + 1];
    std::memcpy(copy, name, n + 1);
    delete[] file_name;
    file_name = copy;
}

void fem2d_RgstSolution::open_for_writing()
{
    // Needs file_name to be set. The new file is opened before the old one is closed, so when
    // opening fails the registry still holds its previous stream.
    FILE* f = std::fopen(file_name, "w+");
    if (!f)
        throw yException2D(kFileType, kOpenCode, "Unable to open the result file %s", file_name);
    // Must come before the first read or write on the stream. The null buffer lets the C library
    // allocate the space itself.
    std::setvbuf(f, nullptr, _IOFBF, kWriteBuffer);
    if (file)
        std::fclose(file); // a file the caller left open is not lost
    file = f;
}

// Gives the writers the open stream, or throws when none is open. The registry keeps ownership, so
// callers must not close it.
FILE* fem2d_RgstSolution::output() const
{
    if (!file)
        throw yException2D(kFileType, kOpenCode, "No open result file to write (%s)",
                           file_name ? file_name : "no name");
    return file;
}

void fem2d_RgstSolution::field_file_name()
{
    const char* s = suffix(kFieldSuffix, 13, kind);
    std::printf(" type = %s\n", s);
    set_file_name((std::string(base_name) + s + ".sol").c_str());
}

void fem2d_RgstSolution::err_file_name()
{
    const char* s = suffix(kErrorSuffix, 10, kind);
    std::printf(" type = %s\n", s);
    set_file_name((std::string(base_name) + s + ".sol").c_str());
}

void fem2d_RgstSolution::field_file_name_korres(int label, bool source)
{
    std::string name = base_name;
    // With base "run", source gives "run.korsrc" whatever the label is, while label 1 gives
    // "run1.korres". Another label prints the message and continues without a digit, as
    // "run.korres".
    if (source) {
        name += ".korsrc";
    } else {
        if (label == 0 || label == 1)
            name += static_cast<char>('0' + label);
        else
            std::fputs(kLabelError, stdout);
        name += ".korres";
    }
    set_file_name(name.c_str());
}

void fem2d_RgstSolution::field_file_name_korres_couple(int, fem2d_Coupling*, int index,
                                                       const char* code)
{
    std::string name = base_name;
    for (const CoupledWords& c : kCoupled) {
        if (!code || std::strcmp(code, c.code) != 0)
            continue;
        // The index, not the label, tells the sub-problems apart: "mp-ms-hcs" with index 1 appends
        // "hcs.korres" to the base name.
        if (index == 0 || index == 1)
            name += c.words[index];
        else
            std::fputs(kLabelError, stdout);
        name += ".korres";
        set_file_name(name.c_str());
        return;
    }
    set_file_name(name.c_str());
}

void fem2d_RgstSolution::field_file_name_kormsh()
{
    set_file_name((std::string(base_name) + ".kormsh").c_str());
}

void fem2d_RgstSolution::field_file_name_prbmsh(int)
{
    set_file_name((std::string(base_name) + ".prbmsh").c_str());
    // Unlike the other naming methods, this one also opens the file, so the caller can write at
    // once.
    open_for_writing();
}

void fem2d_RgstSolution::field_file_name_vtk(int n, bool mor)
{
    std::string name = base_name;
    // A negative n gives the plain name and ignores mor. With base "run", n = 3 and mor set, the
    // name is "run_mor_3.vtk".
    if (n >= 0) {
        if (mor)
            name += "_mor";
        name += "_" + std::to_string(n);
    }
    set_file_name((name + ".vtk").c_str());
}

void fem2d_RgstSolution::open_field_file()
{
    // The order is fixed: opening uses the name just set, and the header goes to the stream just
    // opened. The other open methods follow the same sequence.
    field_file_name();
    open_for_writing();
    write_header();
}

void fem2d_RgstSolution::open_file_kormsh(int n)
{
    field_file_name_kormsh();
    open_for_writing();
    write_header_kormsh(n);
}

void fem2d_RgstSolution::open_field_file_korres(int label, bool source)
{
    field_file_name_korres(label, source);
    open_for_writing();
    write_header_korres(label, source);
}

void fem2d_RgstSolution::open_field_file_korres_couple(int label, fem2d_Coupling* coupling,
                                                       int index, const char* code)
{
    field_file_name_korres_couple(label, coupling, index, code);
    open_for_writing();
    // The label goes into the header and the index into the name; the source form of the header is
    // not used for coupled files.
    write_header_korres(label, false);
}

void fem2d_RgstSolution::open_field_file_vtk(int n, bool mor)
{
    field_file_name_vtk(n, mor);
    open_for_writing();
    write_header_vtk();
}

bool fem2d_RgstSolution::open_field_file_to_read()
{
    field_file_name();
    // Tests the file and leaves file_name set for a later read. No stream stays open, and the
    // registry's own streams are untouched.
    return can_read(file_name);
}

bool fem2d_RgstSolution::open_err_file_to_read()
{
    err_file_name();
    return can_read(file_name);
}

void fem2d_RgstSolution::close_field_file()
{
    if (!file)
        return;
    // The error flag has to be read before fclose, after which the stream no longer exists. fclose
    // flushes the buffer, so a full disk may show up only in its result; both are checked.
    const bool failed = std::ferror(file) != 0;
    const bool closed = std::fclose(file) == 0;
    // Cleared before the throw, so that the destructor does not close the same stream again.
    file = nullptr;
    if (failed || !closed)
        throw yException2D(kFileType, kOpenCode, "Unable to write the result file %s",
                           file_name ? file_name : "no name");
}
