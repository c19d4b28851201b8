// Fem_Matrix diagnostic printers. Files are named prefix + "/" + a fixed
// name (either separator accepted in the prefix) and replaced when present.
// A path longer than 255 characters, like a file that cannot be opened,
// leaves the file unwritten while the lines meant for standard output are
// still printed. Nothing in the system reads these files.
#include "Fem_Matrix.h"

#include "detail/matrix_checks.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

using corvex_detail::require_index;

namespace {

constexpr std::size_t kPathBuffer = 256; // prefix, separator, name and terminator

constexpr const char* kDim = " dim = %d\n";
constexpr const char* kRow = " row=%d, dig=%e\n";
constexpr const char* kPrintedTerm = "   col=%d, term=%e\n";
constexpr const char* kRhs = "           rhs=%e\n";
constexpr const char* kRow2 = " row=%d, dig=%e %e\n";
constexpr const char* kTerm2 = "   col=%d, term=%e %e\n";
constexpr const char* kRhs2 = "           rhs=%e %e\n";
constexpr const char* kComponentRow = "  %d  %d   %e   %e\n";
constexpr const char* kComponentCol = "  %d  %e\n";
constexpr const char* kCooEntry = "%d  %d  %e\n";
constexpr const char* kRhsRow = " row=%d, rhs=%e\n";
constexpr const char* kRhsRow2 = " row=%d, rhs=%e %e\n";

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Opens prefix/name for writing; null when the path is too long or the file
// cannot be opened. A prefix written with backslashes is read as "/".
File open_output(const char* prefix, const char* name)
{
    std::string path = std::string(prefix != nullptr ? prefix : "") + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.size() + 1 > kPathBuffer)
        return File();
    return File(std::fopen(path.c_str(), "w"));
}

void require_arrays(const char* operation, const void* pattern, const void* values, const char* set)
{
    if (pattern == nullptr)
        corvex_detail::throw_missing_array(operation, "pattern");
    if (values == nullptr)
        corvex_detail::throw_missing_array(operation, set);
}

void print_row(const Fem_Matrix& m, int i, FILE* out)
{
    std::fprintf(out, kRow, i, m.diagonal[i]);
    for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k)
        std::fprintf(out, kPrintedTerm, m.col_index[k], m.terms[k]);
    std::fprintf(out, kRhs, m.rhs[i]);
}

void print_matrix(const Fem_Matrix& m, FILE* out)
{
    std::fprintf(out, kDim, m.dim);
    for (int i = 0; i < m.dim; ++i)
        print_row(m, i, out);
}

void print_coo(const Fem_Matrix& m, const double* values, FILE* out)
{
    for (int k = 0; k < m.size; ++k)
        std::fprintf(out, kCooEntry, m.row_index[k], m.col_index[k], values[k]);
}

// The row and col component files; the row lines are echoed when asked.
void print_components(const Fem_Matrix& m, const double* diag, const double* values,
                      const double* rhs, FILE* row_file, FILE* col_file, bool echo)
{
    for (int i = 0; i < m.dim; ++i) {
        if (row_file != nullptr)
            std::fprintf(row_file, kComponentRow, i, m.row_start[i + 1], diag[i], rhs[i]);
        if (echo)
            std::printf(kComponentRow, i, m.row_start[i + 1], diag[i], rhs[i]);
    }
    if (col_file != nullptr)
        for (int k = 0; k < m.size; ++k)
            std::fprintf(col_file, kComponentCol, m.col_index[k], values[k]);
}

} // namespace

void Fem_Matrix::matrix_print(const char* prefix)
{
    require_arrays("Fem_Matrix::matrix_print", row_start, terms, "first value set");
    if (const File out = open_output(prefix, "matrix"))
        print_matrix(*this, out.get());
}

void Fem_Matrix::matrix_print()
{
    require_arrays("Fem_Matrix::matrix_print", row_start, terms, "first value set");
    print_matrix(*this, stdout);
}

void Fem_Matrix::matrix_print_row(int i)
{
    constexpr const char* op = "Fem_Matrix::matrix_print_row";
    require_arrays(op, row_start, terms, "first value set");
    require_index(op, "row", i, dim);
    print_row(*this, i, stdout);
}

