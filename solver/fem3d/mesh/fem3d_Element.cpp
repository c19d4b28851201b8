// Volume elements and their shape records: ownership of the shape record,
// centres, neighbours across facets, tetrahedron ordering and quality.
#include "fem3d_Element.h"

#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "fem_Jacobian3.h"

#include "detail/element_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Gives an element one of three shape records (tetrahedron, prism, hexahedron) and lets its
// vertices, edges and facets pointers view that record's arrays. Making, copying and moving a
// shape all pass through release_shape and bind_views, so the views change together with the
// record. A shape owns its centre, built on first request, and merely refers to its points, edges
// and facets. Neighbour lookups read the two elem slots of a facet, so the facets must be linked
// first. The tetrahedron quality pairs opposite edges by position, which holds for the order
// number_order produces.
constexpr double kRadiansToDegrees = 180.0 / 3.141592653589793;

// Selection sort: position i takes the smallest key among i onwards (the
// first of equal keys).
template <class T, class Less> void selection_sort(T* items, int n, Less less)
{
    // The last position needs no pass: what remains there is the largest. Keys 7, 3, 9, 5 become
    // 3, 7, 9, 5, then 3, 5, 9, 7, then 3, 5, 7, 9.
    for (int i = 0; i + 1 < n; ++i) {
        int best = i;
        for (int j = i + 1; j < n; ++j)
            if (less(items[j], items[best]))
                best = j;
        if (best != i)
            std::swap(items[i], items[best]);
    }
}

} // namespace

// Assignment deletes the centre before copying, so center has to be null when this body starts.
template <int N, int E, int F> fem3d_Shape<N, E, F>::fem3d_Shape(const fem3d_Shape& other)
{
    *this = other;
}

template <int N, int E, int F>
fem3d_Shape<N, E, F>& fem3d_Shape<N, E, F>::operator=(const fem3d_Shape& other)
{
    // Without this test a self-assignment would delete the centre and then copy from it.
    if (this == &other)
        return *this;
    delete center;
    // The centre is cloned because each shape deletes its own; the vertex, edge and facet pointers
    // below are shared with the source.
    center = other.center ? new fem3d_Point(*other.center) : nullptr;
    std::copy(std::begin(other.vertices), std::end(other.vertices), vertices);
    std::copy(std::begin(other.edges), std::end(other.edges), edges);
    std::copy(std::begin(other.facets), std::end(other.facets), facets);
    volume = other.volume;
    orientation = other.orientation;
    id = other.id;
    reserved[0] = other.reserved[0];
    reserved[1] = other.reserved[1];
    return *this;
}

template <int N, int E, int F> fem3d_Shape<N, E, F>::~fem3d_Shape()
{
    delete center;
}

// The centre is the plain mean of the N vertices and is kept once built. Moving a vertex
// afterwards does not change it; a new mean is taken only while center is null.
template <int N, int E, int F> void fem3d_Shape<N, E, F>::set_center()
{
    if (center)
        return;
    double s[3] = {0.0, 0.0, 0.0};
    for (const fem3d_Point* v : vertices) {
        s[0] += v->x;
        s[1] += v->y;
        s[2] += v->z;
    }
    center = new fem3d_Point;
    center->set_coor(s[0] / N, s[1] / N, s[2] / N);
}

// The member templates are defined in this source file, so the three shapes used elsewhere are
// instantiated here: vertices, edges and facets of the tetrahedron, prism and hexahedron.
template class fem3d_Shape<4, 6, 4>;
template class fem3d_Shape<6, 9, 5>;
template class fem3d_Shape<8, 12, 6>;

// Returns the other elem slot of facet i, matched through the slot's tetra pointer because a facet
// stores elements, not shapes. On an outer facet whose first slot holds this tetrahedron the
// result is the empty second slot, null.
fem3d_Element* fem3d_Tetra::neighbor_element(int i) const
{
    const fem3d_Facet* f = facets[i];
    return f->elem[0] && f->elem[0]->tetra == this ? f->elem[1] : f->elem[0];
}

