// UNV dataset 2412 records of the mesh entities with an explicit label, so
// that one file numbers its elements consecutively across kinds.
#pragma once

#include <cstdio>

class mesh_Block;
class mesh_Edge;
class mesh_Facet;

namespace gridova_detail {

// Each returns false (and writes nothing) for a kind UNV export does not know.
bool write_unv_edge(FILE* file, const mesh_Edge& e, int label, int material);
bool write_unv_facet(FILE* file, mesh_Facet& f, int label, int material);
bool write_unv_block(FILE* file, mesh_Block& b, int label, int material);

} // namespace gridova_detail
