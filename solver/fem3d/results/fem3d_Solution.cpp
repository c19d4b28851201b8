// Solution records: allocation of the value arrays per problem type and
// their links into the mesh's lists, release, phase rotation, copies and
// source scaling. Arrays are indexed by entity id.
#include "fem3d_Solution.h"

#include "Fem3d_Mesh.h"
#include "bem_Mesh.h"
#include "detail/error_codes.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "fem_CircuitList.h"
#include "fem_Source.h"
#include "yException3D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kWrongAllocator = "Incorrect allocator is used!";
constexpr int kWrongAllocatorType = 4;
constexpr int kWrongAllocatorCode = 1050029;
// The type() value of the sources that scale_src applies; it passes over all others.
constexpr int kCurrent = 1;

// A new zeroed array of n values (at least one, so that an empty mesh still
// gets an array to link).
double* zeros(int n)
{
    return new double[n > 0 ? n : 1]();
}

// Unlike zeros, this keeps an array that exists and only clears its first n values. A kept array
// must therefore hold at least n entries.
void allocate_if_absent(double*& array, int n)
{
    if (array == nullptr)
        array = zeros(n);
    else
        std::fill(array, array + (n > 0 ? n : 0), 0.0);
}

// Setting the pointer to null makes a second release harmless, which the overlapping lists of
// release_all and solution_vector_delete rely on.
void release(double*& array)
{
    delete[] array;
    array = nullptr;
}

// True as soon as one domain carries mid-edge unknowns; a mesh without a domain list has none.
bool has_mid_edge_unknowns(const Fem3d_Mesh* mesh)
{
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->n_mid_edge_dof > 0)
            return true;
    return false;
}

// Types with three displacement unknowns per point. They get none of the one-value-per-edge
// arrays.
bool is_mechanical(int t)
{
    return t >= 15 && t <= 17;
}

// Largest id + 1 over a list (the array size an id-indexed array needs).
template <class Entity> int id_span(Entity* head, int count)
{
    // Starting at count covers an empty list and gap-free ids. With gaps the largest id decides:
    // ids 0, 1 and 5 with a count of 3 give 6.
    int span = count;
    for (Entity* e = head; e != nullptr; e = e->next)
        span = std::max(span, e->id + 1);
    return span;
}

// Multiplies re + j im by exp(-j theta), with c and s the cosine and sine of theta. A value of 1 +
// 0j turned by 90 degrees becomes 0 - 1j. If either array is missing, nothing is rotated.
void rotate_pair(double* re, double* im, int n, double c, double s)
{
    if (re == nullptr || im == nullptr)
        return;
    for (int i = 0; i < n; ++i) {
        // Both old values are saved first, because the second line still needs the real part that
        // the first one overwrites.
        const double r = re[i], m = im[i];
        re[i] = r * c + m * s;
        im[i] = m * c - r * s;
    }
}

} // namespace

// Copies pointers, not values: both records then share the same arrays, and other must outlive
// this one. The list links and the id are copied as well.
fem3d_Solution& fem3d_Solution::operator=(const fem3d_Solution& other)
{
    // Assigning a record to itself would otherwise free the arrays it is about to copy.
    if (this == &other)
        return *this;
    // Own arrays are freed before their pointers are overwritten, since nothing else would refer
    // to them afterwards.
    release_all();
    nodal = other.nodal;
    nodal_edge = other.nodal_edge;
    nodal_source = other.nodal_source;
    edge = other.edge;
    edge_facet[0] = other.edge_facet[0];
    edge_facet[1] = other.edge_facet[1];
    facet = other.facet;
    edge_source = other.edge_source;
    edge_aux = other.edge_aux;
    edge_aux2 = other.edge_aux2;
    edge_aux3 = other.edge_aux3;
    nodal_imag = other.nodal_imag;
    nodal_edge_imag = other.nodal_edge_imag;
    nodal_source_imag = other.nodal_source_imag;
    edge_imag = other.edge_imag;
    edge_facet_imag[0] = other.edge_facet_imag[0];
    edge_facet_imag[1] = other.edge_facet_imag[1];
    facet_imag = other.facet_imag;
    edge_source_imag = other.edge_source_imag;
    circuit = other.circuit;
    circuit_imag = other.circuit_imag;
    circuit_aux = other.circuit_aux;
    next = other.next;
    previous = other.previous;
    subset_next = other.subset_next;
    id = other.id;
    n_nodes = other.n_nodes;
    n_edges = other.n_edges;
    label_value = other.label_value;
    add_source = other.add_source;
    source_combined = other.source_combined;
    n_facets_ = other.n_facets_;
    n_circuits_ = other.n_circuits_;
    owns_ = false; // a view on other's arrays
    return *this;
}

