// The extraction driver, the port set-up and the capacitance extraction.
// Capacitance: the scalar-potential matrix does not depend on which port
// is at 1 V (the Dirichlet points are eliminated), so it is factorised
// once (MUMPS) and every port costs an assembly of its right-hand side and
// one substitution; an iterative or PARDISO solver solves each port anew.
#include "fem3d_CircuitExtraction.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "bem_Mesh.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_ElectroStatic.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_Flux.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Sensitivity.h"
#include "fem3d_SenstvPrmtList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Circuit_Port.h"
#include "fem_IterativeSettings.h"
#include "fem_MSolver.h"
#include "fem_MpiTeam.h"
#include "fem_PortParam.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "circuits/detail/extraction_common.h"
#include "detail/error_codes.h"
#include "detail/run_status.h"
#include "detail/solution_file.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/steps/scalar_potential_steps.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;
using vd::copy_text;
using vd::first_port;

constexpr const char* kIncompatible = "Circuit extraction: problem definition incompatible";
constexpr const char* kPortTime =
    "Circuit extraction: port %s (%d of %d) solved and integrated in %.3f s\n";

int* copy_ids(const int* ids, int n)
{
    if (n <= 0 || ids == nullptr)
        return nullptr;
    int* out = new int[n];
    std::copy(ids, ids + n, out);
    return out;
}

// A port needs a first panel to be excited and integrated.
void require_panels(const fem_Circuit_Port* port)
{
    if (port->count_0 < 1 || port->pid_0 == nullptr)
        throw yException3D(voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                           "Circuit extraction: port \"%s\" has no panel on its first side",
                           port->name ? port->name : "");
}

// Entries without a name are never joined by name.
bool names_equal(const char* a, const char* b)
{
    return a && b && a[0] != '\0' && std::strcmp(a, b) == 0;
}

fem3d_Dirichlet* dirichlet_on_panel(fem3d_BndcdList* list, int panel)
{
    for (fem3d_Dirichlet* d = list->dirichlet.head; d; d = d->next)
        if (d->panel_id == panel || (d->panel_id < 0 && d->id == panel))
            return d;
    return nullptr;
}

// A domain of conductor group g lists the panel among its panels.
bool group_holds_panel(const Fem3d_Mesh* mesh, int group, int panel)
{
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->aux_int_a == group)
            for (const fem3d_Panel* p : d->panels)
                if (p && p->id == panel)
                    return true;
    return false;
}

// Every Dirichlet value 0, then 1 V on the entries of port: its first
// panel, the conductor group that holds it, and entries of the same name.
void excite_port(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem_Circuit_Port* port)
{
    fem3d_BndcdList* list = sys->bndcd_list;
    for (fem3d_Dirichlet* d = list->dirichlet.head; d; d = d->next)
        d->value = 0.0;
    const int panel = port->pid_0[0];
    for (fem3d_Dirichlet* d = list->dirichlet.head; d; d = d->next) {
        const bool by_group =
            d->conductor_group >= 1 && group_holds_panel(mesh, d->conductor_group, panel);
        if (!(d->panel_id == panel || (d->panel_id < 0 && d->id == panel) || by_group))
            continue;
        d->value = 1.0;
        for (fem3d_Dirichlet* e = list->dirichlet.head; e; e = e->next)
            if (names_equal(e->name, d->name))
                e->value = 1.0;
        if (by_group)
            break;
    }
}

// Whether the element has a fixed corner whose value in known (the points'
// solution array, or null) is not 0.
bool touches_excited(const fem3d_Element* el, const double* known)
{
    for (int i = 0; known && i < el->n_vertices; ++i)
        if (el->vertices[i]->dof_no[0] < 0 && known[el->vertices[i]->id] != 0.0)
            return true;
    return false;
}

// Keeps the elements' labels over a sensitivity evaluation, which selects
// its elements through them: the dual pass reads the labels set
// before the nodal pass (a "both" extraction's charges came out 15 times
// too small after the nodal derivatives had relabelled the mesh).
class KeptElementLabels {
public:
    explicit KeptElementLabels(Fem3d_Mesh& mesh) : mesh_(mesh)
    {
        for (const fem3d_Element* el = mesh.elements->head; el; el = el->next)
            labels_.push_back(el->label);
    }
    KeptElementLabels(const KeptElementLabels&) = delete;
    KeptElementLabels& operator=(const KeptElementLabels&) = delete;
    ~KeptElementLabels()
    {
        std::size_t k = 0;
        for (fem3d_Element* el = mesh_.elements->head; el && k < labels_.size(); el = el->next)
            el->label = labels_[k++];
    }

private:
    Fem3d_Mesh& mesh_;
    std::vector<int> labels_;
};

} // namespace

