// The lowest modes of the elastic analyses by Spectra on Eigen, with the
// stiffness factorised once by MUMPS, and the frame of their runs.
//
// Spectra's Cholesky mode needs the triangular solves of a Cholesky factor
// of K, which only Eigen's simplicial factorisation offers here: on the
// benchmark cantilever (180 000 unknowns) it took 162 s to factorise and
// 81 s of triangular solves. The same problem K x = omega^2 M x (M x =
// lambda K x) is solved in Spectra's shift-invert mode instead: (K - sigma
// M)^-1 factorised once by MUMPS (without pivoting where K - sigma M is
// positive definite), one solve per Lanczos step, the inner products in M
// (a third of K's entries). The solves with the kept factors are most of
// the iterations' time (0.3 s each on that cantilever), so the subspace
// is sized from the modes asked for (modal_subspace).
#include "formulations/mechanics/modal_basis.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_MSolver.h"
#include "fem_MpiTeam.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "formulations/mechanics/mechanical_frame.h"
#include "formulations/solve/parametric_sweep.h"

#include <Eigen/Core>
#include <Spectra/SymGEigsShiftSolver.h>
#include <dmumps_c.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace voluna::detail {

namespace {

constexpr int kMaxRestarts = 1000;
constexpr double kTolerance = 1e-10;
constexpr double kShift = 1e-8; // |sigma| M against K on the largest diagonals
constexpr double kTwoPi = 6.283185307179586;
constexpr const char* kFrequencyFile = "ma_frequency.txt";
constexpr const char* kEigenIteration = "the eigenvalue iterations";

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The mass product of the second value set (B of the shift-invert mode),
// from its own rows: M lives on K's pattern, where the couplings of
// different displacement components are zeros (two thirds of the entries),
// and the Lanczos steps take several products each.
class MassProduct {
public:
    using Scalar = double;
    explicit MassProduct(const Fem_Matrix& m)
        : n_(m.dim), diagonal_(m.diagonal2, m.diagonal2 + m.dim)
    {
        row_start_.reserve(static_cast<std::size_t>(n_) + 1);
        row_start_.push_back(0);
        for (int i = 0; i < n_; ++i) {
            for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k)
                if (m.terms2[k] != 0.0 && m.col_index[k] != i) {
                    col_.push_back(m.col_index[k]);
                    value_.push_back(m.terms2[k]);
                }
            row_start_.push_back(static_cast<int>(col_.size()));
        }
    }
    Eigen::Index rows() const { return n_; }
    Eigen::Index cols() const { return n_; }
    // y = M x from the upper triangle: each stored entry acts on both sides.
    void perform_op(const double* x, double* y) const
    {
        for (int i = 0; i < n_; ++i)
            y[i] = diagonal_[static_cast<std::size_t>(i)] * x[i];
        for (int i = 0; i < n_; ++i) {
            double yi = 0.0;
            const double xi = x[i];
            for (int k = row_start_[static_cast<std::size_t>(i)];
                 k < row_start_[static_cast<std::size_t>(i) + 1]; ++k) {
                const int j = col_[static_cast<std::size_t>(k)];
                const double a = value_[static_cast<std::size_t>(k)];
                yi += a * x[j];
                y[j] += a * xi;
            }
            y[i] += yi;
        }
    }

private:
    int n_;
    std::vector<double> diagonal_;
    std::vector<int> row_start_, col_;
    std::vector<double> value_;
};

