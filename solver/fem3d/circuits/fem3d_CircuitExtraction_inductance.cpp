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

#include "assembly/detail/unavailable.h"
#include "circuits/detail/extraction_common.h"
#include "circuits/detail/inductance_steps.h"
#include "detail/error_codes.h"
#include "driver/detail/run_dispatch.h"
#include "formulations/detail/linear_solve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;
using vd::copy_text;
using vd::first_port;
using vd::KeptSetting;
using vd::count_ports;
using vd::has_second_side;
using vd::report;
using vd::solution_count;
using vd::kPortTime;
using vd::kReinitiation;
using vd::kReinitiationFormulation;
using vd::kScaling;
using vd::kSourceField;
using vd::kSourceFormulation;

constexpr const char* kRdcLine = "-------Rdc-------=%e\n";
constexpr const char* kExtracting = "Extracting port %d...";
constexpr int kSteadyCurrent = 1;
constexpr int kMagnetostatic = 2;
constexpr int kVectorPotential = 1;
constexpr int kCancelled = -1;

const char* text(const char* s)
{
    return s ? s : "";
}

// The system's boundary list replaced by a local one for a scope.
struct LocalBoundaries {
    Fem3d_Sys* sys;
    fem3d_BndcdList* saved;
    fem3d_BndcdList local;
    explicit LocalBoundaries(Fem3d_Sys* s) : sys(s), saved(s->bndcd_list) { sys->bndcd_list = &local; }
    LocalBoundaries(const LocalBoundaries&) = delete;
    LocalBoundaries& operator=(const LocalBoundaries&) = delete;
    ~LocalBoundaries()
    {
        sys->bndcd_list = saved;
        local.delete_bndcd_list();
    }
    void add(int panel, double value, const char* name)
    {
        auto* d = new fem3d_Dirichlet;
        d->id = panel;
        d->panel_id = panel;
        d->value = value;
        d->name = copy_text(name);
        local.add_dirichlet(d);
    }
};

// A point-list array the run needs: made zeroed when missing and freed
// again at the end of the run only when the run made it.
struct PointArray {
    double*& array;
    bool made = false;
    PointArray(double*& a, int n) : array(a)
    {
        if (array == nullptr) {
            array = new double[n > 0 ? n : 1]();
            made = true;
        }
    }
    PointArray(const PointArray&) = delete;
    PointArray& operator=(const PointArray&) = delete;
    ~PointArray()
    {
        if (made) {
            delete[] array;
            array = nullptr;
        }
    }
};

// The facet labels of the run's start, put back at the end of every pass,
// and the ground entry removed from the Dirichlet list.
class GroundedPass {
public:
    GroundedPass(Fem3d_Mesh* mesh, fem3d_BndcdList* list) : mesh_(mesh), list_(list)
    {
        for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next)
            labels_.push_back(f->ref);
    }
    GroundedPass(const GroundedPass&) = delete;
    GroundedPass& operator=(const GroundedPass&) = delete;
    ~GroundedPass() { restore(); }

    int add_ground()
    {
        int c = 0;
        for (const fem3d_Facet* f = mesh_->facets->head; f; f = f->next)
            c = std::max(c, f->ref);
        ground_ = new fem3d_Dirichlet;
        ground_->id = c + 1;
        ground_->panel_id = c + 1;
        ground_->value = 0.0;
        const fem3d_Dirichlet* first = list_->dirichlet.head;
        ground_->name = copy_text(first ? first->name : "ground");
        list_->add_dirichlet(ground_);
        return c + 1;
    }

    void restore()
    {
        std::size_t i = 0;
        for (fem3d_Facet* f = mesh_->facets->head; f && i < labels_.size(); f = f->next)
            f->ref = labels_[i++];
        if (ground_ == nullptr)
            return;
        fem3d_Dirichlet* prev = nullptr;
        for (fem3d_Dirichlet* d = list_->dirichlet.head; d; prev = d, d = d->next) {
            if (d != ground_)
                continue;
            (prev ? prev->next : list_->dirichlet.head) = d->next;
            if (list_->dirichlet.tail == d)
                list_->dirichlet.tail = prev;
            --list_->dirichlet.count;
            break;
        }
        delete ground_;
        ground_ = nullptr;
    }

