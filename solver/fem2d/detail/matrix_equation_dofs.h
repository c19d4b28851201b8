// Local unknowns of one triangle as the matrix-equation kernels see them:
// equation numbers (by mortar side or the first number), periodic factors
// and the known values of fixed columns, gathered once per triangle so the
// scatter loops read flat arrays. Points first, then the domain's edge
// unknowns in the triangle's edge order.
#pragma once

#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"

class Fem2d_Mesh;
class fem2d_CircuitList;

namespace planix_detail {

// Sums the circuits' conductor areas (calc_circuits_related_conductor_area)
// after giving every triangle its area.
void sum_circuit_areas(Fem2d_Mesh& mesh, fem2d_CircuitList* circuits);

// Up to three points and three edge unknowns per triangle, two components
// each for elasticity.
inline constexpr int kMaxLocalDofs = 12;

// The edge unknowns of t's domain (0 without a domain).
inline int domain_edge_dofs(const fem2d_Triangle* t)
{
    return t->domain ? t->domain->num_edge_dofs() : 0;
}

// Equation number of a point: side 0 the first dof number, side 1 and 2
// the mortar side numbers (aux_index1, aux_index2).
inline int point_equation(const fem2d_Point* p, int side)
{
    if (side == 0)
        return *p->current_dof_number;
    return p->mech_dof_numbers[side == 1 ? 0 : 1];
}

inline int edge_equation(const fem2d_Edge* e, int side)
{
    if (side == 0)
        return *e->current_dof_number;
    return e->mech_dof_numbers[side == 1 ? 0 : 1];
}

// +1 or -1 of the slave's link to its master; 1 without a link.
inline double point_factor(const fem2d_Point* p)
{
    return p->link ? p->link->factor : 1.0;
}

inline double edge_factor(const fem2d_Edge* e)
{
    return e->link ? e->link->factor : 1.0;
}

// The factor a local unknown enters the element with: its link's when it
// shares its master's equation (the master's unknown times the factor is
// its value), 1 when it is fixed, since a fixed column's known value is
// its own, sign included (a Dirichlet end of an anti-periodic pair).
inline double entry_factor(double link_factor, int number)
{
    return number >= 0 ? link_factor : 1.0;
}

// Filled by gather_local_dofs (or by hand) for the first count entries;
// left uninitialised otherwise, as it is made once per triangle.
struct LocalDofs {
    int count = 0;                // 3 + edge unknowns
    int number[kMaxLocalDofs];    // equation numbers; < 0 fixed
    double factor[kMaxLocalDofs]; // periodic factors (1 when not used or fixed)
    double known[kMaxLocalDofs];  // known values of the fixed columns
};

struct GatherOptions {
    int side = 0;                  // 0, 1 or 2; see point_equation
    int n_edge = 0;                // edge unknowns of the triangle's domain (0..3)
    bool with_factors = true;      // periodic factors, else all 1
    const double* nodal = nullptr; // known values by point id (may be null: 0)
    const double* edge = nullptr;  // known values by edge id (may be null: 0)
};

// Fills out for the triangle's points and its first n_edge edges.
template <class Triangle>
void gather_local_dofs(const Triangle* t, const GatherOptions& o, LocalDofs& out)
{
    out.count = 3 + o.n_edge;
    for (int i = 0; i < 3; ++i) {
        const fem2d_Point* p = t->points[i];
        out.number[i] = point_equation(p, o.side);
        out.factor[i] = o.with_factors ? entry_factor(point_factor(p), out.number[i]) : 1.0;
        out.known[i] = o.nodal ? o.nodal[p->id] : 0.0;
    }
    for (int k = 0; k < o.n_edge; ++k) {
        const fem2d_Edge* e = t->edges[k];
        out.number[3 + k] = edge_equation(e, o.side);
        out.factor[3 + k] = o.with_factors ? entry_factor(edge_factor(e), out.number[3 + k]) : 1.0;
        out.known[3 + k] = o.edge ? o.edge[e->id] : 0.0;
    }
}

} // namespace planix_detail
