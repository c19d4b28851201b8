// The rotating-machine solver of a model whose moving and stationary parts
// meet on a mortar interface without shared nodes. The moving part's
// matrices stay in its own frame; a motion step moves its twins (`moved`
// points) and recomputes the mortar projection R (nm rows of ns), through
// which the slave interface values follow from the master ones:
// s[j] = sum_i R[i][j] x[i], that is D s = M^T x. The record owns nothing;
// the callers set `sys` and `mesh`. Member order is read by other code.
#pragma once

#include <complex>
#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_Coupling;
class fem2d_CouplingList;
class fem2d_DofList;
class fem2d_Solution;

class fem2d_RotatingMachinary {
public:
    Fem2d_Sys* sys = nullptr;
    Fem2d_Mesh* mesh = nullptr;
    std::FILE* result_stream = nullptr;
    bool first_call = true;
    int num_force_domains = 0;
    int* force_domain_ids = nullptr;
    fem2d_DofList* coupled_list = nullptr;
    fem2d_CouplingList* couplings = nullptr;
    fem2d_Coupling* coupling = nullptr;
    double** slave_mass = nullptr;    // D: ns rows of ns
    double** master_slave = nullptr;  // M: nm rows of ns
    double** projection = nullptr;    // R: nm rows of ns
    int num_master = 0;
    int num_slave = 0;
    Fem_Matrix* moving_matrix = nullptr;
    Fem_Matrix* stationary_matrix = nullptr;
    Fem_Matrix* coupled_matrix = nullptr;
    double* slave_values = nullptr;
    double torque = 0.0;
    bool rebuild_sides = false;
    bool rebuild_coupling = true;
    double frequency = 0.0;
    int num_unknowns = 0;
    double* x = nullptr;
    std::complex<double>* cx = nullptr;
    double rotor_angle = 0.0;
    fem2d_Solution* solution = nullptr;
    bool non_linear = false;
    bool eddy_current = false;

    fem2d_RotatingMachinary() = default;

    void set_non_linear(bool on) { non_linear = on; }
    void set_solution(fem2d_Solution* s) { solution = s; }

    // D (ns x ns), M and R (nm x ns), rows allocated by the caller, from the
    // interface points' coupling entries of a plain mortar: D from the slave
    // points, M from the master points at their moved positions, R from
    // D R[i] = M[i] with D factorised once. Periodic slaves count under their
    // master's numbers. Throws yException2D when D is singular.
    void mortar_coupling_setup(double** D, double** M, double** R, fem2d_Coupling* c);
    // The same for a reverse (anti-periodic) mortar: the image of the
    // interface's end point folds onto its start point with the factor -1.
    void mortar_coupling_setup_reverse(double** D, double** M, double** R, fem2d_Coupling* c);
    // The list-1 vector a and the list-2 vector b of a coupled solution x
    // (slave interface values from R).
    void generate_total_sol(double* a, double* b, const double* xc, double** R, fem2d_Coupling* c);
    // Turns (shifts) the twins of the moving part's points by angle radians
    // about (cx, cy) (by (dx, dy)); step 1 starts from the mesh position,
    // later steps add to the twins' turn (shift).
    void update_mesh_rotation(double angle, double cx_, double cy_, int step);
    void update_mesh_translation(double dx, double dy, int step);
    // Speed at time t of a rotor of inertia J with viscous friction b under
    // a constant torque T, started from rest: (T / b)(1 - exp(-b t / J)).
    double update_anglevelocity(double J, double b, double T, double t);
};