fem3d_Solution::~fem3d_Solution()
{
    release_all();
}

// Frees everything the record owns; a view frees nothing. The circuit, edge-facet and imaginary
// facet arrays are released only here, because solution_vector_delete leaves them alone. The
// nodal-edge pair is null by the time that call runs, so it is not freed twice.
void fem3d_Solution::release_all()
{
    if (owns_) {
        for (double** a :
             {&nodal_edge, &nodal_edge_imag, &edge_facet[0], &edge_facet[1], &edge_facet_imag[0],
              &edge_facet_imag[1], &facet_imag, &circuit, &circuit_imag, &circuit_aux})
            release(*a);
        solution_vector_delete();
    }
    // Back to the owning state, which is why the assignment sets the flag to false only after this
    // call.
    owns_ = true;
}

// Drops the previous arrays, allocates the set that problem type t needs and links it into the
// mesh's lists. The lists hold the same pointers as this record, so they stay usable only as long
// as it keeps its arrays. Types 1 and 5 return early, once their sets are complete.
void fem3d_Solution::solution_vector_allocation(Fem3d_Mesh* mesh, int t)
{
    solution_vector_delete();
    fem3d_PointList* const points = mesh->points;
    fem3d_EdgeList* const edges = mesh->edges;
    fem3d_FacetList* const facets = mesh->facets;
    n_nodes = points->count;
    n_edges = edges ? edges->count : 0;
    // Arrays are sized by id span and not by count, as ids may have gaps.
    const int point_span = id_span(points->head, n_nodes);
    const int edge_span = edges ? id_span(edges->head, n_edges) : 0;
    n_facets_ = facets ? id_span(facets->head, facets->count) : 0;
    // Unknowns per point: three for mechanical types, four for 22 to 24, otherwise what the first
    // point says, or 1 without points. A gap-free mesh of 1000 points gets 3000 nodal values for
    // type 15.
    const int n =
        is_mechanical(t) ? 3 : (t >= 22 && t <= 24 ? 4 : (points->head ? points->head->n_dof : 1));
    nodal = zeros(n * point_span);
    nodal_source = zeros(n * point_span);
    points->solution = nodal;
    // Type 16 needs its imaginary part for all three components, so it is allocated here and not
    // with the one-value-per-point arrays further down.
    if (t == 16) {
        allocate_if_absent(nodal_imag, n * point_span);
        points->solution2 = nodal_imag;
    }
    points->source = nodal_source;
    // The pointer was nulled by the delete above, so this removes a stale link. Type 3 sets it
    // again if it has mid-edge unknowns.
    if (edges)
        edges->value0 = nodal_edge;
    if (!is_mechanical(t) && edges) {
        edge = zeros(edge_span);
        edge_source = zeros(edge_span);
        edge_aux = zeros(edge_span);
        edge_aux2 = zeros(edge_span);
        edge_aux3 = zeros(edge_span);
        edges->solution = edge;
        edges->source = edge_source;
        edges->value1 = edge_aux;
        edges->value3 = edge_aux2;
        edges->value5 = edge_aux3;
        // The list gets the address of this record's pair of pointers and not the arrays
        // themselves, so the record must stay in place while it is linked.
        if (facets)
            facets->solution = edge_facet;
    }
    fem_CircuitList* const circuits = mesh->circuit_list;
    // At least one entry whenever a circuit list exists, even an empty one.
    n_circuits_ = circuits ? std::max(circuits->count, 1) : 0;
    if (t == 1) {
        if (circuits) {
            allocate_if_absent(circuit, n_circuits_);
            allocate_if_absent(circuit_aux, n_circuits_);
            circuits->values = circuit;
            circuits->values_aux = circuit_aux;
        }
        return;
    }
    bool imaginary_nodes = false;
    if (t == 3 && edges && has_mid_edge_unknowns(mesh)) {
        // The second-order potentials of the e-oriented eddy currents.
        nodal_edge = zeros(edge_span);
        nodal_edge_imag = zeros(edge_span);
        edges->value0 = nodal_edge;
        // Tells solution_vector_delete that this pair was allocated here and has to be freed
        // there.
        owns_mid_edge_ = true;
    }
    if (t == 3) {
        if (circuits) {
            allocate_if_absent(circuit, n_circuits_);
            allocate_if_absent(circuit_imag, n_circuits_);
            circuits->values = circuit;
            circuits->values_imag = circuit_imag;
        }
        imaginary_nodes = true;
    } else {
        if ((t == 0 || t == 5 || t == 11 || t == 12) && facets) {
            facet = zeros(n_facets_);
            facets->value0 = facet;
        }
        // Together with type 3, these are the types with an imaginary nodal part.
        imaginary_nodes = t == 5 || t == 7 || t == 13 || t == 18;
    }
    if (imaginary_nodes) {
        allocate_if_absent(nodal_imag, point_span);
        allocate_if_absent(nodal_source_imag, point_span);
        points->solution2 = nodal_imag;
        points->aux_value = nodal_source_imag;
        if (edges)
            edges->value2 = nodal_edge_imag;
    }
    // Type 2 appears here but not above: it gets imaginary edge values without imaginary nodal
    // ones.
    if ((t == 2 || t == 3 || t == 5 || t == 7 || t == 13 || t == 18) && edges) {
        allocate_if_absent(edge_imag, edge_span);
        allocate_if_absent(edge_source_imag, edge_span);
        edges->solution2 = edge_imag;
        edges->source2 = edge_source_imag;
        if (facets)
            facets->solution2 = edge_facet_imag;
    }
    if (t == 5 && facets) {
        allocate_if_absent(facet_imag, n_facets_);
        facets->value1 = facet_imag;
        return;
    }
    // These mechanical types skipped the edge block above, so edge is still null here and can be
    // set without a release. It holds three values per edge.
    if ((t == 16 || t == 17) && edges) {
        edge = zeros(3 * edge_span);
        allocate_if_absent(edge_facet[0], n_facets_);
        allocate_if_absent(edge_facet[1], n_facets_);
        if (facets)
            facets->solution = edge_facet;
        edges->solution = edge;
    }
}