// The scalar-potential steps the extraction drives (those of the
// electrostatic solver, reached as a friend; the assembly takes the
// permittivity or the conductivity by the problem type).
class fem3d_PortPotentialSolve {
public:
    fem3d_PortPotentialSolve(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
    {
        es_.fem3d_sys = sys;
        es_.fem3d_mesh = mesh;
        es_.fem3d_solution = sys->solution_list->head;
    }
    ~fem3d_PortPotentialSolve()
    {
        end_factors();
        if (kept_direct_)
            es_.fem3d_sys->use_direct_solver = *kept_direct_;
    }
    fem3d_PortPotentialSolve(const fem3d_PortPotentialSolve&) = delete;
    fem3d_PortPotentialSolve& operator=(const fem3d_PortPotentialSolve&) = delete;

    // The nodal numbering; with the FEM-BEM method also the boundary
    // unknowns, the widened pattern and the boundary operator, kept for
    // every port.
    void number(fem3d_DofList& dofs)
    {
        es_.scalar_potential_variable_management(dofs);
        if (es_.fem3d_sys->bem_method == 2)
            es_.fem_bem_coupling_setup(dofs);
    }

    // Solves the current Dirichlet values and maps the potential; 0, or
    // the failed-solve status (nothing mapped).
    int solve(fem3d_DofList& dofs)
    {
        Fem3d_Sys* sys = es_.fem3d_sys;
        const int n = dofs.num_dofs;
        if (n == 0) {
            if (sys->bndcd_list)
                sys->bndcd_list->assign_dirichlet_values(es_.fem3d_mesh);
            es_.solution_vector = nullptr;
            return 0;
        }
        std::vector<double> x(n, 0.0);
        const bool factor_once = sys->use_direct_solver && sys->solver_method == 0;
        if (sys->bem_method == 2 && es_.fem_bem_multipole()) {
            if (const int status = es_.fem_bem_multipole_solve(dofs, x.data()); status != 0)
                return status;
        } else if (factor_once && !factored_ && (spread_ || spreads(dofs))) {
            if (const int status = solve_spread(dofs, x); status != 0)
                return status;
        } else if (!factor_once) {
            vd::OwnedMatrix assembled;
            system_setup(assembled.get(), dofs);
            if (vd::solve_linear(sys, assembled.get(), x.data()) != 0)
                return vd::kStatusSolveFailed;
        } else {
            if (!factored_) {
                kept_ = std::make_unique<vd::OwnedMatrix>();
                system_setup(kept_->get(), dofs);
                // The right-hand side of all potentials at 0 V, for the later ports.
                const std::vector<double> excited = excited_part(dofs);
                zero_rhs_.assign(kept_->get()->rhs, kept_->get()->rhs + n);
                for (int r = 0; r < n; ++r)
                    zero_rhs_[r] -= excited[r];
                solver_.set_mumps_struc(kept_->get(), mumps_);
                factored_ = true;
            } else {
                port_rhs(dofs, kept_->get()->rhs);
            }
            solver_.mumps_compute(mumps_);
            const double* r = kept_->get()->rhs;
            for (int i = 0; i < n; ++i) {
                if (!std::isfinite(r[i])) {
                    std::printf(
                        "Error: the linear solve gave a value that is not finite at row %d; "
                        "nothing is extracted.\n",
                        i);
                    return vd::kStatusSolveFailed;
                }
                x[i] = r[i];
            }
        }
        es_.solution_vector = x.data();
        es_.scalar_potential_solution_map();
        es_.solution_vector = nullptr;
        last_ = std::move(x);
        return 0;
    }

    // The sensitivity solves of the port solved last, the `sample`-th
    // (from 0): its potential into <primal>_<sample>, then per sensitivity
    // parameter i the direct derivative of the potential, K du = -(dK/dx)
    // u on the same matrix (the kept factors of a direct MUMPS solve), into
    // <primal>_senstv_<sample>_<i>, the co-energy derivatives printed. The
    // port's potential is back on the points afterwards. 0, kDualCancelled
    // for a host cancel, or the failed-solve status.
    int solve_sensitivity(fem3d_DofList& dofs, int sample)
    {
        Fem3d_Sys* sys = es_.fem3d_sys;
        Fem3d_Mesh* mesh = es_.fem3d_mesh;
        const int n = dofs.num_dofs;
        std::vector<double> x = last_;
        x.resize(static_cast<std::size_t>(n), 0.0);
        es_.solution_vector = x.data();
        es_.scalar_potential_solution_map(sample, -1);
        es_.solution_vector = nullptr;
        const KeptElementLabels labels(*mesh);
        fem3d_Sensitivity sensitivity(sys, mesh, mesh->scaling_factor);
        sensitivity.store_reference_solution();
        sensitivity.prepare_parameters();
        // The derivatives take the finite-element matrix's only: a design
        // point on the boundary-element surface would move the operator too.
        if (sys->bem_method == 2 && es_.bem_mesh != nullptr && es_.bem_mesh->points != nullptr)
            for (const fem3d_Point* p = es_.bem_mesh->points->head; p != nullptr; p = p->bem_next)
                if (p->moved)
                    vd::not_available("the capacitance sensitivities of a design point on the "
                                      "boundary-element surface");
        // The matrix whose right-hand side takes the derivative terms (a
        // right-hand side alone beside the spread factors).
        std::unique_ptr<vd::OwnedMatrix> assembled;
        Fem_Matrix* m = factored_ ? kept_->get() : nullptr;
        if (spread_ && n > 0) {
            assembled = std::make_unique<vd::OwnedMatrix>();
            assembled->get()->initiation_COO(n, 0);
            m = assembled->get();
        } else if (m == nullptr && n > 0) {
            assembled = std::make_unique<vd::OwnedMatrix>();
            system_setup(assembled->get(), dofs);
            m = assembled->get();
        }
        int status = 0;
        for (int i = 0; i < sensitivity.parameter_count && status == 0; ++i) {
            std::vector<double> du(static_cast<std::size_t>(n), 0.0);
            if (n > 0) {
                std::fill(m->rhs, m->rhs + n, 0.0);
                sensitivity.scalar_potential_sensitivity(m, dofs, i);
                if (es_.stage("Solving matrix equation ...")) {
                    status = kDualCancelled;
                    break;
                }
                if (spread_) {
                    if (spread_->substitute(m->rhs, du.data()) != 0) {
                        status = vd::kStatusSolveFailed;
                        break;
                    }
                } else if (factored_) {
                    solver_.mumps_compute(mumps_);
                    std::copy(m->rhs, m->rhs + n, du.begin());
                } else if (vd::solve_linear(sys, m, du.data()) != 0) {
                    status = vd::kStatusSolveFailed;
                    break;
                }
            }
            mesh->points->reset_solution();
            es_.solution_vector = du.data();
            es_.scalar_potential_solution_map(sample, i);
            es_.solution_vector = nullptr;
        }
        // The port's own potential back on the points.
        if (sys->bndcd_list)
            sys->bndcd_list->assign_dirichlet_values(mesh);
        es_.solution_vector = x.data();
        if (n > 0)
            es_.scalar_potential_solution_map();
        es_.solution_vector = nullptr;
        return status;
    }

    // The dual (edge) numbering with the terminal links; true when the
    // host cancelled at a stage. The dual pass solves iteratively from its
    // numbering on: with the direct flag set the numbering would gauge the
    // edges by a tree, whose system the conjugate gradient barely reduces
    // (1e-5 after 1000 steps on a coarse shell), where the ungauged
    // singular one converges in a few hundred. The flag comes back when
    // this object goes, at the end of the pass.
    bool number_dual(fem3d_DofList& dofs)
    {
        Fem3d_Sys* sys = es_.fem3d_sys;
        kept_direct_ = sys->use_direct_solver;
        fem_switch_to_iterative(*sys);
        es_.cancelled_ = false;
        es_.vector_potential_variable_management(dofs);
        return es_.cancelled_;
    }

    // Solves the edge formulation with the current terminal voltages (the
    // iterative solver of number_dual) and reads the dual file back onto
    // the mesh; 0, kDualCancelled or the failed-solve status (nothing read).
    // With keep_matrix the assembled system stays for solve_dual_sensitivity.
    int solve_dual(fem3d_DofList& dofs, bool keep_matrix)
    {
        Fem3d_Sys* sys = es_.fem3d_sys;
        es_.status_ = 0;
        es_.cancelled_ = false;
        dual_matrix_.reset(keep_matrix ? new vd::OwnedMatrix : nullptr);
        es_.vector_potential_solve_equation(dofs, dual_matrix_ ? dual_matrix_->get() : nullptr);
        if (es_.cancelled_)
            return kDualCancelled;
        if (es_.status_ != 0)
            return es_.status_;
        vd::load_dual_file(sys, es_.fem3d_mesh, es_.fem3d_solution);
        return 0;
    }

    // The direct sensitivity solve of the port solved last by solve_dual
    // (keeping its matrix), the `sample`-th (from 0), its solution on the
    // mesh: the domains of the domain-oriented sensitivity parameters are
    // the design region, whose points move together; the co-energy
    // derivatives along x, y and z are printed (fF per mesh unit of move at
    // 1 V), and K de = -(dK/dx) e for the move along x away from x = 0 is
    // solved on the same matrix into <dual>_senstv_<sample>. The port's
    // dual solution is read back onto the mesh afterwards (its file is left
    // as it is). 0, kDualCancelled or the failed-solve status.
    int solve_dual_sensitivity(fem3d_DofList& dofs, int sample)
    {
        Fem3d_Sys* sys = es_.fem3d_sys;
        Fem3d_Mesh* mesh = es_.fem3d_mesh;
        const std::unique_ptr<vd::OwnedMatrix> kept = std::move(dual_matrix_);
        Fem_Matrix* m = kept->get();
        const int n = m->dim;
        for (const fem3d_SenstvPrmt* e = sys->senstv_params->head; e; e = e->next)
            for (int k = 0; e->domain_oriented && e->domain_ids && k < e->n_domain_ids; ++k)
                for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d;
                     d = d->next)
                    if (d->id == e->domain_ids[k])
                        d->sensitivity_analysis_set(true);
        std::fill(m->rhs, m->rhs + n, 0.0);
        {
            const KeptElementLabels labels(*mesh);
            fem3d_Sensitivity sensitivity(sys, mesh, mesh->scaling_factor);
            sensitivity.vector_potential_sensitivity(m, dofs);
        }
        if (es_.stage("Solving matrix equation ..."))
            return kDualCancelled;
        std::vector<double> de(static_cast<std::size_t>(n), 0.0);
        if (n > 0 && vd::solve_linear(sys, m, de.data()) != 0)
            return vd::kStatusSolveFailed;
        es_.solution_vector = de.data();
        es_.vector_potential_solution_map(sample);
        es_.solution_vector = nullptr;
        vd::load_dual_file(sys, mesh, es_.fem3d_solution);
        return 0;
    }
    static constexpr int kDualCancelled = -1;

