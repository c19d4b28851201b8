// Whole-mesh changes of topology: the mirror image in z = 0, the switch of
// moving elements onto the images of a sliding interface, the marking of
// the points that move rigidly with a moving part, and the exchange of
// element places inside one domain. An element's vertex, edge and facet
// arrays are views of its shape record, so a replacement there is seen by
// the shape record as well.
#include "Fem3d_Mesh.h"

#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr double kOnPlane = 1e-12;

template <class T> std::vector<T*> snapshot(T* head)
{
    std::vector<T*> all;
    for (T* x = head; x != nullptr; x = x->next)
        all.push_back(x);
    return all;
}

bool moving(const fem3d_Element* el)
{
    return el->domain != nullptr && el->domain->motion != nullptr;
}

template <class T> void replace_in(T** items, int n, const T* from, T* to)
{
    for (int i = 0; i < n; ++i)
        if (items[i] == from)
            items[i] = to;
}

// P -> S among the element's vertices, the points of its facets other than
// `skip` and the end points of its edges that are not edges of `skip`.
void replace_point(fem3d_Element* el, const fem3d_Point* p, fem3d_Point* s, const fem3d_Facet* skip,
                   const fem3d_Edge* skip_edge)
{
    replace_in(el->vertices, el->n_vertices, p, s);
    for (int k = 0; k < el->n_facets; ++k)
        if (el->facets[k] != skip)
            replace_in(el->facets[k]->points, el->facets[k]->n_points, p, s);
    for (int k = 0; k < el->n_edges; ++k) {
        fem3d_Edge* e = el->edges[k];
        const bool on_skip = skip && std::find(skip->edges, skip->edges + skip->n_edges, e) !=
                                         skip->edges + skip->n_edges;
        if (!on_skip && e != skip_edge)
            replace_in(e->p, 2, p, s);
    }
}

// Facet pass: every facet with an image hands the element to it.
bool switch_facets(fem3d_Element* el)
{
    bool changed = false;
    for (int k = 0; k < el->n_facets; ++k) {
        fem3d_Facet* f = el->facets[k];
        fem3d_Facet* image = f->image;
        if (image == nullptr)
            continue;
        // The master facet stays with the element on the other side.
        fem3d_Element* other = f->elem[0] == el ? f->elem[1] : f->elem[0];
        f->elem[0] = other ? other : el;
        f->elem[1] = nullptr;
        for (int m = 0; m < f->n_points; ++m)
            if (fem3d_Point* s = f->points[m]->image)
                replace_point(el, f->points[m], s, f, nullptr);
        for (int m = 0; m < f->n_edges; ++m) {
            fem3d_Edge* e = f->edges[m];
            if (e->image == nullptr)
                continue;
            replace_in(el->edges, el->n_edges, e, e->image);
            for (int q = 0; q < el->n_facets; ++q)
                if (q != k)
                    replace_in(el->facets[q]->edges, el->facets[q]->n_edges, e, e->image);
        }
        el->facets[k] = image;
        image->elem[0] = el;
        changed = true;
    }
    return changed;
}

// Edge pass: every edge with an image, with its end points.
bool switch_edges(fem3d_Element* el)
{
    bool changed = false;
    for (int k = 0; k < el->n_edges; ++k) {
        fem3d_Edge* e = el->edges[k];
        fem3d_Edge* image = e->image;
        if (image == nullptr)
            continue;
        for (int m = 0; m < 2; ++m)
            if (fem3d_Point* s = e->p[m]->image)
                replace_point(el, e->p[m], s, nullptr, e);
        el->edges[k] = image;
        for (int q = 0; q < el->n_facets; ++q)
            replace_in(el->facets[q]->edges, el->facets[q]->n_edges, e, image);
        changed = true;
    }
    return changed;
}

// Point pass: every vertex with an image.
void switch_points(fem3d_Element* el)
{
    for (int k = 0; k < el->n_vertices; ++k) {
        fem3d_Point* p = el->vertices[k];
        fem3d_Point* s = p->image;
        if (s == nullptr)
            continue;
        el->vertices[k] = s;
        for (int q = 0; q < el->n_edges; ++q)
            replace_in(el->edges[q]->p, 2, p, s);
        for (int q = 0; q < el->n_facets; ++q)
            replace_in(el->facets[q]->points, el->facets[q]->n_points, p, s);
    }
}

} // namespace

