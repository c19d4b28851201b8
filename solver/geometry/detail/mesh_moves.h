// Mesh-node helpers shared by the entities and the model: moving a node set
// once each, and dropping a node's neighbour entries that lie on an entity.
#pragma once

#include <utility>
#include <vector>

class mesh_Point;

inline namespace shapel {
class GModel;
}

namespace shapel_detail {

// Translates every distinct node of the list once.
void translate_once(const std::vector<mesh_Point*>& nodes, double dx, double dy, double dz);

// Removes from the node's neighbour edges (and, with facets, neighbour
// facets) those whose entity has dimension dim and tag tag; the rest keep
// their order and the counts shrink.
void drop_neighbors_on(mesh_Point* node, int dim, int tag, bool facets);

// Deletes every mesh entity of the list and empties it.
template <class T> void delete_all(std::vector<T*>& entities)
{
    for (T* e : entities)
        delete e;
    entities.clear();
}

// Drops the neighbours (first, second) for which onPart holds: a dropped
// first is replaced by the second, which is dropped too when it holds.
template <class T, class OnPart> void drop_pair_on(T*& first, T*& second, OnPart onPart)
{
    if (onPart(first)) {
        first = second;
        second = nullptr;
        if (onPart(first))
            first = nullptr;
    } else if (second && onPart(second)) {
        second = nullptr;
    }
}

// Appends the first point element of each vertex of the entity's boundary
// (dim, tag), as the model's oriented, recursive boundary lists them;
// returns how many boundary vertices the model listed.
std::size_t append_corner_nodes(GModel& model, int dim, int tag, std::vector<mesh_Point*>& pts);

} // namespace shapel_detail
