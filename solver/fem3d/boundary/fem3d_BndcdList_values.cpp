// The boundary-condition list against the mesh and the sources: Dirichlet
// values written into the nodal arrays (one variant per kind of unknown),
// voltage sources as Dirichlet entries, the terminal chain, the floating
// chain's outer eddy-current panels, the conductor-surface classes of the
// facets and the auxiliary Neumann boundary of conductor surfaces (id
// out_ref). A fixed unknown carries the marker -2.
#include "fem3d_BndcdList.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "boundary/detail/source_panels.h"
#include "mesh/detail/entry_name.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <unordered_set>

namespace {

constexpr const char* kContradiction = "dirichlet boundary condition contradictory!";
constexpr int kContradictionType = 5;
constexpr int kContradictionCode = 1050003;
constexpr int kFixed = -2;
constexpr int kCurrentSource = 1;
constexpr int kVoltageSource = 2;
constexpr double kPiezoFrequency = 20000.0; // Hz of the piezoelectric sine excitation

// Classes kept in a facet's boundary_type. identify_conductor_facets gives kConductorSide first
// and then moves facets on to the fixed or floating class, so kConductorSide is what remains for
// surfaces that no listed condition claims.
enum FacetClass : std::int16_t {
    kPlain = 0,
    kConductorSide = 1,
    kFixedSurface = 2,
    kFloatingSurface = 3
};

// Prints the message before throwing, so it reaches the log even if a caller swallows the
// exception. It does not return, so the callers write their value right after the check without an
// else.
[[noreturn]] void contradiction()
{
    std::printf("%s\n", kContradiction);
    throw yException3D(kContradictionType, kContradictionCode, "%s", kContradiction);
}

bool is_circuit_source(const fem_Source* s)
{
    return s->type() == kCurrentSource || s->type() == kVoltageSource;
}

// A missing element counts as not conducting. A facet on the outer boundary of a conductor
// therefore compares as conductor against non-conductor, just like an inner interface.
bool conducts(const fem3d_Element* el)
{
    return el != nullptr && el->conductor != 0;
}

// The insulating mark the calling formulation sets on its elements.
bool insulates(const fem3d_Element* el)
{
    // A null neighbour counts as not insulating, so callers that care about the outer boundary
    // test elem[1] themselves.
    return el != nullptr && el->reserved_flag != 0;
}

// Accepts a null array and a negative count, both of which leave memory untouched.
void clear_array(double* values, int n)
{
    if (values)
        std::fill(values, values + std::max(n, 0), 0.0);
}

// Marks the terminal interior when one of its facets has conductors on
// both sides, or a single non-conducting element.
void mark_interior(fem3d_Terminal& t, const fem3d_FacetList* facets)
{
    for (const fem3d_Facet* f = facets ? facets->head : nullptr; f != nullptr; f = f->next) {
        if (f->ref != t.id)
            continue;
        const bool both = conducts(f->elem[0]) && conducts(f->elem[1]);
        const bool lone_insulator =
            f->elem[1] == nullptr && f->elem[0] != nullptr && !conducts(f->elem[0]);
        // One qualifying facet decides for the whole terminal, so the scan stops here. Without a
        // match, interior keeps the value the terminal was created with.
        if (both || lone_insulator) {
            t.interior = 1;
            return;
        }
    }
}

// The terminal gets its own copy of the name, independent of the source or entry it was taken
// from. kind is 0 for source and Dirichlet terminals and 1 for floating ones.
fem3d_Terminal* new_terminal(const char* name, int id, int panel_id, int domain_id, double value,
                             std::uint8_t kind)
{
    auto* t = new fem3d_Terminal();
    t->name = voluna::detail::copy_entry_name(name);
    t->id = id;
    t->panel_id = panel_id;
    t->domain_id = domain_id;
    t->value = value;
    t->kind = kind;
    return t;
}

// Whether ref names one of the list's Dirichlet entries.
bool names_dirichlet(const fem3d_BndcdList& list, int ref)
{
    for (const fem3d_Dirichlet* c = list.dirichlet.head; c != nullptr; c = c->next)
        if (c->id == ref)
            return true;
    return false;
}

// Gives the facet, its edges and its unlabelled points the label; with a
// list, an edge on the rim of one of its fixed faces keeps its Dirichlet
// reference (it lies on that face: freed, it would leave its fixed
// corner's gradient in the null space of the curl-curl).
void label_facet(fem3d_Facet& f, int label, const fem3d_BndcdList* list = nullptr)
{
    f.ref = label;
    for (int k = 0; k < f.n_edges; ++k)
        if (!list || !names_dirichlet(*list, f.edges[k]->ref))
            f.edges[k]->ref = label;
    // A point that already has a reference keeps it, so a corner shared with a Dirichlet face is
    // still found by that entry's id when values are assigned.
    for (int k = 0; k < f.n_points; ++k)
        if (f.points[k]->ref == 0)
            f.points[k]->ref = label;
}

} // namespace