// Renews only the five real edge arrays and their links; nodal, imaginary and circuit arrays keep
// their contents. A mesh without edges leaves the record unchanged.
void fem3d_Solution::edge_vector_allocation(Fem3d_Mesh* mesh)
{
    fem3d_EdgeList* const edges = mesh->edges;
    if (edges == nullptr)
        return;
    n_edges = edges->count;
    const int edge_span = id_span(edges->head, n_edges);
    for (double** a : {&edge, &edge_source, &edge_aux, &edge_aux2, &edge_aux3}) {
        release(*a);
        *a = zeros(edge_span);
    }
    edges->value0 = nodal_edge;
    edges->solution = edge;
    edges->source = edge_source;
    edges->value1 = edge_aux;
    edges->value3 = edge_aux2;
    edges->value5 = edge_aux3;
    if (mesh->facets)
        mesh->facets->solution = edge_facet;
}

// Allocates only what is missing, with three values per point and edge and one per facet. Arrays
// that exist keep their values, which allocate_if_absent would have cleared.
void fem3d_Solution::solution_array_allocation_elst(Fem3d_Mesh* mesh, int)
{
    const int point_span = id_span(mesh->points->head, mesh->points->count);
    const int edge_span = mesh->edges ? id_span(mesh->edges->head, mesh->edges->count) : 0;
    n_facets_ = mesh->facets ? id_span(mesh->facets->head, mesh->facets->count) : 0;
    if (edge_source == nullptr)
        edge_source = zeros(3 * edge_span);
    if (nodal == nullptr)
        nodal = zeros(3 * point_span);
    if (nodal_source == nullptr)
        nodal_source = zeros(3 * point_span);
    if (nodal_edge == nullptr)
        nodal_edge = zeros(3 * edge_span);
    if (edge == nullptr)
        edge = zeros(3 * edge_span);
    for (double*& a : edge_facet)
        if (a == nullptr)
            a = zeros(n_facets_);
    // The links are set on every call, also when nothing was allocated, so that this record
    // becomes the one the mesh reads.
    mesh->points->solution = nodal;
    mesh->points->source = nodal_source;
    if (mesh->edges) {
        mesh->edges->source = edge_source;
        mesh->edges->value0 = nodal_edge;
        mesh->edges->solution = edge;
    }
    if (mesh->facets)
        mesh->facets->solution = edge_facet;
}

