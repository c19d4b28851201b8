#include "circuits/detail/port_grounding.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_CircuitExtraction.h"
#include "fem3d_Cut.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Circuit_Port.h"

#include "circuits/detail/extraction_common.h"
#include "circuits/detail/inductance_steps.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace voluna::detail {

namespace {

constexpr const char* kRdcLine = "-------Rdc-------=%e\n";
constexpr const char* kReinitiationEddy =
    "\n Reinititation for magnetodynamic, fem3d_sys->problem_type=%d\n";
constexpr const char* kReinitiationFrequency = " fem3d_sys->frequency=%f\n";
constexpr int kSteadyCurrent = 1;

// The system's boundary list replaced by a local one for a scope.
struct LocalBoundaries {
    Fem3d_Sys* sys;
    fem3d_BndcdList* saved;
    fem3d_BndcdList local;
    explicit LocalBoundaries(Fem3d_Sys* s) : sys(s), saved(s->bndcd_list)
    {
        sys->bndcd_list = &local;
    }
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

fem3d_Dirichlet* zero_entry(int id, const char* name)
{
    auto* d = new fem3d_Dirichlet;
    d->id = id;
    d->panel_id = id;
    d->value = 0.0;
    d->name = copy_text(name);
    return d;
}

bool is_dirichlet_id(const fem3d_BndcdList* list, int id)
{
    for (const fem3d_Dirichlet* d = list->dirichlet.head; d; d = d->next)
        if (d->id == id)
            return true;
    return false;
}

// The points on a terminal's facets, by point id, taken before the ground
// label covers them.
std::vector<char> terminal_points(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh,
                                  std::vector<int>& terminal_ids)
{
    for (const fem3d_Terminal* t = sys->bndcd_list->terminal.head; t; t = t->next)
        terminal_ids.push_back(t->id);
    std::vector<char> on_terminal(static_cast<std::size_t>(std::max(mesh->points->count, 1)), 0);
    for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next)
        if (std::find(terminal_ids.begin(), terminal_ids.end(), f->ref) != terminal_ids.end())
            for (int m = 0; m < 3; ++m)
                if (f->points[m] && f->points[m]->id >= 0 && f->points[m]->id < mesh->points->count)
                    on_terminal[f->points[m]->id] = 1;
    return on_terminal;
}

// By point id, the terminal a point lies on: -1 a port's first terminal,
// port index + 1 its second, 0 none (a point on both takes -1).
std::vector<int> terminal_sides(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh)
{
    std::vector<int> side(static_cast<std::size_t>(std::max(mesh->points->count, 1)), 0);
    int k = 0;
    for (const fem_Circuit_Port* p = first_port(sys); p; p = p->next, ++k) {
        const auto on = [](int ref, int n, const int* ids) {
            return ids && std::find(ids, ids + n, ref) != ids + n;
        };
        for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
            const bool first = on(f->ref, p->count_0, p->pid_0);
            const bool second =
                !first && has_second_side(p) && f->ref != -1 && on(f->ref, p->count_1, p->pid_1);
            if (!first && !second)
                continue;
            for (int m = 0; m < 3; ++m) {
                const fem3d_Point* q = f->points[m];
                if (q == nullptr || q->id < 0 || q->id >= mesh->points->count)
                    continue;
                int& s = side[static_cast<std::size_t>(q->id)];
                s = first || s == -1 ? -1 : k + 1;
            }
        }
    }
    return side;
}

// A conducting element excluded next to a terminal: its points form that
// terminal's face towards the kept conductor, where the port holds the
// potential (at 0 next to a first terminal, one unknown next to a second:
// the port's current is then its source current and that unknown its
// induced voltage); a point of both kinds is held at 0.
void mark_face(const fem3d_Element& el, const std::vector<int>& sides, std::vector<int>& faces)
{
    int side = 0;
    for (int i = 0; i < el.n_vertices; ++i) {
        const int s = sides[static_cast<std::size_t>(el.vertices[i]->id)];
        if (s != 0)
            side = side == 0 || s == -1 ? s : side;
    }
    for (int i = 0; i < el.n_vertices; ++i) {
        int& f = faces[static_cast<std::size_t>(el.vertices[i]->id)];
        f = f == 0 || side == -1 ? side : f;
    }
}

void build_links(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    const int type = sys->problem_type;
    // The scanned region of the links: the non-conducting elements.
    sys->problem_type = 0;
    mesh->elements->element_domain_identification(sys, mesh);
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        el->scan = el->excluded ? 0 : 1;
    sys->problem_type = type;
    fem3d_Cut cut;
    cut.build_terminal_cuts(sys, mesh);
}

