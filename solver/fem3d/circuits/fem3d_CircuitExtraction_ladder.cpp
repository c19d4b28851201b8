// Frequency-sweep extraction of eddy-current ports by a ladder
// reduced-order model. The e-oriented matrix is K + j omega M; one real
// factorisation of A0 = K + 100 M serves every port and frequency. Per port
// the recurrence
//   x0 = A0^-1 b, alpha_0 = b . x0, e_0 = x0, h_0 = 0,
//   h_(j+1) = h_j - e_j / alpha_j, R_j = h_(j+1) . M h_(j+1),
//   e_(j+1) = e_j + A0^-1 M h_(j+1) / R_j, alpha_(j+1) = e_(j+1) . A0 e_(j+1),
// gives seven field vectors and a ladder of L_j = 1 / alpha_j and R_j; at
// each frequency the small ladder circuit gives the currents I_i and the
// field sum_i I_i e_i, whose linked fluxes are that step's row of L and R.
// A stage of zero value (a port whose current meets no eddy-current
// conductor) is refused, naming the port and the stage.
#include "fem3d_CircuitExtraction.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_EddyCurrent.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Flux.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Circuit_Port.h"
#include "fem_MSolver.h"
#include "fem_PortParam.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "circuits/detail/extraction_common.h"
#include "circuits/detail/inductance_steps.h"
#include "circuits/detail/port_grounding.h"
#include "detail/error_codes.h"
#include "detail/run_status.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/steps/transient_steps.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace {

namespace vd = voluna::detail;
using Complex = std::complex<double>;

constexpr const char* kFrequencyLineCircuitExtractionLadder = " Frequency: %e\n";
constexpr const char* kStepMessage = "-----------Solving with %d th frequency: %f Hz-----------";
constexpr const char* kStageL = " L_%d= %e\n";
constexpr const char* kStageR = " R_%d= %e\n";
constexpr const char* kZeroStage = "Ladder extraction: port \"%s\", stage %s_%d is %g: the port's "
                                   "current meets no eddy-current conductor";
constexpr const char* kNotFiniteCircuitExtractionLadder =
    "Error: the linear solve gave a value that is not finite at row %d; nothing is extracted.\n";
constexpr int kEddyCurrentCircuitExtractionLadder = 3;
constexpr int kMagnetostaticCircuitExtractionLadder = 2;
constexpr int kEOrientedCircuitExtractionLadder = 0;
constexpr int kSecondSetLayoutCircuitExtractionLadder = 3;
constexpr int kStages = 7;            // field vectors in the sum; L_7 closes the ladder
constexpr double kShift = 100.0;      // rad/s of A0 = K + shift M
constexpr double kStaticOmega = 1e-9; // at or below: the static field e_0

double dot(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        s += a[i] * b[i];
    return s;
}

const char* ladder_text(const char* s)
{
    return s ? s : "";
}

} // namespace

