// Unknown marking of the nodal families: scalar potentials (with the
// electrode conductors of electrostatics, phased Dirichlet values and the
// grounding of a floating problem), mechanics with three displacement
// components per point, and piezoelectricity with four. Values of several
// components live at component + (largest unknown count) * id.
#include "fem3d_DofList.h"

#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"

#include "assembly/detail/dof_marks.h"
#include "assembly/detail/domain_groups.h"
#include "assembly/detail/unavailable.h"

#include <cmath>

namespace {

namespace vd = voluna::detail;

constexpr int kElectrostatic = 0;
constexpr int kDirectCurrentMarkingNodal = 1;
constexpr int kQuasiElectrostatic = 5;
// Turns an entry's phase from degrees into radians for cos and sin: 90 becomes about 1.5708.
constexpr double kDegrees = 3.141592653589793 / 180.0;
constexpr int kMechComponents = 3;
constexpr int kPiezoComponents = 4;

// The nodal rule: the alternative label replaces the identifier when positive.
bool applies_to(const fem3d_Dirichlet* c, int ref)
{
    // An entry with id 3 and label 7 applies to reference 7 and no longer to 3; with label 0 it
    // applies to 3.
    return c->panel_id > 0 ? c->panel_id == ref : c->id == ref;
}

// Step 3 of electrostatics: the whole conductor that touches an electrode
// takes its potential.
void fix_electrode_conductors(Fem3d_Mesh* mesh, const fem3d_BndcdList* L)
{
    for (const fem3d_Dirichlet* c = L ? L->dirichlet.head : nullptr; c != nullptr; c = c->next) {
        // Entries with an alternative label are left to the other steps, since the search below
        // compares vertex references with the plain id.
        if (c->panel_id > 0)
            continue;
        // The search stops at the first conductor element with a vertex on the electrode, and that
        // element decides which domain is fixed.
        const fem3d_Element* touched = nullptr;
        for (const fem3d_Element* el = mesh->elements->head; el != nullptr && !touched;
             el = el->next)
            if (el->conductor)
                for (int i = 0; i < el->n_vertices && !touched; ++i)
                    if (el->vertices[i]->ref == c->id)
                        touched = el;
        if (touched == nullptr)
            continue;
        // All elements with the same domain id are fixed, also those that do not touch the
        // electrode and those marked excluded. Entries run in list order, so where two conductors
        // share a point the later entry's value stays.
        for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next)
            if (el->domain_id == touched->domain_id)
                for (int i = 0; i < el->n_vertices; ++i)
                    vd::exclude_point(mesh->points, el->vertices[i], c->value);
    }
}

// An electrostatic entry joined to a conductor group (its panel bounds a
// conductor) fixes every vertex and edge of the group's domains before the
// numbering: the reference step marked those points with the domain id,
// which neither the entry's id nor its panel id matches, so the conductor
// surface would otherwise stay free and the system float.
void fix_conductor_groups(Fem3d_Mesh* mesh, const fem3d_BndcdList* L)
{
    for (const fem3d_Dirichlet* c = L ? L->dirichlet.head : nullptr; c != nullptr; c = c->next) {
        // A group number of 0 or less means that the entry is joined to no conductor.
        if (c->conductor_group <= 0)
            continue;
        for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next) {
            if (el->domain == nullptr || el->domain->aux_int_a != c->conductor_group)
                continue;
            for (int i = 0; i < el->n_vertices; ++i)
                vd::exclude_point(mesh->points, el->vertices[i], c->value);
        }
    }
}

// The edge half of the conductor group step. It is kept apart from the points because the edge
// list may be built later, and it writes 0 rather than the entry's potential, which the points
// carry.
void fix_conductor_group_edges(Fem3d_Mesh* mesh, const fem3d_BndcdList* L)
{
    for (const fem3d_Dirichlet* c = L ? L->dirichlet.head : nullptr; c != nullptr; c = c->next) {
        if (c->conductor_group <= 0)
            continue;
        for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next) {
            if (el->domain == nullptr || el->domain->aux_int_a != c->conductor_group)
                continue;
            for (int k = 0; k < el->n_edges; ++k) {
                el->edges[k]->dof2_no = -2;
                vd::set_value(mesh->edges->value0, el->edges[k]->id, 0.0);
            }
        }
    }
}

