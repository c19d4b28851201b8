// Fills a node patch's ring by walking the triangles around its base point.
// Shared by the patch builders of the regions and of the mesh motion.
#pragma once

class fem2d_NodePatch;
class fem2d_Triangle;

namespace planix_detail {

// Walks from `start` (a triangle holding the patch's base point) across the
// spoke edges. An open fan (boundary point) is walked again from its end,
// so that the arrays run from one border edge to the other; the patch ends
// labelled -97 (open) or -98 (closed). Does nothing without a base point or
// when start does not hold it.
void build_node_patch_ring(fem2d_NodePatch& patch, fem2d_Triangle* start);

} // namespace planix_detail
