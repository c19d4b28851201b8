// The h-oriented transient steps under mpirun, assembled by every rank for
// its own tetrahedra on the real h-oriented kernels: one system whose pass
// values give alpha K + beta M (K the resistivity curl-curl, M the
// permeability's edge mass, point-edge coupling and point stiffness). The
// static level M x_0 = b(0) holds the cut rows; the linear step matrix
// M / dt + theta K is factorised once and then substituted. With B-H
// domains every fixed-point pass sends each tetrahedron's secant
// permeability, which rank 0 takes as its nonlinear assembly does, and
// refactorises; held rows or not, every pass keeps the one pattern and its
// analysis. Those many factorisations also hold the potential's free
// constant (the first point unknown at 0), so that none meets its null
// pivot; the records' potentials may then differ from rank 0's by a
// constant, as the pivots leave them. The sources' right-hand sides b(t)
// stay with rank 0, which forms them as before.
#pragma once

#include <memory>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_DofList;
class fem3d_Element;
class fem_DistributedSystem;

namespace voluna::detail {

// Whether the h-oriented steps of sys on mesh (numbered in dofs) are
// assembled by every rank: the conditions of the h-oriented eddy currents,
// but that voltage-driven coils may drive them (rank 0 scales their unit
// source field by the voltage in b(t); no circuit row enters the matrix).
bool distributes_h_oriented_steps(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                  const fem3d_DofList& dofs);

class DistributedHOrientedSteps {
public:
    // The fixed values must be in the points' and edges' solution arrays;
    // the edges' impressed field is not packed (b(t) comes from rank 0).
    // secant: the steps of B-H domains, whose permeabilities secant_pass
    // sets (the materials' own until then). The potential's constant, which
    // the steps leave free, is held at the lowest point unknown.
    DistributedHOrientedSteps(Fem3d_Mesh* mesh, const fem3d_DofList& dofs, bool secant = false);
    ~DistributedHOrientedSteps();
    DistributedHOrientedSteps(const DistributedHOrientedSteps&) = delete;
    DistributedHOrientedSteps& operator=(const DistributedHOrientedSteps&) = delete;

    // The permeabilities of the fixed-point pass `step` (1 the first) of
    // the steps' form or the static form, at the mesh's present field, as
    // h_oriented_non_linear_matrix_assembly(_ms) takes them (each saturable
    // tetrahedron's field strength stored), for the solves and products
    // that follow; the kept factors are dropped. Needs secant; a missing
    // curve or a permeability that is not positive and finite throws
    // yException3D, as the assembly does.
    void secant_pass(int step, bool static_form);
    // The static level M x = rhs (n entries) with the rows held (each
    // inside the system) at 0: a unit diagonal, zero row, column and
    // right-hand side. 0, or non-zero after the front end's "Error: " line;
    // a rank's failed assembly throws as fem_DistributedSystem::solve does.
    int solve_static(std::vector<int> held, const double* rhs, double* x);
    // (theta K + M / dt) x = rhs: the first call for (theta, dt) and the
    // pass factorises, later ones substitute. dt in s; status as
    // solve_static's.
    int solve_step(double theta, double dt, const double* rhs, double* x);
    // y = M x (n entries each).
    void mass_product(const double* x, double* y);

private:
    // [alpha, beta, tetrahedra, the secant permeabilities, held rows].
    std::vector<double> pass(double alpha, double beta, const std::vector<int>& held) const;
    int solve(const std::vector<double>& pass, const double* rhs, double* x);

    Fem3d_Mesh* mesh_;
    int n_;
    std::vector<fem3d_Element*> elements_; // the kept tetrahedra, in mesh order
    bool secant_;
    std::vector<double> permeability_; // secant: by tetrahedron, mu times the length scale
    std::vector<int> constant_;        // the row that holds the potential's free constant, if any
    std::unique_ptr<fem_DistributedSystem> system_;
    std::vector<double> step_; // the (theta, 1 / dt) of the kept factors
};

} // namespace voluna::detail