private:
    Fem3d_Mesh* mesh_;
    fem3d_BndcdList* list_;
    std::vector<int> labels_;
    fem3d_Dirichlet* ground_ = nullptr;
};

// Sum of the domains' integrated values (energies or losses).
double domain_sum(const Fem3d_Mesh* mesh)
{
    double sum = 0.0;
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        sum += d->energy;
    return sum;
}

// Per port, 1 V across its terminals in steady current: the node-port
// source file of the potential per ampere. 0, kCancelled, or the
// failed-solve status.
int solve_port_sources(fem3d_CircuitExtraction& x, bool print_rdc)
{
    Fem3d_Sys* sys = x.fem3d_sys;
    Fem3d_Mesh* mesh = x.fem3d_mesh;
    const KeptSetting kept(sys);
    sys->problem_type = kSteadyCurrent;
    sys->formulation = 0;
    mesh->elements->element_domain_identification(sys, mesh);
    fem3d_PointList* points = mesh->points;
    const int P = count_ports(sys), S = solution_count(sys);
    int k = 0;
    for (const fem_Circuit_Port* p = first_port(sys); p; p = p->next, ++k) {
        LocalBoundaries terminals(sys);
        for (int i = 0; i < p->count_0; ++i)
            terminals.add(p->pid_0[i], 1.0, p->name);
        if (has_second_side(p))
            for (int i = 0; i < p->count_1; ++i)
                terminals.add(p->pid_1[i], 0.0, p->name);
        std::printf(kSourceField, sys->problem_type);
        std::printf(kSourceFormulation, sys->formulation);
        if (points->solution)
            std::fill(points->solution, points->solution + points->count, 0.0);
        fem3d_DirectCurrent dc;
        dc.fem3d_sys = sys;
        dc.fem3d_mesh = mesh;
        dc.log_file = sys->log_file;
        fem3d_DofList dofs(sys, mesh);
        dofs.log_file = sys->log_file;
        dc.scalar_potential_variable_management(dofs);
        if (!dc.scalar_potential_solve_equation(dofs))
            return dc.cancelled() ? kCancelled : dc.status();
        fem3d_Energy energy(sys, mesh, 1);
        energy.log_file = sys->log_file;
        energy.elm_mtx_allocation();
        energy.nodal_element_loss_integration(true);
        energy.elm_mtx_delete();
        // The loss line holds half the power: at 1 V, I = P = 2 L.
        const double current = 2.0 * domain_sum(mesh);
        if (print_rdc)
            std::printf(kRdcLine, 1.0 / current);
        x.field_file_name_nodeport_src(k, current);
        if (report(sys, 100 * (k + 1) / (S * P) / 2))
            return kCancelled;
    }
    return 0;
}