    void end_factors()
    {
        spread_.reset();
        if (!factored_)
            return;
        solver_.mumps_end(mumps_);
        factored_ = false;
        kept_.reset();
    }

private:
    // Whether every rank assembles the ports' system for its own
    // tetrahedra: the finite-element potential of the electrostatic or
    // steady-current road.
    bool spreads(const fem3d_DofList& dofs) const
    {
        const Fem3d_Sys& sys = *es_.fem3d_sys;
        const Fem3d_Mesh& mesh = *es_.fem3d_mesh;
        if (sys.bem_method == 2)
            return false;
        return sys.problem_type == 1 ? vd::distributes_steady_current(sys, mesh, dofs)
                                     : vd::distributes_scalar_potential(sys, mesh, dofs);
    }

    // The port's solve on that road: the first port assembles and
    // factorises (its right-hand side less its lift is that of all values
    // 0), the later ones substitute that plus their own lift, which rank 0
    // forms over the elements that touch an excited point.
    int solve_spread(fem3d_DofList& dofs, std::vector<double>& x)
    {
        const int n = dofs.num_dofs;
        Fem3d_Mesh* mesh = es_.fem3d_mesh;
        es_.fem3d_sys->bndcd_list->assign_dirichlet_values(mesh);
        int status = 0;
        if (!spread_) {
            spread_ = std::make_unique<vd::DistributedNodalPotential>(es_.fem3d_sys, mesh, dofs);
            std::vector<double> assembled(static_cast<std::size_t>(n), 0.0);
            status = spread_->solve(x.data(), assembled.data());
            if (status == 0) {
                const std::vector<double> lifted = spread_->lift(excited_elements());
                zero_rhs_ = assembled;
                for (int r = 0; r < n; ++r)
                    zero_rhs_[r] -= lifted[r];
            }
        } else {
            std::vector<double> rhs = spread_->lift(excited_elements());
            for (int r = 0; r < n; ++r)
                rhs[r] += zero_rhs_[r];
            status = spread_->substitute(rhs.data(), x.data());
        }
        if (status != 0) {
            spread_.reset();
            return vd::kStatusSolveFailed;
        }
        return 0;
    }

