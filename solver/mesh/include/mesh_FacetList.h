// The facet list of a unified mesh and the builder that makes the unique
// facets of a volume mesh from its blocks.
#pragma once

#include "mesh_EntityList.h"

class mesh_BlockList;
class mesh_Facet;
class mesh_PointList;

class mesh_FacetList : public mesh_EntityList {
public:
    mesh_Facet* head_facet = nullptr;
    mesh_Facet* end_facet = nullptr;
    int* count_ref = &(mesh_EntityList::count);
    int n_triangles = 0;
    int n_quadrangles = 0;

    mesh_FacetList() = default;
    mesh_FacetList(const mesh_FacetList&) = default;
    ~mesh_FacetList() override;

    mesh_Entity* new_entity(KORSM_EntityType t) override;
    mesh_Entity* head() const override;
    mesh_Entity* end() const override;
    void set_head(mesh_Entity* e) override;
    void set_end(mesh_Entity* e) override;

    void delete_facet_list() { delete_entity_list(); }
    void count();
    // Builder, called on a new empty list after the blocks' edge slots are filled.
    void build_facet_list(mesh_BlockList* blocks, mesh_PointList* nodes);
};
