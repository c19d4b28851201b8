// The shared solve steps of the 3-D formulations.
#include "formulations/solve/linear_solve.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "detail/output_file.h"
#include "detail/solution_file.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Solution.h"
#include "fem_MSolver.h"
#include "fem_MumpsSequence.h"

#include <dmumps_c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace voluna::detail {

namespace {

// Takes the status as an int, so a call that passes the literal 1 prints "status 1".
constexpr const char* kSolverFailed =
    "Error: the linear solver failed (status %d); no solution is mapped.\n";
// The row printed here is 0-based: it is the index into the solution array.
constexpr const char* kNotFinite =
    "Error: the linear solve gave a value that is not finite at row %d; no solution is mapped.\n";

// The solver's status, or 1 after the line naming the first row whose
// value is not finite.
template <class Finite> int checked(int status, int n, Finite finite)
{
    // A cancel comes before the failure test because its code is non-zero too and would otherwise
    // be printed as a solver error.
    if (status == kSolveCancelled)
        return status;
    if (status != 0) {
        std::printf(kSolverFailed, status);
        return status;
    }
    // Stops at the first bad row: with n = 3 and values 1, inf, nan it names row 1 and returns 1.
    // With n = 0 nothing is tested and the result is 0.
    for (int i = 0; i < n; ++i)
        if (!finite(i)) {
            std::printf(kNotFinite, i);
            return 1;
        }
    return 0;
}

} // namespace

OwnedMatrix::OwnedMatrix() : matrix_(new Fem_Matrix) {}

OwnedMatrix::~OwnedMatrix()
{
    reset();
}

void OwnedMatrix::reset()
{
    // Lets reset run early and the destructor run it again; after the first call get() returns
    // null.
    if (matrix_ == nullptr)
        return;
    matrix_->matrix_clear();
    matrix_->matrix2_clear();
    matrix_->matrix3_clear();
    delete matrix_;
    matrix_ = nullptr;
}

// Keeps a reference to the caller's pointer, not a copy, so that pointer must outlive the owner.
// On entry it must be null or hold an array made with new[], since it is freed first.
OwnedVector::OwnedVector(double*& x, int n) : x_(x)
{
    delete[] x_;
    // At least one element is allocated, so n = 0 still gives a pointer that is not null; the
    // trailing () zeroes the values.
    x_ = new double[n > 0 ? n : 1]();
}

OwnedVector::~OwnedVector()
{
    // Frees whatever array the caller's pointer holds at this time, which need not be the one made
    // in the constructor.
    delete[] x_;
    x_ = nullptr;
}

OwnedComplexVector::OwnedComplexVector(std::complex<double>*& z, int n) : z_(z)
{
    delete[] z_;
    z_ = new std::complex<double>[n > 0 ? n : 1]();
}

OwnedComplexVector::~OwnedComplexVector()
{
    delete[] z_;
    z_ = nullptr;
}

namespace {

// Both one-shot real solves end here and differ only in release. The solver object is local, so no
// factors outlive the call.
int solve_real(const Fem3d_Sys* sys, Fem_Matrix* matrix, double* x, bool release)
{
    fem_MSolver solver;
    solver.verbose = true;
    solver.release_matrix = release;
    const int status =
        sys->use_direct_solver
            ? solver.direct_solver(matrix, x, 0.0, 0, sys->solver_method, sys->progress, 0)
            : solver.iterative_solver(matrix, x, sys->tolerance, sys->max_iterations,
                                      sys->solver_method, sys->progress, sys->krylov_dimension,
                                      true, nullptr);
    return checked(status, matrix->dim, [x](int i) { return std::isfinite(x[i]); });
}

} // namespace

int solve_linear(const Fem3d_Sys* sys, Fem_Matrix* matrix, double* x)
{
    return solve_real(sys, matrix, x, false);
}

int solve_linear_releasing(const Fem3d_Sys* sys, Fem_Matrix* matrix, double* x)
{
    return solve_real(sys, matrix, x, true);
}

int checked_solution(int status, int n, const double* x)
{
    return checked(status, n, [x](int i) { return std::isfinite(x[i]); });
}

int checked_solution(int status, int n, const std::complex<double>* z)
{
    return checked(status, n,
                   [z](int i) { return std::isfinite(z[i].real()) && std::isfinite(z[i].imag()); });
}

