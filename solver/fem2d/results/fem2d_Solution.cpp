// Allocation, release, resizing and the small arithmetic of a solution set.
// Arrays are created zeroed with new[]; an existing array is kept when the
// recorded size still matches the mesh and made anew otherwise, so a
// solution moved to another mesh never writes past its arrays.
#include "fem2d_Solution.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Circuit.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem_Circuit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace {

// Creates a zeroed array of n values when a is null; true when created.
bool ensure(double*& a, std::size_t n)
{
    if (a)
        return false;
    a = new double[n]();
    return true;
}

void release(double*& a)
{
    delete[] a;
    a = nullptr;
}

void zero(double* a, std::size_t n)
{
    if (a)
        std::fill_n(a, n, 0.0);
}

// Replaces a by an array of n_new values holding its first min(old, new).
void resize(double*& a, std::size_t n_old, std::size_t n_new)
{
    if (!a)
        return;
    double* b = new double[n_new]();
    std::copy_n(a, std::min(n_old, n_new), b);
    delete[] a;
    a = b;
}

// Circuit arrays are indexed by circuit id and by generated index: cover both.
int circuit_array_length(const fem2d_CircuitList& c)
{
    int n = std::max(c.count, 0);
    for (const fem_Circuit* k = c.head; k; k = k->next)
        n = std::max(n, k->id() + 1);
    for (const fem2d_Circuit* k = c.domain_circuits; k; k = k->next)
        n = std::max(n, k->index + 1);
    return n;
}

constexpr unsigned kFirstSourceBit = 1u << 4;
constexpr unsigned kSourceBits = 0xFu << 4;

// Source array k: nodal_source, nodal_source_imag, edge_source, edge_source_imag.
template <class Solution> auto source_slot(Solution& s, unsigned k)
{
    return std::array{&s.nodal_source, &s.nodal_source_imag, &s.edge_source,
                      &s.edge_source_imag}[k];
}

bool is_complex_type(int t)
{
    return t == 3 || t == 5 || t == 7 || t == 16;
}

bool has_link_edges(int t)
{
    return t == 0 || t == 1 || t == 5 || t == 11 || t == 12;
}

// (re, im) times e^(-i angle) over n pairs, when both arrays exist.
void rotate(double* re, double* im, std::size_t n, double c, double s)
{
    if (!re || !im)
        return;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = re[i];
        const double b = im[i];
        re[i] = a * c + b * s;
        im[i] = -a * s + b * c;
    }
}

} // namespace

fem2d_Solution::~fem2d_Solution()
{
    solution_vector_delete();
}

void fem2d_Solution::solution_vector_allocation(Fem2d_Mesh* mesh, int problem_type,
                                                fem2d_CircuitList* circuits)
{
    // Sources shared with an earlier level are dropped, not zeroed.
    for (unsigned k = 0; k < 4; ++k)
        if (borrowed_ & (kFirstSourceBit << k))
            *source_slot(*this, k) = nullptr;
    borrowed_ &= ~kSourceBits;
    allocate_arrays(mesh, problem_type, circuits, nullptr);
}