// Goes one step further than neighbor_element and returns the neighbour's shape, so a prism or
// hexahedron across the facet gives null.
fem3d_Tetra* fem3d_Tetra::neighbor_tetra(int i) const
{
    const fem3d_Facet* f = facets[i];
    if (f->elem[0] && f->elem[0]->tetra != this)
        return f->elem[0]->tetra;
    return f->elem[1] ? f->elem[1]->tetra : nullptr;
}

// Puts vertices, edges and facets into ascending id order. Sorting the vertices can flip the
// handedness, so an orientation that calc_volume found earlier may no longer match; the volume is
// unaffected.
void fem3d_Tetra::number_order()
{
    selection_sort(vertices, 4,
                   [](const fem3d_Point* a, const fem3d_Point* b) { return a->id < b->id; });
    // The edges' own end points are put in order before the edge sort, since that sort compares
    // p[0] first and then p[1].
    for (fem3d_Edge* e : edges)
        e->number_order();
    // Vertices 2, 5, 7, 9 give the edges (2,5), (2,7), (2,9), (5,7), (5,9), (7,9), so that edges k
    // and 5 - k share no vertex.
    selection_sort(edges, 6, [](const fem3d_Edge* a, const fem3d_Edge* b) {
        return a->p[0]->id < b->p[0]->id ||
               (a->p[0]->id == b->p[0]->id && a->p[1]->id < b->p[1]->id);
    });
    // Facets are compared by their three points as stored, the first differing id deciding; the
    // points inside a facet are not sorted here.
    selection_sort(facets, 4, [](const fem3d_Facet* a, const fem3d_Facet* b) {
        for (int m = 0; m < 3; ++m)
            if (a->points[m]->id != b->points[m]->id)
                return a->points[m]->id < b->points[m]->id;
        return false;
    });
}

// Three times the inscribed radius over the circumscribed radius: 1 for a regular tetrahedron,
// falling towards 0 as it flattens.
double fem3d_Tetra::quality()
{
    double l[6];
    for (int k = 0; k < 6; ++k)
        l[k] = edges[k]->length();
    // Products of opposite edge lengths, which the circumscribed radius formula needs. They depend
    // on edges k and 5 - k being opposite.
    const double p1 = l[0] * l[5], p2 = l[1] * l[4], p3 = l[2] * l[3];
    double s = 0.0;
    for (fem3d_Facet* f : facets)
        s += f->area();
    // A zero volume means not computed yet. The value is kept in the shape record alone; the
    // element's volume and the orientation are left to calc_volume.
    if (volume == 0.0) {
        const fem_Jacobian3 j(vertices[0], vertices[1], vertices[2], vertices[3], 0);
        volume = std::fabs(j.det) / 6.0;
    }
    // Inscribed radius 3V / S. With unit edges V is about 0.1179 and S about 1.732, giving r about
    // 0.204 and a circumscribed radius of about 0.612, hence 3r / R = 1.
    const double r = 3.0 * volume / s;
    const double big_r =
        std::sqrt((p1 + p2 + p3) * (-p1 + p2 + p3) * (p1 - p2 + p3) * (p1 + p2 - p3)) /
        (24.0 * volume);
    return (r * 3.0) / big_r;
}

void fem3d_Tetra::info() const
{
    std::printf(" Tetra[%d]:", id);
    std::printf(" points: %d, %d, %d, %d;", vertices[0]->id, vertices[1]->id, vertices[2]->id,
                vertices[3]->id);
    std::printf(" edges: %d, %d, %d, %d, %d, %d;", edges[0]->id, edges[1]->id, edges[2]->id,
                edges[3]->id, edges[4]->id, edges[5]->id);
    std::printf(" facets: %d, %d, %d, %d;", facets[0]->id, facets[1]->id, facets[2]->id,
                facets[3]->id);
    for (const fem3d_Edge* e : edges)
        std::printf("edge[%d]: point0: %d, point1:%d\n", id, e->p[0]->id, e->p[1]->id);
    for (const fem3d_Facet* f : facets)
        std::printf("face[%d]: point0: %d, point1:%d, point2:%d\n", id, f->points[0]->id,
                    f->points[1]->id, f->points[2]->id);
}