    // The kept elements with a fixed corner of non-zero value in the points'
    // solution array.
    std::vector<fem3d_Element*> excited_elements() const
    {
        const Fem3d_Mesh* mesh = es_.fem3d_mesh;
        const double* known = mesh->points->solution;
        std::vector<fem3d_Element*> touching;
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            if (!el->excluded && touches_excited(el, known))
                touching.push_back(el);
        return touching;
    }

    // The system matrix of the current Dirichlet values: the finite-element
    // one, or with the FEM-BEM method the coupled one.
    void system_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
    {
        if (es_.fem3d_sys->bem_method == 2)
            es_.fem_bem_equation_setup(matrix, dofs);
        else
            es_.scalar_potential_equation_setup(matrix, dofs);
    }

    // The right-hand side of the current Dirichlet values without a whole
    // assembly: that of all values 0 (kept from the first port) plus the
    // excited part (the finite-element right-hand side is also the coupled
    // one: the boundary operator adds none).
    void port_rhs(fem3d_DofList& dofs, double* rhs)
    {
        const std::vector<double> excited = excited_part(dofs);
        for (std::size_t r = 0; r < excited.size(); ++r)
            rhs[r] = zero_rhs_[r] + excited[r];
    }

    // Over the elements that touch a point of non-zero value only, the
    // difference between their right-hand side with the current values and
    // with all values 0; the values and the points' potentials stay.
    std::vector<double> excited_part(fem3d_DofList& dofs)
    {
        Fem3d_Sys* sys = es_.fem3d_sys;
        Fem3d_Mesh* mesh = es_.fem3d_mesh;
        fem3d_BndcdList* list = sys->bndcd_list;
        const int n = dofs.num_dofs;
        std::vector<double> values;
        for (fem3d_Dirichlet* d = list->dirichlet.head; d; d = d->next)
            values.push_back(d->value);
        const auto set_values = [&](bool zero) {
            std::size_t i = 0;
            for (fem3d_Dirichlet* d = list->dirichlet.head; d; d = d->next)
                d->value = zero ? 0.0 : values[i++];
        };
        const auto assembled_rhs = [&](std::vector<double>& out) {
            vd::OwnedMatrix scratch;
            es_.scalar_potential_equation_setup(scratch.get(), dofs);
            out.assign(scratch.get()->rhs, scratch.get()->rhs + n);
        };
        list->assign_dirichlet_values(mesh);
        const double* known = mesh->points->solution;
        std::vector<std::uint8_t> excluded;
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            excluded.push_back(el->excluded);
            if (!touches_excited(el, known))
                el->excluded = 1;
        }
        std::vector<double> with, without;
        assembled_rhs(with);
        set_values(true);
        assembled_rhs(without);
        set_values(false);
        std::size_t i = 0;
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            el->excluded = excluded[i++];
        list->assign_dirichlet_values(mesh);
        for (int r = 0; r < n; ++r)
            with[r] -= without[r];
        return with;
    }

    fem3d_ElectroStatic es_;
    std::vector<double> zero_rhs_;
    fem_MSolver solver_;
    DMUMPS_STRUC_C mumps_{};
    bool factored_ = false;
    std::unique_ptr<vd::OwnedMatrix> kept_;
    std::unique_ptr<vd::DistributedNodalPotential>
        spread_;                                   // the ports' factors every rank assembled
    std::vector<double> last_;                     // the last port's unknowns
    std::optional<bool> kept_direct_;              // the direct flag before the dual pass
    std::unique_ptr<vd::OwnedMatrix> dual_matrix_; // the last dual system, kept
};

