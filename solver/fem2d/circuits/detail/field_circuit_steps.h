// Steps the field-circuit solves share: the coupled system of one mesh
// position (field block, coupling rows and the coordinate matrices sized
// from the counts the assembly writes), the initial state, the moving band
// turned before a step and back after it, the force domains, and the
// solution records of a time chain.
#pragma once

#include "circuits/detail/field_circuit_data.h"
#include "detail/owned_matrix.h"

#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;
class fem2d_Motion;
class fem2d_Solution;
class fem_Circuit;

namespace planix_circuits {

// The coupled system of n field unknowns and m circuits at one position.
class CoupledSystem {
public:
    CoupledSystem(int n_, int m_) : n(n_), m(m_) {}

    // K (symmetric, with the field sources b) and the coupling rows G
    // (m x n, by circuit id) for the list's numbering; Kc sized for K's
    // mirror in coordinate form (F entries), filled by the solver.
    void assemble_field(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list);
    // G alone, K holding only its right-hand side b and Kc no entries: the
    // field block is the caller's (every rank's triangles under mpirun).
    void assemble_coupling(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, const double* b);
    // Sizes T, M and A for the counts of the coupled assembly.
    void size_coupled();

    int n, m;
    int F = 0, nT = 0, nM = 0, nA = 0;
    planix_detail::OwnedMatrix K;
    RowArray G;
    CooMatrix Kc, T, M, A;
};

// G of the list's numbering at the mesh's position.
void fill_coupling(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, CoupledSystem& cs);
// The terms of the Newton residual that depend on x = (a, i), added to r:
// field row q: + s sum_k G[k][q] i_k; circuit row n + k:
// - (d / dt) sum_q G[k][q] a_q - (R_kk + L_kk / dt) i_k.
void add_residual_terms(const CoupledSystem& cs, double s, double d, RowArray& R, RowArray& L,
                        double dt, const std::vector<double>& x, double* r);

// Clears the mesh's solution values and sources.
void reset_mesh_values(Fem2d_Mesh* mesh);
// The same and the circuit currents.
void reset_mesh_and_currents(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
// The head motion with its band found when a moving band applies (the
// problem's motion list enabled, no velocity term), else null.
fem2d_Motion* start_moving_band(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
// Turns the band and the moving sources by the motion's angle per time
// step; returns the new position (degrees), printed.
double turn_band(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Motion* motion, double position);
// Undoes the turn of a rotating motion and turns the sources back.
void turn_band_back(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Motion* motion);

// Initial currents in list order, printed "initial current %d : %f \n".
std::vector<double> initial_currents(const std::vector<fem_Circuit*>& circuits);
// A positive time step when there are steps (yException2D (11, 31)).
void require_time_axis(double dt, int steps);
// x = (a0, I0): the field of the sources and of the initial currents, the
// circuits carrying I0 (K a0 = b + s G^T I0); a0 = 0 without any source.
void initial_state(CoupledSystem& cs, double length_unit, const std::vector<double>& I0,
                   std::vector<double>& x);
// Solves M y = M's right-hand side.
void solve_static(CoupledSystem& cs, std::vector<double>& y);

// "%f  " per current, then a line end.
void print_currents(const double* currents, int m);

// Torque of the force domains by the energy derivative, on demand.
class ForceDomains {
public:
    ForceDomains(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    void evaluate(fem2d_Solution* solution);

private:
    Fem2d_Sys* sys_;
    Fem2d_Mesh* mesh_;
    std::vector<int> ids_;
};

// A new record chained after s, returned; s keeps it as next.
fem2d_Solution* append_record(fem2d_Solution* s);
// Ends the problem's chain at last.
void end_records(Fem2d_Sys* sys, fem2d_Solution* last);

} // namespace planix_circuits
