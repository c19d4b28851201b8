// The lowest modes of an assembled elastic system, shared by the modal,
// mode-superposition and spectrum analyses: M x = lambda K x (lambda =
// 1 / omega^2) by Spectra's Lanczos solver in shift-invert mode on one
// MUMPS factorisation of K + s M, largest lambda first, each mode
// normalised by K (x^T K x = 1), and the driver of those analyses' runs
// (the record chain of a solve, the sweep, the mode records). The one unit
// that includes Eigen and Spectra. Runs on the calling process alone.
#pragma once

#include <functional>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_Solution;

namespace voluna::detail {

// The modal analysis's Krylov subspace for `requested` eigenpairs: twice as
// many, Spectra's advised least and the spectrum analysis's 42 for its 21.
// Its 21 modes of the benchmark cantilever (180 000 unknowns) converge in
// 54 solves, against 201 for a subspace of 200, with the same frequencies
// (within 2e-11) and the M-orthogonalisation against 42 vectors at most.
constexpr int modal_subspace(int requested)
{
    return 2 * requested;
}

struct ModalSettings {
    const char* analysis; // names the analysis in its errors
    int requested;        // eigenpairs asked for (nev)
    int subspace;         // Krylov subspace (ncv)
    bool shift;  // shift-invert about -s M, s M 1e-8 of K (a free body's rigid modes at 0 Hz)
    bool stress; // K plus the stress stiffness of the third value set
};

struct ModalBasis {
    int n = 0;         // unknowns
    int converged = 0; // eigenpairs the solver returned
    std::vector<double>
        lambda; // 1 / omega^2 of the converged modes, largest first (infinite: rigid)
    std::vector<double> modes; // n per mode, mode j at j * n
    double factorisation_seconds = 0.0;
    double iteration_seconds = 0.0;
    int solves = 0; // with the kept factors, in the iterations

    const double* mode(int j) const { return modes.data() + static_cast<std::size_t>(j) * n; }
    // sqrt(1 / lambda_j) / (2 pi), Hz.
    double frequency(int j) const;
};

// The modes of the first (stiffness) and second (mass) value sets of m.
// With stress the first set becomes K plus the third set; its right-hand
// side is a work array. Fewer unknowns than
// the subspace, a stiffness that cannot be factorised or no converged
// mode raise yException3D (10, 2) naming the analysis.
ModalBasis solve_modal_basis(Fem_Matrix& m, const ModalSettings& settings);

// The first rows (at most 10) of the converged modes, one column per mode
// (at most `columns`), in Eigen's matrix text.
void print_mode_rows(const ModalBasis& basis, int columns);

// "Generalized eigenvalues found:" and the first `count` frequencies
// printed; with `table`, the same written to "ma_frequency.txt" of the
// working folder (mode number, four spaces, 16 digits).
void list_frequencies(const ModalBasis& basis, int count, bool table);

// The state an eigen-analysis shares with its driver: the record of this
// solve (the solve chains records on from it) and whether a sweep labels
// the records.
struct ModalRun {
    Fem3d_Sys* sys;
    Fem3d_Mesh* mesh;
    fem3d_Solution*& sol;
    bool& in_sweep;
};

// One run: the record of this solve made index 0 with its arrays
// (begin_modal_run), solver(), every point back to one unknown and,
// outside a sweep, the records labelled (label_modal_records).
void run_modal_analysis(const ModalRun& run, const std::function<void()>& solver);
// The sweep (run_chained_sweep in the shared style): sol set to each
// sample's record and entry() run, in_sweep set meanwhile. Returns the
// sweep's status.
int sweep_modal_analysis(const ModalRun& run, const std::function<void()>& entry);

// Every numbered displacement of the mesh's points set to values[dof] *
// factor.
void store_displacements(Fem3d_Mesh* mesh, const double* values, double factor);
// The record behind sol in this solve's chain, index id, with its arrays.
fem3d_Solution* chain_modal_record(fem3d_Solution* sol, Fem3d_Mesh* mesh, int id);
// The end of this solve's chain at last (the list's tail) and the primal
// file created empty: the results are in the records.
void close_modal_records(Fem3d_Sys* sys, fem3d_Solution* last);

} // namespace voluna::detail