// The matrices of one pass: C (K and M as assembled), A0 = K + 100 M
// factorised once in double precision, and the per-port ladder.
class fem3d_LadderPortSolve {
public:
    fem3d_LadderPortSolve(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const std::vector<int>& terminal_faces)
        : dofs_(sys, mesh)
    {
        // K + j omega M holds no term that grows with the square root of
        // the frequency.
        if (const fem3d_Impedance* z = sys->bndcd_list ? sys->bndcd_list->impedance.head : nullptr)
            throw yException3D(
                vd::kProblemType, vd::kIncompatibleCode,
                "the ladder sweep cannot take the surface impedance \"%s\": its terms vary with "
                "the "
                "square root of the frequency; extract at each frequency by the direct solves",
                ladder_text(z->name));
        ec_.fem3d_sys = sys;
        ec_.fem3d_mesh = mesh;
        ec_.log_file = sys->log_file;
        dofs_.log_file = sys->log_file;
        dofs_.terminal_faces = terminal_faces;
        ec_.e_oriented_variable_management(dofs_);
        n_ = dofs_.num_dofs;
        // Symmetric rows, or every entry in coordinate storage.
        const bool coordinate = sys->sys_option == 0;
        const int m = coordinate ? dofs_.non_zero_entries : dofs_.non_zero_entries - n_;
        mesh->edges->reset_solution();
        mesh->points->reset_solution();
        mesh->points->reset_source();
        for (auto& e : e_)
            e.assign(static_cast<std::size_t>(n_), 0.0);
        for (auto* v : {&b_, &h_, &t_})
            v->assign(static_cast<std::size_t>(n_), 0.0);
        cx_.assign(static_cast<std::size_t>(std::max(n_, 1)), {});
        Fem_Matrix& c = *c_.get();
        // Under mpirun every rank may assemble its own elements of A0 and
        // of the products with M and A0; rank 0 keeps the ports' loads.
        if (n_ > 0 && (vd::distributes_eddy_current(*sys, *mesh, dofs_, false, true) ||
                       vd::distributes_solid_eddy_current(*sys, *mesh, dofs_, true, false, true))) {
            spread_ = std::make_unique<vd::DistributedEddyLadder>(sys, mesh, dofs_, kShift);
            vd::size_two_sets(c, n_, 0, true); // the ports' right-hand sides only
            return;
        }
        vd::size_two_sets(c, n_, m, coordinate);
        {
            fem3d_matrix_equation equation(sys, mesh, &c, dofs_,
                                           kSecondSetLayoutCircuitExtractionLadder);
            equation.e_oriented_matrix_assembly(nullptr);
            equation.elm_mtx_delete();
        }
        shifted_matrix();
        if (n_ > 0) {
            solver_.set_mumps_struc(a0_.get(), mumps_);
            factored_ = true;
        }
    }
    ~fem3d_LadderPortSolve()
    {
        if (factored_)
            solver_.mumps_end(mumps_);
    }
    fem3d_LadderPortSolve(const fem3d_LadderPortSolve&) = delete;
    fem3d_LadderPortSolve& operator=(const fem3d_LadderPortSolve&) = delete;

    // Port k's right-hand side, field vectors and ladder; 0 or the
    // failed-solve status.
    int build(fem3d_CircuitExtraction& x, const fem_Circuit_Port& port, int k)
    {
        Fem_Matrix& c = *c_.get();
        vd::load_port_source(x, dofs_, c, k, kSecondSetLayoutCircuitExtractionLadder);
        std::copy(c.rhs, c.rhs + n_, b_.begin());
        if (n_ == 0)
            return 0;
        if (!solve_shifted(b_, e_[0]))
            return vd::kStatusSolveFailed;
        double alpha = dot(b_, e_[0]);
        set_stage(port, 'L', 0, alpha);
        std::fill(h_.begin(), h_.end(), 0.0);
        for (int j = 0; j < kStages; ++j) {
            for (int i = 0; i < n_; ++i)
                h_[i] -= e_[j][i] / alpha;
            if (spread_)
                spread_->mass_product(h_.data(), t_.data());
            else if (c.coo)
                c.mat2_vec_COO(c.size, h_.data(), t_.data());
            else
                c.mat2_vec(n_, h_.data(), t_.data());
            const double r = dot(t_, h_);
            set_stage(port, 'R', j, r);
            for (int i = 0; i < n_; ++i)
                t_[i] /= r;
            if (!solve_shifted(t_, e_[j + 1]))
                return vd::kStatusSolveFailed;
            for (int i = 0; i < n_; ++i)
                e_[j + 1][i] += e_[j][i];
            Fem_Matrix& a0 = *a0_.get();
            if (spread_)
                spread_->shifted_product(e_[j + 1].data(), t_.data());
            else if (a0.coo)
                a0.mat_vec_COO(a0.size, e_[j + 1].data(), t_.data());
            else
                a0.mat_vec(n_, e_[j + 1].data(), t_.data());
            alpha = dot(t_, e_[j + 1]);
            set_stage(port, 'L', j + 1, alpha);
        }
        return 0;
    }