namespace {

// The adjoint capacitance derivatives of every sensitivity parameter i
// from the ports' potential files: dC_jk / dx_i = u_j^T (dK / dx_i) u_k
// into the value of record k of port j (the last record of a port stands
// for the missing ones), written as <primal>_lumped_capacitance_
// sensitivity_1st_<i> (pF per mesh unit of move).
void adjoint_capacitance_sensitivities(fem3d_CircuitExtraction& extraction, Fem3d_Sys* sys,
                                       Fem3d_Mesh* mesh, int ports)
{
    fem3d_Sensitivity sensitivity(sys, mesh, mesh->scaling_factor);
    sensitivity.store_reference_solution();
    sensitivity.prepare_parameters();
    for (int i = 0; i < sensitivity.parameter_count; ++i) {
        fem_Circuit_Port* port = first_port(sys);
        for (int j = 0; j < ports && port; ++j) {
            fem_PortParam* record = port->param_list;
            for (int k = 0; k < ports; ++k) {
                std::printf(" First derivative\n");
                const double d = sensitivity.adjoint_sensitivity(j, k, i);
                if (record) {
                    record->value = d;
                    if (record->next)
                        record = record->next;
                }
            }
            if (port->next)
                port = port->next;
        }
        extraction.lumped_solution_map(0, 1, i, -1);
    }
}

bool any_domain_oriented(const fem3d_SenstvPrmtList& parameters)
{
    for (const fem3d_SenstvPrmt* e = parameters.head; e; e = e->next)
        if (e->domain_oriented)
            return true;
    return false;
}

} // namespace

