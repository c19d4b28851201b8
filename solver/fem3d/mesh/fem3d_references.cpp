// Boundary references carried from facets (or whole domains) to the points
// and edges that the DOF marking reads. Each member walks its conditions in
// list order; an entity on several marked surfaces keeps the last mark.
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

namespace {

// Facet step: every point or edge (count(f) of them: a quadrilateral's
// four) of every facet with reference r along the chain (next, or
// bem_next) gets r.
template <class Count, class Mark>
void facet_step(fem3d_FacetList* facets, int r, bool bem, Count count, Mark mark)
{
    // A missing facet list makes the step do nothing, so callers that go through here need no
    // check of their own.
    if (facets == nullptr)
        return;
    // Both walks begin at the same head; the flag only chooses which link leads on.
    for (fem3d_Facet* f = facets->head; f != nullptr; f = bem ? f->bem_next : f->next)
        if (f->ref == r)
            for (int m = 0; m < count(f); ++m)
                mark(f, m, r);
}

int point_count(const fem3d_Facet* f)
{
    return f->n_points;
}

int edge_count(const fem3d_Facet* f)
{
    return f->n_edges;
}

// The linked domain wins over the stored number, which serves only elements with no domain
// pointer.
int domain_of(const fem3d_Element* el)
{
    return el->domain ? el->domain->id : el->domain_id;
}

// Domain step: every element of domain d's run gives d to its vertices
// (or edges).
template <class Mark> void domain_step(fem3d_DomainList* domains, int d, Mark mark)
{
    if (domains == nullptr)
        return;
    // Needs the elements of a domain to lie together, because the walk ends at the first element
    // of another domain. With elements of domains 1, 1, 2, 2, 3 and d = 2, domain 1 stops at once,
    // and domain 2 starts at the third element, marks two and stops at the 3.
    for (fem3d_Domain* dom = domains->head; dom != nullptr; dom = dom->next)
        for (fem3d_Element* el = dom->first_element; el != nullptr && domain_of(el) == d;
             el = el->next)
            mark(el, d);
}

void mark_points(fem3d_Facet* f, int m, int r)
{
    f->points[m]->ref = r;
}

void mark_edges(fem3d_Facet* f, int m, int r)
{
    f->edges[m]->ref = r;
}

// Interior vertices are marked as well as those on the surface, unlike in the facet step.
void mark_vertices(fem3d_Element* el, int d)
{
    for (int i = 0; i < el->n_vertices; ++i)
        el->vertices[i]->ref = d;
}

void mark_element_edges(fem3d_Element* el, int d)
{
    for (int i = 0; i < el->n_edges; ++i)
        el->edges[i]->ref = d;
}

// Both sides of every matching or sliding entry, in the given order.
template <class Entry, class Step> void each_side(const Entry* head, bool master_first, Step step)
{
    // The order decides who wins where the two sides meet, since a later mark replaces an earlier
    // one. For master 4 and slave 7, a shared entity ends with 7 when the master goes first and
    // with 4 otherwise. A missing side is skipped, and later entries can still overwrite both.
    for (const Entry* e = head; e != nullptr; e = e->next) {
        if (master_first && e->master)
            step(e->master->id);
        if (e->slave)
            step(e->slave->id);
        if (!master_first && e->master)
            step(e->master->id);
    }
}

} // namespace

// The mark depends on the kind of condition. With domain_id 5 and id 3, the vertices of domain 5
// get 5, not 3; without a positive domain_id, the points of facets with reference 3 get 3.
// Existing marks stay where no condition reaches.
void fem3d_PointList::assign_dirichlet_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets,
                                                 fem3d_DomainList* domains)
{
    for (const fem3d_Dirichlet* c = bc->dirichlet.head; c != nullptr; c = c->next) {
        if (c->domain_id > 0)
            domain_step(domains, c->domain_id, mark_vertices);
        else
            facet_step(facets, c->id, false, point_count, mark_points);
    }
}

// This form does not look at domain_id: every condition is matched to facets by its id, on the
// chain that bem selects.
void fem3d_PointList::assign_dirichlet_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets,
                                                 bool bem)
{
    for (const fem3d_Dirichlet* c = bc->dirichlet.head; c != nullptr; c = c->next)
        facet_step(facets, c->id, bem, point_count, mark_points);
}

void fem3d_PointList::assign_floatingp_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets)
{
    for (const fem3d_Floating* c = bc->floating.head; c != nullptr; c = c->next)
        facet_step(facets, c->id, false, point_count, mark_points);
}

void fem3d_PointList::assign_neumann_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets)
{
    assign_neumann_reference(bc, facets, false);
}

void fem3d_PointList::assign_neumann_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets,
                                               bool bem)
{
    for (const fem3d_Neumann* c = bc->neumann.head; c != nullptr; c = c->next)
        facet_step(facets, c->id, bem, point_count, mark_points);
}

// The master goes first, so a point on both sides of an entry is left with the slave's reference.
// The edge version uses the opposite order.
void fem3d_PointList::assign_master_slave_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets,
                                                    fem3d_DomainList*)
{
    each_side(bc->matching.head, true,
              [&](int r) { facet_step(facets, r, false, point_count, mark_points); });
}