void apply_nodal_dirichlet(Fem3d_Mesh* mesh, const fem3d_BndcdList* L, int problem_type)
{
    fem3d_PointList* points = mesh->points;
    // Each matching entry is applied in turn, so the last in the list sets the value. The list
    // pointer is not tested here; the caller does that.
    for (fem3d_Point* p = points->head; p != nullptr; p = p->next)
        for (const fem3d_Dirichlet* c = L->dirichlet.head; c != nullptr; c = c->next) {
            if (!applies_to(c, p->ref))
                continue;
            p->dof_no[0] = -2;
            // In this problem type the value is a complex phasor: the real part goes to the first
            // solution array and the imaginary part to the second. A value of 10 with phase 60
            // gives 5 and about 8.66. Other types ignore the phase.
            if (problem_type == kQuasiElectrostatic) {
                vd::set_value(points->solution, p->id, c->value * std::cos(c->phase * kDegrees));
                vd::set_value(points->solution2, p->id, c->value * std::sin(c->phase * kDegrees));
            } else {
                vd::set_value(points->solution, p->id, c->value);
            }
        }
}

void apply_nodal_dirichlet_edges(Fem3d_Mesh* mesh, const fem3d_BndcdList* L)
{
    fem3d_EdgeList* edges = mesh->edges;
    for (fem3d_Edge* e = edges->head; e != nullptr; e = e->next) {
        // A floating reference fixes the edge as well as a matching Dirichlet entry does, and the
        // entry loop is then skipped. The value is 0 in both cases, so it does not matter which
        // entry matched.
        bool fixed = vd::is_floating_reference(L, e->ref);
        for (const fem3d_Dirichlet* c = L->dirichlet.head; c != nullptr && !fixed; c = c->next)
            fixed = applies_to(c, e->ref);
        if (fixed) {
            e->dof2_no = -2;
            vd::set_value(edges->value0, e->id, 0.0);
        }
    }
}

// Returns null if all elements are excluded, which the caller must test for.
fem3d_Element* first_kept_element(Fem3d_Mesh* mesh)
{
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next)
        if (!el->excluded)
            return el;
    return nullptr;
}

// Every point, edge (with_edges) and facet carries n components, all excluded.
void exclude_components(Fem3d_Mesh* mesh, int n, bool with_edges)
{
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next) {
        // The count is set before the marks are written, so that each point has room for n
        // numbers.
        p->set_number_of_avilable_dofs(n);
        for (int j = 0; j < n; ++j)
            p->dof_no[j] = -2;
    }
    // Without edges the loop starts at null and mesh->edges is not touched, which lets the
    // mechanical marking run before the edge list exists.
    for (fem3d_Edge* e = with_edges ? mesh->edges->head : nullptr; e != nullptr; e = e->next) {
        e->set_number_of_avilable_dofs(n);
        for (int j = 0; j < n; ++j)
            e->dof_nos[j] = -2;
    }
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next) {
        f->set_number_of_avilable_dofs(n);
        for (int j = 0; j < n; ++j)
            f->comp_dof_no[j] = -2;
    }
}

// The first four edges of kept elements free.
void free_edge_components(Fem3d_Mesh* mesh, int n)
{
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        // The test against n_edges covers elements with fewer than four edges. Edges from the
        // fifth on are not freed by this element and stay excluded unless another element has them
        // among its first four.
        for (int k = 0; k < 4 && k < el->n_edges; ++k)
            for (int j = 0; j < n; ++j)
                el->edges[k]->dof_nos[j] = -1;
    });
}

// The first four vertices (label -1), edges (with_edges) and facets of kept
// elements free.
void free_components(Fem3d_Mesh* mesh, int n, bool with_edges)
{
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        for (int i = 0; i < 4 && i < el->n_vertices; ++i) {
            el->vertices[i]->label = -1;
            for (int j = 0; j < n; ++j)
                el->vertices[i]->dof_no[j] = -1;
        }
        for (int k = 0; k < 4 && k < el->n_facets; ++k)
            if (el->facets[k] != nullptr) // a partial facet list's slots
                for (int j = 0; j < n; ++j)
                    el->facets[k]->comp_dof_no[j] = -1;
    });
    if (with_edges)
        free_edge_components(mesh, n);
}

// A point's flagged components (the first `components`) fixed to the
// entry's values.
void fix_point_components(fem3d_PointList* points, fem3d_Point* p, const fem3d_Dirichlet* c,
                          int components = kMechComponents)
{
    // Values are stored point by point with a common stride. With a largest count of 4, component
    // 2 of point 5 lies at 2 + 4 * 5 = 22. The stride is the overall largest count, not this
    // point's n_dof, so all users of the array must use the same rule.
    const int stride = fem3d_Point::get_max_num_dof();
    for (int j = 0; j < p->n_dof && j < components; ++j)
        if (c->component_set[j]) {
            p->dof_no[j] = -2;
            vd::set_value(points->solution, j + stride * p->id, c->component_value[j]);
        }
}

