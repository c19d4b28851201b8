// Legacy VTK (version 3.0, ASCII, UNSTRUCTURED_GRID) views of a solver mesh,
// built in memory: the domain cells with their domain numbers, the
// referenced boundary faces and lines, the referenced edges and the
// physical points. Point numbers of the domain views are the solver node
// indexes; the other views number only the nodes their cells use.
#pragma once

#include "PrbmshFormat.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kor::msh2prbmsh {

// A face: three node indexes in ascending order. An edge: two, the smaller
// first. Independent of a cell's orientation and starting node.
using faceKey = std::array<std::int64_t, 3>;
using edgeKey = std::array<std::int64_t, 2>;
faceKey makeFaceKey(std::int64_t a, std::int64_t b, std::int64_t c);
edgeKey makeEdgeKey(std::int64_t a, std::int64_t b);

// Ordered maps: the views sort their cells anyway.
using FaceMap = std::map<faceKey, std::int64_t>;
using EdgeMap = std::map<edgeKey, std::int64_t>;
using PointMap = std::map<std::int64_t, std::int64_t>; // physical tag -> node index

struct ViewText {
    std::string Text;
    std::int64_t Cells = 0;
};

std::string writeResultVTK(const std::vector<node>& nodes, const std::vector<tetElem>& cells);
std::string writeResultVTK2D(const std::vector<node>& nodes, const std::vector<triElem>& cells);
// One cell per map entry with a positive reference.
ViewText writeBoundaryVTK(const std::vector<node>& nodes, const FaceMap& faces);
ViewText writeLineVTK(const std::vector<node>& nodes, const EdgeMap& edges, std::string_view title,
                      std::string_view arrayName);
ViewText writeEdgeVTK(const std::vector<node>& nodes, const EdgeMap& edges);
ViewText writeBoundaryLineVTK(const std::vector<node>& nodes, const EdgeMap& edges);
std::string writePointVTK(const std::vector<node>& nodes, const PointMap& points);

} // namespace kor::msh2prbmsh
