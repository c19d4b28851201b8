// Design sensitivities of an electric nodal solution with respect to
// moving the mesh points of a design region (a sensitivity parameter of
// the system: the vertices of its domains, or the points of its panels):
// the direct co-energy derivative in x, y and z with the right-hand side
// of the direct sensitivity equation, and the adjoint-method derivative of
// a capacitance coefficient C_ab = u_a^T K u_b from two stored port
// solutions, dC_ab = u_a^T (dK / dx) u_b (the solutions' own changes drop
// out: both are stationary). Element matrices are differentiated by the
// closed-form workspace; the nodal form takes the nodal stiffness term
// only (linear tetrahedra without edge sources, as the electric solutions
// are), the flux form its curl-curl, edge-facet and facet mass terms.
//
// A record made on the caller's stack for one evaluation, owning its
// 20 x 20 scratch rows, its solution copies and its per-parameter marks;
// the point flags (`moved`) and element selection flags (`label`) of the
// mesh keep the values of the last operation. More than six parameters, a
// prism or hexahedron in the design region, a solution file that cannot be
// opened or a point id the mesh does not hold raise yException3D.
#pragma once

#include <memory>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Element;
class fem3d_SenstvPrmt;

// The marks of one sensitivity parameter: per point id non-zero for a
// design point (negative: moving against the direction), per domain id
// non-zero for a domain whose elements are evaluated.
struct fem3d_SensitivityParameter {
    std::vector<int> point_marks;
    std::vector<int> domain_marks;
    int direction[3] = {1, 1, 1};
};

class fem3d_Sensitivity {
public:
    Fem3d_Sys* fem3d_sys_ = nullptr;
    Fem3d_Mesh* fem3d_mesh_ = nullptr;
    int parameter_count = 0;
    double** elm_mtx = nullptr; // owned: 20 rows of 20
    double scaling_factor = 1.0;
    double* reference_solution = nullptr; // owned
    double* solution_1 = nullptr;         // owned
    double* solution_2 = nullptr;         // owned
    double* solution_3 = nullptr;         // owned
    double* solution_4 = nullptr;         // owned
    std::unique_ptr<fem3d_SensitivityParameter> parameters[6];
    double* panel_weight = nullptr;   // owned
    double* panel_normal_x = nullptr; // owned
    double* panel_normal_y = nullptr; // owned
    double* panel_normal_z = nullptr; // owned

    fem3d_Sensitivity(Fem3d_Sys* sys, Fem3d_Mesh* mesh, double scale);
    fem3d_Sensitivity(const fem3d_Sensitivity&) = delete;
    fem3d_Sensitivity& operator=(const fem3d_Sensitivity&) = delete;
    ~fem3d_Sensitivity();

    // A copy of the point list's nodal solution by point id.
    void store_reference_solution();
    // One marks record per parameter of the system's list, the point flags
    // of every parameter's points, the element selection; prints the design
    // points of each parameter and the selected element count.
    void prepare_parameters();
    // Prints the co-energy derivatives of parameter i (fF per length unit,
    // split by the sign of the moving corner's x) and subtracts the
    // derivative terms dK u of the entry's move from the matrix's
    // right-hand side (which the caller zeroed): along its "Direction"
    // made unit, or each design point against the panel normal at the point
    // (the same move in every element that holds it), the move of the
    // adjoint derivative (the record's fixed (1, 1, 1) would differentiate
    // along the diagonal whatever the entry asks).
    void scalar_potential_sensitivity(Fem_Matrix* matrix, fem3d_DofList& dofs, int i);
    // The same for the flux (edge and facet) form D = curl T + sum Q psi of
    // the solution on the mesh (edge values, facet pairs, the facets' link
    // totals), over the vertices of the domains flagged for sensitivity
    // analysis: the printed derivatives are -(e^T dK e + 2 e^T dC f + f^T
    // dF f) per vertex moved along x, y, z (the complementary energy falls
    // as C rises), and the right-hand side takes -(dK e + dC f) and -(dC^T
    // e + dF f) on the link rows for each vertex moved along x away from x
    // = 0.
    void vector_potential_sensitivity(Fem_Matrix* matrix, fem3d_DofList& dofs);
    // d C_ab / d x of parameter n from the primal solution files of ports a
    // and b (the system's primal solution name, "_" and the number), in
    // farads per mesh unit of the design move times 1e12, printed in fF. A
    // normal move takes each design point along its unit point normal
    // (panel_point_normals), so the elements' terms add up to one moved mesh.
    double adjoint_sensitivity(int a, int b, int n);
    // The mean outer normals of the entry's panels at their points (each
    // facet weighted by 1 / area).
    void panel_point_normals(const fem3d_SenstvPrmt* entry, int n_panels);
    // The move of an element of a panel parameter with the outer-normal
    // flag: against the outer normal of its first facet on a listed panel,
    // else against the mean panel normal of its marked vertices; t the
    // signs (0 where the component is 0), w the direction. The evaluations
    // do not move by it: elements sharing a point would move it differently.
    void element_moving_direction(const fem3d_SenstvPrmt* entry, int n_panels,
                                  const fem3d_Element* element, int t[3], double w[3], int n);
    // The "NodalSolution1" block of the primal solution file of `number`
    // ("_senstv_<number>_<second>" when second is not negative) into the
    // solution array of type 1 to 4, by point id.
    void read_nodal_solution_file(int number, int type, int second);
};