void print_reinitiation(const Fem3d_Sys* sys, TerminalGround kind)
{
    if (kind == TerminalGround::eddy_current) {
        std::printf(kReinitiationEddy, sys->problem_type);
        std::printf(kReinitiationFrequency, sys->frequency);
    } else {
        std::printf(kReinitiation, sys->problem_type);
    }
    std::printf(kReinitiationFormulation, sys->formulation);
}

bool eddy_element(const fem3d_Element* el)
{
    return el && el->domain && el->domain->is_eddycurrent();
}

// A terminal panel on the outside of an eddy-current conductor (its first
// facet in list order has an eddy-current element on one side and nothing,
// or an excluded element, on the other).
bool floats(const Fem3d_Mesh* mesh, int panel)
{
    for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
        if (f->ref != panel)
            continue;
        const fem3d_Element* a = f->elem[0];
        const fem3d_Element* b = f->elem[1];
        return (eddy_element(a) && (b == nullptr || b->excluded)) ||
               (eddy_element(b) && a && a->excluded);
    }
    return false;
}

} // namespace

PointArray::PointArray(double*& array, int n) : array_(array)
{
    if (array_ == nullptr) {
        array_ = new double[n > 0 ? n : 1]();
        made_ = true;
    }
}

PointArray::~PointArray()
{
    if (made_) {
        delete[] array_;
        array_ = nullptr;
    }
}

GroundedPass::GroundedPass(Fem3d_Mesh* mesh, fem3d_BndcdList* list) : mesh_(mesh), list_(list)
{
    for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next)
        labels_.push_back(f->ref);
}

GroundedPass::~GroundedPass()
{
    restore();
}

int GroundedPass::add_ground()
{
    int c = 0;
    for (const fem3d_Facet* f = mesh_->facets->head; f; f = f->next)
        c = std::max(c, f->ref);
    const fem3d_Dirichlet* first = list_->dirichlet.head;
    ground_ = zero_entry(c + 1, first ? first->name : "ground");
    list_->add_dirichlet(ground_);
    // The list's next free id (the auxiliary Neumann label that the
    // variable managements clear from the facets) stays above the ground.
    list_->out_ref = std::max(list_->out_ref, c + 1) + 1;
    return c + 1;
}

int GroundedPass::add_terminal_entries()
{
    int added = 0;
    for (const fem3d_Terminal* t = list_->terminal.head; t; t = t->next)
        if (!is_dirichlet_id(list_, t->id)) {
            list_->add_dirichlet(zero_entry(t->id, t->name));
            ++added;
        }
    return added;
}

void GroundedPass::restore()
{
    std::size_t i = 0;
    for (fem3d_Facet* f = mesh_->facets->head; f && i < labels_.size(); f = f->next)
        f->ref = labels_[i++];
    if (ground_ == nullptr)
        return;
    fem3d_Dirichlet* prev = nullptr;
    fem3d_Dirichlet* d = list_->dirichlet.head;
    for (; d && d != ground_; d = d->next)
        prev = d;
    (prev ? prev->next : list_->dirichlet.head) = nullptr;
    list_->dirichlet.tail = prev;
    while (d) {
        fem3d_Dirichlet* next = d->next;
        delete d;
        --list_->dirichlet.count;
        d = next;
    }
    ground_ = nullptr;
}

double domain_sum(const Fem3d_Mesh* mesh)
{
    double sum = 0.0;
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        sum += d->energy;
    return sum;
}

int solve_port_sources(fem3d_CircuitExtraction& x, bool print_rdc)
{
    Fem3d_Sys* sys = x.fem3d_sys;
    Fem3d_Mesh* mesh = x.fem3d_mesh;
    const KeptSetting kept(sys);
    sys->problem_type = kSteadyCurrent;
    sys->formulation = 0;
    // The steady-current solves are laid out in symmetric rows whatever
    // storage the later field solves take.
    struct KeptStorage {
        Fem3d_Sys* sys;
        std::uint8_t option;
        ~KeptStorage() { sys->sys_option = option; }
    } storage{sys, sys->sys_option};
    sys->sys_option = 1;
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
        // At 1 V the current is the dissipated power, the domains' losses.
        const double current = domain_sum(mesh);
        if (print_rdc)
            std::printf(kRdcLine, 1.0 / current);
        x.field_file_name_nodeport_src(k, current);
        if (report(sys, 100 * (k + 1) / (S * P) / 2))
            return kCancelled;
    }
    return 0;
}