// Writes one scalar per point, indexed by the point's id. The array is cleared first because a
// non-zero slot is later read as already prescribed. Unlike the mechanical and piezoelectric
// variants, a clash here is only printed.
void fem3d_BndcdList::assign_dirichlet_values(Fem3d_Mesh* mesh)
{
    fem3d_PointList& points = *mesh->points;
    if (points.solution == nullptr)
        return;
    for (fem3d_Point* p = points.head; p != nullptr; p = p->next)
        points.solution[p->id] = 0.0;
    std::printf("%d\n", points.count);
    for (const fem3d_Dirichlet* c = dirichlet.head; c != nullptr; c = c->next) {
        // The cleared array already holds 0 for such an entry; its points do not get the fixed
        // marker here.
        if (c->value == 0.0)
            continue;
        if (c->conductor_group > 0) {
            // A group entry reaches its points through elements, not through point references. The
            // walk follows next from the domain's first element and ends at the first element
            // outside the group, so it relies on a domain's elements being consecutive. A domain
            // of another group ends at once. Vertices shared by several elements are simply
            // written again, without a contradiction check.
            for (const fem3d_Domain* d = mesh->domains->head; d != nullptr; d = d->next)
                for (const fem3d_Element* el = d->first_element;
                     el != nullptr && el->domain && el->domain->aux_int_a == c->conductor_group;
                     el = el->next)
                    for (int k = 0; k < el->n_vertices; ++k) {
                        el->vertices[k]->dof_no[0] = kFixed;
                        points.solution[el->vertices[k]->id] = c->value;
                    }
            continue;
        }
        for (fem3d_Point* p = points.head; p != nullptr; p = p->next) {
            if (p->ref != c->id)
                continue;
            // The first value wins: if a point holds 5 and a later entry with the same reference
            // asks for 3, the message is printed and 5 stays. A repeat of the same value is
            // reported as well, since the test is only for non-zero.
            if (points.solution[p->id] != 0.0) {
                std::printf("%s\n", kContradiction);
                continue;
            }
            p->dof_no[0] = kFixed;
            points.solution[p->id] = c->value;
        }
    }
    if (mesh->edges && mesh->edges->value0)
        clear_array(mesh->edges->value0, mesh->edges->count);
}

// Prescribes up to three components per point. Slots are laid out by the largest number of
// unknowns of a point, not by the point's own: with a stride of 4, component 2 of point 7 lies at
// 4 * 7 + 2 = 30.
void fem3d_BndcdList::assign_dirichlet_values_mech(Fem3d_Mesh* mesh)
{
    fem3d_PointList& points = *mesh->points;
    const int stride = fem3d_Point::get_max_num_dof(); // the solution arrays' stride
    if (points.solution == nullptr)
        return;
    clear_array(points.solution, stride * points.count);
    std::printf("%d\n", points.count);
    // A component value is prescribed on the points of the entry's facets
    // too: a point on two sides keeps one reference only.
    auto prescribe = [&](fem3d_Point* p, const fem3d_Dirichlet* c) {
        // The three bounds guard different things: the three components handled here, the unknowns
        // this point has, and the stride, beyond which the slot would belong to the next point.
        for (int i = 0; i < 3 && i < p->n_dof && i < stride; ++i) {
            if (!c->component_set[i] || c->component_value[i] == 0.0)
                continue;
            double& slot = points.solution[stride * p->id + i];
            // The same point is reached through its own reference and again through each facet
            // that holds it, so an equal value must pass. Only a different non-zero value throws.
            if (slot != 0.0 && slot != c->component_value[i])
                contradiction();
            p->dof_no[i] = kFixed;
            slot = c->component_value[i];
        }
    };
    for (const fem3d_Dirichlet* c = dirichlet.head; c != nullptr; c = c->next) {
        for (fem3d_Point* p = points.head; p != nullptr; p = p->next)
            if (p->ref == c->id)
                prescribe(p, c);
        for (fem3d_Facet* f = mesh->facets ? mesh->facets->head : nullptr; f != nullptr;
             f = f->next)
            if (f->ref == c->id)
                for (int k = 0; k < f->n_points; ++k)
                    prescribe(f->points[k], c);
    }
    if (mesh->edges && mesh->edges->value0)
        clear_array(mesh->edges->value0, mesh->edges->count);
}

