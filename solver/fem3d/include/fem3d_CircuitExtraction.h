// Lumped circuit parameters between the ports of a 3-D problem: for every
// port a unit excitation, the field solve, and the charge, current or flux
// that every port collects, stored row by row in the ports' parameter
// records (record q of port p is entry (p, q)) and written to the
// lumped-solution file beside the problem.
//
// The object borrows the system and the mesh; it owns only
// point_ref_backup. The ports, their parameter records and the Dirichlet
// and terminal entries it adds live in the system. Extraction runs on rank
// 0; under mpirun the other ranks join its MUMPS factorisations.
//
// Files (the problem base output/Kor):
//   output/Kor_primal_solution_lumped_capacitance   (problem type 0)
//   output/Kor_primal_solution_lumped_resistance[0] (problem type 1)
//   output/Kor_primal_solution_lumped_inductance    (problem type 2)
//   output/Kor_primal_solution_lumped_resistance_inductance (problem type 3)
//   output/_node_port_src_<n>, output/_A_field_<n>
// A file that cannot be opened, or a value that does not parse, throws
// yException3D (3, 1050017) naming the path, or (10, 2) naming the line.
#pragma once

#include <complex>
#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem_Circuit_Port;

class fem3d_CircuitExtraction {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* log_file = nullptr;
    int floating_count = 0;
    int* point_ref_backup = nullptr; // owned
    unsigned char port_flag = 0;

    fem3d_CircuitExtraction() = default;
    fem3d_CircuitExtraction(const fem3d_CircuitExtraction&) = delete;
    fem3d_CircuitExtraction& operator=(const fem3d_CircuitExtraction&) = delete;
    ~fem3d_CircuitExtraction();

    // Chooses the extraction by the problem type (0 capacitance, 1
    // resistance, 2 inductance, 3 resistance and inductance). Returns 0, or
    // the failed-solve status; another problem type throws yException3D
    // (4, 1050009).
    int fem3d_circuit_parameter_extraction(Fem3d_Sys* sys, Fem3d_Mesh* mesh);

    // The lumped-solution file of the system's problem type (see above).
    void lumped_solution_map(int formulation, int sensitivity, int index, int second_index);
    // Reads the blocks of the problem type into the parameter records.
    void read_lumped_solution(FILE* file, int unused);
    // Node-port source of port n: the points' nodal solution / current.
    void field_file_name_nodeport_src(int port, double current);
    // Target 0: into the point list's source array, 1: its second array
    // (the caller's; a missing one throws yException3D (10, 4)).
    void read_nodeport_src(int port, int target);
    void register_A_solution(int n, double divisor);
    // Flag 0 reads the file into the edge source array; another flag only
    // checks that it opens.
    void read_A_solution(int n, int flag);

    // The file names (exposed for the run wrapper and the tests).
    static const char* lumped_suffix(int problem_type);
    const char* problem_folder_text();