int ground_terminal_links(Fem3d_Sys* sys, Fem3d_Mesh* mesh, GroundedPass& pass, TerminalGround kind)
{
    if (mesh->facets->n_link == 0)
        build_links(sys, mesh);
    print_reinitiation(sys, kind);
    mesh->elements->element_domain_identification(sys, mesh);
    std::vector<int> terminal_ids;
    const std::vector<char> on_terminal = terminal_points(sys, mesh, terminal_ids);
    const int ground = pass.add_ground();
    const bool eddy = kind == TerminalGround::eddy_current;
    if (eddy)
        pass.add_terminal_entries();
    const auto is_terminal = [&](int ref) {
        return std::find(terminal_ids.begin(), terminal_ids.end(), ref) != terminal_ids.end();
    };
    const auto exclude = [&](fem3d_Element* el, bool unlabelled_only) {
        el->excluded = 1;
        for (int k = 0; k < el->n_facets; ++k) {
            fem3d_Facet* f = el->facets[k];
            if (f && (!unlabelled_only || (f->ref == 0 && !is_terminal(f->ref))))
                f->ref = ground;
        }
    };
    // The links run through the conductors, so neither pass grounds the
    // elements beside them: that left a grounded strip in the conductor,
    // which took its share of the source current and returned the rest (a
    // wire's R_dc 0.4 % low, its R_ac / R_dc 17 % high at delta = a / 10; in
    // the magnetostatic pass, where the strip ran along a wire from end to
    // end, L 0.66 of the eddy-current pass's at 1 mHz). A link still has to
    // reach the Dirichlet boundary: the build refuses a terminal that none
    // can join to it.
    const std::vector<int> sides = eddy ? terminal_sides(sys, mesh) : std::vector<int>{};
    if (eddy)
        pass.faces.assign(sides.size(), 0);
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded || el->reserved_flag)
            continue;
        for (int i = 0; i < el->n_vertices; ++i)
            if (on_terminal[el->vertices[i]->id]) {
                exclude(el, eddy);
                if (eddy && el->domain && el->domain->is_conductor())
                    mark_face(*el, sides, pass.faces);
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

int rebuild_floating_list(fem3d_BndcdList* list, const Fem3d_Mesh* mesh,
                          const fem_Circuit_Port* ports)
{
    for (fem3d_Floating* e = list->floating.head; e;) {
        fem3d_Floating* next = e->next;
        delete e;
        e = next;
    }
    list->floating = {};
    const int next_free = list->out_ref;
    int last = -1;
    const auto add = [&](int panel) {
        if (!floats(mesh, panel))
            return;
        auto* e = new fem3d_Floating;
        e->id = e->panel_id = panel;
        list->add_floating(e);
        last = panel;
    };
    for (const fem_Circuit_Port* p = ports; p; p = p->next) {
        for (int i = 0; i < p->count_0 && p->pid_0; ++i)
            add(p->pid_0[i]);
        for (int i = 0; i < p->count_1 && p->pid_1; ++i)
            if (p->pid_1[i] != -1)
                add(p->pid_1[i]);
    }
    if (last >= 0)
        list->out_ref = std::max(next_free, last + 1);
    return list->floating.count;
}

void load_port_source(fem3d_CircuitExtraction& x, fem3d_DofList& dofs, Fem_Matrix& m, int k,
                      int layout)
{
    Fem3d_Mesh* mesh = x.fem3d_mesh;
    fem3d_PointList* points = mesh->points;
    std::fill(m.rhs, m.rhs + std::max(m.dim, 1), 0.0);
    if (m.rhs2)
        std::fill(m.rhs2, m.rhs2 + std::max(m.dim, 1), 0.0);
    std::fill(points->source, points->source + points->count, 0.0);
    std::fill(points->aux_value2, points->aux_value2 + points->count, 0.0);
    x.read_nodeport_src(k, 0);
    std::copy(points->source, points->source + points->count, points->aux_value2);
    std::printf(kScaling, mesh->scaling_factor);
    fem3d_matrix_equation equation(x.fem3d_sys, mesh, dofs, &m, layout);
    equation.edge_element_matrix_assembly_add_rhs_by_node_src();
    equation.elm_mtx_delete();
}

int VoltagePortRun::start(bool source_solves, bool print_rdc)
{
    Fem3d_Sys* sys = x_.fem3d_sys;
    Fem3d_Mesh* mesh = x_.fem3d_mesh;
    sys->solution_list->head->solution_vector_allocation(mesh, sys->problem_type);
    source_.emplace(mesh->points->source, mesh->points->count);
    second_.emplace(mesh->points->aux_value2, mesh->points->count);
    x_.ms_md_circuit_param_initiation_with_external_port();
    if (sys->bndcd_list->terminal.head == nullptr)
        x_.build_terminal_list_by_multi_port();
    sys->end_time();
    ranks_.emplace();
    if (announce_pass(sys, 1))
        return kCancelled;
    return source_solves ? solve_port_sources(x_, print_rdc) : 0;
}

} // namespace voluna::detail