    // The field of angular frequency omega onto the mesh's complex arrays.
    void map_field(fem3d_CircuitExtraction& x, double omega)
    {
        if (omega > kStaticOmega) {
            Complex I[kStages], J[kStages];
            x.solve_pure_circuit_frequency(kStages, L_, R_, I, J, 0, omega, kShift, 1.0);
            for (int i = 0; i < n_; ++i) {
                Complex z = 0.0;
                for (int s = 0; s < kStages; ++s)
                    z += I[s] * e_[s][i];
                cx_[static_cast<std::size_t>(i)] = z;
            }
        } else {
            for (int i = 0; i < n_; ++i)
                cx_[static_cast<std::size_t>(i)] = e_[0][i];
        }
        ec_.cx_ = cx_.data();
        ec_.num_dofs = n_;
        ec_.e_oriented_solution_map(1);
        ec_.cx_ = nullptr;
    }

private:
    // A0 = K + shift M on C's pattern.
    void shifted_matrix()
    {
        const Fem_Matrix& c = *c_.get();
        Fem_Matrix& a = *a0_.get();
        if (c.coo) {
            a.initiation_COO(c.dim, c.size);
            std::copy(c.row_index, c.row_index + c.size, a.row_index);
        } else {
            a.initiation(c.dim, c.size);
        }
        a.symmetric = c.symmetric;
        std::copy(c.row_start, c.row_start + c.dim + 1, a.row_start);
        std::copy(c.col_index, c.col_index + c.size, a.col_index);
        for (int i = 0; i < c.dim; ++i)
            a.diagonal[i] = c.diagonal[i] + kShift * c.diagonal2[i];
        for (int k = 0; k < c.size; ++k)
            a.terms[k] = c.terms[k] + kShift * c.terms2[k];
    }
    // y = A0^-1 v by the kept factors; false on a value that is not finite.
    bool solve_shifted(const std::vector<double>& v, std::vector<double>& y)
    {
        if (spread_)
            return spread_->solve_shifted(v.data(), y.data()) == 0;
        Fem_Matrix& a = *a0_.get();
        std::copy(v.begin(), v.end(), a.rhs);
        solver_.mumps_compute(mumps_);
        for (int i = 0; i < n_; ++i) {
            if (!std::isfinite(a.rhs[i])) {
                std::printf(kNotFiniteCircuitExtractionLadder, i);
                return false;
            }
            y[i] = a.rhs[i];
        }
        return true;
    }
    // Stage value L_j = 1 / alpha or R_j = r, printed; zero or non-finite
    // throws naming the port and the stage.
    void set_stage(const fem_Circuit_Port& port, char kind, int j, double value)
    {
        if (value == 0.0 || !std::isfinite(value))
            throw yException3D(vd::kProblemType, vd::kIncompatibleCode, kZeroStage,
                               ladder_text(port.name), kind == 'L' ? "alpha" : "R", j, value);
        if (kind == 'L') {
            L_[j] = 1.0 / value;
            std::printf(kStageL, j, L_[j]);
        } else {
            R_[j] = value;
            std::printf(kStageR, j, value);
        }
    }

    fem3d_EddyCurrent ec_;
    fem3d_DofList dofs_;
    vd::OwnedMatrix c_, a0_;
    int n_ = 0;
    std::vector<double> e_[kStages + 1];
    std::vector<double> b_, h_, t_;
    double L_[kStages + 1] = {};
    double R_[kStages + 1] = {};
    std::vector<Complex> cx_;
    fem_MSolver solver_;
    DMUMPS_STRUC_C mumps_{};
    bool factored_ = false;
    std::unique_ptr<vd::DistributedEddyLadder> spread_;
};

void fem3d_CircuitExtraction::solve_pure_circuit_frequency(int n, const double* L, const double* R,
                                                           std::complex<double>* I,
                                                           std::complex<double>* J, int,
                                                           double omega, double, double v)
{
    // Z x = (v, 0, ..., 0) for the complex symmetric tridiagonal Z with
    // Z_ii = L_i + j omega (R_(i-1) + R_i), Z_(i,i+1) = -j omega R_i; Z is
    // diagonally dominant, so the elimination needs no pivoting.
    fem3d_sys->use_direct_solver = true;
    std::vector<Complex> diag(static_cast<std::size_t>(n)), upper(static_cast<std::size_t>(n)),
        x(static_cast<std::size_t>(n));
    const Complex j(0.0, 1.0);
    for (int i = 0; i < n; ++i) {
        diag[i] = L[i] + j * omega * ((i > 0 ? R[i - 1] : 0.0) + R[i]);
        upper[i] = i + 1 < n ? -j * omega * R[i] : 0.0;
        x[i] = i == 0 ? v : 0.0;
    }
    for (int i = 1; i < n; ++i) {
        const Complex f = upper[i - 1] / diag[i - 1];
        diag[i] -= f * upper[i - 1];
        x[i] -= f * x[i - 1];
    }
    for (int i = n - 1; i >= 0; --i)
        x[i] = (x[i] - (i + 1 < n ? upper[i] * x[i + 1] : 0.0)) / diag[i];
    for (int i = 0; i < n; ++i) {
        I[i] = L[i] * x[i];
        J[i] = i + 1 < n ? x[i] - x[i + 1] : x[i];
    }
}

