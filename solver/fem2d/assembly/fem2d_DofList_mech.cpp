// Two-component (elasticity) dofs: component i of a point or edge has its
// own number (dof_numbers[i]) and dof (dofs[i]); its value lives at
// i + stride * id of the point (edge) list's `solution`, the stride being
// the class-wide fem2d_Point (fem2d_Edge) max_num_dof, which only grows.
// The rows keep the upper triangle whatever the storage mode.
#include "fem2d_DofList.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Dof.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_Mortar.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include "detail/dof_marks.h"
#include "detail/dof_row_inserts.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

using planix_detail::kFixedDof;
using planix_detail::kFreeDof;

namespace {

constexpr int kComponents = 2;
constexpr const char* kSlaveLine = "pt->nb=%d, pt->master->nb=%d, dof=%d\n";
constexpr const char* kDofCountLog = "num_dofs  =                 %d\n";

// Value slots of one list: component i of entity id at i + stride * id.
struct ComponentValues {
    double* values;
    long count; // number of slots: stride * entities
    int stride;

    // Gives write access to one slot. With a stride of 2, component 1 of point 4 is slot 9; once
    // the class-wide stride has grown to 6, it is slot 25. Hence an index must never be built with
    // a literal 2.
    double& at(int id, int i, const char* what) const
    {
        return planix_detail::value_slot(values, count, i + static_cast<long>(stride) * id, what);
    }
    // Unlike `at`, this quietly skips missing storage, a negative id or a slot past the end, so
    // callers may use it on lists that hold no values. The cast comes before the product, which is
    // therefore formed in long.
    void clear(int id, int i) const
    {
        const long k = i + static_cast<long>(stride) * id;
        if (values && id >= 0 && k < count)
            values[k] = 0.0;
    }
};

// Bounds the component loops of this file: a negative count gives no pass, and a count above 6 is
// cut to 6.
int components(int ndof)
{
    return std::clamp(ndof, 0, 6);
}

template <class Entity> void set_components(Entity& x, int number)
{
    for (int i = 0; i < components(x.ndof()); ++i)
        x.dof_numbers[i] = number;
}

// A slave point or edge: every component fixed with value 0.
template <class Entity> void exclude(Entity& x, const ComponentValues& slots, int id)
{
    // The mark is set even where the list has no value storage; only the zeroing is dropped then.
    for (int i = 0; i < components(x.ndof()); ++i) {
        x.dof_numbers[i] = kFixedDof;
        slots.clear(id, i);
    }
}

// Steps 1, 2 and 5: two components everywhere, all fixed; the included
// triangles free; the mortar side of every triangle.
void mark_components(Fem2d_Mesh& mesh)
{
    for (fem2d_Point* p = mesh.points->head; p; p = p->next) {
        // Has to precede `set_components`, which loops over the entity's own component count.
        p->set_number_of_avilable_dofs(kComponents);
        set_components(*p, kFixedDof);
        p->mech_dof_numbers[0] = p->mech_dof_numbers[1] = kFixedDof;
    }
    for (fem2d_Edge* e = mesh.edges ? mesh.edges->head : nullptr; e; e = e->next) {
        e->set_number_of_avilable_dofs(kComponents);
        set_components(*e, kFixedDof);
        e->aux_ints[0] = e->aux_ints[1] = kFixedDof;
    }
    for (fem2d_Triangle* t = mesh.triangles ? mesh.triangles->head : nullptr; t; t = t->next) {
        // Side 0 belongs to triangles in a mortar master domain, side 1 to all others, including
        // triangles without a domain.
        const int side = t->domain && t->domain->mortar_master() ? 0 : 1;
        for (fem2d_Point* v : t->points) {
            // Only free marks are written in this walk, so the triangle order does not matter: a
            // point shared by an included and an excluded triangle ends up free, one touched by
            // excluded triangles alone stays fixed.
            if (!t->excluded) {
                v->label = kFreeDof;
                set_components(*v, kFreeDof);
            }
            // Stands outside the test above on purpose of the side marks: excluded triangles free
            // their side's number too, though not the ordinary components.
            v->mech_dof_numbers[side] = kFreeDof;
        }
        for (fem2d_Edge* e : t->edges) {
            if (!e)
                continue;
            if (!t->excluded)
                set_components(*e, kFreeDof);
            e->mech_dof_numbers[side] = kFreeDof;
        }
    }
}

// Step 3: entries before the first one on the point's reference zero every
// slot; that entry fixes the components it gives a value.
void fix_dirichlet_components(fem2d_PointList& points, const fem2d_BndcdList& bc,
                              const ComponentValues& slots)
{
    if (!bc.dirichlet_head)
        return;
    for (fem2d_Point* p = points.head; p; p = p->next) {
        for (const fem2d_Dirichlet* d = bc.dirichlet_head; d; d = d->next) {
            // Runs before the id test, so the matching entry clears the slots as well. With
            // entries 3, 5, 8 and a point on reference 5, entries 3 and 5 both clear, then 5
            // writes its values and 8 is not reached. A point that matches no entry ends with
            // zeros.
            for (int i = 0; i < components(p->ndof()); ++i)
                slots.clear(p->id, i);
            if (d->id != p->reference)
                continue;
            for (int i = 0; i < components(p->ndof()); ++i) {
                double v = 0.0;
                // A component the entry does not give keeps its mark and the value 0, so a support
                // can hold one direction and leave the other free.
                if (!d->get_reference(i, &v))
                    continue;
                p->dof_numbers[i] = kFixedDof;
                slots.at(p->id, i, "nodal component value") = v;
            }
            break;
        }
    }
}

// Step 4: edges on a Dirichlet reference fix their given components and
// those of their end points, so that a corner between two supported sides
// takes both sides' components, not only those of its own reference (with or
// without edge unknowns); nonlinear domains' edges carry nothing.
void fix_dirichlet_edges(Fem2d_Mesh& mesh, const fem2d_BndcdList& bc,
                         const ComponentValues& point_slots, const ComponentValues& edge_slots)
{
    std::unordered_map<int, const fem2d_Dirichlet*> first;
    // `try_emplace` keeps the first entry of an id, the same choice among duplicates as the
    // `break` in the point step.
    for (const fem2d_Dirichlet* d = bc.dirichlet_head; d; d = d->next)
        first.try_emplace(d->id, d);
    for (fem2d_Edge* e = mesh.edges ? mesh.edges->head : nullptr; e; e = e->next) {
        const auto it = first.find(e->reference);
        if (it == first.end())
            continue;
        for (int i = 0; i < kComponents; ++i) {
            double v = 0.0;
            if (!it->second->get_reference(i, &v))
                continue;
            // Without edge storage the edge itself is left alone, but its end points below are
            // still fixed.
            if (edge_slots.values) {
                e->dof_numbers[i] = kFixedDof;
                edge_slots.at(e->id, i, "edge component value") = v;
            }
            for (fem2d_Point* p : {e->p1, e->p2}) {
                p->dof_numbers[i] = kFixedDof;
                // Overwrites what the point step stored, which is why that step must run first: it
                // would otherwise clear these values again. Where two edges give the same
                // component of a shared corner, the later edge in the list decides.
                point_slots.at(p->id, i, "nodal component value") = v;
            }
        }
    }
    if (!edge_slots.values)
        return;
    for (fem2d_Triangle* t = mesh.triangles ? mesh.triangles->head : nullptr; t; t = t->next) {
        // One included nonlinear neighbour is enough: an edge between a linear and a nonlinear
        // domain is fixed too. As this follows the loop above, a value prescribed on such an edge
        // returns to 0.
        if (t->excluded || !t->domain || !t->domain->is_nonlinear())
            continue;
        for (fem2d_Edge* e : t->edges)
            if (e)
                exclude(*e, edge_slots, e->id);
    }
}

// Step 6: matching slaves and the first mortar entry, every component.
void exclude_slave_sides(Fem2d_Mesh& mesh, const fem2d_BndcdList& bc,
                         const ComponentValues& point_slots, const ComponentValues& edge_slots)
{
    std::unordered_set<int> slave_refs;
    for (const fem2d_MtchBndr* m = bc.matching_head; m; m = m->next)
        if (m->slave)
            slave_refs.insert(m->slave->id);
    for (fem2d_Point* p = mesh.points->head; p; p = p->next) {
        if (!slave_refs.count(p->reference))
            continue;
        // Also discards a value that a Dirichlet entry gave the point, since the slave sides are
        // handled last.
        exclude(*p, point_slots, p->id);
        p->mech_dof_numbers[0] = p->mech_dof_numbers[1] = kFixedDof;
    }
    for (fem2d_Edge* e = mesh.edges && mesh.edges->solution ? mesh.edges->head : nullptr; e;
         e = e->next)
        if (slave_refs.count(e->reference))
            exclude(*e, edge_slots, e->id);

    const fem2d_Mortar* m = bc.mortar_head;
    if (!m)
        return;
    for (fem2d_Point* p = mesh.points->head; p; p = p->next) {
        // A slave point loses its ordinary components with or without a link, and its side 1
        // number only with one. A master point is touched only if it is linked.
        if (m->slave && p->reference == m->slave->id) {
            exclude(*p, point_slots, p->id);
            if (p->link)
                p->mech_dof_numbers[1] = kFixedDof;
        }
        if (m->master && p->reference == m->master->id && p->link) {
            p->mech_dof_numbers[0] = kFixedDof;
            exclude(*p, point_slots, p->id);
        }
    }
    for (fem2d_Edge* e = m->slave && mesh.edges ? mesh.edges->head : nullptr; e; e = e->next)
        if (e->reference == m->slave->id)
            exclude(*e, edge_slots, e->id);
}

} // namespace