fem3d_Element::fem3d_Element(const fem3d_Element& other)
{
    *this = other;
}

fem3d_Element::fem3d_Element(fem3d_Element&& other) noexcept
{
    *this = std::move(other);
}

// A deep copy of the shape with a plain copy of the rest: next and duplicate still point at the
// source's chain neighbours and mirror copy.
fem3d_Element& fem3d_Element::operator=(const fem3d_Element& other)
{
    if (this == &other)
        return *this;
    // The old record goes first because copy_shape overwrites the shape pointers without freeing
    // them.
    release_shape();
    next = other.next;
    duplicate = other.duplicate;
    kind = other.kind;
    n_vertices = other.n_vertices;
    n_edges = other.n_edges;
    n_facets = other.n_facets;
    volume = other.volume;
    orientation = other.orientation;
    conductor = other.conductor;
    excluded = other.excluded;
    reserved_flag = other.reserved_flag;
    domain = other.domain;
    domain_id = other.domain_id;
    id = other.id;
    link_reference = other.link_reference;
    label = other.label;
    bem_adjacent = other.bem_adjacent;
    energy = other.energy;
    active = other.active;
    temperature = other.temperature;
    flux_density = other.flux_density;
    bem_facet = other.bem_facet;
    bem_neighbor = other.bem_neighbor;
    field_intensity = other.field_intensity;
    peak_flux_density = other.peak_flux_density;
    scan = other.scan;
    copy_shape(other);
    return *this;
}

fem3d_Element& fem3d_Element::operator=(fem3d_Element&& other) noexcept
{
    if (this == &other)
        return *this;
    // Take the shape record, copy the values (a record without shape copies
    // nothing that allocates), then bind the views to the taken record.
    fem3d_Tetra* const t = std::exchange(other.tetra, nullptr);
    fem3d_Prism* const p = std::exchange(other.prism, nullptr);
    fem3d_Hexa* const h = std::exchange(other.hexa, nullptr);
    // These views point into the record just taken, so the emptied source must not keep them. Its
    // vertex, edge and facet counts and its chain link stay as they were.
    other.vertices = nullptr;
    other.edges = nullptr;
    other.facets = nullptr;
    *this = static_cast<const fem3d_Element&>(other);
    tetra = t;
    prism = p;
    hexa = h;
    bind_views();
    return *this;
}

fem3d_Element::~fem3d_Element()
{
    release_shape();
}

// Deletes whichever record is held and clears the views with it, since they point inside that
// record. The element is then ready for copy_shape or make_shape.
void fem3d_Element::release_shape()
{
    delete tetra;
    delete prism;
    delete hexa;
    tetra = nullptr;
    prism = nullptr;
    hexa = nullptr;
    vertices = nullptr;
    edges = nullptr;
    facets = nullptr;
}

void fem3d_Element::copy_shape(const fem3d_Element& other)
{
    if (other.tetra)
        tetra = new fem3d_Tetra(*other.tetra);
    if (other.prism)
        prism = new fem3d_Prism(*other.prism);
    if (other.hexa)
        hexa = new fem3d_Hexa(*other.hexa);
    bind_views();
}

// Leaves the views untouched when there is no shape, so callers clear them beforehand, as
// release_shape and the move do.
void fem3d_Element::bind_views()
{
    if (tetra) {
        vertices = tetra->vertices;
        edges = tetra->edges;
        facets = tetra->facets;
    } else if (prism) {
        vertices = prism->vertices;
        edges = prism->edges;
        facets = prism->facets;
    } else if (hexa) {
        vertices = hexa->vertices;
        edges = hexa->edges;
        facets = hexa->facets;
    }
}