// (K - sigma M)^-1 of the first (K) and second (M) value sets: set_shift
// factorises K - sigma M once with MUMPS (and puts K back in the first
// set); each product is one solve with the kept factors, the matrix's
// right-hand side its work array.
class ShiftedStiffnessSolve {
public:
    using Scalar = double;
    ShiftedStiffnessSolve(Fem_Matrix& m, bool positive_definite)
        : m_(m), positive_definite_(positive_definite)
    {
    }
    ~ShiftedStiffnessSolve()
    {
        if (started_)
            solver_.mumps_end(mumps_);
    }
    ShiftedStiffnessSolve(const ShiftedStiffnessSolve&) = delete;
    ShiftedStiffnessSolve& operator=(const ShiftedStiffnessSolve&) = delete;
    Eigen::Index rows() const { return m_.dim; }
    Eigen::Index cols() const { return m_.dim; }
    void set_shift(double sigma)
    {
        const auto start = Clock::now();
        add_mass(-sigma);
        solver_.set_mumps_struc(&m_, mumps_, positive_definite_);
        started_ = true;
        add_mass(sigma);
        seconds = seconds_since(start);
        if (mumps_.infog[0] < 0)
            throw std::runtime_error("the factorisation failed");
    }
    void perform_op(const double* x, double* y) const
    {
        std::copy(x, x + m_.dim, m_.rhs);
        solver_.mumps_compute(mumps_);
        std::copy(m_.rhs, m_.rhs + m_.dim, y);
        ++solves;
    }
    double seconds = 0.0;   // of the factorisation
    mutable int solves = 0; // with the kept factors

private:
    void add_mass(double f)
    {
        if (f == 0.0)
            return;
        const int n = m_.dim;
        for (int i = 0; i < n; ++i)
            m_.diagonal[i] += f * m_.diagonal2[i];
        for (int k = 0; k < m_.row_start[n]; ++k)
            m_.terms[k] += f * m_.terms2[k];
    }
    Fem_Matrix& m_;
    mutable fem_MSolver solver_;
    mutable DMUMPS_STRUC_C mumps_{};
    bool positive_definite_;
    bool started_ = false;
};

[[noreturn]] void refuse(const char* analysis, const std::string& what)
{
    std::printf("Error: the %s %s\n", analysis, what.c_str());
    throw yException3D(kInputErrorType, kBadInputCode, "the %s %s", analysis, what.c_str());
}

} // namespace

double ModalBasis::frequency(int j) const
{
    return std::sqrt(1.0 / lambda[static_cast<std::size_t>(j)]) / kTwoPi;
}

ModalBasis solve_modal_basis(Fem_Matrix& m, const ModalSettings& s)
{
    // The shifted factorisation is MUMPS's (shared by the ranks when large);
    // the Krylov iteration around it runs on rank 0.
    fem_MpiTeam::note_single_rank(kEigenIteration);
    const int n = m.dim;
    if (n < s.subspace)
        refuse(s.analysis, "needs at least " + std::to_string(s.subspace) +
                               " free unknowns for its Krylov subspace; the model has " +
                               std::to_string(n));
    if (s.stress && m.diagonal3 && m.terms3) {
        for (int i = 0; i < n; ++i)
            m.diagonal[i] += m.diagonal3[i];
        for (int k = 0; k < m.row_start[n]; ++k)
            m.terms[k] += m.terms3[k];
    }
    // The shift sigma = -s, s M 1e-8 of K on the largest diagonals, keeps
    // a free body's rigid modes regular; the eigenvalues stay exact.
    double sigma = 0.0;
    if (s.shift) {
        double k_max = 0.0, m_max = 0.0;
        for (int i = 0; i < n; ++i) {
            k_max = std::max(k_max, m.diagonal[i]);
            m_max = std::max(m_max, m.diagonal2[i]);
        }
        sigma = m_max > 0.0 ? -kShift * k_max / m_max : 0.0;
    }
    ModalBasis basis;
    basis.n = n;
    MassProduct mass(m);
    // K + |sigma| M is positive definite, factorised without pivoting; K +
    // K_sigma of a prestressed body need not be.
    ShiftedStiffnessSolve op(m, sigma < 0.0);
    using Solver = Spectra::SymGEigsShiftSolver<ShiftedStiffnessSolve, MassProduct,
                                                Spectra::GEigsMode::ShiftInvert>;
    std::unique_ptr<Solver> eigs;
    try {
        eigs = std::make_unique<Solver>(op, mass, s.requested, s.subspace, sigma);
    } catch (const std::runtime_error&) {
        refuse(s.analysis,
               "cannot factorise the stiffness matrix of " + std::to_string(n) + " unknowns");
    }
    basis.factorisation_seconds = op.seconds;
    const auto start = Clock::now();
    eigs->init();
    eigs->compute(Spectra::SortRule::LargestAlge, kMaxRestarts, kTolerance,
                  Spectra::SortRule::SmallestAlge);
    const Eigen::VectorXd omega2 = eigs->eigenvalues();
    const Eigen::MatrixXd vectors = eigs->eigenvectors();
    basis.iteration_seconds = seconds_since(start);
    basis.solves = op.solves;
    basis.converged = static_cast<int>(omega2.size());
    if (basis.converged == 0)
        refuse(s.analysis, "converged on no mode of " + std::to_string(n) + " unknowns");
    basis.modes.assign(vectors.data(),
                       vectors.data() + static_cast<std::size_t>(n) * basis.converged);
    // 1 / omega^2 (infinite for a rigid mode); the M-normalised modes
    // K-normalised where K has a stiffness for them.
    basis.lambda.resize(static_cast<std::size_t>(basis.converged));
    std::vector<double> product(static_cast<std::size_t>(n));
    for (int j = 0; j < basis.converged; ++j) {
        basis.lambda[static_cast<std::size_t>(j)] =
            omega2[j] > 0.0 ? 1.0 / omega2[j] : std::numeric_limits<double>::infinity();
        double* x = basis.modes.data() + static_cast<std::size_t>(j) * n;
        m.mat_vec(n, x, product.data());
        double kk = 0.0;
        for (int i = 0; i < n; ++i)
            kk += x[i] * product[i];
        if (kk > 1e-3 * std::fabs(sigma))
            for (int i = 0; i < n; ++i)
                x[i] /= std::sqrt(kk);
    }
    return basis;
}

