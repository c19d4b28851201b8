// Helpers for the element-matrix and assembly tests: the 12 x 12 local
// buffer every kernel writes into, the filled reference-integral table, a
// one-region mesh whose region owns nothing the test must free by hand, and
// a whole one-region problem with its dof list, matrix and matrix equation.
#pragma once

#include "Fem2d_Sys.h"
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

} // namespace element_fixtures

class Fem_Matrix;
class fem2d_BndcdList;
class fem2d_DofList;
class fem2d_matrix_equation;

namespace element_fixtures {

// A one-region problem ready for assembly: value arrays attached to the
// mesh, a boundary list (Dirichlet values by point reference), the dof list
// of one family and a Fem_Matrix sized for it, and the matrix equation.
// Everything is released in the right order by the destructor.
class AssemblyProblem {
public:
    enum class Family { kNodal, kVectorPotential };

    AssemblyProblem(const std::vector<std::array<double, 2>>& points,
                    const std::vector<std::array<int, 3>>& triangles, int problem_type,
                    bool symmetric);
    explicit AssemblyProblem(std::unique_ptr<Fem2d_Mesh> mesh, int problem_type, bool symmetric);
    ~AssemblyProblem();
    AssemblyProblem(const AssemblyProblem&) = delete;
    AssemblyProblem& operator=(const AssemblyProblem&) = delete;

    // Points of reference `ref` take the value (before `build`).
    void dirichlet(int ref, double value);
    // Numbers the unknowns and constructs the matrix equation.
    void build(Family family, int element_type = 0);

    fem2d_Triangle* triangle(int id) const;
    int number(int point_id) const;       // equation number of a point
    double entry(int row, int col) const; // stored value (either order in symmetric storage)

    fem_Material material{2};
    std::unique_ptr<Fem2d_Sys> sys;
    RegionMesh region;
    std::vector<double> nodal, nodal_imag, edge_values, edge_source;
    fem2d_BndcdList* boundary = nullptr;
    std::unique_ptr<fem2d_DofList> dofs;
    std::unique_ptr<Fem_Matrix> matrix;
    std::unique_ptr<fem2d_matrix_equation> equation;

private:
    void attach_arrays();
};

} // namespace element_fixtures