void fem3d_PointList::assign_mortar_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets,
                                              fem3d_DomainList*)
{
    each_side(bc->slip.head, true,
              [&](int r) { facet_step(facets, r, false, point_count, mark_points); });
}

// Facets are matched by panel_id here, where the Dirichlet, Neumann and floating conditions use
// their id.
void fem3d_PointList::assign_bem_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets)
{
    for (const fem3d_BemBoundary* c = bc->bem.head; c != nullptr; c = c->next)
        facet_step(facets, c->panel_id, false, point_count, mark_points);
}

// No condition list is involved: facets with boundary type 2 pass on their own reference, whatever
// its value. Facets must not be null, as this loop does not go through facet_step.
void fem3d_PointList::assign_cond_terminal_reference(fem3d_FacetList* facets)
{
    for (fem3d_Facet* f = facets->head; f != nullptr; f = f->next)
        if (f->boundary_type == 2)
            for (int m = 0; m < f->n_points; ++m)
                f->points[m]->ref = f->ref;
}

void fem3d_PointList::assign_reference(int r, fem3d_FacetList* facets)
{
    facet_step(facets, r, false, point_count, mark_points);
}

// Same marking as assign_reference, but only facets reachable through bem_next from the head are
// seen.
void fem3d_PointList::assign_reference_bem(int r, fem3d_FacetList* facets)
{
    facet_step(facets, r, true, point_count, mark_points);
}

void fem3d_PointList::assign_reference(int d, fem3d_DomainList* domains)
{
    domain_step(domains, d, mark_vertices);
}

// Resets to -1, the value left on points that no later assignment touches. The assign methods do
// not clear first, so marks from an earlier pass remain unless this runs in between.
void fem3d_PointList::clear_reference()
{
    for (fem3d_Point* p = head; p != nullptr; p = p->next)
        p->ref = -1;
}

// Follows the same choice as the point version, so a domain condition marks every edge of the
// elements it reaches, inner ones included, with the domain id.
void fem3d_EdgeList::assign_dirichlet_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets,
                                                fem3d_DomainList* domains)
{
    for (const fem3d_Dirichlet* c = bc->dirichlet.head; c != nullptr; c = c->next) {
        if (c->domain_id > 0)
            domain_step(domains, c->domain_id, mark_element_edges);
        else
            facet_step(facets, c->id, false, edge_count, mark_edges);
    }
}

void fem3d_EdgeList::assign_floatingp_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets)
{
    for (const fem3d_Floating* c = bc->floating.head; c != nullptr; c = c->next)
        facet_step(facets, c->id, false, edge_count, mark_edges);
}

void fem3d_EdgeList::assign_neumann_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets)
{
    for (const fem3d_Neumann* c = bc->neumann.head; c != nullptr; c = c->next)
        facet_step(facets, c->id, false, edge_count, mark_edges);
}

// The slave goes first here, so an edge on both sides of an entry keeps the master's reference,
// while a point in the same place keeps the slave's.
void fem3d_EdgeList::assign_master_slave_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets,
                                                   fem3d_DomainList*)
{
    each_side(bc->matching.head, false,
              [&](int r) { facet_step(facets, r, false, edge_count, mark_edges); });
}

// Unlike matching entries, slip entries use master-first order for edges too, so points and edges
// on both sides agree on the slave's reference.
void fem3d_EdgeList::assign_mortar_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets,
                                             fem3d_DomainList*)
{
    each_side(bc->slip.head, true,
              [&](int r) { facet_step(facets, r, false, edge_count, mark_edges); });
}

void fem3d_EdgeList::assign_bem_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets)
{
    for (const fem3d_BemBoundary* c = bc->bem.head; c != nullptr; c = c->next)
        facet_step(facets, c->panel_id, false, edge_count, mark_edges);
}

// An edge shared by two such facets takes the reference of the one later in the chain.
void fem3d_EdgeList::assign_cond_terminal_reference(fem3d_FacetList* facets)
{
    for (fem3d_Facet* f = facets->head; f != nullptr; f = f->next)
        if (f->boundary_type == 2)
            for (int m = 0; m < f->n_edges; ++m)
                f->edges[m]->ref = f->ref;
}

void fem3d_EdgeList::assign_reference(int r, fem3d_FacetList* facets)
{
    facet_step(facets, r, false, edge_count, mark_edges);
}

void fem3d_EdgeList::assign_reference(int d, fem3d_DomainList* domains)
{
    domain_step(domains, d, mark_element_edges);
}

// Copies each positive facet reference to the facet's edges. Facets with 0 or a negative reference
// are passed over, so they cannot wipe a mark set by a neighbour: an edge between facets with 4
// and 0 keeps 4 in either order.
void fem3d_EdgeList::assign_reference(fem3d_FacetList* facets)
{
    for (fem3d_Facet* f = facets->head; f != nullptr; f = f->next)
        if (f->ref > 0)
            for (int m = 0; m < f->n_edges; ++m)
                f->edges[m]->ref = f->ref;
}

// Touches edges only; point marks are cleared separately by the point list's own method.
void fem3d_EdgeList::clear_reference()
{
    for (fem3d_Edge* e = head; e != nullptr; e = e->next)
        e->ref = -1;
}
