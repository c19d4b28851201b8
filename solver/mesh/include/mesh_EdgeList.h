// The edge list of a unified mesh and the builders that make the unique
// edges of a mesh from its elements.
#pragma once

#include "mesh_EntityList.h"

class mesh_BlockList;
class mesh_Edge;
class mesh_FacetList;
class mesh_PointList;

class mesh_EdgeList : public mesh_EntityList {
public:
    int* count_ref = &(mesh_EntityList::count);
    int n_quadratic = 0;
    mesh_Edge* head_edge = nullptr;
    mesh_Edge* end_edge = nullptr;

    mesh_EdgeList() = default;
    mesh_EdgeList(const mesh_EdgeList&) = default;
    ~mesh_EdgeList() override;

    mesh_Entity* new_entity(KORSM_EntityType t) override;
    mesh_Entity* head() const override;
    mesh_Entity* end() const override;
    void set_head(mesh_Entity* e) override;
    void set_end(mesh_Entity* e) override;

    void edge_delete(mesh_Edge& e);
    void delete_edge_list() { delete_entity_list(); }
    void count();

    // Builders, called on a new empty list. 2-D: the edges of the facets'
    // first three nodes; 3-D: the edges of every block with a shape. The
    // reference variant sets, from version 2 on, each edge's ref from
    // edge_refs[file column][block position].
    void build_edge_list(mesh_FacetList* facets, mesh_PointList* nodes);
    void build_edge_list(mesh_BlockList* blocks, mesh_PointList* nodes);
    void build_edge_list(mesh_BlockList* blocks, mesh_PointList* nodes, int version,
                         int** edge_refs);
};
