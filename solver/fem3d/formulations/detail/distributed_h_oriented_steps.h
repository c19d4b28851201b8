// The linear h-oriented transient steps under mpirun, assembled by every
// rank for its own tetrahedra on the real h-oriented kernel: one system
// whose pass values give alpha K + beta M (K the resistivity curl-curl, M
// the permeability's edge mass, point-edge coupling and point stiffness).
// The static level M x_0 = b(0) holds the cut rows; the step matrix
// M / dt + theta K is factorised once and then substituted. The sources'
// right-hand sides b(t) stay with rank 0, which forms them as before.
#pragma once

#include <memory>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_DofList;
class fem_DistributedSystem;

namespace voluna::detail {

// Whether the linear h-oriented steps of sys on mesh (numbered in dofs) are
// assembled by every rank: the conditions of the h-oriented eddy currents.
bool distributes_h_oriented_steps(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs);

class DistributedHOrientedSteps {
public:
    // The fixed values must be in the points' and edges' solution arrays;
    // the edges' impressed field is not packed (b(t) comes from rank 0).
    DistributedHOrientedSteps(Fem3d_Mesh* mesh, const fem3d_DofList& dofs);
    ~DistributedHOrientedSteps();
    DistributedHOrientedSteps(const DistributedHOrientedSteps&) = delete;
    DistributedHOrientedSteps& operator=(const DistributedHOrientedSteps&) = delete;

    // The static level M x = rhs (n entries) with the rows held (each
    // inside the system) at 0: a unit diagonal, zero row, column and
    // right-hand side. 0, or non-zero after the front end's "Error: " line;
    // a rank's failed assembly throws as fem_DistributedSystem::solve does.
    int solve_static(std::vector<int> held, const double* rhs, double* x);
    // (theta K + M / dt) x = rhs: the first call for (theta, dt) factorises,
    // later ones substitute. dt in s; status as solve_static's.
    int solve_step(double theta, double dt, const double* rhs, double* x);
    // y = M x (n entries each).
    void mass_product(const double* x, double* y);

private:
    int solve(std::vector<double> pass, const std::vector<int>& held, const double* rhs, double* x);

    int n_;
    double tetrahedra_;
    std::unique_ptr<fem_DistributedSystem> system_;
    std::vector<double> step_; // the (theta, 1 / dt) of the kept factors
};

} // namespace voluna::detail
