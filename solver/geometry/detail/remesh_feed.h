// Handing a part's boundary mesh to gmsh for a remesh: vertices, curves and
// (3-D) surfaces as discrete entities with their nodes (tag = node id + 1,
// so that a boundary node keeps its id when read back) and elements, put
// into the temporary model's entity sets; then the sizes and options of
// the generation.
#pragma once

#include <vector>

inline namespace shapel {
class GEdge;
class GFace;
class GModel;
class GVertex;
} // namespace shapel

namespace shapel_detail {

void feed_vertices(GModel& temporary, const std::vector<GVertex*>& vertices);
void feed_curves(GModel& temporary, const std::vector<GEdge*>& curves);
// A surface bounded by the signed curve tags, with its triangles.
void feed_surface(GModel& temporary, GFace* surface, const std::vector<int>& boundary);
// The positive vertex sizes of the temporary model's vertices, the size
// limits (0 for no maximum), no renumbering, sizes from the points; the
// floating-point state is reset first.
void set_generation_options(const GModel& temporary, const std::vector<double>& vertexSizes,
                            double sizeMin, double sizeMax);

} // namespace shapel_detail
