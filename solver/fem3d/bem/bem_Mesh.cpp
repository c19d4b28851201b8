// The boundary-element mesh's lifecycle, facet sizes and the edges of a
// surface-only mesh. Its entities are walked along their boundary-element
// links (bem_next), never along the finite-element ones.
#include "bem_Mesh.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Bndcd.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Deletes every record from head along bem_next.
template <class T> void delete_bem_chain(T* head)
{
    // The link is read before the delete, because it lives inside the record being freed. Any
    // other pointer to these records dangles afterwards.
    while (head != nullptr) {
        T* const next = head->bem_next;
        delete head;
        head = next;
    }
}

// The vertex pairs of a facet's edge slots 0, 1 and 2.
constexpr int kSlotPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};

} // namespace

// The list holders and arrays are deleted in every case, but the points, edges and facets
// themselves only when owns_entities_ is set. After build_bem_mesh the chains run through records
// of the volume mesh, and deleting those here would free them under their owner.
bem_Mesh::~bem_Mesh()
{
    if (owns_entities_) {
        delete_bem_chain(facets ? facets->head : nullptr);
        delete_bem_chain(edges ? edges->head : nullptr);
        delete_bem_chain(points ? points->head : nullptr);
    }
    delete facets;
    delete edges;
    delete points;
    delete[] name;
    delete[] point_array;
    delete[] facet_sizes;
    delete[] edge_flags;
    delete[] spanning_tree_mark;
    delete[] edge_kinds;
}

// Gathers the facets whose ref matches a boundary of the list, then the edges and points they use,
// by linking the volume mesh's own records through bem_next. Facets are numbered in boundary
// order, edges and points in the order of the volume mesh's lists. Each panel_id should occur once
// in the list, since a second match would relink and renumber a facet already in the chain.
void bem_Mesh::build_bem_mesh(const fem3d_BemBoundary* first, Fem3d_Mesh* mesh)
{
    // No real number is negative, so this value can stand for "used by a collected facet, not yet
    // numbered". The two later passes replace it with the final number, so a point shared by six
    // facets is still numbered once.
    constexpr int kCollected = -3; // bem_id of a point or edge while it is collected
    // Records left from a mesh that owned its entities go first. The flag is then dropped, since
    // the chains built below hold borrowed records.
    if (owns_entities_) {
        delete_bem_chain(facets ? facets->head : nullptr);
        delete_bem_chain(edges ? edges->head : nullptr);
        delete_bem_chain(points ? points->head : nullptr);
        owns_entities_ = false;
    }
    delete facets;
    delete edges;
    delete points;
    length_scale = mesh->scaling_factor;
    n_points = n_edges = n_facets = 0;
    facets = new fem3d_FacetList;
    edges = nullptr;
    points = nullptr;
    fem3d_Facet* const all = mesh->facets ? mesh->facets->head : nullptr;
    // Facets of one boundary end up adjacent in the chain: four facets on the first id and two on
    // the second get the numbers 0 to 3 and 4 to 5.
    for (const fem3d_BemBoundary* id = first; id != nullptr; id = id->next) {
        for (fem3d_Facet* f = all; f != nullptr; f = f->next) {
            f->set_area();
            if (f->ref != id->panel_id)
                continue;
            // A link left from an earlier build would otherwise carry the chain on past its new
            // tail.
            f->bem_next = nullptr;
            (facets->tail ? facets->tail->bem_next : facets->head) = f;
            facets->tail = f;
            f->bem_id = n_facets++;
            // The first element is taken unless it has conductor 0 and a second one exists; then
            // the second is taken whatever its own conductor value. With no first element nothing
            // is marked.
            fem3d_Element* beside = f->elem[0];
            if (f->elem[1] != nullptr && f->elem[0] != nullptr && f->elem[0]->conductor == 0)
                beside = f->elem[1];
            if (beside)
                beside->bem_adjacent = 1;
            for (int k = 0; k < 3; ++k) {
                f->points[k]->bem_id = kCollected;
                f->edges[k]->bem_id = kCollected;
            }
            f->set_scalar_potential_base();
            f->get_outer_normal();
        }
    }
    facets->count = n_facets;
    edges = new fem3d_EdgeList;
    // The walk follows next, the volume mesh's link, while the new chain is written to bem_next,
    // so the volume list stays intact.
    for (fem3d_Edge* e = mesh->edges ? mesh->edges->head : nullptr; e != nullptr; e = e->next) {
        if (e->bem_id != kCollected)
            continue;
        e->bem_next = nullptr;
        (edges->tail ? edges->tail->bem_next : edges->head) = e;
        edges->tail = e;
        e->bem_id = n_edges++;
    }
    edges->count = n_edges;
    points = new fem3d_PointList;
    for (fem3d_Point* p = mesh->points ? mesh->points->head : nullptr; p != nullptr; p = p->next) {
        if (p->bem_id != kCollected)
            continue;
        p->bem_next = nullptr;
        (points->tail ? points->tail->bem_next : points->head) = p;
        points->tail = p;
        p->bem_id = n_points++;
    }
    points->count = n_points;
    // Runs last because it indexes by the facets' bem_id and sizes its array by n_facets.
    set_facet_sizes();
}

