// What the conversion of mesher output and the reading of a stored solver
// mesh return: the solver mesh text, its VTK views and the facts the mesh
// info and the mesh binding need. Everything is in memory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kor::msh2prbmsh {

struct ConversionResult {
    std::string Prbmsh;      // the solver mesh text (empty when read from a file)
    std::string ResultVTK;   // domain cells with their domain numbers
    std::string BoundaryVTK; // referenced boundary cells: triangles in 3-D, lines in 2-D
    std::string EdgeVTK;     // referenced edges (3-D)
    std::string PointVTK;    // physical points; empty without any
    std::map<std::int64_t, std::int64_t> PointNodes; // physical tag -> node index
    std::int64_t Dimension = 0;
    std::int64_t NodeCount = 0;
    std::int64_t TetrahedronCount = 0;
    std::int64_t TriangleCount = 0;
    std::int64_t BoundaryCellCount = 0;
    std::int64_t EdgeCellCount = 0;
    std::vector<std::int64_t> DomainIDs;  // distinct solver domain numbers, ascending
    std::vector<std::int64_t> DomainTags; // distinct physical tags of the domain cells
    std::vector<std::int64_t> FacetRefs;  // distinct positive boundary references on cells
    std::vector<std::int64_t> EdgeRefs;   // distinct positive edge references (3-D)
};

} // namespace kor::msh2prbmsh
