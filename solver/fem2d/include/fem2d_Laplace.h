// Laplace solves for mesh deformation: each displacement component of a
// mesh whose boundary moved is the solution of a Laplace problem with the
// boundary nodes' displacements fixed (unit permittivity, the electrostatic
// scalar-potential steps). The solver points at a working system and mesh
// of the caller and frees nothing; what initialize and setNodalBCD create
// joins that system and mesh. The gradient-line traces of a nodal field
// (its own points and edges, left to the caller's VTK file) live here too.
#pragma once

#include "fem2d_ElectroStatic.h"

#include <cstdint>
#include <utility>
#include <vector>

class fem2d_Edge;
class fem2d_Point;

// The result of a gradient-line trace; fields zero, null or false unless set.
struct GradLineSol {
    double length = 0.0;                // forward + backward length
    double ratio = 0.0;                 // forward length / length
    double gradient[2] = {0.0, 0.0};    // averaged gradient at the start node
    fem2d_Point* forward_end = nullptr; // owned by the trace
    fem2d_Point* backward_end = nullptr;
    fem2d_Edge* forward_edge = nullptr; // mesh edges the line ends on
    fem2d_Edge* backward_edge = nullptr;
    bool no_gradient = false; // zero gradient at the start: nothing traced
    bool open_end = false;    // a trace stopped without reaching marked points
};

class fem2d_Laplace : public fem2d_ElectroStatic {
public:
    fem2d_Laplace() = default;
    fem2d_Laplace(const fem2d_Laplace& other) = default;
    fem2d_Laplace& operator=(const fem2d_Laplace& other) = default;
    ~fem2d_Laplace() override = default;

    // Makes system and mesh a Laplace problem (electrostatics, primal,
    // MUMPS, unit permittivity) and builds what they lack: the domains of
    // the triangles' ids ("Error: Material is not assigned to domains.",
    // yException2D (10, 1050030) without any), one "default" material (a
    // domain whose material is missing throws (4, 1050027)), n solutions
    // (ids 0 .. n - 1) and the line list. The mesh's unit becomes 1.
    void initialize(Fem2d_Sys* system, Fem2d_Mesh* mesh_, int n);
    // Replaces the system's boundary conditions by one nodal value per
    // (point id, value) pair. Returns 0.
    int setNodalBCD(std::vector<std::pair<int, double>> pairs);
    int setNodalBCD(Fem2d_Sys* system, Fem2d_Mesh* mesh_,
                    std::vector<std::pair<int, double>> pairs);
    // Solves into the solution (its values by point id) and writes
    // "deform_mesh_<id>.vtk" in the current folder (a file that cannot be
    // written is reported and the solve goes on). Returns 0.
    int fem2d_solveLaplace(Fem2d_Sys* system, Fem2d_Mesh* mesh_, fem2d_Solution* target);
    int fem2d_solveLaplace(fem2d_Solution* target);
    int fem2d_solveLaplace();
    // The current solution's value per point id.
    double* getSolution();
    // True when the other mesh has another triangle count or a triangle
    // whose orientation differs from this mesh's (a folded deformation).
    bool meshOverlapVerify(Fem2d_Mesh* other);

    // ---- gradient lines of a nodal field (tag = point id + 1) ----
    // Node patches of the whole mesh (a point's patch is kept when it has one).
    void get_neighbor_triangles();
    // The forward and backward trace from a node until edges whose ends
    // carry label 10; write: "gradient_NodeTag<tag>.vtk". A zero gradient
    // (below 1e-12 of the field's size over a step: rounding) sets
    // no_gradient; a trace that cannot go on sets open_end.
    GradLineSol gradientLine(int tag, double* field, bool write);
    // One backward trace from point P on edge E (the start triangle holds a
    // corner labelled -20); writes "second_gradient_NodeTag<tag>.vtk".
    GradLineSol gradientLine_new(int tag, fem2d_Edge* start_edge, fem2d_Point* start,
                                 double* field);
    // gradientLine of the third corner of the last triangle of A's patch
    // that has B as a corner.
    GradLineSol gradientLine_from_Neumann(int tag_a, int tag_b, double* field, bool write);
    // The field interpolated at the two ends blended by the ratio; 0 with no gradient.
    double alpha_coefficient_at_node(int tag, double* field, bool write);
    // The same blend of the pairs' values (indexed by point id).
    double displacement_GradientLine(int tag, double* field,
                                     std::vector<std::pair<int, double>> pairs, bool write);
    double displacement_neighbor_zone(int tag, double* field, bool write);
    // Computes nothing; returns 0.0.
    double alpha_coef_on_neumann_boundary(std::vector<std::uint64_t> nodes, double* field);
};
