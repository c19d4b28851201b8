// The induced-field (dA/dt) runs of the 3-D library: the Cauer ladder
// network of a conductor arrangement (alternate magnetostatic and induced
// electric-field stages condensed into ladder values R_L = (R0, L1, R1,
// ..., L5), stepped in time with a VTK file per step and its impedance at
// six frequencies) and the induced field of coils (the source field of the
// model's sources, or the closed-form vector potential of circular coils
// by complete elliptic integrals, then one dA/dt solve).
//
// The object borrows system, mesh and log stream. Its stage arrays are
// made at the start of fem3d_CLN and released at its end (null outside a
// run); the assignment copies the pointers, so copies share them. A stage
// of zero energy is refused naming the stage (yException3D (4, 1050009));
// a problem type without a procedure gives its message and status 1.
#pragma once

#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;

class fem3d_Da_Dt {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* log_file = nullptr;
    double theta = 1.0;
    double time_step = 0.0;
    double* circuit_solution = nullptr;  // loop currents of the last circuit step
    double impedance[2] = {0.0, 0.0};    // real part, imaginary part / omega
    double** a_stages = nullptr;         // 5 edge arrays (by edge id)
    double** source_stages = nullptr;    // 5 edge arrays
    double* work_edge_field = nullptr;   // 1 edge array
    double** potential_stages = nullptr; // 5 point arrays (by point id)
    double* R_L = nullptr;               // 10 ladder values
    double** step_vectors = nullptr;     // 5 arrays of 10
    double** e_stages = nullptr;         // 5 edge arrays
    double k_table[1000] = {};           // K(i / 1000), six decimals
    double e_table[1000] = {};           // E(i / 1000), six decimals

    // Fills the two tables by their power series (n up to 150).
    fem3d_Da_Dt();
    fem3d_Da_Dt& operator=(const fem3d_Da_Dt& other);

    // Problem type 2: fem3d_CLN, 3: fem3d_humanbrain; others print
    // " problem definition incompatible" and give 1. A failed solve gives
    // its status.
    int fem3d_dadt(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    int fem3d_CLN(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    int fem3d_humanbrain(Fem3d_Sys* sys, Fem3d_Mesh* mesh);

    // The ladder of n stages as n loop currents stepped in time (theta
    // scheme at 500 kHz, 20 steps a period, the system's frequency set to
    // it); v[s] holds step s's voltages over R_k (even) and currents in
    // L_k (odd).
    void solve_pure_circuit(int n, double* rl, double** v, int steps);
    // One VTK file per step of the field sum_(j >= 1) E_j v_s[2 j].
    void reconstruct_and_write_to_vtk(Fem3d_Mesh* mesh, int n, double** e, double** v, int steps);
    // Z(omega) = R0 + j omega L1 || (R1 + j omega L2 || ...): out[0] its
    // real part, out[1] its imaginary part over omega.
    void calculate_R_L_bzdon_omega(int n, double omega, double* rl, double* out);
    // K(k) and E(k) from the tables (linear between entries; the last
    // entry above 0.999). k outside [0, 1] throws yException3D (10, 2).
    double ellipke1(double k);
    double ellipke2(double k);
    void calculate_e_field_with_A_and_phi(Fem3d_Mesh* mesh, double unused, double* out);
    void assgin_e_to_edge_source(Fem3d_Mesh* mesh, double a, double b);
    void convert_edge_j_to_face_j(Fem3d_Mesh* mesh);

private:
    struct Stages;
    double table_value(const double* table, double k) const;
    // The source field of the model's "Current" and "Voltage" sources;
    // false after a failed solve (status set) or a cancel.
    bool source_field(int formulation, bool uniform, int& status);
    void add_coil_loops();
};
