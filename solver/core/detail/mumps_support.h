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

} // namespace corvex_detail
