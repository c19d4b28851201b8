// The reduced-order model of a 2-D problem whose parameters are swept: a
// basis of field vectors over the problem's unknowns (complex for
// frequency-domain fields, real otherwise) and, per parameter sample row,
// the reduced coordinates that a reduced solve writes. The record owns its
// arrays and tables and is not copied (copies would free them twice).
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Solution;
class fem2d_SolutionList;
class fem_Param;
class fem_Table;
class fem_Table_Multicol;
namespace planix_motion {
class BasisOnSample;
}

class fem2d_MOR {
public:
    std::complex<double>** complex_basis = nullptr;  // num_basis vectors of num_dofs values; owned
    double** real_basis = nullptr;                   // num_basis vectors of num_dofs values; owned
    std::complex<double>** complex_coords = nullptr; // num_samples rows of num_basis values; owned
    double** real_coords = nullptr;                  // num_samples rows of num_basis values; owned
    Fem2d_Sys* sys = nullptr;                        // not owned
    Fem2d_Mesh* mesh = nullptr;                      // not owned
    fem_Table* torque_table = nullptr;               // owned
    fem_Table_Multicol* force_table = nullptr;       // owned
    std::int32_t num_dofs = 0;                       // length of a basis vector
    std::int32_t num_basis = 0;
    std::int32_t num_samples = 1;     // parameter sample rows
    std::int32_t num_params = 0;      // swept parameters
    bool is_complex = false;          // which basis and coordinates exist
    std::uint32_t** labels = nullptr; // num_samples rows of num_params sample indices; owned
    std::vector<fem_Param*> params;   // the swept parameters; not owned
    std::vector<double> param_values; // values of the row last set
    bool dofs_from_mesh = false;      // the model numbers the unknowns itself

    // Stores the system and mesh (not owned); with dofs_from_mesh the
    // unknowns are numbered at once (init_dof).
    fem2d_MOR(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, bool dofs_from_mesh_);
    fem2d_MOR(const fem2d_MOR&) = delete;
    fem2d_MOR& operator=(const fem2d_MOR&) = delete;
    // Frees the basis vectors, the coordinate and label rows and the tables.
    ~fem2d_MOR();

    // --- basis ------------------------------------------------------------------
    // The basis from the system's solution list (method of snapshots), then
    // the basis file; prints "The POD basis are saved successfully!\n".
    void generate_reduction_model();
    // Numbers the problem's unknowns as the e-oriented and vector-potential
    // solves do (the points keep their numbers) and sets num_dofs.
    void init_dof();

    // --- sample rows ----------------------------------------------------------
    // Collects the swept parameters, multiplies num_samples by their sample
    // counts, fills labels (odometer order, first parameter fastest) and
    // creates the coordinate rows of the current mode. Runs once per model:
    // a second call throws yException2D (10, 2).
    void allocate_reduced_solution_labels(std::vector<fem_Param*> parameters);
    // Sets every swept parameter to its sample of label row `row` and
    // records the values in param_values; a row outside the table throws
    // yException2D (10, 2).
    void update_params(int row, std::vector<fem_Param*> parameters);

    // --- use --------------------------------------------------------------------
    // Full field of a sample row into out (num_dofs values); a row outside
    // the table throws yException2D (10, 2).
    void restore_solution(int row, std::complex<double>* out);
    void restore_solution(int row, double* out);
    // Complex field at one parameter value between the samples (linear in
    // the coordinates of the two rows around it, the end row outside).
    // count != num_params throws yException2D (11, 1053001); more than one
    // parameter gives a zero field.
    void evaluate_field(double* values, int count, std::complex<double>* out);
    // Bilinear interpolation in force_table (rows X, Y, Z on a full grid);
    // 0 without a table; a query outside the grid takes the nearest edge.
    double intepolation2(double x, double y);
    // The digital-twin tables from project_folder ("table_velocity_torque_pod.txt",
    // "force_tabel.txt"); the argument is not read. A file that cannot be
    // opened, or a row count outside 1 .. 32767, throws yException2D (10, 4)
    // and leaves the table as it was.
    void load_table_torque(char* unused);
    void load_table_torque_multicol(char* unused);
    // The basis file case_name + ".morbs"; returns 0. A file that cannot be
    // written throws yException2D (10, 4).
    int save_basis();
    // The snapshots' real nodal values, one line per numbered point, into
    // project_folder + "snapshots.txt" (a file that cannot be written throws
    // yException2D (10, 4)).
    void write_solution_array_tofile(fem2d_SolutionList* list);

private:
    friend struct fem2d_MOR_access; // test access to the private variants
    friend class planix_motion::BasisOnSample;

    // By point id, the basis entry that holds the point's value and the
    // factor it takes (a slave reads its master's entry times the link's
    // factor; -1: no entry), taken from the numbering the basis is built
    // on. A sample whose band turned numbers the points anew and reads the
    // basis through this record.
    std::vector<int> entry_of_point_;
    std::vector<double> factor_of_point_;
    void record_basis_numbering();

    void generate_reduction_basis(fem2d_SolutionList* list);
    void generate_reduction_basis_sigular(fem2d_SolutionList* list);
    std::complex<double> prod_sol(fem2d_Solution* a, fem2d_Solution* b);
    double rprod_sol(fem2d_Solution* a, fem2d_Solution* b);
    void prod_sol_eigenvec(fem2d_SolutionList* list, std::complex<double>* v,
                           std::complex<double>* out, double sigma);
    // v: one eigenvector (a column of the eigenvector matrix), one entry per
    // sample row.
    void rprod_sol_eigenvec(fem2d_SolutionList* list, double* v, double* out, double sigma);
};
