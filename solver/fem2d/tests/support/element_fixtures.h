// Helpers for the element-matrix and assembly tests: the 12 x 12 local
// buffer every kernel writes into, the filled reference-integral table, and a
// one-region mesh whose region owns nothing the test must free by hand.
#pragma once

#include "fem2d_Basis.h"
#include "fem_Material.h"
#include "support/mesh_fixtures.h"

#include <array>
#include <memory>
#include <vector>

namespace element_fixtures {

// A 12 x 12 buffer with row pointers, zeroed on construction.
struct LocalBuffer {
    std::array<std::array<double, 12>, 12> values{};
    std::array<double*, 12> rows{};
    LocalBuffer();
    double** get() { return rows.data(); }
};

// The table of element types 3 and 4 (all 157 integrals).
fem2d_Basis full_basis();

// A mesh of the given points and triangles, every triangle in the one region (that of the
// first triangle) with
// `material` (not owned; the caller keeps it alive), triangles bound to it.
struct RegionMesh {
    std::unique_ptr<Fem2d_Mesh> mesh;
    fem2d_Domain* domain = nullptr;
    fem2d_Triangle* triangle(int id) const;
};
RegionMesh region_mesh(const std::vector<std::array<double, 2>>& points,
                       const std::vector<std::array<int, 3>>& triangles, fem_Material* material);

}  // namespace element_fixtures
