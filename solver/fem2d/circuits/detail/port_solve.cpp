// Factorise-once, restore and per-port solves of an extraction pass. Every
// iterative kind but the SSOR one scales the matrix in place, so all of them
// get the assembled values back before each port (restoring the unscaled
// values costs nothing for the SSOR kind). The
// complex systems are solved per port in double precision: the factorised
// complex instance of the core library works in single precision, which
// loses the small part of a flux linkage (the resistive part at low
// frequency) to rounding.
#include "circuits/detail/port_solve.h"

#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_matrix_equation.h"
#include "fem_MSolver.h"

#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/conductor_blocks.h"
#include "magnetic/detail/distributed_passes.h"

#include <algorithm>

namespace planix_circuits {

namespace {

std::vector<double> copy_of(const double* values, int n)
{
    return values != nullptr && n > 0 ? std::vector<double>(values, values + n)
                                      : std::vector<double>{};
}

void put_back(const std::vector<double>& saved, double* values)
{
    if (values != nullptr)
        std::copy(saved.begin(), saved.end(), values);
}

} // namespace

PortSolve::PortSolve(const Fem2d_Sys* sys, Fem_Matrix* matrix, bool complex_valued)
    : sys_(sys), matrix_(matrix), complex_(complex_valued)
{
    if (sys->use_direct_solver && sys->solver_method == 0 && !complex_) {
        mode_ = Mode::kFactorised;
        fem_MSolver solver;
        solver.set_mumps_struc(matrix_, real_);
        factorised_ = true;
    } else if (!sys->use_direct_solver) {
        mode_ = Mode::kRestore;
        diagonal_ = copy_of(matrix->diagonal, matrix->dim);
        terms_ = copy_of(matrix->terms, matrix->size);
        if (complex_) {
            diagonal2_ = copy_of(matrix->diagonal2, matrix->dim);
            terms2_ = copy_of(matrix->terms2, matrix->size);
        }
    }
}

PortSolve::~PortSolve()
{
    if (factorised_) {
        fem_MSolver solver;
        solver.mumps_end(real_);
    }
}

void PortSolve::restore()
{
    if (mode_ != Mode::kRestore)
        return;
    put_back(diagonal_, matrix_->diagonal);
    put_back(terms_, matrix_->terms);
    if (complex_) {
        put_back(diagonal2_, matrix_->diagonal2);
        put_back(terms2_, matrix_->terms2);
    }
}

void PortSolve::solve(double* x)
{
    if (mode_ == Mode::kFactorised) {
        fem_MSolver solver;
        solver.mumps_compute(real_); // solves in place in the matrix's rhs
        std::copy_n(matrix_->rhs, matrix_->dim, x);
        return;
    }
    fem_MSolver solver;
    solver.solver(matrix_, x, nullptr, sys_->use_direct_solver, sys_->solver_method, sys_->progress,
                  sys_->tolerance, sys_->max_iterations, sys_->krylov_dimension, 0, true);
}

void PortSolve::solve(std::complex<double>* z)
{
    fem_MSolver solver;
    solver.solver(matrix_, nullptr, z, sys_->use_direct_solver, sys_->solver_method, sys_->progress,
                  sys_->tolerance, sys_->max_iterations, sys_->krylov_dimension, 0, true);
}

StiffnessPortSolve::StiffnessPortSolve(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                                       Fem_Matrix* matrix, bool nodal_values)
    : matrix_(matrix)
{
    using planix::magnetic::DistributedPasses;
    if (DistributedPasses::applies(*sys, *mesh, list, false))
        spread_ = std::make_unique<DistributedPasses>(sys, mesh, list, sys->verbose);
    if (spread_)
        planix::magnetic::size_rhs_only(matrix, list, sys);
    else
        planix::formulations::size_matrix(matrix, list, sys);
    equation_ = std::make_unique<fem2d_matrix_equation>(sys, mesh, matrix, &list, sys->formulation,
                                                        nodal_values);
    if (!spread_) {
        equation_->vector_potential_matrix_assembly(-1.0, true, nullptr);
        solve_ = std::make_unique<PortSolve>(sys, matrix, false);
    }
}

StiffnessPortSolve::~StiffnessPortSolve() = default;

void StiffnessPortSolve::start_port()
{
    if (solve_)
        solve_->restore();
    matrix_->set_rhs_zero();
}

void StiffnessPortSolve::solve(double* x)
{
    if (solve_) {
        solve_->solve(x);
    } else if (!factorised_) {
        spread_->solve_linear(matrix_->rhs, x);
        factorised_ = true;
    } else {
        spread_->substitute(matrix_->rhs, x);
    }
}

} // namespace planix_circuits
