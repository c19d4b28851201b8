// Input checks and messages shared by the sparse direct solvers. The
// checks guard every array the solvers read. They run on the process that
// holds the matrix before any other rank is asked to join a MUMPS
// operation, so a refusal leaves no rank waiting in a collective call.
#pragma once

class Fem_Matrix;
class ISolverProgress;

namespace corvex_detail {

// What a direct solve reads on the process that holds the matrix.
struct DirectInput {
    const Fem_Matrix* matrix;
    bool complex;         // the second value set and rhs2 are read too
    bool for_mumps;       // coordinate storage read as triples; the count must fit NZ
    const void* solution; // must be non-null when solution_needed
    bool solution_needed;
};

// Checks input on the process that holds the matrix (holds_matrix) and only
// the matrix object elsewhere. Throws yExceptionLib type 21, code 1052003
// naming operation, after printing the same line.
void require_direct_input(const char* operation, const DirectInput& input, bool holds_matrix);

// Checks that the matrix has rhs (and rhs2 when complex) of the given order
// and that the destination exists, with the same refusal.
void require_rhs_of_order(const char* operation, const Fem_Matrix* matrix, bool complex, int order,
                          bool destination_exists);

// The same checks on this process alone (PARDISO runs without MPI).
void require_local_direct_input(const char* operation, const DirectInput& input);

// Sends slot_text to slot 0 of progress, or prints printed_text and a line
// end when there is no progress object.
void announce(ISolverProgress* progress, const char* slot_text, const char* printed_text);

// Prints where immediately followed by line and a line end.
void trace(const char* where, int line);

} // namespace corvex_detail