void fem3d_BndcdList::assign_dirichlet_values_piezo(Fem3d_Mesh* mesh)
{
    assign_piezo(mesh, 1.0);
}

void fem3d_BndcdList::assign_dirichlet_values_piezo_sine(Fem3d_Mesh* mesh, double t)
{
    assign_piezo(mesh, std::sin(2.0 * std::numbers::pi * kPiezoFrequency * t));
}

// Shared by the static and the sine variant, which differ only in the factor. Each call clears and
// rewrites the values, so it can be repeated for every time step without the previous step's
// values looking like contradictions.
void fem3d_BndcdList::assign_piezo(Fem3d_Mesh* mesh, double factor)
{
    fem3d_PointList& points = *mesh->points;
    const int stride = fem3d_Point::get_max_num_dof(); // the solution arrays' stride
    if (points.solution == nullptr)
        return;
    // As the displacements: the points of the entry's reference and of its
    // facets, the potential as the fourth component.
    auto prescribe = [&](fem3d_Point* p, const fem3d_Dirichlet* c) {
        for (int i = 0; i < p->n_dof && i <= 3 && i < stride; ++i) {
            // Only the set flag decides here. A component prescribed as 0 is marked as fixed too,
            // unlike in the mechanical variant, where zero values are skipped.
            if (!c->component_set[i])
                continue;
            const double v = c->component_value[i] * factor;
            double& slot = points.solution[stride * p->id + i];
            if (slot != 0.0 && slot != v)
                contradiction();
            p->dof_no[i] = kFixed;
            slot = v;
        }
    };
    // Clears just the slots that prescribe can write, point by point; anything beyond the fourth
    // component keeps its content.
    for (fem3d_Point* p = points.head; p != nullptr; p = p->next)
        for (int i = 0; i < p->n_dof && i <= 3 && i < stride; ++i)
            points.solution[stride * p->id + i] = 0.0;
    for (const fem3d_Dirichlet* c = dirichlet.head; c != nullptr; c = c->next) {
        for (fem3d_Point* p = points.head; p != nullptr; p = p->next)
            if (p->ref == c->id)
                prescribe(p, c);
        for (fem3d_Facet* f = mesh->facets ? mesh->facets->head : nullptr; f != nullptr;
             f = f->next)
            if (f->ref == c->id)
                for (int k = 0; k < f->n_points; ++k)
                    prescribe(f->points[k], c);
    }
}

// Works on solution2, leaving the scalar solution array alone. A clash of values throws, and edge
// and facet arrays are cleared according to the element orders of the system.
void fem3d_BndcdList::assign_dirichlet_values_vector_potential(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_PointList& points = *mesh->points;
    if (points.solution2 == nullptr)
        return;
    for (fem3d_Point* p = points.head; p != nullptr; p = p->next)
        points.solution2[p->id] = 0.0;
    for (const fem3d_Dirichlet* c = dirichlet.head; c != nullptr; c = c->next) {
        if (c->value == 0.0)
            continue;
        // A group entry is matched by the points' reference equal to the group number, not by
        // walking the group's elements as assign_dirichlet_values does.
        const int label = c->conductor_group > 0 ? c->conductor_group : c->id;
        for (fem3d_Point* p = points.head; p != nullptr; p = p->next) {
            if (p->ref != label)
                continue;
            if (points.solution2[p->id] != 0.0)
                contradiction();
            p->dof_no[0] = kFixed;
            // Only a group entry writes its value. Points of a plain entry are marked as fixed and
            // stay at 0, which the check above has just ensured.
            if (c->conductor_group > 0)
                points.solution2[p->id] = c->value;
        }
    }
    if (mesh->edges) {
        // The first-order solution array is cleared in either case, while value0 is touched only
        // for second-order edges.
        if (sys->edge_order == 2)
            clear_array(mesh->edges->value0, mesh->edges->count);
        clear_array(mesh->edges->solution, mesh->edges->count);
    }
    if (sys->facet_order == 2 && mesh->facets) {
        clear_array(mesh->facets->value0, mesh->facets->count);
        clear_array(mesh->facets->value1, mesh->facets->count);
    }
}