// Prepares the marks that `build_nodal_element_dof_mech` numbers. Each step overrides the ones
// before it, so their order decides which rule holds for a point that falls under several. Without
// a boundary list the marks from the triangles stand and no value is written.
void fem2d_DofList::nodal_element_dof_initiation_mech(fem2d_BndcdList* bc)
{
    if (!mesh || !mesh->points)
        return;
    mark_components(*mesh);
    bndcd = bc;
    if (!bc)
        return;
    // The strides are read after every entity took two components.
    fem2d_PointList& points = *mesh->points;
    const int p_stride = fem2d_Point::get_max_num_dof();
    const ComponentValues point_slots{points.solution, static_cast<long>(p_stride) * points.count,
                                      p_stride};
    const int e_stride = fem2d_Edge::get_max_num_dof();
    // A mesh without edges or edge values yields null storage here, which `clear` ignores and
    // `fix_dirichlet_edges` tests for.
    const ComponentValues edge_slots{
        mesh->edges ? mesh->edges->solution : nullptr,
        mesh->edges ? static_cast<long>(e_stride) * mesh->edges->count : 0, e_stride};
    fix_dirichlet_components(points, *bc, point_slots);
    fix_dirichlet_edges(*mesh, *bc, point_slots, edge_slots);
    exclude_slave_sides(*mesh, *bc, point_slots, edge_slots);
}

