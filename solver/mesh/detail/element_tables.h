// Local numbering of the volume elements shared by the builders, the text
// reader and the writers: edge slots, face slots and, for the solver mesh
// text, the file column of each tetrahedron edge slot.
#pragma once

#include "mesh_Block.h"

#include <array>

namespace gridova_detail {

struct ElementTable {
    int n_nodes;
    int n_edges;
    int n_faces;
    const std::array<int, 2>* edges; // node slots of each edge slot
    const std::array<int, 4>* faces; // node slots of each face slot (-1 past a triangle)
    const int* face_sizes;
};

inline constexpr std::array<int, 2> kTetraEdgeNodes[6] = {{0, 1}, {0, 2}, {0, 3},
                                                          {1, 2}, {1, 3}, {2, 3}};
inline constexpr std::array<int, 2> kPrismEdgeNodes[9] = {{0, 1}, {0, 2}, {1, 2}, {3, 4}, {3, 5},
                                                          {4, 5}, {0, 3}, {1, 4}, {2, 5}};
inline constexpr std::array<int, 2> kHexaEdgeNodes[12] = {
    {0, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 5}, {5, 6}, {7, 6}, {4, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
inline constexpr std::array<int, 4> kTetraFaceNodes[4] = {
    {0, 1, 2, -1}, {0, 1, 3, -1}, {0, 2, 3, -1}, {1, 2, 3, -1}};
inline constexpr std::array<int, 4> kPrismFaceNodes[5] = {
    {0, 1, 2, -1}, {3, 4, 5, -1}, {0, 1, 4, 3}, {0, 2, 5, 3}, {1, 2, 5, 4}};
inline constexpr std::array<int, 4> kHexaFaceNodes[6] = {{0, 3, 7, 4}, {1, 2, 6, 5}, {1, 0, 4, 5},
                                                         {2, 3, 7, 6}, {0, 1, 2, 3}, {4, 5, 6, 7}};
inline constexpr int kTetraFaceSizes[4] = {3, 3, 3, 3};
inline constexpr int kPrismFaceSizes[5] = {3, 3, 4, 4, 4};
inline constexpr int kHexaFaceSizes[6] = {4, 4, 4, 4, 4, 4};

inline constexpr ElementTable kTetraTable = {
    4, 6, 4, kTetraEdgeNodes, kTetraFaceNodes, kTetraFaceSizes};
inline constexpr ElementTable kPrismTable = {
    6, 9, 5, kPrismEdgeNodes, kPrismFaceNodes, kPrismFaceSizes};
inline constexpr ElementTable kHexaTable = {
    8, 12, 6, kHexaEdgeNodes, kHexaFaceNodes, kHexaFaceSizes};

// Solver mesh text: file column c of a tetrahedron holds edge slot kTetraSlotOfColumn[c]
// ((0,1), (0,2), (1,2), (0,3), (1,3), (2,3)); the map is its own inverse.
// Prisms and hexahedra write their edge slots in order.
inline constexpr int kTetraSlotOfColumn[6] = {0, 1, 3, 2, 4, 5};

// The table of a block's shape, null for a block without one.
inline const ElementTable* table_of(const mesh_Block& b)
{
    if (b.tetra)
        return &kTetraTable;
    if (b.prism)
        return &kPrismTable;
    return b.hexa ? &kHexaTable : nullptr;
}

} // namespace gridova_detail
