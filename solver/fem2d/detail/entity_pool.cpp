// The pools of the Planix mesh entities.
#include "detail/entity_pool.h"

#include "fem2d_Dof.h"
#include "fem2d_Edge.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"

namespace planix::detail {

EntityPool& point_pool()
{
    // Built on the first call, and C++ makes that initialisation thread-safe. Only the pointer is
    // static, so no destructor is registered for exit.
    static EntityPool* const pool = new EntityPool(sizeof(fem2d_Point), alignof(fem2d_Point));
    return *pool;
}

EntityPool& edge_pool()
{
    static EntityPool* const pool = new EntityPool(sizeof(fem2d_Edge), alignof(fem2d_Edge));
    return *pool;
}

EntityPool& triangle_pool()
{
    static EntityPool* const pool = new EntityPool(sizeof(fem2d_Triangle), alignof(fem2d_Triangle));
    return *pool;
}

EntityPool& dof_pool()
{
    static EntityPool* const pool = new EntityPool(sizeof(fem2d_Dof), alignof(fem2d_Dof));
    return *pool;
}

EntityPool& dof_row_pool()
{
    // A block holds 25 ints, which is 100 bytes with a 4-byte int; a longer row does not fit in a
    // block of this pool.
    static EntityPool* const pool =
        new EntityPool(kFirstDofRowCapacity * sizeof(int), alignof(int));
    return *pool;
}

} // namespace planix::detail
