// Eddy-current resistance and inductance extraction by voltage boundary
// conditions. The ports' steady-current source solves give their node-port
// potentials per ampere; the terminals are linked and grounded as for the
// magnetostatic extraction and also held at 0. One e-oriented complex
// matrix (curl-curl + j omega sigma) serves every port: with the direct
// MUMPS road it is factorised once in single-precision complex arithmetic
// and each port is refined to double precision by substitutions in those
// factors (refined_solve.h), or solved in double precision when they do not
// refine; otherwise each port restores the matrix from its copy and solves
// it anew. The fluxes a port's field links
// with every port's source current give L (real part) and R (imaginary
// part times omega).
#include "fem3d_CircuitExtraction.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_EddyCurrent.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Circuit_Port.h"
#include "fem_MSolver.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "circuits/detail/extraction_common.h"
#include "circuits/detail/inductance_steps.h"
#include "circuits/detail/port_grounding.h"
#include "circuits/detail/refined_solve.h"
#include "detail/error_codes.h"
#include "detail/run_status.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/steps/transient_steps.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kFrequencyLine = " Frequency: %e\n";
constexpr const char* kNotFinite =
    "Error: the linear solve gave a value that is not finite at row %d; nothing is extracted.\n";
constexpr const char* kFactorsFailed =
    "Error: the single-precision factorisation failed; nothing is extracted.\n";
constexpr const char* kDoublePrecision =
    "Note: the single-precision factors do not refine to double precision; the ports are "
    "solved in double precision.\n";
constexpr int kEddyCurrent = 3;
constexpr int kEOriented = 0;
constexpr int kSecondSetLayout = 3;
constexpr double kDefaultFrequency = 50.0;

void scale_second_set(Fem_Matrix& m, double omega)
{
    for (int i = 0; i < m.dim; ++i) {
        m.diagonal2[i] *= omega;
        m.rhs2[i] *= omega;
    }
    for (int k = 0; k < m.size; ++k)
        m.terms2[k] *= omega;
}

} // namespace

// The complex solves of one pass: one e-oriented matrix, one right-hand
// side per port from its node-port source; each port's field is mapped
// onto the mesh's complex arrays.
class fem3d_EddyPortFieldSolve {
public:
    fem3d_EddyPortFieldSolve(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                             const std::vector<int>& terminal_faces)
        : sys_(sys), mesh_(mesh), dofs_(sys, mesh), omega_(2.0 * std::numbers::pi * sys->frequency)
    {
        ec_.fem3d_sys = sys;
        ec_.fem3d_mesh = mesh;
        ec_.log_file = sys->log_file;
        ec_.frequence_ = sys->frequency;
        dofs_.log_file = sys->log_file;
        dofs_.terminal_faces = terminal_faces;
        ec_.e_oriented_variable_management(dofs_);
        n_ = dofs_.num_dofs;
        cx_.assign(static_cast<std::size_t>(std::max(n_, 1)), {});
        mesh->edges->reset_solution();
        mesh->points->reset_solution();
        mesh->points->reset_source();
        Fem_Matrix& m = *matrix_.get();
        factor_once_ = sys->use_direct_solver && sys->solver_method == 0 && n_ > 0;
        // Under mpirun every rank may assemble its own elements, factorised
        // in the same single-precision arithmetic.
        if (factor_once_ &&
            (vd::distributes_eddy_current(*sys, *mesh, dofs_, false) ||
             vd::distributes_solid_eddy_current(*sys, *mesh, dofs_, false, false, true))) {
            spread_ = std::make_unique<vd::DistributedEddyCurrent>(sys, mesh, dofs_, omega_, true);
            vd::size_two_sets(m, n_, 0, true); // the ports' right-hand sides only
            return;
        }
        // Symmetric rows, or every entry in coordinate storage.
        const bool coordinate = sys->sys_option == 0;
        vd::size_two_sets(m, n_, coordinate ? dofs_.non_zero_entries : dofs_.non_zero_entries - n_,
                          coordinate);
        {
            fem3d_matrix_equation equation(sys, mesh, &m, dofs_, kSecondSetLayout);
            equation.e_oriented_matrix_assembly(nullptr);
            equation.elm_mtx_delete();
        }
        if (!factor_once_)
            keep_values(m);
        scale_second_set(m, omega_);
        if (factor_once_) {
            solver_.set_mumps_struc_complex(&m, mumps_);
            factored_ = true;
        }
    }
    ~fem3d_EddyPortFieldSolve()
    {
        if (factored_ && !spread_)
            solver_.mumps_end_complex(mumps_);
    }
    fem3d_EddyPortFieldSolve(const fem3d_EddyPortFieldSolve&) = delete;
    fem3d_EddyPortFieldSolve& operator=(const fem3d_EddyPortFieldSolve&) = delete;

