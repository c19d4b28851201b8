// The multiphysics driver: one chain per coupling type runs the run entries
// of a coupled problem's two analyses on their shared mesh, passing the
// points' temperatures, the elements' loss densities (W/m^3), the points'
// forces and the prestress on the mesh.
//
// Chains: electro-thermal (type 3: "sc" with "hct"), magneto-mechanical
// (4: "ms" with "elst"), magnetostatic-thermal (2: "ms" with "hcs"),
// time-harmonic magneto-thermal (2: "qms" with "hct"), transient
// magneto-thermal (2: linear e-oriented "qmst" with "hct"), transient
// magneto-mechanical (6: e-oriented "qmst" with "elst") and prestressed
// modal (5: "elst" with "ma"). The h-oriented, nonlinear, "Current"- or
// "Voltage"-driven field of the transient magneto-thermal chain, the
// parametric magneto-mechanical chain and chains with a motion list are
// not available in this build. The driver returns its chain's status: 0,
// the failed-solve status of a formulation, or the driver's refusals. An analysis of another
// problem type than its chain expects is refused with yException3D (4, 1050009) naming it. The
// chains run on the caller's process; under mpirun the other ranks join
// the MUMPS factorisations only.
#pragma once

#include <cstdio>

class Fem3d_Sys;
class fem3d_Coupling;
class fem3d_Solution;

class fem3d_MultiPhysics {
public:
    fem3d_Coupling* coupling = nullptr; // not owned
    FILE* file = nullptr;               // closed by the destructor
    double initial_temperature = 0.0;
    double** port_potentials = nullptr;       // one array of point-count doubles per port; owned
    double* saved_dirichlet_values = nullptr; // owned
    double excitation_period = 0.0;
    bool periodic_excitation = false;

    fem3d_MultiPhysics() = default;
    fem3d_MultiPhysics(const fem3d_MultiPhysics&) = delete;
    fem3d_MultiPhysics& operator=(const fem3d_MultiPhysics&) = delete;
    ~fem3d_MultiPhysics();

    // Runs the chain of the record's coupling type; its status.
    int fem3d_multi_physics(fem3d_Coupling* coupling_);
    // Stores a record; no chain reads it.
    void set_solution(fem3d_Solution* solution) { sol_ = solution; }

private:
    int magnetomechanics_solver(fem3d_Coupling* c);
    int magnetomechanics_parametric_solver(fem3d_Coupling* c);
    int magnetodynamicmechanics_solver(fem3d_Coupling* c);
    int prestressmodal_solver(fem3d_Coupling* c);
    int magnetostatic_thermal_solver(fem3d_Coupling* c);
    int magnetodynamic_thermal_solver(fem3d_Coupling* c);
    int electrothermal_solver(fem3d_Coupling* c);
    int transientmagnetodynamic_thermal_solver(fem3d_Coupling* c);
    // The magneto-mechanical chain's passes over a motion's steps.
    int magnetomechanics_motion(fem3d_Coupling* c, Fem3d_Sys* magnetic, Fem3d_Sys* elastic);

    // The period of the time-dependent Dirichlet values and of the current
    // sources (dt the field step), into excitation_period.
    void check_dirichlet_frequency_of_dirich(Fem3d_Sys* sys, double dt);
    void check_dirichlet_frequency_of_source(Fem3d_Sys* sys, double dt);
    // The system's port list, one port per distinct Dirichlet name; the
    // number of ports.
    int alternative_param_initiation(Fem3d_Sys* sys);
    void restore_initial_dirich_value(Fem3d_Sys* sys);
    void release_initial_dirich_value(Fem3d_Sys* sys);

    void free_port_potentials();

    fem3d_Solution* sol_ = nullptr;
    int n_ports_ = 0;
};