// Turns each voltage source into Dirichlet values, one per terminal panel, taken at the source's
// current time. Calling it again after the time has moved refreshes the entries instead of adding
// duplicates. Current sources are passed over.
void fem3d_BndcdList::add_VI_soucre_to_dirichlet(fem_SourceList* sources)
{
    terminal.count = 0;
    // The conditional yields a temporary vector of pointers that the range-for keeps alive for the
    // whole loop; a null list gives an empty one.
    for (fem_Source* s : sources ? sources->sources : std::vector<fem_Source*>()) {
        if (s->type() != kVoltageSource)
            continue;
        const double v = s->value(s->time);
        for (const int panel : voluna::detail::source_panels(*s)) {
            bool found = false;
            // Every entry with this id takes the new value, including one that came from the
            // input. Its from_source mark is left alone, so remove_source_terminals will not
            // delete an input entry.
            for (fem3d_Dirichlet* c = dirichlet.head; c != nullptr; c = c->next)
                if (c->id == panel) {
                    c->value = v;
                    found = true;
                }
            if (found)
                continue;
            auto* c = new fem3d_Dirichlet();
            c->name = voluna::detail::copy_entry_name(s->get_name());
            c->id = c->panel_id = panel;
            c->domain_id = s->domain_id();
            c->value = v;
            c->active = 1;
            c->from_source = 1;
            dirichlet.append(c);
            // out_ref stays above the ids in use, because it later serves as the label of the
            // auxiliary Neumann boundary. A panel 12 raises it to at least 13.
            out_ref = std::max(out_ref, c->id + 1);
        }
    }
    std::printf("add_VI_soucre_to_dirichlet: dirichlet list:\n");
    for (const fem3d_Dirichlet* c = dirichlet.head; c != nullptr; c = c->next)
        std::printf(" %16s %d %d %d %f, phase: %f\n", c->name ? c->name : "", c->id, c->panel_id,
                    c->extract, c->value, c->phase);
}

// Takes out the entries that add_VI_soucre_to_dirichlet made, recognised by from_source together
// with the panel. At most one entry is removed per panel, and input entries on the same panel
// survive.
void fem3d_BndcdList::remove_source_terminals(fem_SourceList* sources)
{
    if (dirichlet.head == nullptr)
        return;
    for (fem_Source* s : sources ? sources->sources : std::vector<fem_Source*>()) {
        if (!is_circuit_source(s))
            continue;
        for (const int panel : voluna::detail::source_panels(*s)) {
            // An earlier panel of this source may have removed the last entry, and the print below
            // reads the head.
            if (dirichlet.head == nullptr)
                break;
            std::printf(" %d, %d \n", dirichlet.head->id, panel);
            // before stays null as long as the match is the head, which tells the unlinking below
            // whether to change the head or a predecessor's next.
            fem3d_Dirichlet* before = nullptr;
            fem3d_Dirichlet* e = dirichlet.head;
            if (!(e->panel_id == panel && e->from_source)) {
                for (before = e, e = e->next; e != nullptr; before = e, e = e->next) {
                    std::printf(" %d, %d, %d \n", e->from_source, e->id, panel);
                    if (e->from_source && e->panel_id == panel)
                        break;
                }
            }
            if (e == nullptr)
                continue;
            (before ? before->next : dirichlet.head) = e->next;
            // Removing the last node moves the tail back. If it was the only node, before is null
            // and the tail becomes null along with the head.
            if (dirichlet.tail == e)
                dirichlet.tail = before;
            delete e;
            --dirichlet.count;
        }
    }
    std::printf("remove_VI_soucre_from_dirichlet: dirichlet list:\n");
    for (const fem3d_Dirichlet* c = dirichlet.head; c != nullptr; c = c->next)
        std::printf(" %16s %d %d %d %f\n", c->name ? c->name : "", c->id, c->panel_id, c->extract,
                    c->value);
}