    // Port k's field onto the mesh; 0 or the failed-solve status.
    int solve(fem3d_CircuitExtraction& x, int k)
    {
        Fem_Matrix& m = *matrix_.get();
        if (spread_ && !factored_) {
            if (spread_->factorise() != 0)
                return vd::kStatusSolveFailed;
            factored_ = true;
        }
        if (!factor_once_) {
            restore_values(m);
            scale_second_set(m, omega_);
        }
        // The restored matrix values stay (the binding form of the equation).
        vd::load_port_source(x, dofs_, m, k, kSecondSetLayout);
        if (n_ > 0) {
            const int status =
                factor_once_ ? refined(m) : vd::solve_linear_complex(sys_, &m, cx_.data());
            if (status != 0)
                return vd::kStatusSolveFailed;
        }
        ec_.cx_ = cx_.data();
        ec_.num_dofs = n_;
        ec_.e_oriented_solution_map(1);
        ec_.cx_ = nullptr;
        return 0;
    }

private:
    void keep_values(const Fem_Matrix& m)
    {
        values_[0].assign(m.diagonal, m.diagonal + m.dim);
        values_[1].assign(m.terms, m.terms + m.size);
        values_[2].assign(m.diagonal2, m.diagonal2 + m.dim);
        values_[3].assign(m.terms2, m.terms2 + m.size);
    }
    void restore_values(Fem_Matrix& m) const
    {
        std::copy(values_[0].begin(), values_[0].end(), m.diagonal);
        std::copy(values_[1].begin(), values_[1].end(), m.terms);
        std::copy(values_[2].begin(), values_[2].end(), m.diagonal2);
        std::copy(values_[3].begin(), values_[3].end(), m.terms2);
    }
    // The port's right-hand side of m solved into cx_ by the single-precision
    // factors refined against the double-precision matrix; in double
    // precision from the first port whose solve they do not refine.
    int refined(Fem_Matrix& m)
    {
        std::vector<std::complex<double>> b(static_cast<std::size_t>(n_));
        for (int i = 0; i < n_; ++i)
            b[static_cast<std::size_t>(i)] = {m.rhs[i], m.rhs2[i]};
        if (!in_double_) {
            const auto solve = [&](const std::complex<double>* rhs, std::complex<double>* z) {
                return spread_ ? spread_->substitute(rhs, z) : substitute(m, rhs, z);
            };
            const auto product = [&](const std::complex<double>* v, std::complex<double>* y) {
                if (spread_)
                    spread_->product(v, y);
                else
                    vd::complex_product(m, v, y);
            };
            switch (vd::refine_solution(n_, b.data(), cx_.data(), solve, product)) {
            case vd::Refinement::Converged:
                return 0;
            case vd::Refinement::Failed:
                return vd::kStatusSolveFailed;
            case vd::Refinement::Stalled:
                std::printf("%s", kDoublePrecision);
                in_double_ = true;
                break;
            }
        }
        if (spread_) {
            if (!in_double_spread_) {
                in_double_spread_ =
                    std::make_unique<vd::DistributedEddyCurrent>(sys_, mesh_, dofs_, omega_, false);
                if (in_double_spread_->factorise() != 0)
                    return vd::kStatusSolveFailed;
            }
            return in_double_spread_->substitute(b.data(), cx_.data());
        }
        for (int i = 0; i < n_; ++i) {
            m.rhs[i] = b[static_cast<std::size_t>(i)].real();
            m.rhs2[i] = b[static_cast<std::size_t>(i)].imag();
        }
        return vd::solve_linear_complex(sys_, &m, cx_.data());
    }
    // rhs solved in the stored single-precision factors into z (through m's
    // right-hand sides, which it overwrites).
    int substitute(Fem_Matrix& m, const std::complex<double>* rhs, std::complex<double>* z)
    {
        if (mumps_.infog[0] < 0) {
            std::printf("%s", kFactorsFailed);
            return vd::kStatusSolveFailed;
        }
        for (int i = 0; i < n_; ++i) {
            m.rhs[i] = rhs[i].real();
            m.rhs2[i] = rhs[i].imag();
        }
        solver_.mumps_compute_complex(&m, mumps_);
        for (int i = 0; i < n_; ++i) {
            const mumps_complex v = mumps_.rhs[i];
            if (!std::isfinite(v.r) || !std::isfinite(v.i)) {
                std::printf(kNotFinite, i);
                return vd::kStatusSolveFailed;
            }
            z[i] = {v.r, v.i};
        }
        return 0;
    }

