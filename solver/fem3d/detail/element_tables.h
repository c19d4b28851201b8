// Local numbering of the three element kinds: the vertex pairs of the
// edges and the vertices and edges of the facets, in slot order, and the
// corners that span each kind's map with its reference volume. The edge
// and facet builds, the shape records, the readers, the volumes and the
// element matrices share these tables.
#pragma once

namespace voluna::detail {

struct KindTables {
    int n_vertices;
    int n_edges;
    int n_facets;
    int edge_vertices[12][2];
    int facet_size[6]; // 3 or 4 points
    int facet_vertices[6][4];
    int facet_edges[6][4];
    bool sort_by_id; // tetrahedra and prisms key entities by point id
};

inline constexpr KindTables kKindTables[3] = {
    {4,
     6,
     4,
     {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}},
     {3, 3, 3, 3},
     {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}},
     {{3, 1, 0}, {4, 2, 0}, {5, 2, 1}, {5, 4, 3}},
     true},
    {6,
     9,
     5,
     {{0, 1}, {0, 2}, {1, 2}, {3, 4}, {3, 5}, {4, 5}, {0, 3}, {1, 4}, {2, 5}},
     {3, 3, 4, 4, 4},
     {{0, 1, 2}, {3, 4, 5}, {0, 1, 3, 4}, {0, 2, 3, 5}, {1, 2, 4, 5}},
     {{2, 1, 0}, {5, 4, 3}, {7, 3, 6, 0}, {8, 4, 6, 1}, {8, 5, 7, 2}},
     true},
    {8,
     12,
     6,
     {{0, 1},
      {1, 2},
      {3, 2},
      {0, 3},
      {4, 5},
      {5, 6},
      {7, 6},
      {4, 7},
      {0, 4},
      {1, 5},
      {2, 6},
      {3, 7}},
     {4, 4, 4, 4, 4, 4},
     {{0, 3, 7, 4}, {1, 2, 6, 5}, {1, 0, 4, 5}, {2, 3, 7, 6}, {0, 1, 2, 3}, {4, 5, 6, 7}},
     {{3, 11, 7, 8}, {1, 10, 5, 9}, {0, 8, 4, 9}, {2, 11, 6, 10}, {0, 1, 2, 3}, {4, 5, 6, 7}},
     false},
};

// The corners of each kind (tetrahedron, prism, hexahedron) that span its map.
inline constexpr int kMapCorner[3][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 3, 4}};
// The reference volumes: 1/6, 1/2 and 8.
inline constexpr double kReferenceVolume[3] = {1.0 / 6.0, 0.5, 8.0};

// Column of the file's edge-reference table (order 01, 02, 12, 03, 13, 23)
// for each local tetrahedron edge slot (order 01, 02, 03, 12, 13, 23).
inline constexpr int kTetraEdgeRefColumn[6] = {0, 1, 3, 2, 4, 5};

} // namespace voluna::detail
