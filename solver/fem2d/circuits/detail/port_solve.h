// The solve of one extraction pass: one assembled matrix, one right-hand
// side per port. With MUMPS (direct solver, kind 0) the matrix is analysed
// and factorised once and every port costs one substitution; the iterative
// solvers, most of which scale the matrix in place, get the assembled
// values back before each port; any other direct solver solves each port
// on the matrix as it stands.
#pragma once

#include <cmumps_c.h>
#include <dmumps_c.h>

#include <complex>
#include <memory>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_matrix_equation;

namespace planix::magnetic {
class DistributedPasses;
}

namespace planix_circuits {

class PortSolve {
public:
    enum class Mode { kFactorised, kRestore, kEach };

    // Takes the mode from the system's solver settings; the matrix is
    // assembled (both value sets when complex) and must outlive this object.
    // In the factorised mode the factorisation happens here.
    PortSolve(const Fem2d_Sys* sys, Fem_Matrix* matrix, bool complex_valued);
    // Ends the MUMPS instance of the factorised mode.
    ~PortSolve();
    PortSolve(const PortSolve&) = delete;
    PortSolve& operator=(const PortSolve&) = delete;

    Mode mode() const { return mode_; }
    // Puts the assembled values back (restore mode only; otherwise nothing).
    void restore();
    // Solves for the matrix's right-hand side into x (n doubles).
    void solve(double* x);
    // Solves for rhs + i rhs2 into z (n complex values).
    void solve(std::complex<double>* z);

private:
    const Fem2d_Sys* sys_;
    Fem_Matrix* matrix_;
    bool complex_;
    Mode mode_ = Mode::kEach;
    bool factorised_ = false;
    DMUMPS_STRUC_C real_{};
    std::vector<double> diagonal_, terms_, diagonal2_, terms2_;
};

// The ports' solves of a magnetostatic extraction pass on the vector
// potential's stiffness. Under mpirun every rank may assemble the stiffness
// of its own triangles (factorised at the first port, substituted for the
// others) while rank 0 forms only the ports' right-hand sides; otherwise
// rank 0 assembles the stiffness into the matrix and PortSolve solves.
class StiffnessPortSolve {
public:
    // matrix (empty, outliving this object) is sized here: the right-hand
    // side alone when spread; nodal_values as the matrix equation takes it.
    StiffnessPortSolve(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, Fem_Matrix* matrix,
                       bool nodal_values);
    ~StiffnessPortSolve();
    StiffnessPortSolve(const StiffnessPortSolve&) = delete;
    StiffnessPortSolve& operator=(const StiffnessPortSolve&) = delete;

    // Rank 0's equation on the matrix, for a port's right-hand side.
    fem2d_matrix_equation& equation() { return *equation_; }
    // Before a port: the assembled values back, the right-hand side zero.
    void start_port();
    // x = K^-1 of the matrix's right-hand side (the list's unknowns).
    void solve(double* x);
    // The ranks' passes when spread (null on rank 0's road). A solve of
    // another matrix on them (a Newton pass, frozen permeabilities) takes
    // their factors: refactorise() then before the next port.
    planix::magnetic::DistributedPasses* spread() { return spread_.get(); }
    // The next solve factorises the stiffness again.
    void refactorise() { factorised_ = false; }

private:
    Fem_Matrix* matrix_;
    std::unique_ptr<planix::magnetic::DistributedPasses> spread_;
    std::unique_ptr<fem2d_matrix_equation> equation_;
    std::unique_ptr<PortSolve> solve_;
    bool factorised_ = false;
};

} // namespace planix_circuits