void fix_dirichlet_points(fem3d_PointList* points, const fem3d_BndcdList* L)
{
    // If several entries share the reference, their flagged components add up, and for a component
    // flagged twice the later value stays.
    for (fem3d_Point* p = points->head; p != nullptr; p = p->next)
        for (const fem3d_Dirichlet* c = L->dirichlet.head; c != nullptr; c = c->next)
            if (c->id == p->ref)
                fix_point_components(points, p, c);
}

} // namespace

void fem3d_DofList::nodal_element_dof_initiation(fem3d_BndcdList* L, fem3d_DomainGroup* g)
{
    group = g;
    // Point marks follow the same three layers as in the edge families: exclude all, free the kept
    // elements of the group, then fix the known ones.
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
        p->dof_no[0] = -2;
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        if (!vd::in_group(g, el))
            return;
        for (int i = 0; i < el->n_vertices; ++i)
            el->vertices[i]->dof_no[0] = -1;
    });
    const int t = sys->problem_type;
    // The conductor steps come before the ordinary Dirichlet entries, so a point that an entry
    // names directly takes that entry's value even if it lies on a conductor.
    if (t == kElectrostatic) {
        fix_electrode_conductors(mesh, L);
        fix_conductor_groups(mesh, L);
    }
    if (L)
        apply_nodal_dirichlet(mesh, L, t);
    // A mesh whose edge list is not built yet gets these marks from its builder's caller.
    if (mesh->edges)
        nodal_element_edge_marks(L, g);
    // With a boundary list that has no Dirichlet entry the potential is fixed only up to a
    // constant, so one vertex of a kept element is held at 0 for these two problem types. A null
    // list adds no such point.
    if (L && L->dirichlet.head == nullptr &&
        (t == kElectrostatic || t == kDirectCurrentMarkingNodal))
        if (fem3d_Element* el = first_kept_element(mesh))
            vd::exclude_point(mesh->points, el->vertices[0], 0.0);
}

void fem3d_DofList::nodal_element_edge_marks(fem3d_BndcdList* L, fem3d_DomainGroup* g)
{
    // Writes second edge numbers only and needs a built edge list. It repeats the order of the
    // point marking, so it can run on its own once the edges exist.
    for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next)
        e->dof2_no = -2;
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        if (!vd::in_group(g, el))
            return;
        for (int k = 0; k < el->n_edges; ++k)
            el->edges[k]->dof2_no = -1;
    });
    if (sys->problem_type == kElectrostatic)
        fix_conductor_group_edges(mesh, L);
    if (L)
        apply_nodal_dirichlet_edges(mesh, L);
    // Comes last so that nothing frees these edges again. It does not ask for the group: nonlinear
    // elements outside it are excluded too, which they mostly are already, and this also takes
    // shared edges from the group.
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        if (!el->domain || !el->domain->is_nonlinear())
            return;
        for (int k = 0; k < el->n_edges; ++k) {
            el->edges[k]->dof2_no = -2;
            vd::set_value(mesh->edges->value0, el->edges[k]->id, 0.0);
        }
    });
}

void fem3d_DofList::nodal_element_dof_initiation_mech(fem3d_BndcdList* L)
{
    bndcd = L;
    exclude_components(mesh, kMechComponents, false);
    // The edge marks are left out of both calls and are made at the end, if there is an edge list.
    free_components(mesh, kMechComponents, false);
    fem3d_PointList* points = mesh->points;
    if (L) {
        const int stride = fem3d_Point::get_max_num_dof();
        // All point values are cleared before the entries write theirs; the other way round the
        // prescribed displacements would be lost. Without a boundary list the array is left as it
        // is.
        for (fem3d_Point* p = points->head; p != nullptr; p = p->next)
            for (int j = 0; j < p->n_dof; ++j)
                vd::set_value(points->solution, j + stride * p->id, 0.0);
        fix_dirichlet_points(points, L);
    }
    // The supports through the entries' facets: with the record's edge
    // values, or before a deferred edge list is built.
    fem3d_EdgeList* edges = mesh->edges;
    if (edges == nullptr || edges->value0)
        for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
            for (const fem3d_Dirichlet* c = L ? L->dirichlet.head : nullptr; c != nullptr;
                 c = c->next) {
                if (c->id != f->ref)
                    continue;
                // The facet's own components are fixed by the same flags as its points.
                for (int j = 0; j < f->n_dof && j < kMechComponents; ++j)
                    if (c->component_set[j])
                        f->comp_dof_no[j] = -2;
                // This reaches points whose own reference belongs to another boundary, as on the
                // line where two sides meet. It runs after the walk over point references, so its
                // value stays where both set the same component.
                for (int m = 0; m < f->n_points; ++m)
                    fix_point_components(points, f->points[m], c);
            }
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next) {
        // Slot 0 is for elements of a mortar master domain, slot 1 for all others, including those
        // without a domain. A point that touches both kinds gets -1 in both slots. Excluded
        // elements take part as well.
        const int side = el->domain && el->domain->mortar_master() ? 0 : 1;
        for (int i = 0; i < 4 && i < el->n_vertices; ++i)
            el->vertices[i]->bem_dof_no[side] = -1;
    }
    for (const fem3d_MtchBndr* m = bndcd ? bndcd->matching.head : nullptr; m != nullptr;
         m = m->next) {
        if (m->slave == nullptr)
            continue;
        const int r = m->slave->id;
        const int point_stride = fem3d_Point::get_max_num_dof();
        // Points on the slave side lose component 0 and both interface numbers, so this must
        // follow the loop above, which has just freed those numbers. Components 1 and 2 keep their
        // marks.
        for (fem3d_Point* p = points->head; p != nullptr; p = p->next)
            if (p->ref == r) {
                p->dof_no[0] = -2;
                p->bem_dof_no[0] = p->bem_dof_no[1] = -2;
                vd::set_value(points->solution, point_stride * p->id, 0.0);
            }
    }
    // A mesh whose edge list is not built yet gets these marks from its builder's caller.
    if (edges)
        nodal_element_edge_marks_mech(L);
}

