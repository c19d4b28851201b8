// Steps the backward-Euler roads of the 3-D transient magnetics share: the
// two value sets of an assembly matrix A (K in the first, M in the second)
// sized in the system's storage, the step matrix S = theta K + M / dt on
// A's pattern, the product M x in either storage and the diagnostic line
// of a vector's first non-zero entry. In coordinate storage every stored
// entry (the diagonal included) sits in `terms`; symmetric storage keeps
// the diagonal apart.
#pragma once

#include <cstdio>
#include <memory>

class Fem3d_Sys;
class Fem_Matrix;
class fem3d_matrix_equation;

namespace voluna::detail {

// A's pattern and two value sets for n unknowns and nz stored entries
// (symmetric: the off-diagonal ones; coordinate: all of them).
void size_two_sets(Fem_Matrix& a, int n, int nz, bool coordinate);
// S with A's pattern (copied) and its own zeroed values and right-hand side.
void size_like(const Fem_Matrix& a, Fem_Matrix& s);
// S = theta K + M / dt, entry by entry (diagonal included).
void step_values(const Fem_Matrix& a, Fem_Matrix& s, double theta, double dt);
// y = M x, M the second set of A.
void conductivity_product(Fem_Matrix& a, const double* x, double* y);
// y = K x, K the first set of A.
void stiffness_product(Fem_Matrix& a, const double* x, double* y);
// " row=%d, <name>=%e, time=%f" for the first non-zero entry of v
// (nothing when every entry is 0).
void print_first_nonzero(const char* name, const double* v, int n, double t);

struct StepTableCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using StepTable = std::unique_ptr<std::FILE, StepTableCloser>;
// The step table table_Circuit_Current.txt in the problem's folder, created;
// one that cannot be created is the run's output-file error.
StepTable open_step_table(const Fem3d_Sys* sys);

// The impressed sources (current densities, field intensities, flux
// densities) of the elements that edge_element_rhs_update leaves out (those
// outside the conductors that a "Current" source drives), at the sources'
// present time, into the equation's first right-hand side.
void add_impressed_sources(fem3d_matrix_equation& equation);

} // namespace voluna::detail