void list_frequencies(const ModalBasis& basis, int count, bool table)
{
    std::cout << "Generalized eigenvalues found:\n";
    for (int j = 0; j < count; ++j)
        std::cout << basis.frequency(j) << "\n";
    if (!table)
        return;
    std::ofstream out(kFrequencyFile);
    out << std::setprecision(16);
    for (int j = 0; j < count; ++j)
        out << j + 1 << "    " << basis.frequency(j) << "\n";
}

void print_mode_rows(const ModalBasis& basis, int columns)
{
    const int c = std::min(columns, basis.converged);
    const int rows = std::min(10, basis.n);
    const Eigen::Map<const Eigen::MatrixXd> all(basis.modes.data(), basis.n, basis.converged);
    std::cout << all.topLeftCorner(rows, c) << "\n" << std::flush;
}

void run_modal_analysis(const ModalRun& run, const std::function<void()>& solver)
{
    run.sol = begin_modal_run(run.sys, run.mesh, run.sol, run.in_sweep);
    solver();
    reset_point_dofs(run.mesh);
    if (!run.in_sweep)
        label_modal_records(run.sys);
}

int sweep_modal_analysis(const ModalRun& run, const std::function<void()>& entry)
{
    run.in_sweep = true;
    const int status =
        run_chained_sweep(run.sys, run.mesh, kSharedSweep, [&](fem3d_Solution* record) {
            run.sol = record;
            entry();
            return SampleOutcome{0, false};
        });
    run.in_sweep = false;
    return status;
}

void store_displacements(Fem3d_Mesh* mesh, const double* values, double factor)
{
    constexpr int kDisplacements = 3;
    fem3d_PointList& points = *mesh->points;
    const int stride = fem3d_Point::get_max_num_dof();
    for (const fem3d_Point* p = points.head; p; p = p->next)
        for (int c = 0; c < kDisplacements && c < p->n_dof; ++c)
            if (p->dof_no[c] >= 0)
                points.solution[stride * p->id + c] = values[p->dof_no[c]] * factor;
}

fem3d_Solution* chain_modal_record(fem3d_Solution* sol, Fem3d_Mesh* mesh, int id)
{
    auto* next = new fem3d_Solution;
    next->set_id(id);
    sol->next = next;
    allocate_mechanical_arrays(next, mesh, true);
    return next;
}

void close_modal_records(Fem3d_Sys* sys, fem3d_Solution* last)
{
    last->next = nullptr;
    sys->solution_list->tail = last;
    std::ofstream primal(sys->primal_solution_name);
}

} // namespace voluna::detail
