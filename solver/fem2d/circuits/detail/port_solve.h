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
#include <vector>

class Fem2d_Sys;
class Fem_Matrix;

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

} // namespace planix_circuits