// Needs fresh marks from the initiation, because the numbers written here replace the free marks
// that the first loop looks for.
void fem2d_DofList::build_nodal_element_dof_mech()
{
    delete_dof_list();
    int i = 0;
    for (fem2d_Point* p = mesh && mesh->points ? mesh->points->head : nullptr; p; p = p->next) {
        // Numbers run through the components of a point before the next point. If the first point
        // is free in both, the second only in component 1 and the third in both, they get 0 and 1,
        // then 2, then 3 and 4, and `n_dofs` is 5.
        for (int j = 0; j < components(p->ndof()); ++j) {
            if (p->dof_numbers[j] != kFreeDof)
                continue;
            p->dofs[j] = append_dof(i);
            p->dof_numbers[j] = i++;
        }
    }
    // A second walk is needed because a master may stand behind its slave in the list and would
    // not have its numbers yet.
    for (fem2d_Point* p = mesh && mesh->points ? mesh->points->head : nullptr; p; p = p->next) {
        const fem2d_Point* master = p->link ? p->link->target.point : nullptr;
        if (!master)
            continue;
        // A linked point takes over the master's marks as well: a component fixed on the master
        // becomes fixed here. The smaller of the two counts keeps both entities within their
        // components.
        for (int j = 0; j < components(std::min(p->ndof(), master->ndof())); ++j) {
            p->dofs[j] = master->dofs[j];
            p->dof_numbers[j] = master->dof_numbers[j];
        }
        std::printf(kSlaveLine, p->id, master->id, p->dof_numbers[0]);
    }
    n_dofs = i;
    planix_detail::log_text(sys, kDofCountLog, n_dofs);
}

