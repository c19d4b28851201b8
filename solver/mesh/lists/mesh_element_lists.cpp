// Edge, facet and block lists: ends, entity making and counting by kind.
#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"

// The entities are deleted here because, once the base destructor runs, virtual calls no longer
// reach this class's head() and end().
mesh_EdgeList::~mesh_EdgeList()
{
    delete_entity_list();
}
// The requested kind is ignored, so a caller that needs another kind of edge must set its type
// afterwards.
mesh_Entity* mesh_EdgeList::new_entity(KORSM_EntityType)
{
    return new mesh_Edge;
}
mesh_Entity* mesh_EdgeList::head() const
{
    return head_edge;
}
mesh_Entity* mesh_EdgeList::end() const
{
    return end_edge;
}
// The cast is unchecked: e must be a mesh_Edge or null, and null stays null.
void mesh_EdgeList::set_head(mesh_Entity* e)
{
    head_edge = static_cast<mesh_Edge*>(e);
}
void mesh_EdgeList::set_end(mesh_Entity* e)
{
    end_edge = static_cast<mesh_Edge*>(e);
}
void mesh_EdgeList::edge_delete(mesh_Edge& e)
{
    entity_delete(e);
}

// n_quadratic is recounted from the linked edges, so it goes stale when an edge is added or
// changes type until this runs again.
void mesh_EdgeList::count()
{
    count_common(true);
    n_quadratic = 0;
    for (mesh_Edge* e = head_edge; e; e = e->next)
        n_quadratic += e->type == KORSM_QuadEdge;
}

mesh_FacetList::~mesh_FacetList()
{
    delete_entity_list();
}
// A facet needs its kind at construction because its point count follows from it: add_facet()
// loops over n_points right after making one.
mesh_Entity* mesh_FacetList::new_entity(KORSM_EntityType t)
{
    return new mesh_Facet(t);
}
mesh_Entity* mesh_FacetList::head() const
{
    return head_facet;
}
mesh_Entity* mesh_FacetList::end() const
{
    return end_facet;
}
void mesh_FacetList::set_head(mesh_Entity* e)
{
    head_facet = static_cast<mesh_Facet*>(e);
}
void mesh_FacetList::set_end(mesh_Entity* e)
{
    end_facet = static_cast<mesh_Facet*>(e);
}

// A facet that is neither a linear triangle nor a linear quadrangle enters neither tally, so the
// two can sum to less than the number of facets.
void mesh_FacetList::count()
{
    count_common(true);
    n_triangles = 0;
    n_quadrangles = 0;
    for (mesh_Facet* f = head_facet; f; f = f->next) {
        n_triangles += f->type == KORSM_LinearTriangle;
        n_quadrangles += f->type == KORSM_LinearQuadrangle;
    }
}

mesh_BlockList::~mesh_BlockList()
{
    delete_entity_list();
}
mesh_Entity* mesh_BlockList::new_entity(KORSM_EntityType)
{
    return new mesh_Block;
}
mesh_Entity* mesh_BlockList::head() const
{
    return head_block;
}
mesh_Entity* mesh_BlockList::end() const
{
    return end_block;
}
void mesh_BlockList::set_head(mesh_Entity* e)
{
    head_block = static_cast<mesh_Block*>(e);
}
void mesh_BlockList::set_end(mesh_Entity* e)
{
    end_block = static_cast<mesh_Block*>(e);
}

void mesh_BlockList::count()
{
    count_common(true);
    // Starting from zero keeps repeated calls from adding up. Each comparison below adds 1 or 0,
    // so one block raises at most one of the four tallies.
    n_tetras = n_tetra10s = n_prisms = n_hexas = 0;
    for (mesh_Block* b = head_block; b; b = b->next) {
        n_tetras += b->type == KORSM_LinearTetra;
        n_tetra10s += b->type == KORSM_QuadTetra;
        n_prisms += b->type == KORSM_LinearPrism;
        n_hexas += b->type == KORSM_LinearHexa;
    }
}