// Rebuilds the chain from nothing: source terminals first, then, for three problem types, the
// Dirichlet and floating entries. Only the source terminals are tested for being interior and
// raise out_ref.
void fem3d_BndcdList::build_terminal_list(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    delete_terminal_list();
    const fem3d_FacetList* facets = mesh ? mesh->facets : nullptr;
    const auto append = [&](fem3d_Terminal* t, bool check_interior) {
        if (check_interior)
            mark_interior(*t, facets);
        terminal.append(t);
        out_ref = std::max(out_ref, t->id + 1);
    };
    for (fem_Source* s :
         sys->source_list ? sys->source_list->sources : std::vector<fem_Source*>()) {
        if (!is_circuit_source(s))
            continue;
        const double v = s->value(s->time);
        // A source with a valid head panel and a single conductor gives just one terminal.
        // Otherwise its pairs are listed, all inputs before all outputs.
        if (s->panel_id() > 0 && !voluna::detail::drives_sub_groups(*s)) {
            append(new_terminal(s->get_name(), s->panel_id(), s->panel_id(), s->domain_id(), v, 0),
                   true);
            continue;
        }
        for (int j = 0; j < s->num_input_output_pair(); ++j)
            append(new_terminal(s->get_name(), s->input_panel(j), s->input_panel(j),
                                s->input_domain(j) - 1, v, 0),
                   true);
        for (int j = 0; j < s->num_input_output_pair(); ++j)
            if (s->output_panel(j) >= 0)
                append(new_terminal(s->get_name(), s->output_panel(j), s->output_panel(j),
                                    s->output_domain(j), v, 0),
                       true);
    }
    const int type = sys->problem_type;
    if (type == 0 || type == 1 || type == 5) {
        for (const fem3d_Dirichlet* c = dirichlet.head; c != nullptr; c = c->next)
            terminal.append(new_terminal(c->name, c->id, c->panel_id, c->domain_id, c->value, 0));
        for (const fem3d_Floating* c = floating.head; c != nullptr; c = c->next)
            terminal.append(new_terminal(c->name, c->id, c->panel_id, c->domain_id, 0.0, 1));
    }
    std::printf(" terminal list:\n");
    for (const fem3d_Terminal* t = terminal.head; t != nullptr; t = t->next)
        std::printf(" %16s %d %d %d %f\n", t->name ? t->name : "", t->id, t->panel_id, t->print,
                    t->value);
}

void fem3d_BndcdList::update_floating_list(Fem3d_Mesh* mesh)
{
    // Entries read from the input carry their name; the derived ones (no
    // name) are dropped and made anew, so repeated solves do not pile them up.
    fem3d_BndcdChain<fem3d_Floating> kept;
    for (fem3d_Floating* e = floating.head; e != nullptr;) {
        // The successor is read first, since the node may be deleted or relinked into the other
        // chain.
        fem3d_Floating* const next = e->next;
        if (e->name != nullptr)
            kept.append(e);
        else
            delete e;
        e = next;
    }
    floating = kept;
    for (fem3d_Panel* p = mesh->panels ? mesh->panels->head : nullptr; p != nullptr; p = p->next) {
        // True when exactly one side index is valid: {4, -1} qualifies, while {4, 7} and {-1, -1}
        // do not. The domain is then taken from the valid side.
        const bool one_side = (p->side_index[0] >= 0) != (p->side_index[1] >= 0);
        const fem3d_Domain* d = p->side_index[0] >= 0 ? p->side_domain[0] : p->side_domain[1];
        if (!one_side || d == nullptr || !d->is_eddycurrent())
            continue;
        // Left without a name on purpose of the rule above: the next call recognises it as derived
        // and replaces it.
        auto* f = new fem3d_Floating();
        f->id = f->panel_id = p->id;
        floating.append(f);
        out_ref = std::max(out_ref, p->id + 1);
    }
}

