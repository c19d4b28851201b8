// One solution set of a 2-D problem: nodal arrays of num_components values
// per point (index id * n + k), edge arrays by edge id and circuit arrays by
// circuit id. The record owns every array it holds, except the four that
// map_to_solution_complex borrows from the mesh and the source arrays that a
// time level shares with the level before it (those stay with the solution
// that allocated them). The mesh lists point at the arrays of the solution
// allocated last. The member order is read by other code.
#pragma once

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_CircuitList;
class fem2d_Solution;

namespace planix_detail {
fem2d_Solution* append_time_level(fem2d_Solution* s, Fem2d_Mesh* mesh, int problem_type,
                                  fem2d_CircuitList* circuits);
}

class fem2d_Solution {
public:
    double* nodal_values = nullptr;
    double* nodal_values_imag = nullptr;
    double* nodal_source = nullptr;
    double* nodal_source_imag = nullptr;
    double* edge_values = nullptr;
    double* edge_values_imag = nullptr;
    double* edge_source = nullptr;
    double* edge_source_imag = nullptr;
    double* link_edge_values = nullptr; // dual formulations: the EDGE_REAL section
    double* link_edge_values_imag = nullptr;
    double* circuit_values = nullptr;
    double* circuit_values_imag = nullptr;
    double* circuit_values_aux = nullptr;
    int num_points = 0; // counts recorded at allocation
    int num_edges = 0;
    int num_components = 1; // values per node: 2 for problem types 15 to 17
    int num_dofs = 0;       // unknowns of the last map
    int sample = 0;         // row of the label table, or time level
    fem2d_Solution* next = nullptr;
    fem2d_Solution* linked = nullptr;        // source solution or previous time level
    fem2d_Solution* selected_next = nullptr; // next row of a post-processing table (not owned)

    fem2d_Solution() = default;
    fem2d_Solution(const fem2d_Solution&) = delete;
    fem2d_Solution& operator=(const fem2d_Solution&) = delete;
    ~fem2d_Solution();

    // Creates (zeroed) the arrays problem_type needs, reuses existing ones
    // and attaches them to the mesh lists and to circuits when given.
    void solution_vector_allocation(Fem2d_Mesh* mesh, int problem_type,
                                    fem2d_CircuitList* circuits);
    // Frees every array and nulls the pointers; harmless twice.
    void solution_vector_delete();
    // After a remesh: nodal and edge arrays resized to the mesh's counts,
    // the first min(old, new) values kept, and attached again.
    void resize_to_mesh(Fem2d_Mesh* mesh, int old_points, int old_edges);

    // Solution dumps ("NodalSolution1/2", "EdgeSolution1/2",
    // "LinkEdgeSolution", "EdgeSource"); the double is not used. A malformed
    // file throws yException2D (10, 2) naming the line.
    void read_nodal_solution(FILE* file, Fem2d_Mesh* mesh);
    void read_edge_solution(FILE* file, Fem2d_Mesh* mesh);
    void read_nodal_solution_complex(FILE* file, double unused, Fem2d_Mesh* mesh);
    void read_edge_solution_complex(FILE* file, double unused, Fem2d_Mesh* mesh);
    // Value sections of a .korres/.korsrc file, the file positioned after
    // the section keyword. An id outside the arrays, a value field of 64
    // characters or more, or an incomplete entry throws yException2D (10, 2).
    void read_nodal_values(FILE* file, Fem2d_Mesh* mesh);
    void read_nodal_values_complex(FILE* file, Fem2d_Mesh* mesh);
    void read_edge_values(FILE* file, Fem2d_Mesh* mesh);
    void read_edge_values_complex(FILE* file, Fem2d_Mesh* mesh);
    void read_source_values(FILE* file, Fem2d_Mesh* mesh);
    void read_circuit_values_complex(FILE* file, Fem2d_Sys* sys);
    void read_circuit_values(FILE* file);

    // Every complex pair times e^(-i angle); circuit values are not rotated.
    void multiply_with_phase(double angle);
    // Edge sources of conductor edges: difference of the end-point values.
    void conductor_current_density(Fem2d_Mesh* mesh);
    void scale_edge_solution(double factor);
    void reset_nodal_solution();
    void copy_src();
    void copy_edge_values(const double* values);
    void copy_linked_nodal_values();

private:
    friend class fem2d_MapSolution;
    friend fem2d_Solution* planix_detail::append_time_level(fem2d_Solution*, Fem2d_Mesh*, int,
                                                            fem2d_CircuitList*);
    // Makes the nodal and edge arrays the given ones (another solution's);
    // this solution's former arrays are freed and the borrowed ones never are.
    void borrow_arrays(double* nodal, double* nodal_imag, double* edge, double* edge_imag);

    // The arrays of solution_vector_allocation; with sources, that record's
    // source arrays are shared instead of made (its counts must match the mesh).
    void allocate_arrays(Fem2d_Mesh* mesh, int problem_type, fem2d_CircuitList* circuits,
                         const fem2d_Solution* sources);
    // Shared source arrays become this record's own copies (before a write).
    void own_sources();

    int num_circuit_values_ = 0; // length of the circuit arrays
    // Bits 0-3: the arrays of borrow_arrays; bits 4-7: nodal_source,
    // nodal_source_imag, edge_source, edge_source_imag; a set bit means that
    // another solution owns the array.
    unsigned borrowed_ = 0;
};
