// Node list: ends, node lookup, counting and the neighbour registration
// that keeps edges and facets unique (keyed at their first node).
#include "mesh_PointList.h"

#include "detail/neighbor_array.h"
#include "mesh_Edge.h"
#include "mesh_Facet.h"
#include "mesh_Point.h"

#include <cmath>

// The four reference nodes belong to this object but are not linked into its chain, so the
// destructor frees them separately from the listed nodes.
mesh_PointList::mesh_PointList()
{
    reference_nodes[0] = new mesh_Point(0, 0.0, 0.0, 0.0);
    reference_nodes[1] = new mesh_Point(0, 1.0, 0.0, 0.0);
    reference_nodes[2] = new mesh_Point(0, 0.0, 1.0, 0.0);
    reference_nodes[3] = new mesh_Point(0, 0.0, 0.0, 0.0);
}

mesh_PointList::~mesh_PointList()
{
    delete_entity_list();
    for (mesh_Point*& p : reference_nodes) {
        delete p;
        p = nullptr;
    }
}

mesh_Entity* mesh_PointList::new_entity(KORSM_EntityType)
{
    return new mesh_Point;
}
mesh_Entity* mesh_PointList::head() const
{
    return head_point;
}
mesh_Entity* mesh_PointList::end() const
{
    return end_point;
}
void mesh_PointList::set_head(mesh_Entity* e)
{
    head_point = static_cast<mesh_Point*>(e);
}
void mesh_PointList::set_end(mesh_Entity* e)
{
    end_point = static_cast<mesh_Point*>(e);
}

// Keeps the result in point_cursor, which the next call overwrites. The checked cast gives null
// when get_entity() yields null or an entity that is not a mesh_Point.
mesh_Point* mesh_PointList::get_point(int i)
{
    point_cursor = dynamic_cast<mesh_Point*>(get_entity(i));
    return point_cursor;
}

void mesh_PointList::point_insert(int pos, mesh_Point* p)
{
    entity_insert(pos, p);
}

void mesh_PointList::point_delete(mesh_Point& p)
{
    entity_delete(p);
}

void mesh_PointList::count()
{
    count_common(false);
}

double mesh_PointList::distance(const mesh_Point* a, const mesh_Point* b)
{
    return std::hypot(a->x - b->x, a->y - b->y, a->z - b->z);
}

// Null means the passed edge was appended at p; otherwise the result is the edge already
// registered for (p, q) and the passed one is not stored. An edge held as (q, p) does not match,
// so callers must keep to one order of the ends, such as lower id first.
mesh_Edge* mesh_PointList::neighbor_edge_insert(mesh_Point* p, mesh_Point* q, mesh_Edge* edge)
{
    for (int i = 0; i < p->n_edges; ++i) {
        mesh_Edge* e = p->neighbor_edges[i];
        if (e->first == p && e->second == q)
            return e;
    }
    gridova_detail::neighbor_array_append(p->neighbor_edges, p->n_edges, edge);
    return nullptr;
}

// Works as neighbor_edge_insert() does, on the ordered triple: (p, r, q) counts as a different
// facet. A quadrangle is matched by its first three points alone.
mesh_Facet* mesh_PointList::neighbor_facet_insert(mesh_Point* p, mesh_Point* q, mesh_Point* r,
                                                  mesh_Facet* facet)
{
    for (int i = 0; i < p->n_facets; ++i) {
        mesh_Facet* f = p->neighbor_facets[i];
        if (f->points[0] == p && f->points[1] == q && f->points[2] == r)
            return f;
    }
    gridova_detail::neighbor_array_append(p->neighbor_facets, p->n_facets, facet);
    return nullptr;
}

// Ids follow list order from 0. The result is 1 when the nodes walked differ from the stored
// count, say 5 linked against a count of 6; the ids are rewritten in that case too.
int mesh_PointList::reassign_id_from_0()
{
    int id = 0;
    for (mesh_Point* p = head_point; p; p = p->next)
        p->id = id++;
    resetMinMaxid();
    return *count_ref != id ? 1 : 0;
}
