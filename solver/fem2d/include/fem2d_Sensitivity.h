// Shape sensitivity of a solved 2-D field to the sensitive parameters of
// the problem (groups of mesh points that move with a parameter): the
// right-hand sides of the direct derivative solves, K du = -(dK/dp) u, the
// energy sensitivities they print, and the adjoint capacitance derivative
// dC_ab/dp = u_a^T (dK/dp) u_b from stored port solutions. Made on the
// caller's stack per sensitivity solve; holds the system and the mesh
// without owning them and owns its arrays. The point and triangle labels
// of the mesh serve as point and element marks and keep what the last
// operation left.
#pragma once

#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_SenstvPrmt;
class fem2d_Triangle;

class fem2d_Sensitivity {
public:
    // Marks of one parameter: the points that move with it (by point id)
    // and the domains of the elements touching any moving point (by id).
    struct Marks {
        std::vector<int> point_marks;
        std::vector<int> domain_marks;
        int direction[2] = {1, 1};
    };

    Fem2d_Sys* fem2d_sys = nullptr;                       // not owned
    Fem2d_Mesh* fem2d_mesh = nullptr;                     // not owned
    int count = 0;                                        // parameters, set by prepare_parameters
    double** work = nullptr;                              // 12 x 12, owned
    double length_unit = 1.0;                             // the mesh's unit
    std::vector<double> reference_solution;               // nodal solution by point id
    std::vector<double> file_solution[4];                 // kinds 1 to 4 read from files
    std::vector<Marks> parameters;                        // one per sensitive parameter
    std::vector<double> panel_weight, panel_nx, panel_ny; // nodal panel normals

    fem2d_Sensitivity(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    fem2d_Sensitivity(const fem2d_Sensitivity&) = delete;
    fem2d_Sensitivity& operator=(const fem2d_Sensitivity&) = delete;
    ~fem2d_Sensitivity();

    // The mesh's nodal solution, by point id.
    void store_reference_solution();
    // One marks record per entry of the system's sensitive-parameter list.
    // Ids that match no domain or panel mark nothing.
    void prepare_parameters();
    // Vector-potential forms (magnetostatic, elastic, heat): up/down energy
    // sensitivities printed, the move of the points below the split heights
    // into the matrix's right-hand side.
    void vector_potential_sensitivity(Fem_Matrix* matrix, fem2d_DofList& list, int parameter);
    // The same for the scalar formulations (co-energy), on the sensitivity
    // domains' marks.
    void scalar_potential_sensitivity(Fem_Matrix* matrix, fem2d_DofList& list);
    // Electrostatics: right-hand side of the derivative solve for a +y move
    // of every marked point of prepare_parameters (added to the matrix's
    // right-hand side, which the caller zeroes first).
    void scalar_potential_sensitivity_es(Fem_Matrix* matrix, fem2d_DofList& list, int parameter);
    // dC_ab/dp in pF per length unit along the parameter's direction, from
    // the port files of a and b. A parameter outside the list throws
    // yException2D (11, 32).
    double adjoint_sensitivity(int a, int b, int parameter);
    // Nodal values of a port file (parameter -1) or a sensitivity file into
    // file_solution of kind 1..4. A missing or malformed file throws
    // yException2D (10, 2) naming it.
    void read_solution_file(int index, int kind, int parameter);
    // Length-weighted mean unit normals at the points of the record's panels.
    void panel_normals(const fem2d_SenstvPrmt& record, int panels);
    // Direction of one element's move from the nodal normals of its moving
    // points: d gets the signs, w the components of minus the mean normal.
    void panel_direction(const fem2d_SenstvPrmt& record, int panels, const fem2d_Triangle* t,
                         int d[2], double w[2], int parameter);

private:
    const fem2d_SenstvPrmt* record(int parameter) const;
    // The material property the element matrices of the problem type use.
    short derivative_kind() const;
    void mark_sensitive_region();
    void marked_box(double box[4]) const;
};
