// The time-harmonic eddy-current solve with a boundary-element open
// boundary (a-v or t-phi), and the plain-text solution files it can read
// back instead of solving. Both forms solve; the a-v form takes images in
// all three symmetry planes or none, its hybrid variant alike.
//
// The solve creates bem_mesh and keeps it (shared by copies) until the
// object goes; solution_vector is released by the solve, or by whoever
// had a reader allocate it.
#pragma once

#include <complex>
#include <memory>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class bem_Matrix;
class bem_Mesh;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_BEM_Magnetodynamic {
public:
    Fem3d_Sys* sys = nullptr;
    Fem3d_Mesh* mesh = nullptr;
    bem_Mesh* bem_mesh = nullptr;
    double frequency = 0.0;
    int num_unknowns = 0;
    std::complex<double>* solution_vector = nullptr;
    fem3d_Solution* solution = nullptr;

    int fem3d_bem_magnetodynamic(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    void e_oriented_solver();
    void h_oriented_solver();
    void e_oriented_variable_management(fem3d_DofList& dofs);
    void h_oriented_variable_management(fem3d_DofList& dofs);
    void e_oriented_imposed_source_update();
    void h_oriented_imposed_source_update();
    void e_oriented_equation_setup(Fem_Matrix* fem, fem3d_DofList& dofs);
    void h_oriented_equation_setup(Fem_Matrix* fem, fem3d_DofList& dofs);
    void e_oriented_global_matrix_assembly(Fem_Matrix* global, bem_Matrix* coupling,
                                           Fem_Matrix* fem, fem3d_DofList& dofs,
                                           fem3d_DofList* bem_dofs);
    void h_oriented_global_matrix_assembly(Fem_Matrix* global, bem_Matrix* coupling,
                                           Fem_Matrix* fem, fem3d_DofList& dofs,
                                           fem3d_DofList* bem_dofs);
    void e_oriented_solution_map();
    void h_oriented_solution_map();
    void e_oriented_energy_integration(double time);
    void h_oriented_energy_integration(double time);

    // Solution files of the problem's folder (the time is not read): the
    // a-v pair "nodal_sol_full.txt" and "edge_sol_full.txt", the t-phi pair
    // "nodal_sol_phi.txt" and "edge_sol_t.txt".
    void load_primal_solution(double time);
    void load_dual_solution(double time);
    // The "EdgeSolution" and "NodalSolution" blocks of a file into the
    // solution's edge and nodal arrays. A file that cannot be read, a block
    // whose count is not the mesh's edges or points, a short block and an
    // edge line naming no edge throw yException3D naming the file and line.
    void read_out_edge_solution(const char* path, double time);
    void read_out_nodal_solution(const char* path, double time);
    // "belements.txt": three new integer arrays of n rows (zeros past the
    // file's lines), the caller's; more than n lines are refused.
    int** read_bele(int n);
    // "x_matlab.txt": num_unknowns complex values into solution_vector
    // (allocated here when missing).
    void read_sol_from_folder();

private:
    void scale_by_omega(Fem_Matrix& global) const;
    void hold_odd_plane_points();
    // The last boundary_tail unknowns (the hybrid's exterior potentials)
    // are zeroed before the map.
    void solve_and_map(Fem_Matrix& global, int unknowns, bool e_oriented, int boundary_tail);

    std::shared_ptr<bem_Mesh> owned_bem_mesh_;
    // A0's line integrals by edge index (a-v).
    std::vector<double> applied_edges_;
    int status_ = 0;
};
