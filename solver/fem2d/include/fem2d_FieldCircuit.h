// The field-circuit solver: the 2-D vector potential stepped in time together
// with the currents of voltage-driven series R-L circuits. The coupled unknown
// vector is the n field unknowns of the vector-potential numbering followed
// by one current per circuit, in the order of the problem's circuit list. The
// object is made per run; it points at the problem, the mesh and the current
// solution record without owning them, and owns the voltage file's name, the
// link matrix of the conductor cuts and the unknown arrays of its solves.
#pragma once

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_BndcdList;
class fem2d_DofList;
class fem2d_Solution;
namespace planix_circuits {
class CoupledSystem;
class RowArray;
} // namespace planix_circuits

class fem2d_FieldCircuit {
public:
    Fem2d_Sys* fem2d_sys = nullptr;   // not owned
    Fem2d_Mesh* fem2d_mesh = nullptr; // not owned
    std::FILE* solution_file = nullptr;
    std::FILE* voltage_file = nullptr;
    char* voltage_file_name = nullptr; // owned
    int write_voltage = 0;             // 1: each source update appends a line to voltage_file
    int num_dofs = 0;
    double* field_x = nullptr;   // n field unknowns, the input of the solution map
    double* coupled_x = nullptr; // n + m unknowns of the single theta step
    double time = 0.0;           // s
    bool nonlinear_flag = false;
    bool diode_flag = false;
    double end_time = 0.0; // s
    double theta = 1.0;
    int num_field_dofs = 0;
    int num_unknowns = 0;
    double time_step = 0.0; // s
    int n_cuts = 0;
    double** link_matrix = nullptr; // owned, n_cuts + 1 rows of n_cuts values
    fem2d_Solution* solution = nullptr;

    fem2d_FieldCircuit();
    // Frees the voltage file's name, the link matrix and the unknown arrays,
    // and closes the voltage file when a solve left it open.
    ~fem2d_FieldCircuit();
    fem2d_FieldCircuit(const fem2d_FieldCircuit&) = delete;
    // Every member; the owned name, link matrix and unknown arrays are
    // copied, so each object frees only its own. Open files stay with the
    // source.
    fem2d_FieldCircuit& operator=(const fem2d_FieldCircuit& other);