void fem2d_Solution::allocate_arrays(Fem2d_Mesh* mesh, int problem_type,
                                     fem2d_CircuitList* circuits, const fem2d_Solution* sources)
{
    fem2d_PointList& points = *mesh->points;
    fem2d_EdgeList& edges = *mesh->edges;
    const int n = (problem_type >= 15 && problem_type <= 17) ? 2 : 1;
    if (points.count != num_points || edges.count != num_edges || n != num_components) {
        // Sized for another mesh: start over rather than reuse short arrays.
        if (nodal_values || edge_source || link_edge_values)
            solution_vector_delete();
    }
    num_points = points.count;
    num_edges = edges.count;
    num_components = n;
    const std::size_t n_nodal = static_cast<std::size_t>(n) * num_points;
    const std::size_t n_edges = num_edges;

    const bool share = sources && sources->num_points == num_points &&
                       sources->num_edges == num_edges && sources->num_components == n;
    if (share)
        for (unsigned k = 0; k < 4; ++k) {
            double** own = source_slot(*this, k);
            double* const given = *source_slot(*sources, k);
            if (*own == given)
                continue;
            if (!(borrowed_ & (kFirstSourceBit << k)))
                release(*own);
            *own = given;
            if (given)
                borrowed_ |= kFirstSourceBit << k;
        }

    // A new array is zeroed by its allocation; only a kept one is cleared.
    if (!ensure(nodal_values, n_nodal))
        zero(nodal_values, n_nodal);
    if (!share && !ensure(nodal_source, n_nodal))
        zero(nodal_source, n_nodal);
    points.solution = nodal_values;
    points.source = nodal_source;

    edges.solution = edge_values;
    if (!share && !ensure(edge_source, n_edges))
        zero(edge_source, n_edges);
    edges.source = edge_source;

    if (has_link_edges(problem_type))
        ensure(link_edge_values, n_edges);
    edges.link_values = link_edge_values;

    if (circuits) {
        const int length = circuit_array_length(*circuits);
        if (length != num_circuit_values_) {
            release(circuit_values);
            release(circuit_values_imag);
            release(circuit_values_aux);
            num_circuit_values_ = length;
        }
        ensure(circuit_values, length);
        ensure(circuit_values_aux, length);
        if (problem_type == 3)
            ensure(circuit_values_imag, length);
        zero(circuit_values, length);
        zero(circuit_values_aux, length);
        circuits->values = circuit_values;
        circuits->values_imag = circuit_values_imag;
        circuits->values_third = circuit_values_aux;
    }

    if (is_complex_type(problem_type)) {
        ensure(nodal_values_imag, n_nodal);
        zero(nodal_values_imag, n_nodal);
        if (!share) {
            ensure(nodal_source_imag, n_nodal);
            zero(nodal_source_imag, n_nodal);
            ensure(edge_source_imag, n_edges);
            zero(edge_source_imag, n_edges);
        }
    }
    points.solution_imag = nodal_values_imag;
    points.source_imag = nodal_source_imag;
    edges.solution_imag = edge_values_imag;
    edges.source_imag = edge_source_imag;

    if (problem_type == 5)
        ensure(link_edge_values_imag, n_edges);
    edges.link_values_imag = link_edge_values_imag;
}

void fem2d_Solution::solution_vector_delete()
{
    double** shared[8] = {&nodal_values, &nodal_values_imag, &edge_values, &edge_values_imag,
                          &nodal_source, &nodal_source_imag, &edge_source, &edge_source_imag};
    for (unsigned k = 0; k < 8; ++k)
        if (borrowed_ & (1u << k))
            *shared[k] = nullptr; // another solution frees it
    borrowed_ = 0;
    for (double** a :
         {&nodal_values, &nodal_values_imag, &nodal_source, &nodal_source_imag, &edge_values,
          &edge_values_imag, &edge_source, &edge_source_imag, &link_edge_values,
          &link_edge_values_imag, &circuit_values, &circuit_values_imag, &circuit_values_aux})
        release(*a);
    num_circuit_values_ = 0;
}

void fem2d_Solution::resize_to_mesh(Fem2d_Mesh* mesh, int old_points, int old_edges)
{
    own_sources();
    const std::size_t n = num_components;
    const int new_points = mesh->points->count;
    const int new_edges = mesh->edges->count;
    if (new_points != old_points) {
        resize(nodal_values, n * old_points, n * new_points);
        resize(nodal_source, n * old_points, n * new_points);
        mesh->points->solution = nodal_values;
        mesh->points->source = nodal_source;
    }
    if (new_edges != old_edges) {
        resize(edge_source, old_edges, new_edges);
        resize(edge_values, old_edges, new_edges);
        mesh->edges->source = edge_source;
        mesh->edges->solution = edge_values;
    }
    // The recorded counts follow the arrays, so later loops stay inside them.
    num_points = new_points;
    num_edges = new_edges;
}

