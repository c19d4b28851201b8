// Input checks of the sparse direct solvers and their progress messages.
#include "detail/direct_input.h"
#include "detail/matrix_checks.h"

#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem_SolverOutput.h"
#include "yExceptionLib.h"

#include <mpi.h>

#include <climits>
#include <cstdarg>
#include <cstdio>

namespace corvex_detail {

namespace {

// Stops a direct solve on bad input before any array is read, and carries progress and diagnostic
// text. The exported checks lead into check_matrix or check_rhs, where tests of pointers and
// counts come before the reads that depend on them. A failed test ends in refuse_text, which
// prints the reason and throws, so code after a check may take its condition as given. The two
// checks for MPI runs test MPI first; the local one goes straight to the matrix.
constexpr const char* kRefusalFormat = "Error: %s: %s";
constexpr const char* kMpiMissing = "MPI is not initialised.";

// Never returns. The line end is printed separately because the same format also goes to the
// exception, which gets it without one.
[[noreturn]] void refuse_text(const char* operation, const char* detail)
{
    std::printf(kRefusalFormat, operation, detail);
    std::printf("\n");
    throw yExceptionLib(kSizeErrorType, kSizeErrorCode, kRefusalFormat, operation, detail);
}

[[noreturn]] [[gnu::format(printf, 2, 3)]] void refuse(const char* operation, const char* format,
                                                       ...)
{
    // vsnprintf cuts a detail longer than 199 characters and still terminates it, so a long
    // message loses its tail but cannot overrun the buffer.
    char detail[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
    refuse_text(operation, detail);
}

void require_array(const char* operation, const void* array, long count, const char* name)
{
    // A null array passes when count is 0, so a matrix without unknowns or stored entries may
    // leave its arrays unset.
    if (array == nullptr && count > 0)
        refuse(operation, "the matrix has no %s.", name);
}

// Row starts must rise from 0 to size: every row's positions then lie
// within the stored entries.
void require_row_starts(const char* operation, const Fem_Matrix& m)
{
    if (m.row_start[0] != 0)
        refuse(operation, "row 0 starts at %d, not 0.", m.row_start[0]);
    // With size 5, the starts 0, 3, 2 are refused at row 1, which ends at 2, outside 3 .. 5. Equal
    // neighbours are accepted and mean an empty row.
    for (int i = 0; i < m.dim; ++i)
        if (m.row_start[i + 1] < m.row_start[i] || m.row_start[i + 1] > m.size)
            refuse(operation, "row %d ends at %d, outside %d .. %d.", i, m.row_start[i + 1],
                   m.row_start[i], m.size);
    // The loop accepts rows that stop early: starts 0, 2, 4 with size 5 pass it and are refused
    // here. For dim 0 this demands size 0.
    if (m.row_start[m.dim] != m.size)
        refuse(operation, "the rows hold %d entries, size is %d.", m.row_start[m.dim], m.size);
}

void check_matrix(const char* operation, const DirectInput& input)
{
    const Fem_Matrix* m = input.matrix;
    if (m == nullptr)
        refuse_text(operation, "no matrix was given.");
    if (m->dim < 0 || m->size < 0)
        refuse(operation, "dim %d and size %d must not be negative.", m->dim, m->size);
    // In symmetric row storage the diagonal lies in its own array; in the other layouts no
    // separate diagonal is required or counted.
    const bool full_rows = m->coo || !m->symmetric;
    require_array(operation, m->rhs, m->dim, "right-hand side");
    require_array(operation, m->col_index, m->size, "column indices");
    require_array(operation, m->terms, m->size, "stored values");
    if (m->coo)
        require_array(operation, m->row_index, m->size, "row indices");
    // MUMPS reads coordinate storage as triples; everything else walks rows.
    if (!m->coo || !input.for_mumps) {
        // The count of 1 makes row starts mandatory even for dim 0, because row_start[0] is read
        // in any case.
        require_array(operation, m->row_start, 1, "row starts");
        require_row_starts(operation, *m);
    }
    if (!full_rows)
        require_array(operation, m->diagonal, m->dim, "diagonal");
    if (input.complex) {
        require_array(operation, m->rhs2, m->dim, "second right-hand side");
        require_array(operation, m->terms2, m->size, "second stored values");
        if (!full_rows)
            require_array(operation, m->diagonal2, m->dim, "second diagonal");
    }
    // The sum is formed in 64 bits because two ints can exceed INT_MAX together. A symmetric
    // matrix with size 40 and dim 10 counts as 50 entries.
    const long long entries = static_cast<long long>(m->size) + (full_rows ? 0 : m->dim);
    if (input.for_mumps && entries > INT_MAX)
        refuse(operation, "%lld entries exceed MUMPS's 32-bit count.", entries);
    if (input.solution_needed && input.solution == nullptr)
        refuse_text(operation, "no solution array was given.");
}

void check_rhs(const char* operation, const Fem_Matrix* m, bool complex, int order,
               bool destination_exists)
{
    if (m == nullptr)
        refuse_text(operation, "no matrix was given.");
    // The factors fix the length of the right-hand side, so another order is refused before the
    // arrays are looked at.
    if (m->dim != order)
        refuse(operation, "matrix order %d differs from the factorised %d.", m->dim, order);
    require_array(operation, m->rhs, m->dim, "right-hand side");
    if (complex)
        require_array(operation, m->rhs2, m->dim, "second right-hand side");
    if (!destination_exists)
        refuse_text(operation, "the structure has no right-hand side array.");
}

void require_mpi(const char* operation)
{
    // MPI_Initialized may be called before MPI_Init, which makes this test possible at any time.
    int initialised = 0;
    if (MPI_Initialized(&initialised) != MPI_SUCCESS || !initialised)
        refuse_text(operation, kMpiMissing);
}

} // namespace

void require_direct_input(const char* operation, const DirectInput& input, bool holds_matrix)
{
    require_mpi(operation);
    // A process that does not hold the matrix still needs a matrix object, but its arrays and
    // counts are not looked at.
    if (holds_matrix)
        check_matrix(operation, input);
    else if (input.matrix == nullptr)
        refuse_text(operation, "no matrix was given.");
}

void require_rhs_of_order(const char* operation, const Fem_Matrix* matrix, bool complex, int order,
                          bool destination_exists)
{
    require_mpi(operation);
    check_rhs(operation, matrix, complex, order, destination_exists);
}

void require_local_direct_input(const char* operation, const DirectInput& input)
{
    check_matrix(operation, input);
}

void announce(ISolverProgress* progress, const char* slot_text, const char* printed_text)
{
    // Just one of the two texts is used, so each must make sense alone.
    if (progress != nullptr)
        progress->setMessage(slot_text);
    else
        std::printf("%s\n", printed_text);
}

void trace(const char* where, int line)
{
    // Nothing is put between the two values, so where must bring its own separator.
    if (fem_solver_diagnostics())
        std::printf("%s%d\n", where, line);
}

} // namespace corvex_detail
