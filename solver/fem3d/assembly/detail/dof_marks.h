// The small steps the DOF markings repeat: walking the kept elements of a
// mesh, excluding an entity with its known value, and the checks of the
// boundary-condition entries against entity references.
#pragma once

#include "Fem3d_Mesh.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

namespace voluna::detail {

template <class F> void for_each_kept_element(Fem3d_Mesh* mesh, F f)
{
    for (fem3d_Element* el = mesh->elements ? mesh->elements->head : nullptr; el != nullptr;
         el = el->next)
        if (!el->excluded)
            f(el);
}

inline void set_value(double* array, int index, double v)
{
    if (array)
        array[index] = v;
}

// Point slot 0 excluded with its value in the point list's solution.
inline void exclude_point(fem3d_PointList* points, fem3d_Point* p, double v)
{
    p->dof_no[0] = -2;
    set_value(points->solution, p->id, v);
}

// Both facet numbers excluded; each existing solution array 0 at the facet.
inline void exclude_facet_values(fem3d_FacetList* facets, fem3d_Facet* f)
{
    f->dof_no[0] = f->dof_no[1] = -2;
    if (facets->solution)
        for (int k = 0; k < 2; ++k)
            set_value(facets->solution[k], f->id, 0.0);
}

// The first Dirichlet entry of L whose id is r, or null.
inline const fem3d_Dirichlet* dirichlet_of(const fem3d_BndcdList* L, int r)
{
    for (const fem3d_Dirichlet* c = L ? L->dirichlet.head : nullptr; c != nullptr; c = c->next)
        if (c->id == r)
            return c;
    return nullptr;
}

// The last Dirichlet entry of L whose id is r (the one whose value
// stands when several apply), or null.
inline const fem3d_Dirichlet* last_dirichlet_of(const fem3d_BndcdList* L, int r)
{
    const fem3d_Dirichlet* last = nullptr;
    for (const fem3d_Dirichlet* c = L ? L->dirichlet.head : nullptr; c != nullptr; c = c->next)
        if (c->id == r)
            last = c;
    return last;
}

// Matches of reference r among the Dirichlet entries of L.
inline int dirichlet_matches(const fem3d_BndcdList* L, int r)
{
    int n = 0;
    for (const fem3d_Dirichlet* c = L ? L->dirichlet.head : nullptr; c != nullptr; c = c->next)
        n += c->id == r;
    return n;
}

inline bool is_bem_reference(const fem3d_BndcdList* L, int r)
{
    for (const fem3d_BemBoundary* c = L ? L->bem.head : nullptr; c != nullptr; c = c->next)
        if (c->panel_id == r)
            return true;
    return false;
}

// The tree gauge's first step for one facet: a facet on a Dirichlet
// boundary of L gives its three points that boundary's id.
inline void reference_dirichlet_points(const fem3d_BndcdList* L, fem3d_Facet* f)
{
    for (const fem3d_Dirichlet* c = L ? L->dirichlet.head : nullptr; c != nullptr; c = c->next)
        if (f->ref == c->id)
            for (int m = 0; m < 3; ++m)
                f->points[m]->ref = c->id;
}

// An element of a Lorentz eddy-current domain (left out of the tree gauge).
inline bool lorentz_eddy(const fem3d_Element* el)
{
    return el->domain && el->domain->is_eddycurrent() && el->domain->lorenz();
}

inline bool is_floating_reference(const fem3d_BndcdList* L, int r)
{
    for (const fem3d_Floating* c = L ? L->floating.head : nullptr; c != nullptr; c = c->next)
        if (c->id == r)
            return true;
    return false;
}

} // namespace voluna::detail