// Links from every terminal to the Dirichlet boundary, then the ground
// entry on the elements beside the link facets and the terminals. Returns
// the ground entry's id.
int ground_terminal_links(Fem3d_Sys* sys, Fem3d_Mesh* mesh, GroundedPass& pass)
{
    if (mesh->facets->n_link == 0) {
        // The scanned region of the links: the non-conducting elements.
        sys->problem_type = 0;
        mesh->elements->element_domain_identification(sys, mesh);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            el->scan = el->excluded ? 0 : 1;
        sys->problem_type = kMagnetostatic;
        fem3d_Cut cut;
        cut.build_terminal_cuts(sys, mesh);
    }
    std::printf(kReinitiation, sys->problem_type);
    std::printf(kReinitiationFormulation, sys->formulation);
    mesh->elements->element_domain_identification(sys, mesh);
    // The terminals' points, taken before the ground label covers them.
    std::vector<int> terminal_ids;
    for (const fem3d_Terminal* t = sys->bndcd_list->terminal.head; t; t = t->next)
        terminal_ids.push_back(t->id);
    std::vector<char> on_terminal(static_cast<std::size_t>(std::max(mesh->points->count, 1)), 0);
    for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next)
        if (std::find(terminal_ids.begin(), terminal_ids.end(), f->ref) != terminal_ids.end())
            for (int m = 0; m < 3; ++m)
                if (f->points[m] && f->points[m]->id >= 0 && f->points[m]->id < mesh->points->count)
                    on_terminal[f->points[m]->id] = 1;
    const int ground = pass.add_ground();
    const auto exclude = [&](fem3d_Element* el) {
        el->excluded = 1;
        for (int k = 0; k < el->n_facets; ++k)
            if (el->facets[k])
                el->facets[k]->ref = ground;
    };
    for (fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
        if (!f->link_facet || f->elem[0] == nullptr || f->elem[1] == nullptr)
            continue;
        for (fem3d_Element* el : {f->elem[0], f->elem[1]})
            if (!el->excluded && !el->reserved_flag)
                exclude(el);
    }
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded || el->reserved_flag)
            continue;
        for (int i = 0; i < el->n_vertices; ++i)
            if (on_terminal[el->vertices[i]->id]) {
                exclude(el);
                break;
            }
    }
    for (fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
        delete f->links;
        f->links = nullptr;
        f->n_links = 0;
        f->link_facet = 0;
    }
    mesh->facets->n_link = 0;
    return ground;
}

} // namespace

// The vector-potential solves of one pass: one matrix, one right-hand side
// per port from its node-port source, the linked fluxes into its records.
class fem3d_PortFieldSolve {
public:
    fem3d_PortFieldSolve(Fem3d_Sys* sys, Fem3d_Mesh* mesh) : sys_(sys), mesh_(mesh), dofs_(sys, mesh)
    {
        ms_.fem3d_sys = sys;
        ms_.fem3d_mesh = mesh;
        ms_.log_file = sys->log_file;
        ms_.sol = sys->solution_list->head;
        dofs_.log_file = sys->log_file;
        ms_.vector_potential_variable_management(dofs_);
        n_ = dofs_.num_dofs;
        fem3d_EdgeList* edges = mesh->edges;
        if (edges->solution)
            std::fill(edges->solution, edges->solution + edges->count, 0.0);
        matrix_.get()->initiation(n_, dofs_.non_zero_entries - n_);
        matrix_.get()->symmetric = true;
        fem3d_matrix_equation equation(sys, mesh, matrix_.get(), dofs_, kVectorPotential);
        equation.edge_element_matrix_assembly(nullptr);
        equation.elm_mtx_delete();
        factor_once_ = sys->use_direct_solver && sys->solver_method == 0 && n_ > 0;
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
        if (factored_)
            solver_.mumps_end(mumps_);
    }
    fem3d_PortFieldSolve(const fem3d_PortFieldSolve&) = delete;
    fem3d_PortFieldSolve& operator=(const fem3d_PortFieldSolve&) = delete;

