// Small unified meshes built by hand for the tests: a box of n^3 unit-box
// cubes split into six tetrahedra each (Kuhn split along the main diagonal,
// conforming between cubes), with boundary facets referenced 1..6 by side.
#pragma once

#include "UniMesh.h"
#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include <array>
#include <memory>
#include <vector>

namespace gridova_test {

// Nodes (ids in list order) only.
void add_nodes(UniMesh& mesh, const std::vector<std::array<double, 3>>& xyz);
// Appends a block of type t over the node ids (list count updated).
mesh_Block* add_block(UniMesh& mesh, KORSM_EntityType t, const std::vector<int>& node_ids, int ref);
// Appends a facet of type t over the node ids (list count updated).
mesh_Facet* add_facet(UniMesh& mesh, KORSM_EntityType t, const std::vector<int>& node_ids, int ref);
// Builds edges and facets from the blocks (3-D) and counts.
void build_3d(UniMesh& mesh);
// Box [0,1]^3 of n^3 cubes, six tetrahedra each, domain 1, sides 1..6
// (x = 0, x = 1, y = 0, y = 1, z = 0, z = 1) on the boundary facets.
std::unique_ptr<UniMesh> make_box(int n);
// Unit square [0,1]^2 split by x = 0.5: triangles of domain 1 (x < 0.5) and
// 2, with edges built; boundary edges get ref 7.
std::unique_ptr<UniMesh> make_two_domain_square();
// Signed volume of a tetrahedron block.
double tetra_volume(const mesh_Block* b);

} // namespace gridova_test
