// Repairs of imported geometry: patching an opening, removing feature
// faces, making a gas domain disjoint from the parts it surrounds, general
// shape healing and sewing surfaces into shells or solids.
#pragma once

#include <vector>

#include <TopoDS_Shape.hxx>

namespace formwright {

// Edge-map numbers (ascending) of the edges that are not degenerated, have
// one adjacent face and are not a seam of it.
std::vector<int> freeEdgeIndices(const TopoDS_Shape& shape);

TopoDS_Shape fillOpening(const TopoDS_Shape& shape, const std::vector<int>& edges,
                         double tolerance);
TopoDS_Shape removeFeatures(const TopoDS_Shape& shape, const std::vector<int>& faces);
TopoDS_Shape repairShape(const TopoDS_Shape& shape, double tolerance);
TopoDS_Shape repairGasDomain(const TopoDS_Shape& gas, const std::vector<TopoDS_Shape>& kept);
TopoDS_Shape sewSurfaces(const std::vector<TopoDS_Shape>& shapes, double tolerance);

} // namespace formwright