int fem3d_CircuitExtraction::resistance_inductance_extraction_by_block_bilanczos()
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    port_flag = 0;
    sys->port_extraction = 0;
    vd::require_voltage_ports(sys, kEddyCurrentCircuitExtractionLadder, "Ladder extraction");
    if (sys->formulation != kEOrientedCircuitExtractionLadder)
        vd::not_available("the ladder extraction in the h-oriented formulation");
    fem3d_SolutionList* list = sys->solution_list;
    fem3d_Solution* record = list->head;
    if (!sys->labels_allocated) {
        list->allocate_labels(sys->parameters);
        sys->labels_allocated = true;
    }
    vd::VoltagePortRun run(*this);
    if (const int status = run.start(true, false); status != 0)
        return status == vd::kCancelled ? 0 : status;
    const int P = vd::count_ports(sys), S = std::max(list->n_combinations, 1);
    // Z[s][P k + q]: L + j R of port k's field with port q's source.
    std::vector<std::vector<Complex>> Z(static_cast<std::size_t>(S), std::vector<Complex>(P * P));
    {
        sys->problem_type = kEddyCurrentCircuitExtractionLadder;
        vd::GroundedPass pass(mesh, sys->bndcd_list);
        vd::ground_terminal_links(sys, mesh, pass, vd::TerminalGround::eddy_current);
        floating_count = vd::rebuild_floating_list(sys->bndcd_list, mesh, vd::first_port(sys));
        fem3d_LadderPortSolve ladder(sys, mesh, pass.faces);
        int k = 0;
        for (fem_Circuit_Port* p = vd::first_port(sys); p; p = p->next, ++k) {
            const int built = ladder.build(*this, *p, k);
            if (built != 0)
                return built;
            for (int s = 0; s < S; ++s) {
                const double f = list->update_params(s, sys->parameters);
                record->id = s;
                std::printf(kFrequencyLineCircuitExtractionLadder, f);
                if (sys->progress) {
                    char line[256];
                    std::snprintf(line, sizeof line, kStepMessage, s + 1, f);
                    sys->progress->setMessage(line);
                    sys->progress->isCanceled();
                }
                const double omega = 2.0 * std::numbers::pi * f;
                ladder.map_field(*this, omega);
                fem3d_Flux flux;
                flux.fem3d_sys_ = sys;
                flux.fem3d_mesh_ = mesh;
                const bool statics = omega <= kStaticOmega;
                // The static step's linkage and resistance (the direct-current
                // values) come from the magnetostatic form of the integral.
                sys->problem_type = statics ? kMagnetostaticCircuitExtractionLadder
                                            : kEddyCurrentCircuitExtractionLadder;
                flux.domain_flux_integration_by_node_src(p);
                sys->problem_type = kEddyCurrentCircuitExtractionLadder;
                int q = 0;
                for (const fem_PortParam* r = p->param_list; r && q < P; r = r->next, ++q)
                    Z[s][static_cast<std::size_t>(P * k + q)] = statics ? r->cvalue_2 : r->cvalue;
                sys->end_time();
                if (vd::report(sys, (S * k + s + P + 1) * 100 / (S * P) / 2))
                    return 0;
            }
        }
    }
    for (int s = 0; s < S; ++s) {
        int k = 0;
        for (fem_Circuit_Port* p = vd::first_port(sys); p; p = p->next, ++k) {
            int q = 0;
            for (fem_PortParam* r = p->param_list; r && q < P; r = r->next, ++q)
                r->cvalue = Z[s][static_cast<std::size_t>(P * k + q)];
        }
        lumped_solution_map(kEOrientedCircuitExtractionLadder, 0, -1, -1);
        lumped_solution_map(kEOrientedCircuitExtractionLadder, 0, -1, s);
    }
    sys->end_time();
    return 0;
}