void Fem3d_Mesh::copy_mesh_reflection()
{
    // A read that left lists out: the whole mesh is mirrored.
    require_facets();
    require_edges();
    const auto old_points = snapshot(points->head);
    const auto old_edges = snapshot(edges->head);
    const auto old_facets = snapshot(facets->head);
    const auto old_elements = snapshot(elements->head);
    const auto old_domains = snapshot(domains ? domains->head : nullptr);
    for (fem3d_Point* p : old_points)
        if (std::fabs(p->z) > kOnPlane)
            points->duplicate(p, true)->ref = p->ref;
    for (fem3d_Edge* e : old_edges)
        if (fem3d_Edge* d = edges->duplicate(e)) {
            points->neighbor_edge_insert(d->p[0], d->p[1], d);
            points->neighbor_edge_insert(d->p[1], d->p[0], d);
        }
    for (fem3d_Facet* f : old_facets)
        if (fem3d_Facet* d = facets->duplicate(f, f->ref)) {
            fem3d_Point* const* q = d->points;
            points->neighbor_facet_insert(q[0], q[1], q[2], d);
            points->neighbor_facet_insert(q[1], q[0], q[2], d);
            points->neighbor_facet_insert(q[2], q[0], q[1], d);
        }
    // A mirror's id is the largest id plus its domain's id (the domain count
    // plus the id for domains 1 .. c): the list count alone would give the
    // mirror of domain 1 the id of domain c.
    int top = 0;
    for (const fem3d_Domain* d : old_domains)
        top = std::max(top, d->id);
    for (fem3d_Domain* d : old_domains)
        domains->add_reflected_domain(d)->id = top + d->id;
    for (fem3d_Element* el : old_elements) {
        fem3d_Domain* mirror = el->domain ? el->domain->mirror : nullptr;
        fem3d_Element* d = elements->duplicate(el, mirror ? mirror->id : el->domain_id);
        if (d == nullptr)
            continue;
        d->domain = mirror;
        if (d->tetra)
            d->tetra->number_order();
    }
}

void Fem3d_Mesh::link_mortar_slave(fem3d_BndcdList* list)
{
    if (list == nullptr || list->slip.head == nullptr)
        return;
    require_facets();
    require_edges();
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next) {
        if (!moving(el))
            continue;
        if (!switch_facets(el) && !switch_edges(el))
            switch_points(el);
        if (el->tetra)
            el->tetra->number_order();
    }
}

void Fem3d_Mesh::mark_points_inside_mv_domain(int domain, std::vector<int> domains_moving)
{
    for (fem3d_Point* p = points->head; p != nullptr; p = p->next)
        p->label = 0;
    const std::set<int> moving_ids(domains_moving.begin(), domains_moving.end());
    const auto in_set = [&](const fem3d_Element* el) {
        return el && moving_ids.count(el->domain_id) != 0;
    };
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next) {
        if (!in_set(el))
            continue;
        for (int k = 0; k < el->n_facets; ++k) {
            fem3d_Facet* f = el->facets[k];
            const fem3d_Element* a = f->elem[0];
            const fem3d_Element* b = f->elem[1];
            if (a == nullptr || b == nullptr)
                continue;
            if ((a->domain_id == domain && in_set(b)) || (b->domain_id == domain && in_set(a)))
                for (int m = 0; m < f->n_points; ++m)
                    f->points[m]->label = 1;
        }
    }
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next)
        if (in_set(el))
            for (int k = 0; k < el->n_vertices; ++k)
                if (el->vertices[k]->label == 0 && !el->vertices[k]->in_moving_part)
                    el->vertices[k]->in_moving_part = 1;
    for (fem3d_Point* p = points->head; p != nullptr; p = p->next)
        p->label = 0;
}

void Fem3d_Mesh::modify_element_order(int domain, int** tables)
{
    // The list in order; the exchanges swap entries, then the chain is
    // linked anew, so an element at the head of the list moves as well.
    std::vector<fem3d_Element*> order = snapshot(elements->head);
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i]->domain_id == domain)
            at.push_back(i);
    const std::size_t n = at.size();
    for (std::size_t k = 0; k < n / 3; ++k) {
        fem3d_Element* a = order[at[k]];
        fem3d_Element* b = order[at[n - 1 - k]];
        for (int t = 0; t < 4; ++t)
            if (tables && tables[t])
                std::swap(tables[t][a->id], tables[t][b->id]);
        std::swap(a->id, b->id);
        if (a->tetra && b->tetra)
            std::swap(a->tetra->id, b->tetra->id);
        std::swap(order[at[k]], order[at[n - 1 - k]]);
    }
    if (!order.empty()) {
        for (std::size_t i = 0; i + 1 < order.size(); ++i)
            order[i]->next = order[i + 1];
        order.back()->next = nullptr;
        elements->head = order.front();
        elements->tail = order.back();
    }
    int position = 0;
    for (const fem3d_Element* el = elements->head; el != nullptr; el = el->next, ++position)
        if (el->id != position)
            std::printf("error\n");
}
