// The volume element list of a unified mesh.
#pragma once

#include "mesh_EntityList.h"

// Supplies the generic entity list with block-typed ends, and adds a tally for each of four block
// shapes.
class mesh_Block;

class mesh_BlockList : public mesh_EntityList {
public:
    mesh_Block* head_block = nullptr;
    mesh_Block* end_block = nullptr;
    // The method count() hides the inherited field of that name, which is reached through this
    // pointer or by qualification.
    int* count_ref = &(mesh_EntityList::count);
    int n_tetras = 0;
    int n_tetra10s = 0;
    int n_prisms = 0;
    int n_hexas = 0;

    mesh_BlockList() = default;
    mesh_BlockList(const mesh_BlockList&) = default;
    ~mesh_BlockList() override;

    mesh_Entity* new_entity(KORSM_EntityType t) override;
    mesh_Entity* head() const override;
    mesh_Entity* end() const override;
    void set_head(mesh_Entity* e) override;
    void set_end(mesh_Entity* e) override;

    void delete_block_list() { delete_entity_list(); }
    void count();
};