fem3d_CircuitExtraction::~fem3d_CircuitExtraction()
{
    delete[] point_ref_backup;
}

int fem3d_CircuitExtraction::fem3d_circuit_parameter_extraction(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    log_file = sys->log_file;
    switch (sys->problem_type) {
    case 0:
        return capacitance_extraction_with_external_port();
    case 1:
        return resistance_extraction_with_external_port();
    case 2:
        return inductance_extraction_with_external_port_by_voltage_bcd(0);
    case 3:
        return resistance_inductance_extraction_with_external_port_by_voltage_bcd(0);
    default:
        std::printf(" %s\n", kIncompatible);
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                           "%s: problem type %d has no extraction.", kIncompatible,
                           sys->problem_type);
    }
}

void fem3d_CircuitExtraction::ms_md_circuit_param_initiation_with_external_port()
{
    for (fem_Circuit_Port* p = first_port(fem3d_sys); p; p = p->next) {
        p->delete_param_list();
        fem_PortParam* tail = nullptr;
        int count = 0;
        for (const fem_Circuit_Port* q = first_port(fem3d_sys); q; q = q->next) {
            auto* r = new fem_PortParam;
            r->name = copy_text(q->name);
            r->count_0 = q->count_0 > 0 && q->pid_0 ? q->count_0 : 0;
            r->count_1 = q->count_1 > 0 && q->pid_1 ? q->count_1 : 0;
            r->pid_0 = copy_ids(q->pid_0, r->count_0);
            r->pid_1 = copy_ids(q->pid_1, r->count_1);
            r->did_0 = q->did_0;
            r->did_1 = q->did_1;
            (tail ? tail->next : p->param_list) = r;
            tail = r;
            ++count;
        }
        p->port_aux = count;
    }
}

void fem3d_CircuitExtraction::build_terminal_list_by_multi_port()
{
    fem3d_BndcdList* list = fem3d_sys->bndcd_list;
    const auto known = [&](int id) {
        for (const fem3d_Terminal* t = list->terminal.head; t; t = t->next)
            if (t->id == id)
                return true;
        for (const fem3d_Dirichlet* d = list->dirichlet.head; d; d = d->next)
            if (d->id == id)
                return true;
        return false;
    };
    const auto add = [&](int id, const char* name, int domain) {
        if (known(id))
            return;
        auto* t = new fem3d_Terminal;
        t->id = id;
        t->panel_id = id;
        t->name = copy_text(name);
        t->domain_id = domain;
        t->kind = 0;
        list->add_terminal(t);
    };
    for (const fem_Circuit_Port* p = first_port(fem3d_sys); p; p = p->next) {
        for (int i = 0; i < p->count_0 && p->pid_0; ++i)
            add(p->pid_0[i], p->name, p->did_0);
        if (p->count_1 > 0 && p->pid_1 && p->pid_1[0] != -1)
            for (int i = 0; i < p->count_1; ++i)
                add(p->pid_1[i], p->name, p->did_1);
    }
}

