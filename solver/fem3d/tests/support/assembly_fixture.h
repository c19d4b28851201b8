// Solving assembled 3-D systems in the tests: a box mesh with one domain
// and material per element set, the boundary and value arrays a solve
// needs, the matrix laid out for a numbered DOF list, and the direct solve
// through Corvex's front end.
#pragma once

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem_Material.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class fem3d_DofList;
class fem3d_Element;

namespace voluna_test {

// A box of n^3 cubes of side length / n (mesh units, `scale` metres each)
// with its value arrays, domains and boundary list: each cube six
// tetrahedra (kind 0), two prisms (1) or a brick (2; no side references).
// The object owns every record it links into the mesh and unlinks them
// before the mesh goes.
class BoxProblem {
public:
    BoxProblem(int n, double length, double scale, int problem_type, int kind = 0);
    ~BoxProblem();
    BoxProblem(const BoxProblem&) = delete;
    BoxProblem& operator=(const BoxProblem&) = delete;

    // A domain (id) with a fresh material, given to the elements that
    // `pick` selects (every element without a domain when pick is empty).
    fem3d_Domain& add_domain(int id, std::function<bool(const fem3d_Element*)> pick = {});
    fem_Material& material_of(fem3d_Domain& d);
    // A Dirichlet entry on box side `ref` (1..6) with the given value.
    void add_dirichlet(int ref, double value);
    // Carries the Dirichlet references from the facets to points and edges.
    void assign_references();

    std::unique_ptr<Fem3d_Mesh> mesh;
    Fem3d_Sys sys;
    fem3d_BndcdList bc;
    std::vector<double> nodal, nodal2, edge, edge_source;
    double length;

private:
    std::vector<std::unique_ptr<fem_Material>> materials_;
    std::vector<fem3d_Domain*> domains_;
};

// Lays out a symmetric-storage (or, when the system's sys_option is 0,
// coordinate) matrix sized for the list's pattern.
void allocate_matrix(Fem_Matrix& m, const fem3d_DofList& list, bool symmetric);
// Entry (i, j) of value set `set` (1 or 2) of a symmetric-storage matrix; 0
// off its pattern.
double stored_entry(const Fem_Matrix& m, int i, int j, int set = 1);
// Direct (MUMPS) solve of the matrix with its first right-hand side.
std::vector<double> solve(Fem_Matrix& m);

} // namespace voluna_test
