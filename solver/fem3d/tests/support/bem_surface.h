// A boundary-element surface mesh read from "SurfaceMesh" text, its facets'
// normals, potential bases and sizes set; the parser owns the mesh.
#pragma once

#include "Fem3d_Mesh.h"
#include "bem_Mesh.h"
#include "fem3d_Parser.h"

#include <string>

namespace voluna_test {

struct BemSurface {
    Fem3d_Mesh volume;
    fem3d_Parser parser{nullptr, &volume};
    bem_Mesh* mesh = nullptr;

    explicit BemSurface(std::string text);
};

} // namespace voluna_test
