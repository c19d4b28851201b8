// Pooled storage of the Planix mesh entities and of the dofs: points,
// edges, triangles and dofs (and a dof's first row) take their blocks from
// one pool per class (Corvex's EntityPool).
#pragma once

#include "EntityPool.h"

namespace planix::detail {

using corvex::EntityPool;
using corvex::pooled_delete;
using corvex::pooled_new;

// One pool per entity class; never destroyed, so entities deleted during
// the program's exit still find theirs.
EntityPool& point_pool();
EntityPool& edge_pool();
EntityPool& triangle_pool();
EntityPool& dof_pool();
// A dof's first row: room for kFirstDofRowCapacity columns.
inline constexpr int kFirstDofRowCapacity = 25;
EntityPool& dof_row_pool();

} // namespace planix::detail
