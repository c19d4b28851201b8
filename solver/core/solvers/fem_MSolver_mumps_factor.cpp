// fem_MSolver: factor once, solve many. The caller owns the MUMPS structure
// from set_mumps_struc to mumps_end. The double form solves in place in the
// matrix's rhs and frees its coordinate input right after factorisation;
// the single-complex form keeps its arrays in the structure. Each MUMPS
// call is checked: a failure prints the same INFOG(1) line as the one-shot
// solves, and a failed analysis skips the factorisation.
#include "fem_MSolver.h"

#include "Fem_Matrix.h"
#include "detail/direct_input.h"
#include "detail/mumps_support.h"

#include <vector>

using namespace corvex_detail;

namespace {

constexpr const char* kSetStruc = "fem_MSolver::set_mumps_struc";
constexpr const char* kSetStrucComplex = "fem_MSolver::set_mumps_struc_complex";
constexpr const char* kComputeComplex = "fem_MSolver::mumps_compute_complex";

// Calls MUMPS and prints the failure line; true when the call succeeded.
bool call_checked(DMUMPS_STRUC_C& s)
{
    dmumps_c(&s);
    return !report_mumps_failure(world_rank(), infog(s, 1), infog(s, 2));
}
bool call_checked(CMUMPS_STRUC_C& s)
{
    cmumps_c(&s);
    return !report_mumps_failure(world_rank(), infog(s, 1), infog(s, 2));
}

template <class Struc> void start_instance(const Fem_Matrix& matrix, Struc& s)
{
    s = Struc{}; // no stray pointers from the caller's structure reach MUMPS
    s.sym = mumps_sym(matrix);
    s.par = kMumpsHostWorks;
    s.comm_fortran = kMumpsCommWorld;
    s.job = kJobInit;
}

template <class Struc> void set_silent(Struc& s)
{
    icntl(s, 1) = -1; // no error stream
    icntl(s, 2) = -1; // no warning or diagnostic stream
    icntl(s, 3) = -1; // no global information
    icntl(s, 4) = 0;  // print nothing
}

// Analysis, then factorisation when the analysis succeeded; JOB = 3 is left
// for the solves either way (a solve after a failure reports its own error).
template <class Struc> void analyse_and_factorise(Struc& s)
{
    s.job = kJobAnalyse;
    if (call_checked(s)) {
        s.job = kJobFactorise;
        call_checked(s);
    }
    s.job = kJobSolve;
}

template <class Value> Value* new_array(int count)
{
    return new Value[count > 0 ? count : 1];
}

} // namespace

void fem_MSolver::set_mumps_struc(Fem_Matrix* matrix, DMUMPS_STRUC_C& s)
{
    require_direct_input(kSetStruc, {matrix, false, true, nullptr, false}, true);
    start_instance(*matrix, s);
    if (!call_checked(s))
        return;
    set_mumps_size(*matrix, s);
    std::vector<MUMPS_INT> irn(s.nz), jcn(s.nz);
    std::vector<double> a(s.nz);
    fill_coordinates(*matrix, irn.data(), jcn.data());
    fill_values(*matrix, a.data());
    s.irn = irn.data();
    s.jcn = jcn.data();
    s.a = a.data();
    s.rhs = matrix->rhs;
    set_silent(s);
    analyse_and_factorise(s);
    // Only MUMPS's factors stay: the solve and end phases read no input arrays.
    s.irn = nullptr;
    s.jcn = nullptr;
    s.a = nullptr;
}

void fem_MSolver::mumps_compute(DMUMPS_STRUC_C s)
{
    call_checked(s);
}

void fem_MSolver::mumps_end(DMUMPS_STRUC_C s)
{
    s.job = kJobEnd;
    dmumps_c(&s);
    report_mumps_end_failure(world_rank(), infog(s, 1), infog(s, 2));
}

void fem_MSolver::set_mumps_struc_complex(Fem_Matrix* matrix, CMUMPS_STRUC_C& s)
{
    require_direct_input(kSetStrucComplex, {matrix, true, true, nullptr, false}, true);
    start_instance(*matrix, s);
    if (!call_checked(s))
        return;
    set_mumps_size(*matrix, s);
    s.irn = new_array<MUMPS_INT>(s.nz);
    s.jcn = new_array<MUMPS_INT>(s.nz);
    s.a = new_array<mumps_complex>(s.nz);
    s.rhs = new_array<mumps_complex>(s.n);
    fill_coordinates(*matrix, s.irn, s.jcn);
    fill_values(*matrix, s.a);
    set_silent(s);
    analyse_and_factorise(s);
}

// The structure's RHS has N entries from set_mumps_struc_complex; it is
// refilled in place, so a matrix of another order is refused.
void fem_MSolver::mumps_compute_complex(Fem_Matrix* matrix, CMUMPS_STRUC_C& s)
{
    require_rhs_of_order(kComputeComplex, matrix, true, s.n, s.rhs != nullptr);
    fill_rhs(*matrix, s.rhs);
    call_checked(s);
}

void fem_MSolver::mumps_end_complex(CMUMPS_STRUC_C s)
{
    delete[] s.irn;
    delete[] s.jcn;
    delete[] s.a;
    delete[] s.rhs;
    s.irn = nullptr;
    s.jcn = nullptr;
    s.a = nullptr;
    s.rhs = nullptr;
    s.job = kJobEnd;
    cmumps_c(&s);
    report_mumps_end_failure(world_rank(), infog(s, 1), infog(s, 2));
}
