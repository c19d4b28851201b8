// Conversion of a Fem_Matrix into MUMPS's centralised coordinate input and
// the MUMPS failure lines.
#include "detail/mumps_support.h"

#include "Fem_Matrix.h"

#include <mpi.h>

#include <cstdio>

namespace corvex_detail {

namespace {

// Matched by the backend's solve-outcome rule: keep byte for byte.
constexpr const char* kFailureLine = "(Proc %d) ERROR RETURN:\t INFOG(1)=%d\n\t\t\t\tINFOG(2)=%d\n";
constexpr const char* kRoomLine = "Note: MUMPS ran short of working space (INFOG(1) = %d); "
                                  "factorising again with %d %% more (ICNTL(14)).\n";
constexpr const char* kEndFailureLine =
    " (PROC %d) ERROR RETURN: \tINFOG(1)= %d\n\t\t\t\tINFOG(2)= %d\n";

// Symmetric compressed rows keep their diagonal in an array apart from the terms, so it has to be
// appended for MUMPS. Coordinate storage gets nothing appended, even when flagged symmetric.
bool symmetric_rows(const Fem_Matrix& m)
{
    return !m.coo && m.symmetric;
}

// Writes value(k) for every stored position k and, for symmetric compressed
// rows, diagonal(i) at size + i.
template <class Value, class Stored, class Diagonal>
void fill(const Fem_Matrix& m, Value* a, Stored stored, Diagonal diagonal)
{
    // This order, stored terms first and then diagonal i at size + i, must match fill_coordinates,
    // since MUMPS pairs values with indices by position alone.
    for (int k = 0; k < m.size; ++k)
        a[k] = stored(k);
    if (symmetric_rows(m))
        for (int i = 0; i < m.dim; ++i)
            a[m.size + i] = diagonal(i);
}

} // namespace

int mumps_sym(const Fem_Matrix& m)
{
    return m.symmetric ? kMumpsGeneralSymmetric : kMumpsUnsymmetric;
}

// Arrays passed to fill_coordinates and fill_values need this length, not m.size: a symmetric row
// matrix with dim 3 and 2 stored terms yields 5 entries.
int mumps_entry_count(const Fem_Matrix& m)
{
    return symmetric_rows(m) ? m.size + m.dim : m.size;
}

template <class Struc> void set_mumps_size(const Fem_Matrix& m, Struc& s)
{
    s.n = m.dim;
    s.nz = mumps_entry_count(m);
    s.nnz = s.nz;
}
// The template body is visible only in this source file, so each arithmetic used elsewhere needs
// its instantiation here.
template void set_mumps_size(const Fem_Matrix&, DMUMPS_STRUC_C&);
template void set_mumps_size(const Fem_Matrix&, CMUMPS_STRUC_C&);
template void set_mumps_size(const Fem_Matrix&, ZMUMPS_STRUC_C&);

// Indices go from zero-based to the one-based form MUMPS expects. The pattern is written without
// looking at the values, so it stays valid for new values on the same structure.
void fill_coordinates(const Fem_Matrix& m, MUMPS_INT* irn, MUMPS_INT* jcn)
{
    if (m.coo) {
        for (int k = 0; k < m.size; ++k) {
            irn[k] = m.row_index[k] + 1;
            jcn[k] = m.col_index[k] + 1;
        }
        return;
    }
    for (int i = 0; i < m.dim; ++i)
        for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k) {
            irn[k] = i + 1;
            jcn[k] = m.col_index[k] + 1;
        }
    // Coordinate storage has returned already, so this test agrees with symmetric_rows and fills
    // the same tail as the values.
    if (m.symmetric)
        for (int i = 0; i < m.dim; ++i) {
            irn[m.size + i] = i + 1;
            jcn[m.size + i] = i + 1;
        }
}

void fill_values(const Fem_Matrix& m, double* a)
{
    fill(
        m, a, [&](int k) { return m.terms[k]; }, [&](int i) { return m.diagonal[i]; });
}

// Narrowing to float keeps about seven significant digits of each term; the double-complex
// overload below keeps them in full.
void fill_values(const Fem_Matrix& m, mumps_complex* a)
{
    fill(
        m, a,
        [&](int k) {
            return mumps_complex{static_cast<float>(m.terms[k]), static_cast<float>(m.terms2[k])};
        },
        [&](int i) {
            return mumps_complex{static_cast<float>(m.diagonal[i]),
                                 static_cast<float>(m.diagonal2[i])};
        });
}

void fill_values(const Fem_Matrix& m, mumps_double_complex* a)
{
    fill(
        m, a,
        [&](int k) {
            return mumps_double_complex{m.terms[k], m.terms2[k]};
        },
        [&](int i) {
            return mumps_double_complex{m.diagonal[i], m.diagonal2[i]};
        });
}

// The right-hand side is copied out, so whatever is later written into b leaves the matrix's own
// vector unchanged.
void fill_rhs(const Fem_Matrix& m, double* b)
{
    for (int i = 0; i < m.dim; ++i)
        b[i] = m.rhs[i];
}

void fill_rhs(const Fem_Matrix& m, mumps_complex* b)
{
    for (int i = 0; i < m.dim; ++i)
        b[i] = {static_cast<float>(m.rhs[i]), static_cast<float>(m.rhs2[i])};
}

void fill_rhs(const Fem_Matrix& m, mumps_double_complex* b)
{
    for (int i = 0; i < m.dim; ++i)
        b[i] = {m.rhs[i], m.rhs2[i]};
}

// Only a negative INFOG(1) is an error. Positive values are MUMPS warnings and count as success
// here, without a line printed.
bool report_mumps_failure(int rank, int infog1, int infog2)
{
    if (infog1 >= 0)
        return false;
    std::printf(kFailureLine, rank, infog1, infog2);
    return true;
}

bool report_mumps_end_failure(int rank, int infog1, int infog2)
{
    if (infog1 >= 0)
        return false;
    std::printf(kEndFailureLine, rank, infog1, infog2);
    return true;
}

// These two codes report a work array that was too small, which a larger ICNTL(14) can cure; other
// failures would recur on a retry with more room.
bool mumps_wants_room(int infog1)
{
    return infog1 == -8 || infog1 == -9;
}

// Values below 20 jump to 40, so a start from 0 still grows; from there it doubles, 40 to 80 to
// 160. There is no upper bound here, so the caller has to limit its retries.
int more_room(int relaxation)
{
    return relaxation < 20 ? 40 : 2 * relaxation;
}

void report_more_room(int infog1, int relaxation)
{
    std::printf(kRoomLine, infog1, relaxation);
    // Flushing brings the note out before the repeated factorisation, even when output is
    // buffered.
    std::fflush(stdout);
}

int world_rank()
{
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank); // the default error handler aborts on failure
    return rank;
}

} // namespace corvex_detail
