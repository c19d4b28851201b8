// The "SurfaceMesh" part of a .prbmsh text: its own "Node" and "Element"
// sections of triangles, read into a boundary-element mesh that owns what
// it reads.
#pragma once

#include "detail/mesh_text.h"

class bem_Mesh;

namespace voluna::detail {

// Reads the rest of text as the surface part into mesh (new and empty).
void read_surface_part(bem_Mesh* mesh, MeshText& text);
// The node lines of a surface "Node" section of count lines, and the facet
// lines of a surface "Element" section with the edges they make.
void read_surface_nodes(bem_Mesh* mesh, MeshText& text, int count);
void read_surface_facets(bem_Mesh* mesh, MeshText& text, int count);
// Multiplies every surface point's coordinates by factor.
void scale_surface(bem_Mesh& mesh, double factor);
// The diagonal of the surface points' bounding box (0 without points).
double surface_extent(const bem_Mesh& mesh);

} // namespace voluna::detail
