// What a VTK writer whose mesh stays fixed makes once and reuses at every
// file it writes: the text of the geometry section and, per element in the
// list's order, its vertex ids and corner angles and, for a tetrahedron,
// its edge ids and the map of its reference element (fem3d_Tetra's field
// arithmetic, the same operations in the same order).
#pragma once

#include <string>
#include <vector>

class Fem3d_Mesh;
class fem3d_Element;

namespace voluna::detail {

struct HeldElement {
    const fem3d_Element* element = nullptr;
    bool tetra = false;
    int n_vertices = 0;
    int vertex[8] = {};
    int edge[6] = {};
    double jinv[3][3] = {};
    double jacobian[3][3] = {};
    double det = 0.0;
    double angle[8] = {};
};

struct HeldGeometry {
    std::string mesh_text; // the geometry section, once written
    std::vector<HeldElement> elements;
    // The elements' entries, made at the first call; false when the list no
    // longer matches them (the caller then computes as without them).
    bool ready(const Fem3d_Mesh& mesh);
};

// The one-form at the centre of a held tetrahedron (edge values by edge id,
// nodal values by point id, either may be absent), its curl, as
// fem3d_Tetra::one_form_field and curl_field give them.
void held_centre_one_form(const HeldElement& h, const double* nodal, const double* edge,
                          double out[3]);
void held_centre_curl(const HeldElement& h, const double* edge, double out[3]);

} // namespace voluna::detail
