// Working data and helpers shared by the mortar runs of a rotating machine
// (the position sweeps and the time stepping): the coupling and mortar
// entry a run needs, its solution records, the torque probe and the
// coupled solve. The run owns its matrices and arrays; the records stay in
// the system's solution list.
#pragma once

#include "fem2d_Coupling.h"
#include "fem2d_DofList.h"
#include "fem2d_Force.h"
#include "fem2d_RotatingMachinary.h"
#include "fem2d_matrix_equation.h"

#include "detail/owned_matrix.h"
#include "fem_MumpsSequence.h"

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Mortar;
class fem2d_Solution;

namespace planix_motion {

inline constexpr const char* kNonlinearIteration = "nonlinear iteration=%d\n";
inline constexpr double kPi = 3.141592653589793;

// n_rows rows of n_columns values in one block, as the coupling set-up
// takes them.
template <class T> class RowBlock {
public:
    RowBlock(int n_rows, int n_columns)
        : data_(static_cast<std::size_t>(n_rows) * static_cast<std::size_t>(n_columns)),
          rows_(static_cast<std::size_t>(n_rows))
    {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            rows_[i] = data_.data() + i * static_cast<std::size_t>(n_columns);
    }
    T** get() { return rows_.data(); }

private:
    std::vector<T> data_;
    std::vector<T*> rows_;
};

// The system's mortar coupling; without one prints "Error: Not
// implemented!" and throws yException2D (11, 27).
fem2d_Coupling* mortar_coupling(const Fem2d_Sys& sys);
// The first mortar entry; throws yException2D (11, 28) without one, and
// (11, 35) for a turning sector interface across the 0 degree ray.
fem2d_Mortar& first_mortar(const Fem2d_Sys& sys);
// The first solution of the list, labels allocated, step 0, arrays
// allocated; an empty list gets one.
fem2d_Solution* start_record(Fem2d_Sys& sys, Fem2d_Mesh* mesh);
// The record of the next position or time step after `current`, its
// arrays starting from the current values so that the prescribed values
// (which only the numbering writes) carry over.
fem2d_Solution* next_record(fem2d_Solution* current, Fem2d_Mesh* mesh, int problem_type, int step);
// With the problem's direct solver, the coupled system through the solver
// front end (rank 0 holds it; under mpirun the other ranks serve its
// factorisation); false when the problem asks for the iterative road.
bool direct_solve(const Fem2d_Sys& sys, Fem_Matrix* K, double* out);
// The same for a sweep whose coupled matrix keeps its pattern: with MUMPS
// the analysis of the first position serves every later one.
bool direct_solve(const Fem2d_Sys& sys, Fem_Matrix* K, double* out, fem_MumpsSequence& mumps);

// Torque of the force domains about the origin by the energy derivative,
// and its file over time ("torque_at_EachStep.txt"), closed by the probe.
class TorqueProbe {
public:
    TorqueProbe(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    ~TorqueProbe();
    TorqueProbe(const TorqueProbe&) = delete;
    TorqueProbe& operator=(const TorqueProbe&) = delete;

    // The torque of `solution`; 0 without force domains.
    double at(fem2d_Solution* solution);
    void open_file() { force_.open_torque_file(); }
    // One line: the time and the last torque.
    void write(double t) { force_.write_torque_overtime(t); }

private:
    fem2d_Force force_;
    int n_ = 0;
    std::unique_ptr<int[]> ids_;
};

template <class T> void add_to(std::vector<T>& a, const std::vector<T>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
}

} // namespace planix_motion

struct fem2d_RotatingMachinary::MortarRun {
    fem2d_Coupling* coupling;
    fem2d_Mortar& mortar;
    const int nm, ns, n;
    planix_detail::OwnedMatrix K1, K2, K;
    planix_motion::RowBlock<double> D, M, R;
    std::unique_ptr<fem2d_matrix_equation> coupled;
    std::vector<double> x, s, dx, ds;
    // The coupled matrix is a congruence of the two sides' positive
    // definite stiffness matrices (the road the iterative fallback solves
    // by conjugate gradients), so it is factorised without pivoting.
    fem_MumpsSequence mumps{true};

    MortarRun(fem2d_Coupling* c, fem2d_Mortar& m)
        : coupling(c), mortar(m), nm(c->num_master_dofs()), ns(c->num_slave_dofs()),
          n(c->dofs->num_dofs()), D(ns, ns), M(nm, ns), R(nm, ns), x(static_cast<std::size_t>(n)),
          s(static_cast<std::size_t>(ns)), dx(static_cast<std::size_t>(n)),
          ds(static_cast<std::size_t>(ns))
    {
    }
};

struct fem2d_RotatingMachinary::HarmonicRun : fem2d_RotatingMachinary::MortarRun {
    std::vector<std::complex<double>> cx, cs, cdx, cds;

    HarmonicRun(fem2d_Coupling* c, fem2d_Mortar& m)
        : MortarRun(c, m), cx(static_cast<std::size_t>(n)), cs(static_cast<std::size_t>(ns)),
          cdx(static_cast<std::size_t>(n)), cds(static_cast<std::size_t>(ns))
    {
    }
};
