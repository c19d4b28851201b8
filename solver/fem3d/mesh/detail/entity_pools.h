// Pooled storage of the Voluna mesh entities: points, edges, facets, their
// triangle storage, elements, tetrahedron records and DOF records take
// their blocks from one pool per class (Corvex's EntityPool).
#pragma once

#include "EntityPool.h"

namespace voluna::detail {

// One pool per entity class; never destroyed, so entities deleted during
// the program's exit still find theirs.
corvex::EntityPool& point_pool();
corvex::EntityPool& edge_pool();
corvex::EntityPool& facet_pool();
corvex::EntityPool& triangle_pool();
corvex::EntityPool& element_pool();
corvex::EntityPool& tetra_pool();
corvex::EntityPool& dof_pool();

} // namespace voluna::detail