std::vector<fem3d_Facet*> bem_Mesh::facet_chain() const
{
    std::vector<fem3d_Facet*> out;
    // The clamp keeps a negative count from turning into a huge unsigned size. The loop below
    // stops at n_facets or at the chain's end, whichever comes first.
    out.reserve(static_cast<std::size_t>(std::max(n_facets, 0)));
    for (fem3d_Facet* f = facets ? facets->head : nullptr;
         f != nullptr && static_cast<int>(out.size()) < n_facets; f = f->bem_next)
        out.push_back(f);
    return out;
}

void bem_Mesh::set_facet_sizes()
{
    delete[] facet_sizes;
    // The array is zeroed and has at least one slot. A facet numbered outside the range is passed
    // over, so it can't write beyond the end.
    facet_sizes = new double[n_facets > 0 ? n_facets : 1]();
    for (fem3d_Facet* f = facets ? facets->head : nullptr; f != nullptr; f = f->bem_next) {
        double longest = 0.0;
        for (int k = 0; k < 3; ++k)
            longest = std::max(longest, f->edges[k]->length());
        if (f->bem_id >= 0 && f->bem_id < n_facets)
            facet_sizes[f->bem_id] = longest;
    }
}

// Creates one edge per pair of neighbouring points and shares it between the facets that meet
// there. The facets must be chained by bem_next and the points already numbered, with empty
// neighbour tables. A tetrahedron has 4 facets and so 12 edge slots: 6 create an edge, the other 6
// find one.
void bem_Mesh::build_surface_edges(fem3d_FacetList* facet_list, fem3d_PointList* point_list)
{
    if (edges == nullptr)
        edges = new fem3d_EdgeList;
    std::vector<fem3d_Point*> touched;
    int made = 0;
    for (fem3d_Facet* f = facet_list->head; f != nullptr; f = f->bem_next) {
        for (int slot = 0; slot < 3; ++slot) {
            fem3d_Point* a = f->points[kSlotPairs[slot][0]];
            fem3d_Point* b = f->points[kSlotPairs[slot][1]];
            // Both facets of an edge must search under the same point. Points 7 and 3 in one facet
            // and 3 and 7 in the other both become a = 3, b = 7, which also makes p[0] the
            // lower-numbered end.
            if (b->bem_id < a->bem_id)
                std::swap(a, b);
            auto* candidate = new fem3d_Edge;
            fem3d_Edge* const existing = point_list->neighbor_edge_insert(a, b, candidate);
            if (existing != nullptr) {
                delete candidate;
                // The facet that created the edge stays in bem_facet[0]; a later one goes into
                // slot 1, where it replaces any earlier entry.
                existing->bem_facet[1] = f;
                f->edges[slot] = existing;
                continue;
            }
            // A count of 1 just after an insertion means this was the point's first entry, so each
            // point is noted once for the clearing below.
            if (a->n_nb_edge == 1)
                touched.push_back(a);
            candidate->p[0] = a;
            candidate->p[1] = b;
            candidate->id = candidate->bem_id = made++;
            candidate->bem_facet[0] = f;
            (edges->tail ? edges->tail->bem_next : edges->head) = candidate;
            edges->tail = candidate;
            f->edges[slot] = candidate;
        }
    }
    edges->count = made;
    n_edges = made;
    for (fem3d_Point* p : touched)
        p->clear_neighbor_edge();
}

