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
class fem_Param;
class fem_Table;
class fem_Table_Multicol;

class fem2d_MOR {
public:
    std::complex<double>** complex_basis = nullptr;   // num_basis vectors of num_dofs values; owned
    double** real_basis = nullptr;                    // num_basis vectors of num_dofs values; owned
    std::complex<double>** complex_coords = nullptr;  // num_samples rows of num_basis values; owned
    double** real_coords = nullptr;                   // num_samples rows of num_basis values; owned
    Fem2d_Sys* sys = nullptr;                         // not owned
    Fem2d_Mesh* mesh = nullptr;                       // not owned
    fem_Table* torque_table = nullptr;                // owned
    fem_Table_Multicol* force_table = nullptr;        // owned
    std::int32_t num_dofs = 0;                        // length of a basis vector
    std::int32_t num_basis = 0;
    std::int32_t num_samples = 1;                     // parameter sample rows
    std::int32_t num_params = 0;                      // swept parameters
    bool is_complex = false;                          // which basis and coordinates exist
    std::uint32_t** labels = nullptr;                 // num_samples rows of num_params sample indices; owned
    std::vector<fem_Param*> params;                   // the swept parameters; not owned
    std::vector<double> param_values;                 // values of the row last set
    bool dofs_from_mesh = false;                      // the model numbers the unknowns itself

    // Stores the system and mesh (not owned); with dofs_from_mesh the
    // unknowns are numbered at once (init_dof).
    fem2d_MOR(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, bool dofs_from_mesh_);
    fem2d_MOR(const fem2d_MOR&) = delete;
    fem2d_MOR& operator=(const fem2d_MOR&) = delete;
    // Frees the basis vectors, the coordinate and label rows and the tables.
    ~fem2d_MOR();

    // Numbers the problem's unknowns as the e-oriented and vector-potential
    // solves do (the points keep their numbers) and sets num_dofs.
    void init_dof();
};
