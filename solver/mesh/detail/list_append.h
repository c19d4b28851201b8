// Constant-time append to an entity list through its public ends (the
// list's entity_insert walks the whole list first). Leaves count alone.
#pragma once

#include "mesh_Entity.h"
#include "mesh_EntityList.h"

namespace gridova_detail {

inline void append(mesh_EntityList& list, mesh_Entity* e)
{
    e->set_next(nullptr);
    if (mesh_Entity* last = list.end())
        last->set_next(e);
    else
        list.set_head(e);
    list.set_end(e);
}

} // namespace gridova_detail
