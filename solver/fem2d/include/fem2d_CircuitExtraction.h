// Lumped circuit parameters between the ports of a 2-D problem. Made per
// call on the caller's stack; the caller stores the problem container and
// the mesh into the first two members. It owns nothing but its embedded
// magnetostatic object: the matrices are freed by the routines that make
// them, the ports stay with the problem container.
//
// Port i is driven by a unit excitation (1 V on its terminals, or 1 A in
// its conductors), every other port by none; the response of every port j
// is entry j of port i's parameter chain. One matrix is assembled per pass
// and reused for every port (factorised once with the direct solver).
#pragma once

#include "fem2d_MagnetoStatic.h"

#include <cstdio>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_PortList;
class fem2d_Solution;

class fem2d_CircuitExtraction {
public:
    Fem2d_Sys* fem2d_sys = nullptr;   // not owned
    Fem2d_Mesh* fem2d_mesh = nullptr; // not owned
    std::FILE* log_file = nullptr;    // copy of the problem's log
    fem2d_MagnetoStatic magnetostatic;
    Fem_Matrix* stiffness_matrix = nullptr; // not owned
    Fem_Matrix* stiffness_backup = nullptr; // not owned
    bool nonlinear_flag = false;

    fem2d_CircuitExtraction();
    fem2d_CircuitExtraction(const fem2d_CircuitExtraction&) = delete;
    // Member by member, pointers shared; the embedded magnetostatic object
    // copies its own link matrix.
    fem2d_CircuitExtraction& operator=(const fem2d_CircuitExtraction& other);
    // Destroys the magnetostatic object; frees nothing else.
    ~fem2d_CircuitExtraction();

    // Stores both pointers and the problem's log, then runs the terminal
    // capacitance extraction. Returns 0.
    int fem2d_circuit_parameter_extraction(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    // Capacitances between the terminal Dirichlet boundaries; the rows stay
    // in the new port list and are printed, no file is written.
    void capacitance_extraction();
    // Capacitance matrix (fF per metre of depth) between the problem's
    // ports, written to the lumped-solution file; then the adjoint
    // capacitance sensitivities when the problem lists sensitive
    // parameters. A port list whose count differs from its chain throws
    // yException2D (11, 31). A cancel by the host ends the extraction
    // without a lumped file (and removes the partial sensitivity files).
    void capacitance_extraction_with_external_port();
    // Inductance matrix (H) between the ports. solution (may be null)
    // receives the maps and has its arrays freed at the end; dofs (may be
    // null) is the caller's and kept; step >= 0 is appended to the file name.
    void inductance_extraction_with_external_port(fem2d_Solution* solution, fem2d_DofList* dofs,
                                                  int step);
    // Complex flux linkage per ampere per metre of depth at the problem
    // frequency: the mean complex potential over each port's conductors for
    // a uniform impressed current density of 1 A over the driven port. A
    // port without conductor area throws yException2D (11, 33).
    void resistance_inductance_extraction_with_external_port();

    // A new port list (replacing the problem's) with one port per terminal
    // Dirichlet entry, each with one entry per Dirichlet entry.
    void circuit_param_initiation();
    // Every port gets one entry per port, copying that port's ids and name.
    // Entries left by an earlier extraction are replaced. A count that
    // differs from the chain throws yException2D (11, 31).
    void circuit_param_initiation_with_external_port();
    // A new port list with one port per conductor domain.
    void ms_circuit_param_initiation();
    // Replaces the ports by one port per terminal Current or CurrentDensity
    // source, with the domains of its reference faces and their signs.
    void generate_port_from_source_terminals();
    // Does nothing.
    void circuit_param_print(int flag);
    // Writes the rows of all ports to the case's lumped-solution file
    // (name and sections by problem type, formulation and the flags). A file
    // that cannot be created throws yException2D (10, 5) naming it.
    void lumped_solution_map(int formulation, int sensitivity, int index, int step);

    // --- motor applications (three-phase permanent-magnet machines) ---------
    // d-q inductance maps over the sampled parameters "I_effi_map" (RMS
    // phase currents) and "e_angle_effi_map" (current angles, degrees): per
    // grid point the full solve (magnets and armature) gives the apparent
    // inductances and the torque, then the magnets are switched off and the
    // armature alone is solved with the permeability frozen at the working
    // point. Printed and written to project_folder/"Ldq.csv". An axis
    // without current (0 or 90 degrees) gets inductance 0 and a "Warning:"
    // line. Magnets, source values and frozen flags are put back at the end.
    // Refused with yException2D: a missing grid parameter (10, 2), no
    // solution record (10, 4), formulation 1 (11, 35).
    void inductance_extraction_motorapp_FPM();
    // The fixed grid (400 and 515 A; 30, 45, 50 and 80 degrees): incremental
    // and apparent d-q inductances by a 1 A difference of pure d and pure q
    // excitations (magnets left on), one VTK file per port rewritten by each
    // solve, the table printed. Refused like the maps above.
    void inductance_extraction_motorapp2();
    // Phase-port (A, B, C) inductances at every position of the first
    // motion, which must turn the rotor (else yException2D (11, 35)); one
    // solution record per position, the last position's matrix stays in
    // the port entries. A phase with more coil sources than a third of all
    // throws yExceptionLib (3, 1050031).
    void extraction_rotation_motorapp(Fem2d_Sys* sys, Fem2d_Mesh* mesh);

private:
    fem2d_PortList* ports() const;
    void capacitance_primal_pass();
    void capacitance_dual_pass();
    // Current-density sources for port domains without one; the conductor
    // area of every port (inductance: its forward conductors; otherwise
    // every domain driven with the port's source).
    std::vector<double> port_sources_and_areas(bool inductance);
    void inductance_pass(fem2d_MagnetoStatic& ms, fem2d_DofList& dofs,
                         const std::vector<double>& areas);
    void resistance_inductance_pass(const std::vector<double>& areas);

    // Unit-current inductances between the ports at the present position
    // (stiffness_matrix sized by the caller for dofs).
    void inductance_extraction_motorapp(fem2d_DofList& dofs);
    // The port list replaced by A, B, C (coil sources by exact name) or by
    // D, Q (every coil source); the old list is freed.
    void circuit_param_initiation_motorapp();
    void circuit_param_initiation_motorapp_dq_port();

    friend class fem2d_ElectroStatic; // reads cancelled_ after the extraction

    bool cancelled_ = false; // the host cancelled the current extraction
};