void fem2d_Solution::multiply_with_phase(double angle)
{
    own_sources();
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const std::size_t nodal = static_cast<std::size_t>(num_components) * num_points;
    rotate(nodal_values, nodal_values_imag, nodal, c, s);
    rotate(edge_values, edge_values_imag, num_edges, c, s);
    rotate(link_edge_values, link_edge_values_imag, num_edges, c, s);
    rotate(nodal_source, nodal_source_imag, nodal, c, s);
    rotate(edge_source, edge_source_imag, num_edges, c, s);
}

void fem2d_Solution::conductor_current_density(Fem2d_Mesh* mesh)
{
    own_sources();
    ensure(edge_source, num_edges);
    if (!nodal_values)
        return;
    const auto conducting = [](const fem2d_Triangle* t) {
        return t && t->domain && t->domain->is_conductor();
    };
    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        if (e->id < 0 || e->id >= num_edges ||
            !(conducting(e->triangle1) || conducting(e->triangle2)))
            continue;
        const int a = e->p1->id * num_components;
        const int b = e->p2->id * num_components;
        edge_source[e->id] = nodal_values[a] - nodal_values[b];
    }
}

void fem2d_Solution::scale_edge_solution(double factor)
{
    own_sources();
    if (!edge_source || factor == 0.0)
        return;
    for (int i = 0; i < num_edges; ++i)
        edge_source[i] *= factor;
}

void fem2d_Solution::reset_nodal_solution()
{
    zero(nodal_values, num_points);
}

void fem2d_Solution::copy_src()
{
    own_sources();
    if (!linked || !linked->edge_source || !edge_source)
        return;
    const int n = std::min(num_edges, linked->num_edges);
    for (int i = 0; i < n; ++i)
        if (linked->edge_source[i] != 0.0)
            edge_source[i] = linked->edge_source[i];
}

void fem2d_Solution::copy_edge_values(const double* values)
{
    own_sources();
    if (values && edge_source)
        std::copy_n(values, num_edges, edge_source);
}

void fem2d_Solution::copy_linked_nodal_values()
{
    if (!linked || !linked->nodal_values || !nodal_values)
        return;
    std::copy_n(linked->nodal_values, std::min(num_points, linked->num_points), nodal_values);
}

void fem2d_Solution::own_sources()
{
    if (!(borrowed_ & kSourceBits))
        return;
    const std::size_t sizes[4] = {static_cast<std::size_t>(num_components) * num_points,
                                  static_cast<std::size_t>(num_components) * num_points,
                                  static_cast<std::size_t>(num_edges),
                                  static_cast<std::size_t>(num_edges)};
    for (unsigned k = 0; k < 4; ++k) {
        if (!(borrowed_ & (kFirstSourceBit << k)))
            continue;
        double*& a = *source_slot(*this, k);
        double* copy = new double[sizes[k] > 0 ? sizes[k] : 1]();
        std::copy_n(a, sizes[k], copy);
        a = copy;
    }
    borrowed_ &= ~kSourceBits;
}

void fem2d_Solution::borrow_arrays(double* nodal, double* nodal_imag, double* edge,
                                   double* edge_imag)
{
    double** own[4] = {&nodal_values, &nodal_values_imag, &edge_values, &edge_values_imag};
    double* given[4] = {nodal, nodal_imag, edge, edge_imag};
    for (unsigned k = 0; k < 4; ++k) {
        if (*own[k] == given[k])
            continue; // already this array (its own, or borrowed before)
        if (!(borrowed_ & (1u << k)))
            release(*own[k]);
        *own[k] = given[k];
        borrowed_ |= 1u << k;
    }
}