    Fem3d_Sys* sys_;
    Fem3d_Mesh* mesh_;
    fem3d_EddyCurrent ec_;
    fem3d_DofList dofs_;
    vd::OwnedMatrix matrix_;
    double omega_;
    int n_ = 0;
    std::vector<std::complex<double>> cx_;
    bool factor_once_ = false;
    bool factored_ = false;
    std::vector<double> values_[4];
    fem_MSolver solver_;
    CMUMPS_STRUC_C mumps_{};
    std::unique_ptr<vd::DistributedEddyCurrent> spread_;
    bool in_double_ = false; // the factors did not refine: double-precision solves
    std::unique_ptr<vd::DistributedEddyCurrent> in_double_spread_;
};

int fem3d_CircuitExtraction::resistance_inductance_extraction_with_external_port_by_voltage_bcd(
    int a)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    port_flag = 0;
    sys->port_extraction = 0;
    vd::require_voltage_ports(sys, kEddyCurrent, "Eddy-current extraction");
    if (sys->formulation != kEOriented)
        vd::not_available("eddy-current extraction in the h-oriented formulation");
    if (sys->frequency == 0.0)
        sys->frequency = kDefaultFrequency;
    std::printf(kFrequencyLine, sys->frequency);
    vd::VoltagePortRun run(*this);
    if (const int status = run.start(a == 0, false); status != 0)
        return status == vd::kCancelled ? 0 : status;
    {
        sys->problem_type = kEddyCurrent;
        vd::GroundedPass pass(mesh, sys->bndcd_list);
        vd::ground_terminal_links(sys, mesh, pass, vd::TerminalGround::eddy_current);
        floating_count = vd::rebuild_floating_list(sys->bndcd_list, mesh, vd::first_port(sys));
        const auto start = std::chrono::steady_clock::now();
        fem3d_EddyPortFieldSolve field(sys, mesh, pass.faces);
        const int status =
            vd::solve_and_integrate_ports(sys, mesh, a, start, true, [&](int k, fem_Circuit_Port&) {
                return field.solve(*this, k);
            });
        if (status == vd::kCancelled)
            return 0;
        if (status != 0)
            return status;
    }
    lumped_solution_map(kEOriented, 0, -1, -1);
    lumped_solution_map(kEOriented, 0, -1, a);
    return 0;
}