// Accepts kind 0 only and throws for any other before it touches the mesh. Existing arrays are
// kept with their values and merely linked again.
void fem3d_Solution::bem_solution_vector_allocation(bem_Mesh* mesh, int kind)
{
    if (kind != 0) {
        std::printf("%s\n", kWrongAllocator);
        throw yException3D(kWrongAllocatorType, kWrongAllocatorCode, "%s", kWrongAllocator);
    }
    if (mesh == nullptr || mesh->points == nullptr || mesh->facets == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "boundary-element solution: the mesh has no points or no facets");
    if (nodal == nullptr)
        nodal = zeros(std::max(mesh->n_points, 1));
    if (facet == nullptr)
        facet = zeros(std::max(mesh->n_facets, 1));
    mesh->points->solution = nodal;
    mesh->facets->value0 = facet;
}

// Frees the arrays and resets the counts, but does not reach into the mesh: its lists keep the old
// addresses until an allocation links new ones.
void fem3d_Solution::solution_vector_delete()
{
    for (double** a :
         {&edge, &edge_source, &edge_aux, &nodal, &nodal_source, &edge_imag, &edge_source_imag,
          &nodal_imag, &nodal_source_imag, &facet, &edge_aux2, &edge_aux3})
        release(*a);
    // The nodal-edge arrays are set by the formulations and not owned here,
    // but for the mid-edge potentials' own.
    if (owns_ && owns_mid_edge_) {
        release(nodal_edge);
        release(nodal_edge_imag);
    }
    owns_mid_edge_ = false;
    nodal_edge = nullptr;
    nodal_edge_imag = nullptr;
    n_nodes = 0;
    n_edges = 0;
}

// Turns all complex pairs by the same angle and then, if add_source is set, adds the source to the
// edge solution. The source pairs are rotated first, so both terms of the sum have the same phase.
// Each call adds the source anew.
void fem3d_Solution::multiply_with_phase(double theta)
{
    const double c = std::cos(theta), s = std::sin(theta);
    rotate_pair(nodal, nodal_imag, n_nodes, c, s);
    rotate_pair(nodal_edge, nodal_edge_imag, n_edges, c, s);
    rotate_pair(edge, edge_imag, n_edges, c, s);
    rotate_pair(nodal_source, nodal_source_imag, n_nodes, c, s);
    rotate_pair(edge_source, edge_source_imag, n_edges, c, s);
    if (add_source && edge && edge_imag && edge_source && edge_source_imag)
        for (int i = 0; i < n_edges; ++i)
            if (edge_source[i] != 0.0 || edge_source_imag[i] != 0.0) {
                edge[i] += edge_source[i];
                edge_imag[i] += edge_source_imag[i];
            }
}

// Overlays the real edge values: zeros in other leave the present value alone. {0, 5, 0} copied
// onto {1, 2, 3} gives {1, 5, 3}.
void fem3d_Solution::copy_e_solution(const fem3d_Solution* other)
{
    if (edge == nullptr || other->edge == nullptr)
        return;
    // The shorter record sets the limit, so neither array is read or written past its count.
    const int n = std::min(n_edges, other->n_edges);
    for (int i = 0; i < n; ++i)
        if (other->edge[i] != 0.0)
            edge[i] = other->edge[i];
}

void fem3d_Solution::copy_src(const fem3d_Solution* other)
{
    if (edge_source && other->edge_source) {
        const int n = std::min(n_edges, other->n_edges);
        for (int i = 0; i < n; ++i)
            if (other->edge_source[i] != 0.0)
                edge_source[i] = other->edge_source[i];
    }
    // The flag is taken over even if one of the records has no source array.
    add_source = other->add_source;
}

// Writes the edge source times the value of a current source at time t to out, which must hold
// n_edges values. The stored edge_source stays unscaled, so the call can be repeated for each time
// step: an entry of 0.2 with a source value of 5 gives 1.0. Without an edge source or a current
// source, out is left as it was.
void fem3d_Solution::scale_src(double* out, fem3d_SourceList* sources, double t, Fem3d_Mesh*)
{
    if (edge_source == nullptr)
        return;
    for (fem_Source* s : sources->sources) {
        if (s == nullptr || s->type() != kCurrent)
            continue;
        // The update has to come before value() is read, or the scaling would use the value of an
        // earlier time.
        if (s->is_time_dependent())
            s->update_time_space(t, nullptr);
        const double a = s->value();
        for (int i = 0; i < n_edges; ++i)
            out[i] = edge_source[i] != 0.0 ? edge_source[i] * a : edge_source[i];
    }
}