// Builds the row pattern from the numbers and dofs set before, triangle by triangle: every entity
// of a triangle couples with the others in both components.
void fem2d_DofList::nodal_element_non_zero_entries_mech()
{
    planix_detail::DofRowInserts inserts;
    for (fem2d_Triangle* t = mesh && mesh->triangles ? mesh->triangles->head : nullptr; t;
         t = t->next) {
        if (t->excluded)
            continue;
        const int n_edges = t->domain ? std::clamp(t->domain->num_edge_dofs(), 0, 3) : 0;
        for (int row = 0; row < 3 + n_edges; ++row) {
            const bool vertex_row = row < 3;
            fem2d_Point* v = vertex_row ? t->points[row] : nullptr;
            fem2d_Edge* e = vertex_row ? nullptr : t->edges[row - 3];
            if (!vertex_row && !e)
                continue;
            const int n_own = vertex_row ? components(v->ndof()) : components(e->ndof());
            for (int j = 0; j < n_own; ++j) {
                // Side 0 works with a number per component; a mortar side has a single number per
                // entity, so each pass over j then addresses the same row.
                const int r = side == 0 ? (vertex_row ? v->dof_numbers[j] : e->dof_numbers[j])
                                        : (vertex_row ? planix_detail::side_number(*v, side)
                                                      : planix_detail::side_number(*e, side));
                fem2d_Dof* dof = side == 0 ? (vertex_row ? v->dofs[j] : e->dofs[j])
                                           : (vertex_row ? planix_detail::side_dof(*v, side)
                                                         : planix_detail::side_dof(*e, side));
                // Fixed components have no row of their own.
                if (r < 0 || !dof)
                    continue;
                auto add = [&](int c) {
                    // Strictly greater, because the dof's constructor already put the diagonal in
                    // the first place of the row. A lone triangle with the numbers 0 to 5 adds
                    // columns 1 to 5 to row 0 and none to row 5, 21 entries in all with the
                    // diagonals.
                    if (c > r)
                        inserts.add(dof, c);
                };
                // On a mortar side the row's own entity still gives its
                // ordinary component numbers.
                for (int k = 0; vertex_row && k < 3; ++k) {
                    const fem2d_Point* u = t->points[k];
                    for (int i = 0; i < components(u->ndof()); ++i)
                        add(side == 0 || u == v ? u->dof_numbers[i]
                                                : planix_detail::side_number(*u, side));
                }
                for (int k = 0; k < n_edges; ++k) {
                    const fem2d_Edge* f = t->edges[k];
                    for (int i = 0; f && i < components(f->ndof()); ++i)
                        add(side == 0 || f == e ? f->dof_numbers[i]
                                                : planix_detail::side_number(*f, side));
                }
            }
        }
    }
    // Must come before the count, which sums the row lengths.
    inserts.flush();
    count_non_zero();
}
