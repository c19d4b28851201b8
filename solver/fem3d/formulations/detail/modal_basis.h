// The lowest modes of an assembled elastic system, shared by the modal,
// mode-superposition and spectrum analyses: M x = lambda K x (lambda =
// 1 / omega^2) by Spectra's Lanczos solver in shift-invert mode on one
// MUMPS factorisation of K + s M, largest lambda first, each mode
// normalised by K (x^T K x = 1). The one unit that includes Eigen and
// Spectra. Runs on the calling process alone.
#pragma once

#include <vector>

class Fem_Matrix;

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

} // namespace voluna::detail
