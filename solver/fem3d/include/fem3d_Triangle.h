// Storage of a triangular facet (three points, then three edges) and of a
// quadrilateral one (four and four). Nothing is owned.
#pragma once

#include <cstddef>

class fem3d_Edge;
class fem3d_Point;

class fem3d_Triangle {
public:
    fem3d_Point* points[3] = {nullptr, nullptr, nullptr};
    fem3d_Edge* edges[3] = {nullptr, nullptr, nullptr};

    // Points ascending by id, each edge from its smaller point id, edges
    // sorted by (first point id, second point id).
    void triangle_number_order();
    // Pooled storage (mesh/detail/entity_pools.h); derived classes of another
    // size use the global heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
};

class fem3d_Quadrangle {
public:
    fem3d_Point* points[4] = {nullptr, nullptr, nullptr, nullptr};
    fem3d_Edge* edges[4] = {nullptr, nullptr, nullptr, nullptr};
};
