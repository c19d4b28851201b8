// Steps the 3-D formulations share around their linear solve: an owner of
// the solve's Fem_Matrix, an owner of the unknown vector that frees it on
// every way out, the real solve with the system's settings that reports a
// failure instead of going on, the read of a saved complex solution file
// at a phase angle, the write of an e-oriented complex primal file, and
// whether a domain asks for forces after the solve.
#pragma once

#include <complex>
#include <memory>

#include "detail/run_status.h"

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_Solution;
class fem_MSolver;
class fem_MumpsSequence;

namespace voluna::detail {

// A Fem_Matrix cleared (all three value sets) and freed when the owner
// goes (or at reset).
class OwnedMatrix {
public:
    OwnedMatrix();
    ~OwnedMatrix();
    OwnedMatrix(const OwnedMatrix&) = delete;
    OwnedMatrix& operator=(const OwnedMatrix&) = delete;
    Fem_Matrix* get() const { return matrix_; }
    void reset();

private:
    Fem_Matrix* matrix_;
};

// Binds x to n zeroed doubles (new[]); frees them and nulls x when it goes.
class OwnedVector {
public:
    OwnedVector(double*& x, int n);
    ~OwnedVector();
    OwnedVector(const OwnedVector&) = delete;
    OwnedVector& operator=(const OwnedVector&) = delete;

private:
    double*& x_;
};

// Binds z to n zeroed complex values (new[]; an old array is freed); frees
// them and nulls z when it goes.
class OwnedComplexVector {
public:
    OwnedComplexVector(std::complex<double>*& z, int n);
    ~OwnedComplexVector();
    OwnedComplexVector(const OwnedComplexVector&) = delete;
    OwnedComplexVector& operator=(const OwnedComplexVector&) = delete;

private:
    std::complex<double>*& z_;
};

// What the iterative solvers return when the host cancels them.
constexpr int kSolveCancelled = 1050000;

// A solve's result taken into its formulation's state: a cancelled solve sets
// cancelled, any other failure sets status to kStatusSolveFailed. True when
// the solve succeeded.
inline bool solve_succeeded(int solved, bool& cancelled, int& status)
{
    if (solved == kSolveCancelled)
        cancelled = true;
    else if (solved != 0)
        status = kStatusSolveFailed;
    return solved == 0;
}

// Solves the matrix's real system into x with the system's solver settings
// (direct: MUMPS or PARDISO by solver_method; else the iterative kind).
// Returns 0, kSolveCancelled (nothing printed), or non-zero after printing an "Error: " line when
// the solver reports a failure or the solution holds a value that is not finite.
int solve_linear(const Fem3d_Sys* sys, Fem_Matrix* matrix, double* x);
// The same for a matrix the caller drops after the solve: a one-shot MUMPS
// solve releases the matrix's arrays once MUMPS has its own copy, so the
// factorisation holds one copy of the matrix (dim stays for the check).
int solve_linear_releasing(const Fem3d_Sys* sys, Fem_Matrix* matrix, double* x);
// status as solve_linear returns it for the solution x of n values: a
// failure's line printed, or 1 after the line of the first value that is
// not finite.
int checked_solution(int status, int n, const double* x);
// The same for a complex solution: both parts must be finite.
int checked_solution(int status, int n, const std::complex<double>* z);
// The same for a sequence of systems of one pattern (the passes of a
// nonlinear solve): with MUMPS the analysis of the first stays and each
// later system is refactorised only; other solvers as above.
int solve_linear(const Fem3d_Sys* sys, Fem_Matrix* matrix, double* x, fem_MumpsSequence& kept);
// Repeated solves of one matrix with changing right-hand sides (the steps
// of a linear transient): with MUMPS the matrix is factorised at the first
// solve and the factors serve every later one; other solvers solve anew
// each time. The matrix's values must not change between solves.
class RepeatedSolve {
public:
    RepeatedSolve(const Fem3d_Sys* sys, Fem_Matrix* matrix);
    ~RepeatedSolve();
    RepeatedSolve(const RepeatedSolve&) = delete;
    RepeatedSolve& operator=(const RepeatedSolve&) = delete;
    // The matrix's right-hand side solved into x; as solve_linear's result.
    int solve(double* x);

private:
    struct Factors;
    const Fem3d_Sys* sys_;
    Fem_Matrix* matrix_;
    std::unique_ptr<Factors> factors_;
};

// The same for the complex system first set + i second set (right-hand
// side rhs + i rhs2) into z.
int solve_linear_complex(const Fem3d_Sys* sys, Fem_Matrix* matrix, std::complex<double>* z);
// The same with the caller's solver object, whose iteration count and
// error the caller reads afterwards.
int solve_linear_complex(const Fem3d_Sys* sys, Fem_Matrix* matrix, std::complex<double>* z,
                         fem_MSolver& solver);

// The nodal, then the edge values of the complex solution file `name` at
// the phase angle (rad) into solution; opened as by open_solution_file.
void read_solution_at_angle(const char* name, double angle, fem3d_Solution* solution,
                            Fem3d_Mesh* mesh);

// The primal file of an e-oriented complex solve z: its scalar potentials,
// then its edge values.
void write_complex_primal_file(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const std::complex<double>* z);

// Whether a domain of the mesh asks for its forces (false without a mesh).
bool any_force_domain(const Fem3d_Mesh* mesh);

} // namespace voluna::detail