// Kind 0 is a tetrahedron, 1 a prism and 2 a hexahedron. The kind also indexes the kind table, so
// k must stay within that range. Vertices, edges and facets have to be filled in afterwards.
void fem3d_Element::make_shape(int k)
{
    release_shape();
    kind = k;
    if (k == 0)
        tetra = new fem3d_Tetra;
    else if (k == 1)
        prism = new fem3d_Prism;
    else
        hexa = new fem3d_Hexa;
    const auto& table = voluna::detail::kKindTables[kind];
    n_vertices = table.n_vertices;
    n_edges = table.n_edges;
    n_facets = table.n_facets;
    bind_views();
}

// Builds the centre on first use and returns the shape's own point, which the caller must not
// delete. It is lost when the shape is released. Null without a shape.
fem3d_Point* fem3d_Element::get_center_point()
{
    if (tetra) {
        tetra->set_center();
        return tetra->center;
    }
    if (prism) {
        prism->set_center();
        return prism->center;
    }
    if (hexa) {
        hexa->set_center();
        return hexa->center;
    }
    return nullptr;
}

// Works for all three kinds, as it compares element pointers. Null means nothing lies on the other
// side of facet i.
fem3d_Element* fem3d_Element::neighbor_element(int i) const
{
    const fem3d_Facet* f = facets[i];
    return f->elem[0] == this ? f->elem[1] : f->elem[0];
}

// Marks the vertices whose ref equals the id of a floating entry and tells whether there was one.
// Marks are set but not cleared, so the caller supplies at least n_vertices entries, initialised
// beforehand.
bool fem3d_Element::check_contact_with_symmetry_boundary(fem3d_BndcdList* bc, bool* marks) const
{
    bool any = false;
    for (const fem3d_Floating* c = bc->floating.head; c != nullptr; c = c->next)
        for (int i = 0; i < n_vertices; ++i)
            if (c->id == vertices[i]->ref) {
                marks[i] = true;
                any = true;
            }
    return any;
}

// Numbers the points on facets where exactly one side is an eddy current domain. The counter is
// passed by reference so that numbering runs on from element to element.
void fem3d_Element::create_vir_points(int& counter)
{
    if (tetra == nullptr)
        return;
    // A missing neighbour or domain counts as not eddy current, so the outer facets of an eddy
    // current region are numbered as well.
    auto eddy = [](const fem3d_Element* el) {
        return el && el->domain && el->domain->is_eddycurrent();
    };
    for (fem3d_Facet* f : tetra->facets) {
        if (eddy(f->elem[0]) == eddy(f->elem[1]))
            continue;
        // A negative aux_index means unnumbered, which gives a point shared by several facets a
        // single number. With the counter at 10, three fresh points get 10, 11 and 12 and leave it
        // at 13.
        for (int m = 0; m < 3; ++m)
            if (f->points[m]->aux_index < 0)
                f->points[m]->aux_index = counter++;
    }
}

// Angles in degrees between the first three edges, from the x and y components of their tangents.
// The fourth argument is ignored.
void fem3d_Element::get_angle(double* a0, double* a1, double* a2, double*) const
{
    const fem_Vector2 t0 = edges[0]->tangent_v(1), t1 = edges[1]->tangent_v(-1),
                      t2 = edges[2]->tangent_v(1);
    // For unit tangents running head to tail, the negated product gives the inner angle: a turn of
    // 120 degrees has product -0.5, and acos(0.5) is 60. The clamp keeps rounding just beyond 1
    // from turning acos into NaN.
    auto angle = [](const fem_Vector2& u, const fem_Vector2& v) {
        const double c = std::clamp(-(u.x * v.x + u.y * v.y), -1.0, 1.0);
        return std::acos(c) * kRadiansToDegrees;
    };
    *a0 = angle(t0, t1);
    *a1 = angle(t0, t2);
    *a2 = angle(t1, t2);
}
