// The node list of a unified mesh, with the neighbour registration that
// keeps edges and facets unique.
#pragma once

#include "mesh_EntityList.h"

class mesh_Edge;
class mesh_Facet;
class mesh_Point;

class mesh_PointList : public mesh_EntityList {
public:
    mesh_Point* head_point = nullptr;
    mesh_Point* end_point = nullptr;
    mesh_Point* reference_nodes[4] = {}; // owned: (0,0,0), (1,0,0), (0,1,0), (0,0,0)
    int* count_ref = &(mesh_EntityList::count);
    mesh_Point* point_cursor = nullptr;

    mesh_PointList();
    mesh_PointList(const mesh_PointList&) = default;
    ~mesh_PointList() override;

    mesh_Entity* new_entity(KORSM_EntityType t) override;
    mesh_Entity* head() const override;
    mesh_Entity* end() const override;
    void set_head(mesh_Entity* e) override;
    void set_end(mesh_Entity* e) override;

    mesh_Point* get_point(int i);
    void point_insert(int pos, mesh_Point* p);
    void point_delete(mesh_Point& p);
    void delete_point_list() { delete_entity_list(); }
    void count();
    static double distance(const mesh_Point* a, const mesh_Point* b);
    // Registers `edge` at p under the key (p, q) unless an edge with that key
    // is registered there: returns that edge, or null after registering.
    mesh_Edge* neighbor_edge_insert(mesh_Point* p, mesh_Point* q, mesh_Edge* edge);
    mesh_Facet* neighbor_facet_insert(mesh_Point* p, mesh_Point* q, mesh_Point* r,
                                      mesh_Facet* facet);
    // Ids 0, 1, 2 ... in list order; 1 when the stored count disagrees.
    int reassign_id_from_0();
};