    // Entry: numbers the unknowns and runs the coupled time stepping of the
    // problem's circuits (linear, or Newton on field and currents together
    // when a domain is nonlinear). Returns 0. Errors are yException2D; a
    // conductor moving with a velocity term, which the coupled steps do not
    // assemble, is refused with (2, 2) before anything is solved.
    int fem2d_fieldcircuit(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    // `solution` = first record of the problem's solution list.
    void set_solution();
    // The primal (edge sections) or dual (nodal sections) solution file
    // named by the problem into `solution`; a file that does not open
    // throws yException2D (10, 4) naming it.
    void load_primal_solution();
    void load_dual_solution();
    // Reads the material module of a legacy text project from file and
    // installs the materials in the problem; a line over 1023 characters, a
    // token over 63 or a B-H column over 100 values throws yException2D
    // (10, 2) naming the line.
    void read_tarn_material(std::FILE* file);
    // Marks every domain whose material has a B-H table nonlinear.
    void nonlinear_test();
    int num_cuts() const { return n_cuts; }
    void set_nonlinear_flag(bool flag) { nonlinear_flag = flag; }

protected:
    void field_circuit_solver();
    // The fixed-settings motion driver: 60 steps of 1 degree, dt = 1 ms,
    // theta 0.5, one VTK file per step and the circuit-current table (a
    // time and every circuit's current per row). Needs the problem's first
    // motion to move domains (yException2D (11, 25) otherwise).
    void vector_potential_solver();

    // --- link matrix of conductor cuts --------------------------------------
    // Rows of the cut edges, then the first edge of the boundary list's first
    // Neumann reference; more rows than n_cuts + 1 or a cut number outside
    // 1 .. n_cuts throws yException2D (11, 26).
    void link_matrix_generation(fem2d_BndcdList* bndcd_list);
    double** get_link_matrix() { return link_matrix; }
    // n_cuts rows (every row but k); the caller frees them. k outside
    // 0 .. n_cuts or no matrix throws yException2D (11, 26).
    double** get_link_matrix(int k);

    // --- field unknowns and set-ups ------------------------------------------
    void vector_potential_variable_management(fem2d_DofList& list);
    void scalar_potential_variable_management_FieldCircuit(fem2d_DofList& list);
    void vector_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list, int step,
                                         int ignored);
    void update_nl_Matrix_M(Fem_Matrix* matrix, fem2d_DofList& list, int step);
    void vector_potential_equation_setup_test(Fem2d_Mesh* mesh, Fem_Matrix* matrix,
                                              fem2d_DofList& list, int step);
    void vector_potential_equation_setup_test(Fem_Matrix* matrix, fem2d_DofList& list, int step);
    void vector_potential_equation_setup_test_initialvalue(Fem2d_Mesh* mesh, Fem_Matrix* matrix,
                                                           fem2d_DofList& list, int step);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list, int step);
    void vector_potential_solve_equation(fem2d_DofList& list);
    void vector_potential_solve_nl_equation(fem2d_DofList& list);
    // field_x onto the mesh; with 0 < first < last also values[0 .. last -
    // first) into the current record's circuit currents.
    void vector_potential_solution_map(int first, int last, const double* values);
    void scalar_potential_solution_map();
    void scalar_potential_FCcoupled_solution_map();
    void vector_potential_energy_integration();
    void scalar_potential_energy_integration();

    // --- linear coupled steps and the coordinate-form routines ----------------
    void vector_potential_solve_FCcoupled_equation_linear(fem2d_DofList& list);
    void vector_potential_solve_FCcoupled_equation(fem2d_DofList& list, int step);
    // Symmetric K to every entry in coordinate form; count = 2 e - n.
    void matrix_CSR_to_COO(int n, int* count, Fem_Matrix* K, Fem_Matrix* Kc);
    void matrix_CSR_to_COO(int n, Fem_Matrix* K, Fem_Matrix* Kc);
    void matrix_CSR_to_COO_nonlinear(int n, int* count, Fem_Matrix* K, Fem_Matrix* Kc);
    // The coupled T, M and A = theta M + T / dt; each must hold room for
    // the counts reported (yException2D (11, 27) otherwise).
    void COO_matrix_assembling(int n, int N, int nK, int* nT, int* nM, int* nA, double theta,
                               double dt, Fem_Matrix* Kc, double** G, double** R, double** L,
                               Fem_Matrix* T, Fem_Matrix* M, Fem_Matrix* A);
    void COO_matrix_assembling_for_NRloop(int n, int N, int ignored, int* nT, int* nA, double theta,
                                          double dt, double** G, double** R, double** L,
                                          Fem_Matrix* T, Fem_Matrix* A);
    void COO_Jaccobin_assembling(int n, int N, int nJ, int* count, Fem_Matrix* Jf, double** G,
                                 double** R, Fem_Matrix* J);
    // M's rhs = (K's rhs, source voltages at t) for every circuit.
    void filed_circuit_rhs_update(double t, int n, int N, Fem_Matrix* K, Fem_Matrix* M);
    // The fixed three-phase source with the diode switch of P's diagonal;
    // more than three circuits throw yException2D (11, 28).
    void filed_circuit_rhs_res_update(double t, int n, int N, Fem_Matrix* K, Fem_Matrix* M,
                                      double** P);
    void Matrix_COO_write_to_file(const char* path, int count, Fem_Matrix* matrix);
    // Opens base + "_Voltage.txt" ("w+"); a file that does not open throws
    // yException2D (10, 4) naming it.
    void register_voltage_file(const char* base);

    // --- nonlinear, diode and sinc solves --------------------------------------
    void vector_potential_solve_nl_FCcoupled_equation(fem2d_DofList& list);
    void vector_potential_solve_nl_FCcoupled_equation_forlinear(fem2d_DofList& list);
    void vector_potential_solve_FCcoupled_equation_test(fem2d_DofList& list);
    void vector_potential_solve_FCcoupled_diode_equation_former(fem2d_DofList& list);
    void vector_potential_solve_nl_FCcoupled_diode_equation(fem2d_DofList& list);
    void sinc_collocation_for_FCproblem(Fem_Matrix* A, Fem_Matrix* B, int nv, double t_a,
                                        double t_b, int H, double unused);

private:
    // field_x as n zeros (one entry at least), the earlier array freed; and
    // field_x freed and null (harmless twice).
    void renew_field_x(int n);
    void release_field_x();

    // Depth the circuits see in metres (the problem's "thickness", given in
    // model units, times the mesh's unit): the flux linkage of a circuit
    // row is this depth times the linkage per metre.
    double circuit_depth_ = 1.0;

    // circuit_depth_ = the problem's thickness in metres; one that is not positive
    // throws yException2D (11, 30).
    void take_circuit_depth();

    // K, G and Kc of the list's numbering at the mesh's position.
    void assemble_position(planix_circuits::CoupledSystem& cs, fem2d_DofList& list);
    // Sizes T, M and A of cs from the counts the assembly writes and runs
    // COO_matrix_assembling with cs's field block and coupling.
    void assemble_coupled(planix_circuits::CoupledSystem& cs, planix_circuits::RowArray& R,
                          planix_circuits::RowArray& L, double weight, double dt);
    // A grid of the residual-by-product steps: passes per step, the diode
    // source or the circuits' own, the current file (null: the table) and
    // the final field file.
    struct ResidualGrid {
        double dt;
        int steps;
        int passes;
        bool diode;
        const char* current_file;
        const char* final_file;
    };
    void residual_steps(fem2d_DofList& list, const ResidualGrid& grid);
    void write_step_vtk(int step);
    void write_final_values(const char* path, int n);
    void free_link_matrix();
    void close_voltage_file();
    // Work arrays of the single theta step: coupled_x (N) and field_x (n).
    void allocate_step_arrays(int n, int N);
    void free_step_arrays();
};
