// MUMPS helpers shared by the one-shot and factor-once solvers: controls
// numbered as in the MUMPS manual, the centralised coordinate input built
// from a Fem_Matrix, and the failure lines the backend looks for.
#pragma once

#include <cmumps_c.h>
#include <dmumps_c.h>
#include <zmumps_c.h>

#include <complex>

class Fem_Matrix;

namespace corvex_detail {

constexpr int kMumpsCommWorld = -987654; // MUMPS's code for MPI_COMM_WORLD
constexpr int kMumpsHostWorks = 1;       // PAR = 1: the host takes part in the factorisation
constexpr int kMumpsUnsymmetric = 0;     // SYM
constexpr int kMumpsPositiveDefinite = 1;
constexpr int kMumpsGeneralSymmetric = 2;

constexpr int kJobInit = -1;
constexpr int kJobEnd = -2;
constexpr int kJobAnalyse = 1;
constexpr int kJobFactorise = 2;
constexpr int kJobSolve = 3;
constexpr int kJobFactoriseSolve = 5;
constexpr int kJobAnalyseFactoriseSolve = 6;

template <class Struc> MUMPS_INT& icntl(Struc& s, int k)
{
    return s.icntl[k - 1];
}
template <class Struc> MUMPS_INT infog(const Struc& s, int k)
{
    return s.infog[k - 1];
}

// SYM for the matrix's storage: symmetric storage is general symmetric.
int mumps_sym(const Fem_Matrix& m);
// Entries handed to MUMPS: size, plus dim diagonal entries for symmetric
// compressed rows (checked to fit an int before).
int mumps_entry_count(const Fem_Matrix& m);
// Sets N, NZ and the 64-bit NNZ of s from the matrix.
template <class Struc> void set_mumps_size(const Fem_Matrix& m, Struc& s);

// 1-based coordinates and values of every entry, in the order of the
// stored positions, the diagonal of symmetric storage after them. Complex
// values are terms + i terms2; single precision rounds each part.
void fill_coordinates(const Fem_Matrix& m, MUMPS_INT* irn, MUMPS_INT* jcn);
void fill_values(const Fem_Matrix& m, double* a);
void fill_values(const Fem_Matrix& m, mumps_complex* a);
void fill_values(const Fem_Matrix& m, mumps_double_complex* a);
// rhs (complex: rhs + i rhs2) into dim entries.
void fill_rhs(const Fem_Matrix& m, double* b);
void fill_rhs(const Fem_Matrix& m, mumps_complex* b);
void fill_rhs(const Fem_Matrix& m, mumps_double_complex* b);

inline void widen(double v, double& out)
{
    out = v;
}
inline void widen(const mumps_complex& v, std::complex<double>& out)
{
    out = {v.r, v.i};
}
inline void widen(const mumps_double_complex& v, std::complex<double>& out)
{
    out = {v.r, v.i};
}

// When INFOG(1) < 0, prints "(Proc %d) ERROR RETURN: ... INFOG(1)=..." and
// returns true.
bool report_mumps_failure(int rank, int infog1, int infog2);
// The same for the end of an instance, in its own wording.
bool report_mumps_end_failure(int rank, int infog1, int infog2);
// Rank of this process in MPI_COMM_WORLD.
int world_rank();

// Whether INFOG(1) is a factorisation's failure that more working space
// mends: the integer or the real work array (-8, -9) too small for what
// pivoting and the ranks' dynamic scheduling made of the analysis's
// estimate (a failure of the factorisation phase only, so the right-hand
// side of a job that solves too is still whole).
bool mumps_wants_room(int infog1);
// The percentage of extra working space (ICNTL(14)) of the next try.
int more_room(int relaxation);
// Prints the line of a factorisation tried again with relaxation percent.
void report_more_room(int infog1, int relaxation);

// The factorisations tried again after a failure mumps_wants_room accepts.
constexpr int kRoomRetries = 3;

// Calls call(s) for s.job, a job that factorises (2, 5 or 6). While MUMPS
// answers that it needs more working space, at most kRoomRetries times,
// ICNTL(14) grows (more_room), host prints the line of the new try and the
// factorisation runs again (JOB 2, or 5 when the job solves too; the
// analysis stands). INFOG is the same on every rank of the instance, so its
// ranks take the same steps. s.job is left as given; INFOG tells the
// outcome, and ICNTL(14) keeps its last value for later factorisations.
template <class Struc, class Call> void factorise_with_room(Struc& s, bool host, Call&& call)
{
    const auto job = s.job;
    call(s);
    for (int k = 0; k < kRoomRetries && mumps_wants_room(infog(s, 1)); ++k) {
        icntl(s, 14) = more_room(icntl(s, 14));
        if (host)
            report_more_room(infog(s, 1), icntl(s, 14));
        s.job = job == kJobFactorise ? kJobFactorise : kJobFactoriseSolve;
        call(s);
    }
    s.job = job;
}

} // namespace corvex_detail
