// The 3-D time-harmonic eddy-current formulation (problem type 3, code
// "qms") at one frequency: the e-oriented (a-v) form, edge unknowns of the
// vector potential with nodal scalar potentials in the eddy-current
// domains, curl-curl terms in the first value set and conductivity terms
// in the second (scaled by omega), solved as one complex system; domains
// with a B-H curve make it a relaxed fixed-point iteration with a secant
// line search on their effective (r.m.s.) curve.
//
// "Current" sources are carried by a steady-current pre-solve whose edge
// field becomes the eddy-current source, rotated by each source's phase;
// "Voltage" sources and "Current" sub-groups in parallel drive their
// conductors' circuit rows (the unit pre-solve field times each circuit
// current), solved by direct MUMPS on unsymmetric storage.
// The object borrows the system, the mesh and the solution record and owns
// the complex unknowns `cx_` while a solve runs. A failed solve maps
// nothing, prints an "Error: " line and makes the run entry return a
// non-zero status. The "dual" formulation is the h-oriented (t-omega) form,
// "both" runs the e-oriented form first; conductors moving with their
// domains' velocities (the Lorentz switch) take a real steady solve. A
// problem with ports hands its run to the circuit extraction (one
// frequency by direct solves; a sweep by the ladder model), one with
// circular coils to the dA/dt runs. Roads of later builds (the dA/dt field
// solver inside "qms", circuit rows in the h-oriented form) throw
// yException3D (11, 0) "... not available in this build".
#pragma once

#include <complex>
#include <cstdio>
#include <map>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;
namespace voluna::detail {
class DistributedEddyPasses;
}

class fem3d_EddyCurrent {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* log_file = nullptr;
    FILE* file = nullptr;
    double frequence_ = 0.0;
    int num_dofs = 0;
    std::complex<double>* cx_ = nullptr; // owned during a solve
    double* solution = nullptr;          // owned during a Lorentz solve
    fem3d_Solution* sol = nullptr;
    bool first_setup = true;
    bool nonlinear = false;
    int relaxation_mode = 0;

    fem3d_EddyCurrent() = default;
    fem3d_EddyCurrent(const fem3d_EddyCurrent& other) = delete;
    fem3d_EddyCurrent& operator=(const fem3d_EddyCurrent& other) = delete;
    ~fem3d_EddyCurrent();

    // The run entry: the system's status (0, or the failed-solve status). A
    // problem type other than 3 throws yException3D (4, 1050009).
    int fem3d_eddy_current(Fem3d_Sys* sys, Fem3d_Mesh* mesh, int sample);
    // One solve per frequency (parameter sample); 0, or the first failed
    // sample's status.
    int parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    void nonlinear_test();
    // Each phased source's edge source field: real r cos p, imaginary r sin p.
    void allocate_source_with_phase();
    void e_oriented_variable_management(fem3d_DofList& dofs);
    void e_oriented_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs, int iteration);
    void e_oriented_solver();
    void e_oriented_solution_map(int in_loop);
    // The real solve of conductors moving with their domains' velocities
    // (the Lorentz switch; direct MUMPS on unsymmetric storage), its map,
    // forces, energies and fluxes.
    void e_oriented_lorenz_solver();
    // The real scalar equation of the dA/dt model (e-oriented numbering)
    // into the first value set, solved and mapped by e_oriented_dadt_solver
    // (the primal file holds its real blocks); the edge sources are then
    // added to the edge solution.
    void e_oriented_equation_dadt_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    void e_oriented_dadt_solver();
    void e_oriented_solution_dadt_map(double* x);
    // Losses (kind 1) and magnetic energies (kind 2) at the phase t (rad).
    void e_oriented_energy_integration(double t);
    // The h-oriented (t-omega) form: the magnetic scalar potential outside
    // and the field strength in the eddy-current domains, with the cuts of
    // each conductor; the dual solution file holds its complex blocks.
    void h_oriented_variable_management(fem3d_DofList& dofs);
    void h_oriented_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    void h_oriented_solver();
    void h_oriented_solution_map();
    // Losses (kind 2) and energies (kind 1) of the h-oriented field at t.
    void h_oriented_energy_integration(double t);
    // The currents of the cuts that the "Current" panels cross (by cut
    // number); their edges' impressed field becomes the cut's current times
    // the edge's coefficient.
    std::map<int, double> h_oriented_cut_currents();
    // The secant line search of the relaxation loop along x_new - x_prev;
    // overwrites x_new (x_prev + eta (x_new - x_prev)). Always 0.
    int nl_equation_linesearch_fixed_point(double s0, double s1, std::complex<double>* x_new,
                                           std::complex<double>* x_prev, Fem_Matrix* matrix,
                                           fem3d_DofList& dofs, int iteration);
    // Nodal and edge values of the dual (primal) solution file at the
    // phase angle; a file that cannot be opened raises yException3D (3,
    // 1050017) naming it.
    void load_dual_solution(double angle);
    void load_primal_solution(double angle);
    void set_solution();
    void set_solution(fem3d_Solution* s) { sol = s; }

    bool cancelled() const { return cancelled_; }

private:
    // The dA/dt runs read the status of their induced-field solves.
    friend class fem3d_Da_Dt;
    bool stage(const char* text);
    // The opening of an e-oriented run: the starting message, the
    // variables stage and the variable management into dofs; false when
    // the run was cancelled there.
    bool open_e_oriented_run(fem3d_DofList& dofs);
    void refuse_later_roads() const;
    void refuse_nonlinear_h_oriented() const;
    void mark_source_groups();
    bool source_field_solve();
    // Whether a solve's status is a success; a cancel or a failure is
    // recorded (the failed-solve status) and answers false.
    bool solved(int status);
    // The complex system's solve; false after a cancel or a failure.
    bool solve_complex(Fem_Matrix& matrix);
    // The linear solve that every rank assembles for its own tetrahedra
    // under mpirun (voluna::detail::distributes_eddy_current) into cx_;
    // false after a cancel or a failure.
    bool solve_complex_distributed(const fem3d_DofList& dofs);
    void write_circuit_currents() const;
    // Nodal and edge values of the named solution file at the angle.
    void load_solution(const char* name, double angle);
    // The relaxed fixed-point iteration of B-H domains into cx_, its passes
    // on matrix or, while passes_ is set, on every rank's blocks; false
    // after a cancel or a failed solve.
    bool relaxation_loop(Fem_Matrix& matrix, fem3d_DofList& dofs);
    // The complex nodal, edge and circuit maps of cx_ onto the mesh.
    void map_in_loop();

    int status_ = 0;
    bool cancelled_ = false;
    bool in_sweep_ = false;
    voluna::detail::DistributedEddyPasses* passes_ =
        nullptr; // borrowed for a spread relaxation loop
};