void fem3d_DofList::nodal_element_edge_marks_mech(fem3d_BndcdList* L)
{
    // Set again here because this method can also be called on its own after the edge list is
    // built, and the slave loop below reads it.
    bndcd = L;
    fem3d_EdgeList* edges = mesh->edges;
    for (fem3d_Edge* e = edges->head; e != nullptr; e = e->next) {
        e->set_number_of_avilable_dofs(kMechComponents);
        for (int j = 0; j < kMechComponents; ++j)
            e->dof_nos[j] = -2;
    }
    free_edge_components(mesh, kMechComponents);
    const int stride = fem3d_Edge::get_max_num_dof();
    // The values are written without a further test, so the whole walk depends on the array being
    // there. Without it nonlinear elements keep their edge unknowns.
    if (edges->value0)
        vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
            if (!el->domain || !el->domain->is_nonlinear())
                return;
            for (int k = 0; k < 4 && k < el->n_edges; ++k)
                for (int j = 0; j < el->edges[k]->n_dof; ++j) {
                    el->edges[k]->dof_nos[j] = -2;
                    edges->value0[j + stride * el->edges[k]->id] = 0.0;
                }
        });
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next) {
        // The same choice of slot as for the points: 0 on the master side, 1 on the other, both
        // for an edge shared by the two.
        const int side = el->domain && el->domain->mortar_master() ? 0 : 1;
        for (int k = 0; k < 4 && k < el->n_edges; ++k)
            el->edges[k]->mortar_dof_no[side] = -1;
    }
    for (const fem3d_MtchBndr* m = bndcd ? bndcd->matching.head : nullptr; m != nullptr;
         m = m->next) {
        // An entry without a slave side has nothing to exclude, and without the array there is no
        // place for the known value.
        if (m->slave == nullptr || edges->value0 == nullptr)
            continue;
        const int r = m->slave->id;
        for (fem3d_Edge* e = edges->head; e != nullptr; e = e->next)
            if (e->ref == r) {
                e->dof_nos[0] = -2;
                // Component 0 sits at the start of the edge's block, so its index is the stride
                // times the id with nothing added.
                edges->value0[stride * e->id] = 0.0;
            }
    }
}

void fem3d_DofList::nodal_element_dof_initiation_piezo(fem3d_BndcdList* L)
{
    bndcd = L;
    // Edges take part from the start, so the edge list must exist before this call, unlike in the
    // mechanical marking.
    exclude_components(mesh, kPiezoComponents, true);
    free_components(mesh, kPiezoComponents, true);
    // Without a boundary list the marking ends here, with the components of the kept elements
    // free.
    if (L == nullptr)
        return;
    // The displacements and the potential ("e") of an entry, on the points
    // of its reference and of its facets (a point on two sides keeps one
    // reference only).
    fem3d_PointList* points = mesh->points;
    for (fem3d_Point* p = points->head; p != nullptr; p = p->next)
        for (const fem3d_Dirichlet* c = L->dirichlet.head; c != nullptr; c = c->next)
            if (c->id == p->ref)
                fix_point_components(points, p, c, kPiezoComponents);
    // The facet walk comes second and wins where both set a component: if the point's own
    // reference gives 0 and the facet's entry gives 1, the point ends with 1.
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
        for (const fem3d_Dirichlet* c = L->dirichlet.head; c != nullptr; c = c->next)
            if (c->id == f->ref)
                for (int m = 0; m < f->n_points; ++m)
                    fix_point_components(points, f->points[m], c, kPiezoComponents);
}
