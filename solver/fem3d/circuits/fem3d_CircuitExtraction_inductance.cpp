// Magnetostatic inductance extraction by voltage boundary conditions. Per
// port a steady-current solve at 1 V across its terminals gives the nodal
// potential per ampere (the node-port source file); the vector-potential
// solve of that potential's current density gives, for every port, the
// flux it links per ampere: row k of L. The terminals are tied to a ground
// entry on the elements beside them, so the source current closes through
// the Dirichlet boundary. The curl-curl matrix is the same for every port:
// with MUMPS it is factorised once, each port costs a right-hand side and
// one substitution.
//
// The port source solves hold the terminals as Dirichlet entries of a local
// boundary list (the problem's own magnetic entries do not apply to them).
// Under mpirun every rank may assemble its own tetrahedra of the curl-curl
// matrix, factorised once; rank 0 forms each port's right-hand side alone.
#include "fem3d_CircuitExtraction.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Cut.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Flux.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Circuit_Port.h"
#include "fem_MSolver.h"
#include "yException3D.h"

#include "circuits/detail/extraction_common.h"
#include "circuits/detail/inductance_steps.h"
#include "circuits/detail/port_grounding.h"
#include "detail/error_codes.h"
#include "detail/run_status.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;
using vd::first_port;

constexpr int kMagnetostatic = 2;
constexpr int kVectorPotentialCircuitExtractionInductance = 1;

} // namespace

// The vector-potential solves of one pass: one matrix, one right-hand side
// per port from its node-port source, the linked fluxes into its records.
class fem3d_PortFieldSolve {
public:
    fem3d_PortFieldSolve(Fem3d_Sys* sys, Fem3d_Mesh* mesh) : sys_(sys), dofs_(sys, mesh)
    {
        ms_.fem3d_sys = sys;
        ms_.fem3d_mesh = mesh;
        ms_.log_file = sys->log_file;
        ms_.sol = sys->solution_list->head;
        dofs_.log_file = sys->log_file;
        factor_once_ = sys->use_direct_solver && sys->solver_method == 0;
        // The numbering leaves the pattern out when the ranks assemble.
        ms_.spread_ = factor_once_;
        ms_.vector_potential_variable_management(dofs_);
        n_ = dofs_.num_dofs;
        factor_once_ = factor_once_ && n_ > 0;
        fem3d_EdgeList* edges = mesh->edges;
        if (edges->solution)
            std::fill(edges->solution, edges->solution + edges->count, 0.0);
        if (ms_.spread_ && factor_once_) {
            spread_ = std::make_unique<vd::DistributedVectorPotential>(sys, mesh, dofs_);
            matrix_.get()->initiation_COO(n_, 0); // the ports' right-hand sides only
            return;
        }
        matrix_.get()->initiation(n_, dofs_.non_zero_entries - n_);
        matrix_.get()->symmetric = true;
        fem3d_matrix_equation equation(sys, mesh, matrix_.get(), dofs_,
                                       kVectorPotentialCircuitExtractionInductance);
        equation.edge_element_matrix_assembly(nullptr);
        equation.elm_mtx_delete();
        if (factor_once_) {
            solver_.set_mumps_struc(matrix_.get(), mumps_);
            factored_ = true;
        } else {
            diagonal_.assign(matrix_.get()->diagonal, matrix_.get()->diagonal + n_);
            terms_.assign(matrix_.get()->terms, matrix_.get()->terms + matrix_.get()->size);
        }
    }
    ~fem3d_PortFieldSolve()
    {
        if (factored_ && !spread_)
            solver_.mumps_end(mumps_);
    }
    fem3d_PortFieldSolve(const fem3d_PortFieldSolve&) = delete;
    fem3d_PortFieldSolve& operator=(const fem3d_PortFieldSolve&) = delete;

    // Port k's field into the edge solution; 0 or the failed-solve status.
    int solve(fem3d_CircuitExtraction& x, int k)
    {
        Fem_Matrix& m = *matrix_.get();
        if (spread_ && !factored_) {
            if (spread_->factorise() != 0)
                return vd::kStatusSolveFailed;
            factored_ = true;
        }
        vd::load_port_source(x, dofs_, m, k, kVectorPotentialCircuitExtractionInductance);
        std::vector<double> a(std::max(n_, 1), 0.0);
        if (spread_) {
            if (spread_->substitute(m.rhs, a.data()) != 0)
                return vd::kStatusSolveFailed;
        } else if (n_ > 0) {
            if (factor_once_) {
                solver_.mumps_compute(mumps_);
                for (int i = 0; i < n_; ++i) {
                    if (!std::isfinite(m.rhs[i])) {
                        std::printf(
                            "Error: the linear solve gave a value that is not finite at row %d; "
                            "nothing is extracted.\n",
                            i);
                        return vd::kStatusSolveFailed;
                    }
                    a[i] = m.rhs[i];
                }
            } else {
                std::copy(diagonal_.begin(), diagonal_.end(), m.diagonal);
                std::copy(terms_.begin(), terms_.end(), m.terms);
                if (vd::solve_linear(sys_, &m, a.data()) != 0)
                    return vd::kStatusSolveFailed;
            }
        }
        ms_.solution = a.data();
        ms_.num_dofs = n_;
        ms_.vector_potential_solution_map(0);
        ms_.solution = nullptr;
        return 0;
    }

private:
    Fem3d_Sys* sys_;
    fem3d_MagnetoStatic ms_;
    fem3d_DofList dofs_;
    vd::OwnedMatrix matrix_;
    int n_ = 0;
    bool factor_once_ = false;
    bool factored_ = false;
    std::vector<double> diagonal_, terms_;
    fem_MSolver solver_;
    DMUMPS_STRUC_C mumps_{};
    std::unique_ptr<vd::DistributedVectorPotential> spread_;
};

int fem3d_CircuitExtraction::inductance_extraction_with_external_port_by_voltage_bcd(int a)
{
    Fem3d_Sys* sys = fem3d_sys;
    port_flag = 0;
    sys->port_extraction = 0;
    if (!sys->formulation_switched) {
        sys->switched_formu();
        sys->formulation_switched = true;
    }
    // The voltage ports' field is a vector potential's: "dual" and "both"
    // take the scalar potential's pass, which the current sources drive.
    if (sys->formulation != kVectorPotentialCircuitExtractionInductance)
        return inductance_extraction_with_external_port();
    vd::require_voltage_ports(sys, kMagnetostatic, "Inductance extraction");
    Fem3d_Mesh* mesh = fem3d_mesh;
    vd::VoltagePortRun run(*this);
    if (const int status = run.start(a == 0, true); status != 0)
        return status == vd::kCancelled ? 0 : status;
    {
        vd::GroundedPass pass(mesh, sys->bndcd_list);
        vd::ground_terminal_links(sys, mesh, pass, vd::TerminalGround::magnetostatic);
        const auto start = std::chrono::steady_clock::now();
        fem3d_PortFieldSolve field(sys, mesh);
        const int status =
            vd::solve_and_integrate_ports(sys, mesh, a, start, true, [&](int k, fem_Circuit_Port&) {
                return field.solve(*this, k);
            });
        if (status == vd::kCancelled)
            return 0;
        if (status != 0)
            return status;
    }
    lumped_solution_map(sys->formulation, 0, -1, -1);
    lumped_solution_map(sys->formulation, 0, -1, a);
    return 0;
}