void fem3d_CircuitExtraction::restore_point_list_ref(int panel)
{
    fem3d_PointList* points = fem3d_mesh->points;
    delete[] point_ref_backup;
    const int n = std::max(points->count, 1);
    point_ref_backup = new int[n]();
    for (fem3d_Point* p = points->head; p; p = p->next)
        if (p->id >= 0 && p->id < n)
            point_ref_backup[p->id] = p->ref;
    for (const fem3d_Dirichlet* d = fem3d_sys->bndcd_list->dirichlet.head; d; d = d->next) {
        if (d->panel_id != panel)
            continue;
        const fem3d_Element* start = nullptr;
        for (const fem3d_Element* el = fem3d_mesh->elements->head; el && !start; el = el->next)
            if (el->reserved_flag)
                for (int i = 0; i < el->n_vertices; ++i)
                    if (el->vertices[i]->ref == d->id)
                        start = el;
        if (start == nullptr)
            continue;
        for (const fem3d_Element* el = fem3d_mesh->elements->head; el; el = el->next) {
            if (el->domain_id != start->domain_id)
                continue;
            for (int k = 0; k < el->n_facets; ++k) {
                const fem3d_Facet* f = el->facets[k];
                if (f == nullptr)
                    continue;
                const fem3d_Element* other = f->elem[0] == el ? f->elem[1] : f->elem[0];
                if (other != nullptr && other->domain_id == el->domain_id)
                    continue;
                for (int m = 0; m < 3; ++m)
                    if (f->points[m])
                        f->points[m]->ref = d->id;
            }
        }
    }
}

void fem3d_CircuitExtraction::release_point_list_ref()
{
    if (point_ref_backup == nullptr)
        return;
    const int n = fem3d_mesh->points->count;
    for (fem3d_Point* p = fem3d_mesh->points->head; p; p = p->next)
        if (p->id >= 0 && p->id < n)
            p->ref = point_ref_backup[p->id];
}

int fem3d_CircuitExtraction::extract_for(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_CircuitExtraction extraction;
    extraction.fem3d_sys = sys;
    extraction.fem3d_mesh = mesh;
    extraction.log_file = sys->log_file;
    return extraction.nodal_port_extraction(sys->problem_type == 0);
}

int fem3d_CircuitExtraction::capacitance_extraction_with_external_port()
{
    return nodal_port_extraction(true);
}

int fem3d_CircuitExtraction::resistance_extraction_with_external_port()
{
    return nodal_port_extraction(false);
}