    // Port k's field into the edge solution; 0 or the failed-solve status.
    int solve(fem3d_CircuitExtraction& x, int k)
    {
        Fem_Matrix& m = *matrix_.get();
        fem3d_PointList* points = mesh_->points;
        std::fill(m.rhs, m.rhs + std::max(n_, 1), 0.0);
        std::fill(points->source, points->source + points->count, 0.0);
        std::fill(points->aux_value2, points->aux_value2 + points->count, 0.0);
        x.read_nodeport_src(k, 0);
        std::copy(points->source, points->source + points->count, points->aux_value2);
        std::printf(kScaling, mesh_->scaling_factor);
        {
            fem3d_matrix_equation equation(sys_, mesh_, &m, dofs_, kVectorPotential);
            equation.edge_element_matrix_assembly_add_rhs_by_node_src();
            equation.elm_mtx_delete();
        }
        std::vector<double> a(std::max(n_, 1), 0.0);
        if (n_ > 0) {
            if (factor_once_) {
                solver_.mumps_compute(mumps_);
                for (int i = 0; i < n_; ++i) {
                    if (!std::isfinite(m.rhs[i])) {
                        std::printf("Error: the linear solve gave a value that is not finite at row %d; "
                                    "nothing is extracted.\n", i);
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
    Fem3d_Mesh* mesh_;
    fem3d_MagnetoStatic ms_;
    fem3d_DofList dofs_;
    vd::OwnedMatrix matrix_;
    int n_ = 0;
    bool factor_once_ = false;
    bool factored_ = false;
    std::vector<double> diagonal_, terms_;
    fem_MSolver solver_;
    DMUMPS_STRUC_C mumps_{};
};

int fem3d_CircuitExtraction::inductance_extraction_with_external_port_by_voltage_bcd(int a)
{
    Fem3d_Sys* sys = fem3d_sys;
    port_flag = 0;
    sys->port_extraction = 0;
    if (sys->problem_type != kMagnetostatic)
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                           "Inductance extraction: problem type %d is not magnetostatic",
                           sys->problem_type);
    if (first_port(sys) == nullptr)
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                           "Inductance extraction: the problem has no port");
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "Inductance extraction: the system has no solution record");
    if (sys->bndcd_list == nullptr || sys->bndcd_list->dirichlet.head == nullptr)
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                           "Inductance extraction: the problem has no Dirichlet boundary to ground "
                           "its terminals");
    for (const fem_Circuit_Port* p = first_port(sys); p; p = p->next)
        vd::require_first_side(p);
    if (!sys->formulation_switched) {
        sys->switched_formu();
        sys->formulation_switched = true;
    }
    if (sys->formulation != kVectorPotential)
        vd::not_available("inductance extraction in the magnetostatic scalar potential");
    Fem3d_Mesh* mesh = fem3d_mesh;
    sys->solution_list->head->solution_vector_allocation(mesh, sys->problem_type);
    const PointArray source(mesh->points->source, mesh->points->count);
    const PointArray second(mesh->points->aux_value2, mesh->points->count);
    ms_md_circuit_param_initiation_with_external_port();
    if (sys->bndcd_list->terminal.head == nullptr)
        build_terminal_list_by_multi_port();
    sys->end_time();
    const vd::ExtractionRankPhase ranks;
    const int P = count_ports(sys), S = solution_count(sys);
    if (sys->context && sys->progress) {
        char line[256];
        std::snprintf(line, sizeof line, kExtracting, 1);
        sys->progress->setMessage(line);
        if (sys->progress->isCanceled())
            return 0;
    }
    if (a == 0) {
        const int status = solve_port_sources(*this, true);
        if (status == kCancelled)
            return 0;
        if (status != 0)
            return status;
    }
    {
        GroundedPass pass(mesh, sys->bndcd_list);
        ground_terminal_links(sys, mesh, pass);
        // The first port's time holds the assembly and the factorisation.
        auto start = std::chrono::steady_clock::now();
        fem3d_PortFieldSolve field(sys, mesh);
        int k = 0;
        for (fem_Circuit_Port* p = first_port(sys); p; p = p->next, ++k) {
            if (k > 0)
                start = std::chrono::steady_clock::now();
            const int status = field.solve(*this, k);
            if (status != 0)
                return status;
            fem3d_Flux flux;
            flux.fem3d_sys_ = sys;
            flux.fem3d_mesh_ = mesh;
            flux.domain_flux_integration_by_node_src(p);
            std::printf(kPortTime, text(p->name), k + 1, P,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            sys->end_time();
            if (report(sys, ((a + 1) * P + k + 1) * 100 / (S * P) / 2))
                return 0;
        }
    }
    lumped_solution_map(sys->formulation, 0, -1, -1);
    lumped_solution_map(sys->formulation, 0, -1, a);
    return 0;
}