void Fem_Matrix::matrix2_print(const char* prefix)
{
    constexpr const char* op = "Fem_Matrix::matrix2_print";
    require_arrays(op, row_start, terms, "first value set");
    require_arrays(op, row_start, terms2, "second value set");
    const File out = open_output(prefix, "matrix2");
    if (!out)
        return;
    std::fprintf(out.get(), kDim, dim);
    for (int i = 0; i < dim; ++i) {
        std::fprintf(out.get(), kRow2, i, diagonal[i], diagonal2[i]);
        for (int k = row_start[i]; k < row_start[i + 1]; ++k)
            std::fprintf(out.get(), kTerm2, col_index[k], terms[k], terms2[k]);
        std::fprintf(out.get(), kRhs2, rhs[i], rhs2[i]);
    }
}

void Fem_Matrix::matrix_component_print(const char* prefix)
{
    require_arrays("Fem_Matrix::matrix_component_print", row_start, terms, "first value set");
    const File row_file = open_output(prefix, "row");
    const File col_file = open_output(prefix, "col");
    print_components(*this, diagonal, terms, rhs, row_file.get(), col_file.get(), true);
}

void Fem_Matrix::matrix2_component_print(const char* prefix)
{
    require_arrays("Fem_Matrix::matrix2_component_print", row_start, terms2, "second value set");
    const File row_file = open_output(prefix, "row2");
    const File col_file = open_output(prefix, "col2");
    print_components(*this, diagonal2, terms2, rhs2, row_file.get(), col_file.get(), false);
}

void Fem_Matrix::matrix_component_print_coo(const char* prefix)
{
    require_arrays("Fem_Matrix::matrix_component_print_coo", row_index, terms, "first value set");
    if (const File out = open_output(prefix, "matrix_coo"))
        print_coo(*this, terms, out.get());
}

void Fem_Matrix::matrix2_component_print_coo(const char* prefix)
{
    require_arrays("Fem_Matrix::matrix2_component_print_coo", row_index, terms2,
                   "second value set");
    if (const File out = open_output(prefix, "matrix2_coo"))
        print_coo(*this, terms2, out.get());
}

// A NaN right-hand side counts as non-zero.
void Fem_Matrix::rhs_print(const char* prefix)
{
    require_arrays("Fem_Matrix::rhs_print", rhs, rhs, "right-hand side");
    const File out = open_output(prefix, "rhs");
    if (out)
        std::fprintf(out.get(), kDim, dim);
    for (int i = 0; i < dim; ++i) {
        if (!(rhs[i] != 0.0))
            continue;
        if (out)
            std::fprintf(out.get(), kRhsRow, i, rhs[i]);
        std::printf(kRhsRow, i, rhs[i]);
    }
}

void Fem_Matrix::rhs2_print(const char* prefix)
{
    require_arrays("Fem_Matrix::rhs2_print", rhs, rhs2, "second right-hand side");
    const File out = open_output(prefix, "rhs2");
    if (!out)
        return;
    std::fprintf(out.get(), kDim, dim);
    for (int i = 0; i < dim; ++i)
        if (rhs[i] != 0.0 || rhs2[i] != 0.0)
            std::fprintf(out.get(), kRhsRow2, i, rhs[i], rhs2[i]);
}

// Every stored entry in row i or column i, written with its other index.
void Fem_Matrix::matrix_equation_print(int i)
{
    constexpr const char* op = "Fem_Matrix::matrix_equation_print";
    require_arrays(op, row_start, terms, "first value set");
    require_index(op, "row", i, dim);
    const File out(std::fopen("matrix_equation", "w"));
    if (!out)
        return;
    std::fprintf(out.get(), kDim, dim);
    std::fprintf(out.get(), kRow, i, diagonal[i]);
    for (int r = 0; r < dim; ++r)
        for (int k = row_start[r]; k < row_start[r + 1]; ++k) {
            if (r == i)
                std::fprintf(out.get(), kPrintedTerm, col_index[k], terms[k]);
            else if (col_index[k] == i)
                std::fprintf(out.get(), kPrintedTerm, r, terms[k]);
        }
    std::fprintf(out.get(), kRhs, rhs[i]);
}
