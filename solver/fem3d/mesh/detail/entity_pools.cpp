// The pools of the Voluna mesh entities and the class operators that use
// them (a derived class of another size goes to the global heap).
#include "mesh/detail/entity_pools.h"

#include "fem3d_Dof.h"
#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "fem3d_Triangle.h"

namespace voluna::detail {

namespace {

// Each T gets its own static pointer, set on the first call, so the pool exists however early in
// the program's start an entity is created. The pool is held by pointer because a static object
// would be destroyed at exit.
template <class T> corvex::EntityPool& pool_of()
{
    static corvex::EntityPool* const pool = new corvex::EntityPool(sizeof(T), alignof(T));
    return *pool;
}

} // namespace

corvex::EntityPool& point_pool()
{
    return pool_of<fem3d_Point>();
}

corvex::EntityPool& edge_pool()
{
    return pool_of<fem3d_Edge>();
}

corvex::EntityPool& facet_pool()
{
    return pool_of<fem3d_Facet>();
}

corvex::EntityPool& triangle_pool()
{
    return pool_of<fem3d_Triangle>();
}

corvex::EntityPool& element_pool()
{
    return pool_of<fem3d_Element>();
}

corvex::EntityPool& tetra_pool()
{
    return pool_of<fem3d_Tetra>();
}

corvex::EntityPool& dof_pool()
{
    return pool_of<fem3d_Dof>();
}

} // namespace voluna::detail

// The size given to delete must equal the one new received, since it decides between the pool and
// the global heap. For a derived object deleted through a base pointer that holds only with a
// virtual destructor.
#define VOLUNA_POOLED(Class, pool)                                                                 \
    void* Class::operator new(std::size_t size)                                                    \
    {                                                                                              \
        return corvex::pooled_new(voluna::detail::pool(), size);                                   \
    }                                                                                              \
    void Class::operator delete(void* block, std::size_t size) noexcept                            \
    {                                                                                              \
        corvex::pooled_delete(voluna::detail::pool(), block, size);                                \
    }

// These lines stand outside voluna::detail because members of a global class cannot be defined
// inside another namespace. Each class must declare both operators, and its pool must be the one
// made for its own size.
VOLUNA_POOLED(fem3d_Point, point_pool)
VOLUNA_POOLED(fem3d_Edge, edge_pool)
VOLUNA_POOLED(fem3d_Facet, facet_pool)
VOLUNA_POOLED(fem3d_Triangle, triangle_pool)
VOLUNA_POOLED(fem3d_Element, element_pool)
VOLUNA_POOLED(fem3d_Tetra, tetra_pool)
VOLUNA_POOLED(fem3d_Dof, dof_pool)
#undef VOLUNA_POOLED