namespace {

// The kind of a domain by its name: "metal" 0, "dielectric" 1, "void" 3,
// any other 0; no domain 3.
int domain_kind(const fem3d_Domain* d)
{
    if (d == nullptr)
        return 3;
    const char* name = d->name();
    if (name == nullptr)
        return 0;
    // Only the prefix is compared, so a name such as "metal_2" also counts as metal.
    if (std::strncmp(name, "metal", 5) == 0)
        return 0;
    if (std::strncmp(name, "dielectric", 10) == 0)
        return 1;
    if (std::strncmp(name, "void", 4) == 0)
        return 3;
    return 0;
}

} // namespace

// With a name starting "esbem_", each normal is turned towards a reference point, the origin
// unless the name starts "esbem_capa", and orient records whether it was flipped. Other meshes
// keep the normal from get_outer_normal, and orient is left untouched.
void bem_Mesh::orient_normals()
{
    const bool capacity = name != nullptr && std::strncmp(name, "esbem_capa", 10) == 0;
    const bool named = name != nullptr && std::strncmp(name, "esbem_", 6) == 0;
    double reference[3] = {0.0, 0.0, 0.0};
    for (fem3d_Facet* f : facet_chain()) {
        f->get_outer_normal();
        if (!named)
            continue;
        const fem3d_Point* v = f->points[0];
        if (capacity) {
            if (v->z < 0.001) {
                reference[2] = -0.001;
            } else {
                reference[2] = 0.004;
                reference[0] = v->x < 0.0 ? -0.004 : 0.004;
            }
        }
        const double d[3] = {reference[0] - v->x, reference[1] - v->y, reference[2] - v->z};
        // A negative product means the normal points away from the reference. With d = (-0.002, 0,
        // 0.002) and normal (1, 0, 0) it is -0.002, so the normal becomes (-1, 0, 0). A product of
        // zero leaves it as it is.
        if (d[0] * f->on[0] + d[1] * f->on[1] + d[2] * f->on[2] < 0.0) {
            for (double& c : f->on)
                c = -c;
            f->orient = -1;
        } else {
            f->orient = 1;
        }
    }
}

void bem_Mesh::orient_normals_multidomain(fem3d_DomainList* domains)
{
    for (fem3d_Facet* f : facet_chain())
        f->get_outer_normal();
    // The centroids have to be current before the panel loop, which reads them as reference
    // points.
    for (fem3d_Domain* d = domains ? domains->head : nullptr; d != nullptr; d = d->next)
        d->calc_centroid();
    for (fem3d_Panel* p = panels ? panels->head : nullptr; p != nullptr; p = p->next) {
        const fem3d_Domain* side1 = p->side_index[0] >= 0 ? p->side_domain[0] : nullptr;
        const fem3d_Domain* side2 = p->side_index[1] >= 0 ? p->side_domain[1] : nullptr;
        const int c = domain_kind(side1), k = domain_kind(side2);
        // No kind exceeds 3, so a sum of 6 means both sides are void or absent. The message
        // doesn't stop the work.
        if (c + k == 6)
            std::printf("Maybe error, check domain->name in json!\n");
        // The side with the lower kind is the reference, and a tie goes to side 1. Dielectric (1)
        // on side 1 against metal (0) on side 2 picks side 2.
        const bool second = k < c;
        const fem3d_Domain* reference = second ? side2 : side1;
        const double zero[3] = {0.0, 0.0, 0.0};
        const double* centre = reference ? reference->centroid : zero;
        fem3d_Facet* f = p->first_facet;
        // Relies on the panel's facets being consecutive along bem_next from first_facet.
        for (int i = 0; i < p->n_facets && f != nullptr; ++i, f = f->bem_next) {
            const fem3d_Point* v = f->points[0];
            const double d[3] = {centre[0] - v->x, centre[1] - v->y, centre[2] - v->z};
            const double s = d[0] * f->on[0] + d[1] * f->on[1] + d[2] * f->on[2] > 0.0 ? 1.0 : -1.0;
            for (int j = 0; j < 3; ++j) {
                const double into = s * f->on[j]; // into the reference domain
                // Whichever side was the reference, components 0 to 2 point from side 1 to side 2
                // and components 3 to 5 the opposite way. The facet's own normal on is not
                // changed.
                f->side_normals[j] = second ? into : -into;
                f->side_normals[3 + j] = second ? -into : into;
            }
        }
    }
}
