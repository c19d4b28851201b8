// Mesh-node helpers shared by the entities and the model: moving a node set
// once each, and dropping a node's neighbour entries that lie on an entity.
#pragma once

#include <vector>

class mesh_Point;

namespace shapel_detail {

// Translates every distinct node of the list once.
void translate_once(const std::vector<mesh_Point*>& nodes, double dx, double dy, double dz);

// Removes from the node's neighbour edges (and, with facets, neighbour
// facets) those whose entity has dimension dim and tag tag; the rest keep
// their order and the counts shrink.
void drop_neighbors_on(mesh_Point* node, int dim, int tag, bool facets);

}  // namespace shapel_detail