// Classifies facets in passes whose order matters: conductor sides first, then Dirichlet,
// impedance and floating entries, and the source panels last.
void fem3d_BndcdList::identify_conductor_facets(Fem3d_Mesh* mesh)
{
    mesh->elements->conductor_identification();
    int n = 0;
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next) {
        // Differing flags pick the conductor's surface. Facets between two conductors or two
        // non-conductors keep the boundary_type they had.
        if (conducts(f->elem[0]) != conducts(f->elem[1])) {
            f->boundary_type = kConductorSide;
            ++n;
        }
    }
    std::printf("number of facets on conductor: %d\n", n);
    const auto reclassify = [&](int id, std::int16_t to) {
        int changed = 0;
        // Only facets still at kConductorSide are taken, so the first entry to claim one keeps it.
        // A facet whose reference is in both the Dirichlet and the floating chain ends as
        // kFixedSurface.
        for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
            if (f->boundary_type == kConductorSide && f->ref == id) {
                f->boundary_type = to;
                ++changed;
            }
        return changed;
    };
    for (fem3d_Dirichlet* c = dirichlet.head; c != nullptr; c = c->next) {
        c->active = 1;
        // The count drops only by facets with a Dirichlet value: of 100 conductor facets, 30 on
        // such panels leave 70 in the second print.
        n -= reclassify(c->id, kFixedSurface);
    }
    std::printf("number of facets on conductor: %d\n", n);
    for (fem3d_Impedance* c = impedance.head; c != nullptr; c = c->next) {
        reclassify(c->id, kFixedSurface);
        c->conductor_surface = 1;
    }
    for (fem3d_Floating* c = floating.head; c != nullptr; c = c->next) {
        reclassify(c->id, kFloatingSurface);
        c->conductor_surface = 1;
    }
    for (fem3d_Panel* p = mesh->panels ? mesh->panels->head : nullptr; p != nullptr; p = p->next) {
        if (p->source == nullptr || !is_circuit_source(p->source))
            continue;
        // Source panels are set whatever class the facet has, so this overrides a floating class
        // given above and also marks facets that are no conductor side.
        for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
            if (f->ref == p->id)
                f->boundary_type = kFixedSurface;
        p->aux_bytes[0] = 1; // the panel is a source surface
    }
}

// Labels only facets without a reference, on the outer boundary or where the insulating mark
// changes. The Neumann entry is appended even if no facet qualified.
void fem3d_BndcdList::add_conductor_neumann(fem3d_FacetList* facets, bool keep_fixed_edges)
{
    const int label = out_ref;
    for (fem3d_Facet* f = facets->head; f != nullptr; f = f->next)
        if (f->ref == 0 &&
            (f->elem[1] == nullptr || insulates(f->elem[0]) != insulates(f->elem[1])))
            label_facet(*f, label, keep_fixed_edges ? this : nullptr);
    auto* e = new fem3d_Neumann();
    e->id = label;
    neumann.append(e);
}

// Differs from add_conductor_neumann in that a facet which already has a reference is relabelled
// too, unless its panel is excluded. Source panels and Dirichlet panels are therefore collected
// first.
void fem3d_BndcdList::add_conductor_neumann_without_sources(fem3d_FacetList* facets,
                                                            Fem3d_Mesh* mesh, Fem3d_Sys* sys)
{
    std::unordered_set<int> excluded;
    for (fem3d_Panel* p = mesh->panels ? mesh->panels->head : nullptr; p != nullptr; p = p->next)
        if (p->source && is_circuit_source(p->source))
            excluded.insert(p->id);
    for (const fem3d_Dirichlet* c = sys->bndcd_list ? sys->bndcd_list->dirichlet.head : nullptr;
         c != nullptr; c = c->next)
        excluded.insert(c->panel_id);
    const int label = out_ref;
    for (fem3d_Facet* f = facets->head; f != nullptr; f = f->next) {
        if (excluded.count(f->ref) != 0)
            continue;
        const fem3d_Element* a = f->elem[0];
        const fem3d_Element* b = f->elem[1];
        // A conductor facet qualifies at the outer boundary or against an insulating element. A
        // conductor next to an element that neither conducts nor insulates is not labelled.
        const bool conductor_alone = b == nullptr && conducts(a);
        const bool interface =
            b != nullptr && ((conducts(a) && insulates(b)) || (conducts(b) && insulates(a)));
        if (conductor_alone || interface)
            label_facet(*f, label);
    }
    add_auxiliary_neumann();
}

// Finds the facets by the current out_ref, so that must be unchanged since the label was given. If
// the label was 9 and a rebuilt terminal list has raised out_ref to 12, no facet matches.
void fem3d_BndcdList::remove_conductor_neumann(fem3d_FacetList* facets)
{
    const int label = out_ref;
    for (fem3d_Facet* f = facets->head; f != nullptr; f = f->next) {
        if (f->ref != label)
            continue;
        f->ref = 0;
        for (int k = 0; k < f->n_edges; ++k)
            f->edges[k]->ref = 0;
        for (int k = 0; k < f->n_points; ++k)
            f->points[k]->ref = 0;
    }
    delete_neumann(label);
}