// Capacitance (problem type 0) and resistance (1) share one frame: every
// port's first panel at 1 V in turn, the others at 0 V, the scalar
// potential solved (one factorisation) and the charge or current of every
// record integrated into the port's row.
int fem3d_CircuitExtraction::nodal_port_extraction(bool capacitance)
{
    Fem3d_Sys* sys = fem3d_sys;
    const char* what = capacitance ? "Capacitance extraction" : "Resistance extraction";
    sys->port_extraction = 0;
    if (sys->problem_type != (capacitance ? 0 : 1)) {
        std::printf(" %s\n", kIncompatible);
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                           "%s: problem type %d", what, sys->problem_type);
    }
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "%s: the system has no solution record", what);
    if (sys->bndcd_list == nullptr)
        sys->bndcd_list = new fem3d_BndcdList;
    if (first_port(sys) == nullptr)
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                           "%s: the problem has no port", what);
    for (const fem_Circuit_Port* p = first_port(sys); p; p = p->next)
        require_panels(p);
    if (sys->formulation < 0 || sys->formulation > 2)
        vd::not_available("circuit extraction in the formulation of this number");
    if (!capacitance && sys->formulation != 0)
        vd::not_available("resistance extraction in the steady-current dual (edge) formulation");
    sys->solution_list->head->solution_vector_allocation(fem3d_mesh, sys->problem_type);
    ms_md_circuit_param_initiation_with_external_port();
    sys->end_time();
    for (const fem_Circuit_Port* p = first_port(sys); p; p = p->next) {
        if (dirichlet_on_panel(sys->bndcd_list, p->pid_0[0]) != nullptr)
            continue;
        // Capacitance: every panel of the first side; resistance: the first.
        for (int i = 0; i < (capacitance ? p->count_0 : 1); ++i) {
            auto* d = new fem3d_Dirichlet;
            d->id = p->pid_0[i];
            d->panel_id = p->pid_0[i];
            d->value = 1.0;
            d->name = copy_text(p->name);
            sys->bndcd_list->add_dirichlet(d);
        }
    }
    // The sensitivities of the capacitances: the primal pass's direct
    // derivatives per port, then the adjoint ones of the whole matrix.
    const bool sensitive = capacitance && sys->senstv_params && sys->senstv_params->count > 0 &&
                           (sys->formulation == 0 || sys->formulation == 2);
    const bool sensitive_dual =
        capacitance && sys->senstv_params && sys->senstv_params->count > 0 && sys->formulation != 0;
    if (sensitive_dual && sys->formulation == 1)
        std::printf("Warning: the potential derivatives and the adjoint capacitance sensitivities "
                    "are computed in the primal (nodal) formulation; \"dual\" prints the "
                    "co-energy sensitivities of the domain-oriented parameters only\n");
    const vd::ExtractionRankPhase ranks;
    int ports = 0;
    for (const fem_Circuit_Port* p = first_port(sys); p; p = p->next)
        ++ports;
    // One pass per formulation: the primal (nodal) one first, then the
    // dual (edge) one, whose charges go into the records' value_2.
    for (const bool dual : {false, true}) {
        if (dual ? sys->formulation == 0 : sys->formulation == 1)
            continue;
        fem3d_DofList dofs(sys, fem3d_mesh);
        fem3d_PortPotentialSolve solve(sys, fem3d_mesh);
        if (dual) {
            if (solve.number_dual(dofs))
                return 0;
        } else {
            solve.number(dofs);
        }
        sys->end_time();
        // The terminals' elements, found at the first port, serve the others.
        fem3d_Flux::TerminalElements terminals;
        int k = 0;
        for (fem_Circuit_Port* p = first_port(sys); p; p = p->next) {
            ++k;
            const auto start = std::chrono::steady_clock::now();
            if (capacitance) {
                excite_port(sys, fem3d_mesh, p);
            } else {
                for (fem3d_Dirichlet* d = sys->bndcd_list->dirichlet.head; d; d = d->next) {
                    d->value = d->panel_id == p->pid_0[0] ? 1.0 : 0.0;
                    if (d->value != 0.0)
                        std::printf(" port name: %s, dirich name : %s\n", p->name ? p->name : "",
                                    d->name ? d->name : "");
                }
            }
            fem3d_Flux flux;
            flux.fem3d_sys_ = sys;
            flux.fem3d_mesh_ = fem3d_mesh;
            flux.keep_terminal_elements(&terminals);
            if (dual) {
                const bool derive = sensitive_dual && any_domain_oriented(*sys->senstv_params);
                int status = solve.solve_dual(dofs, derive);
                if (status == 0) {
                    flux.edge_element_flux_register(p);
                    if (derive)
                        status = solve.solve_dual_sensitivity(dofs, k - 1);
                }
                if (status == fem3d_PortPotentialSolve::kDualCancelled)
                    return 0;
                if (status != 0)
                    return status;
            } else {
                const int status = solve.solve(dofs);
                if (status != 0)
                    return status;
                flux.nodal_element_flux_integration(p);
                if (sensitive) {
                    const int sensed = solve.solve_sensitivity(dofs, k - 1);
                    if (sensed == fem3d_PortPotentialSolve::kDualCancelled)
                        return 0;
                    if (sensed != 0)
                        return sensed;
                }
            }
            std::printf(
                kPortTime, p->name ? p->name : "", k, ports,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            sys->end_time();
            if (capacitance && sys->context && sys->progress) {
                sys->progress->setPosition(100 * k / ports);
                if (sys->progress->isCanceled())
                    return 0;
            }
        }
    }
    if (!capacitance) {
        lumped_solution_map(sys->formulation, 0, -1, -1);
        lumped_solution_map(sys->formulation, 0, -1, 0);
        return 0;
    }
    lumped_solution_map(sys->formulation, 0, -1, -1);
    if (sensitive)
        adjoint_capacitance_sensitivities(*this, sys, fem3d_mesh, ports);
    const std::string name = std::string(sys->primal_solution_name) + lumped_suffix(0);
    vd::OwnedFile file(std::fopen(name.c_str(), "r"));
    if (!file)
        throw yException3D(voluna::detail::kRunFileType, voluna::detail::kRunFileCode,
                           "Unable to open the lumped-solution file %s", name.c_str());
    read_lumped_solution(file.get(), 0);
    return 0;
}