int solve_linear(const Fem3d_Sys* sys, Fem_Matrix* matrix, double* x, fem_MumpsSequence& kept)
{
    // kept is used only for a direct solve with method 0; otherwise it stays untouched and each
    // system gets a one-shot solve.
    if (!sys->use_direct_solver || sys->solver_method != 0)
        return solve_linear(sys, matrix, x);
    return checked(kept.solve(matrix, x), matrix->dim, [x](int i) { return std::isfinite(x[i]); });
}

int solve_linear_complex(const Fem3d_Sys* sys, Fem_Matrix* matrix, std::complex<double>* z)
{
    // This solver goes at return, so a caller that wants the iteration count must pass its own to
    // the other overload.
    fem_MSolver solver;
    return solve_linear_complex(sys, matrix, z, solver);
}

int solve_linear_complex(const Fem3d_Sys* sys, Fem_Matrix* matrix, std::complex<double>* z,
                         fem_MSolver& solver)
{
    solver.verbose = true;
    const int status =
        sys->use_direct_solver
            ? solver.direct_solver_complex(matrix, z, 0.0, 0, sys->solver_method, sys->progress, 0)
            : solver.c_iterative_solver(matrix, z, sys->tolerance, sys->max_iterations,
                                        sys->solver_method, sys->progress, sys->krylov_dimension,
                                        true, nullptr);
    return checked(status, matrix->dim,
                   [z](int i) { return std::isfinite(z[i].real()) && std::isfinite(z[i].imag()); });
}

// The state that lives from the first solve to the destructor. It exists only for a direct solve
// with method 0, so a null factors_ marks the solvers that start anew each time.
struct RepeatedSolve::Factors {
    fem_MSolver solver;
    DMUMPS_STRUC_C mumps{};
    bool factorised = false;
};

RepeatedSolve::RepeatedSolve(const Fem3d_Sys* sys, Fem_Matrix* matrix) : sys_(sys), matrix_(matrix)
{
    if (sys->use_direct_solver && sys->solver_method == 0)
        factors_ = std::make_unique<Factors>();
}

RepeatedSolve::~RepeatedSolve()
{
    // An owner that never solved has no MUMPS instance to end, hence the test of factorised.
    if (factors_ && factors_->factorised)
        factors_->solver.mumps_end(factors_->mumps);
}

int RepeatedSolve::solve(double* x)
{
    if (!factors_)
        return solve_linear(sys_, matrix_, x);
    Fem_Matrix& m = *matrix_;
    if (!factors_->factorised) {
        factors_->solver.set_mumps_struc(&m, factors_->mumps);
        // Set before the result is looked at, so that the destructor ends the MUMPS instance after
        // a failed factorisation too.
        factors_->factorised = true;
        // MUMPS reports errors as negative infog[0]; positive values are warnings and pass. The
        // failure goes through checked as status 1 to print the shared line, and the lambda is not
        // called.
        if (factors_->mumps.infog[0] < 0)
            return checked(1, m.dim, [](int) { return true; });
    }
    factors_->solver.mumps_compute(factors_->mumps);
    // The solution comes back in the matrix's rhs, over the right-hand side, so the caller must
    // fill rhs again before the next solve.
    std::copy(m.rhs, m.rhs + m.dim, x);
    return checked(0, m.dim, [x](int i) { return std::isfinite(x[i]); });
}

void read_solution_at_angle(const char* name, double angle, fem3d_Solution* solution,
                            Fem3d_Mesh* mesh)
{
    const OwnedFile file = open_solution_file(name);
    solution->read_nodal_solution(file.get(), angle, mesh);
    // The nodal read moves the file position, and the edge read starts again from the beginning of
    // the same file.
    std::rewind(file.get());
    solution->read_edge_solution(file.get(), angle, mesh);
}

void write_complex_primal_file(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const std::complex<double>* z)
{
    std::ofstream out = open_output_file(sys->primal_solution_name);
    fem3d_MapSolution map{sys, mesh, {}, nullptr};
    map.write_scalar_potential_complex(out, z);
    map.map_edge_solution_complex_dump(out, z, false);
}

bool any_force_domain(const Fem3d_Mesh* mesh)
{
    // A null mesh or a null domain list gives an empty walk and so false.
    for (const fem3d_Domain* d = mesh && mesh->domains ? mesh->domains->head : nullptr; d;
         d = d->next)
        if (d->force_computation())
            return true;
    return false;
}

} // namespace voluna::detail