    // Extraction, one member per kind. Every kind needs ports with a first
    // panel (else yException3D (3, 1050031)).
    int capacitance_extraction_with_external_port();
    // The hand-over of a formulation entry whose problem has ports: the
    // capacitance (problem type 0) or resistance (1) extraction on sys.
    static int extract_for(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    int resistance_extraction_with_external_port();
    // Magnetostatic (problem type 2) inductance matrix by voltage boundary
    // conditions: a == 0 solves the ports' steady-current sources first (a
    // == 1 reads the node-port files of an earlier run). Needs a Dirichlet
    // boundary to ground the terminals. Writes the lumped file without and
    // with the suffix a; returns 0 (also on a cancel) or the failed-solve
    // status. "dual" and "both", which take the scalar potential, hand the
    // run to the extraction by current sources.
    int inductance_extraction_with_external_port_by_voltage_bcd(int a);
    // The same matrix by current sources: per port a "Current" source of
    // 1 A on its first panels (-1 A on its second), the steady-current dual
    // of those sources as the edge source of the field solves, and the
    // fluxes the ports' unit currents link: the vector potential's
    // (LumpedComplexSolution(1)), the scalar potential's ("dual",
    // LumpedComplexSolution(0)) or both. Writes the lumped file once;
    // returns 0 (also on a cancel) or the failed-solve status.
    int inductance_extraction_with_external_port();
    // The older member on ports made from the conductor domains: the
    // vector scheme with the source field of the problem's "Current" and
    // "Voltage" sources; "dual" the scalar scheme, each port's field from
    // the coils named after it (the cut fluxes into the records named after
    // the ports); "both" the two. Writes no file. Returns 0 or the
    // failed-solve status.
    int inductance_extraction();
    // Eddy-current (problem type 3) resistance and inductance matrices at
    // the system's frequency (0 runs at 50 Hz) by voltage boundary
    // conditions: a == 0 solves the ports' steady-current sources first.
    // Entry (p, q) holds (L in H, R in ohm) in cvalue; the lumped file is
    // written without and with the suffix a. Returns 0 (also on a cancel)
    // or the failed-solve status; the h-oriented formulation and
    // coordinate storage throw "not available".
    int resistance_inductance_extraction_with_external_port_by_voltage_bcd(int a);
    // The same matrices at every step of the system's frequency sweep by a
    // ladder model: one factorisation of K + 100 M, seven field vectors
    // and a seven-stage ladder per port, the small ladder circuit at each
    // frequency (a step at omega <= 1e-9 takes the static field and the
    // direct-current values). One lumped file per step and an unsuffixed
    // one with the last. Returns 0 (also on a cancel) or the failed-solve
    // status; a stage of zero value throws yException3D (4, 1050009).
    int resistance_inductance_extraction_by_block_bilanczos();
    // The ladder circuit of n stages at angular frequency omega driven by v
    // at stage 0: I_i = L_i x_i and J_i = x_i - x_(i+1) (J_(n-1) = x_(n-1))
    // of Z x = (v, 0, ...), Z tridiagonal with Z_ii = L_i + j omega (R_(i-1)
    // + R_i) and Z_(i,i+1) = Z_(i+1,i) = -j omega R_i. The int and the
    // second real are not read. Sets the system's direct-reuse flag.
    void solve_pure_circuit_frequency(int n, const double* L, const double* R,
                                      std::complex<double>* I, std::complex<double>* J, int unused,
                                      double omega, double unused_shift, double v);

    // Port set-up.
    void ms_md_circuit_param_initiation_with_external_port();
    // Ports from the conductor domains that touch a source panel (the
    // system's ports replaced), each with a record per conductor domain.
    void ms_md_circuit_param_initiation();
    void build_terminal_list_by_multi_port();

    // Point references around the charge integral of a Dirichlet port.
    void restore_point_list_ref(int panel);
    void release_point_list_ref();

private:
    int nodal_port_extraction(bool capacitance);
    // The current-source way's steps: the ports' "Current" sources, one
    // port's unit-current edge potential into field (its cuts through the
    // air with cuts_through_air); one port's field solve and its fluxes:
    // the vector potential's linked fluxes, or port j's scalar potential
    // and its cut fluxes with every port's stored potential. Each returns
    // 0, the failed-solve status, or -1 on a cancel.
    void add_port_current_sources();
    int port_current_field(const fem_Circuit_Port& port, double* field, bool cuts_through_air);
    int port_linked_fluxes(fem_Circuit_Port& port, const double* field);
    // resistance: the stored potential whose resistance with each port's
    // pairs with its cut flux (-1: the cut flux itself).
    int port_cut_fluxes(fem_Circuit_Port& port, int j, int resistance);
    // The steady-current dual of the sources as they stand into field.
    int current_field(double* field, bool cuts_through_air);
    // The older member's source fields: the steady-current dual of the
    // problem's coils (plain, then with their current made uniform) into
    // the edge source array; for its scalar pass, port k's from the coils
    // whose name begins with the port's at 1 A and the others at 0 (their
    // values put back) into fields[k]. 0, the failed-solve status, or -1
    // on a cancel.
    int conductor_source_field();
    int named_source_fields(double* const* fields);
    int status_ = 0;
    char folder_[256] = {};
};
