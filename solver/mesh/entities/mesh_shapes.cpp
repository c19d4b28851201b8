// Shape records: each constructor zeroes its slots and binds its element's
// slot pointers, counts and type to them.
#include "mesh_Block.h"
#include "mesh_Facet.h"
#include "mesh_Hexa.h"
#include "mesh_Prism.h"
#include "mesh_Quadrangle.h"
#include "mesh_Tetra.h"
#include "mesh_Tetra10.h"
#include "mesh_Triangle.h"

namespace {
// Connects each shape record to the element that uses it. A constructor hands its own slot arrays,
// counts and type to the owner through bind_facet or bind_block, so the owner's pointers are valid
// just as long as the record lives. A null owner leaves the record unbound. mesh_Tetra also finds
// neighbours, by comparing itself with the tetra record of a block on the facet.
template <class Shape> void bind_facet(mesh_Facet* owner, Shape* shape, int n, KORSM_EntityType t)
{
    if (!owner)
        return;
    owner->points = shape->points;
    owner->edges = shape->edges;
    owner->n_points = n;
    owner->n_edges = n;
    owner->type = t;
}

template <class Shape, int N, int E, int F>
void bind_block(mesh_Block* owner, Shape* shape, KORSM_EntityType t)
{
    if (!owner)
        return;
    owner->points = shape->points;
    owner->edges = shape->edges;
    owner->facets = shape->facets;
    owner->n_points = N;
    owner->n_block_edges = E;
    owner->n_block_facets = F;
    owner->type = t;
}
} // namespace

mesh_Triangle::mesh_Triangle(mesh_Facet* owner)
{
    bind_facet(owner, this, 3, KORSM_LinearTriangle);
}
mesh_Quadrangle::mesh_Quadrangle(mesh_Facet* owner)
{
    bind_facet(owner, this, 4, KORSM_LinearQuadrangle);
}
mesh_Tetra::mesh_Tetra(mesh_Block* owner)
{
    bind_block<mesh_Tetra, 4, 6, 4>(owner, this, KORSM_LinearTetra);
}
mesh_Tetra10::mesh_Tetra10(mesh_Block* owner)
{
    bind_block<mesh_Tetra10, 10, 12, 4>(owner, this, KORSM_QuadTetra);
}
mesh_Prism::mesh_Prism(mesh_Block* owner)
{
    bind_block<mesh_Prism, 6, 9, 5>(owner, this, KORSM_LinearPrism);
}
mesh_Hexa::mesh_Hexa(mesh_Block* owner)
{
    bind_block<mesh_Hexa, 8, 12, 6>(owner, this, KORSM_LinearHexa);
}

mesh_Block* mesh_Tetra::neighbor_element(int i) const
{
    const mesh_Facet* f = facets[i];
    if (!f)
        return nullptr;
    // The own block is recognised by its tetra record. The null test comes first because a facet
    // may have no block1, in which case the result is null.
    return (f->block1 && f->block1->tetra == this) ? f->block2 : f->block1;
}

mesh_Tetra* mesh_Tetra::neighbor_tetra(int i) const
{
    const mesh_Block* b = neighbor_element(i);
    // Also null when the neighbour has another shape, since its tetra record is then null.
    return b ? b->tetra : nullptr;
}
