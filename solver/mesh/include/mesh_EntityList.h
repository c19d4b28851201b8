// Polymorphic base of the unified mesh's intrusive singly linked entity
// lists. The list owns its entities. Field and virtual-slot orders are read
// inline by the geometry library.
#pragma once

#include "KORSM_Types.h"

#include <vector>

class mesh_Entity;

class mesh_EntityList {
public:
    static constexpr int kNoMinId = 1410065408; // min_id of an empty list

    int count = 0; // entities as last counted
    int n_ref = 0; // entities whose ref is positive
    int min_id = kNoMinId;
    int max_id = -1;
    std::vector<int> ref_histogram; // entities per positive ref, sized by the largest ref + 1
    int ref_slots = 1000000;
    mesh_Entity* cursor = nullptr;

    mesh_EntityList() = default;
    // Shares the entities with `other`: only one of the two may free them.
    mesh_EntityList(const mesh_EntityList&) = default;
    virtual ~mesh_EntityList() = default;

    virtual mesh_Entity* new_entity(KORSM_EntityType t) = 0;
    virtual mesh_Entity* get_entity(int i);
    virtual mesh_Entity* head() const = 0;
    virtual mesh_Entity* end() const = 0;
    virtual void set_head(mesh_Entity* e) = 0;
    virtual void set_end(mesh_Entity* e) = 0;
    // Frees every entity; count 0, no head or end.
    virtual void delete_entity_list();
    virtual void entity_insert(int pos, mesh_Entity* e);
    virtual void entity_delete(mesh_Entity& e);
    // Deep copy of a non-empty source; links still point into the source's mesh.
    virtual void copy(mesh_EntityList* source);
    virtual void end_by_entity(mesh_Entity* e);
    virtual void rearrange_id(int keep);

    void resetMinMaxid();
    void shift_id(int d);

protected:
    // The common part of the derived lists' count(): count, n_ref, min_id,
    // max_id and (with `histogram`) ref_histogram, sized to the largest ref + 1.
    void count_common(bool histogram);
};
