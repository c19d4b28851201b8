// The values of one 3-D solve: nodal, edge and facet values with their
// sources and imaginary parts and the circuit unknowns, indexed by entity
// id, and the readers of solution and result files. A solution owns its
// arrays and links them into the mesh's lists when it allocates them. A
// copy (operator=) is a view: it shares the arrays and frees none.
#pragma once

#include <cstdint>
#include <cstdio>

class Fem3d_Mesh;
class bem_Mesh;
class fem3d_SourceList;

class fem3d_Solution {
public:
    double* nodal = nullptr;
    double* nodal_edge = nullptr;
    double* nodal_source = nullptr;
    double* edge = nullptr;
    double* edge_facet[2] = {nullptr, nullptr};
    double* facet = nullptr;
    double* edge_source = nullptr;
    double* edge_aux = nullptr;
    double* edge_aux2 = nullptr;
    double* edge_aux3 = nullptr;
    double* nodal_imag = nullptr;
    double* nodal_edge_imag = nullptr;
    double* nodal_source_imag = nullptr;
    double* edge_imag = nullptr;
    double* edge_facet_imag[2] = {nullptr, nullptr};
    double* facet_imag = nullptr;
    double* edge_source_imag = nullptr;
    double* circuit = nullptr;
    double* circuit_imag = nullptr;
    double* circuit_aux = nullptr;
    fem3d_Solution* next = nullptr;
    fem3d_Solution* previous = nullptr;
    fem3d_Solution* subset_next = nullptr;
    int id = -1;
    int n_nodes = 0;
    int n_edges = 0;
    double label_value = 0.0;
    std::uint8_t add_source = 0;
    std::uint8_t source_combined = 0; // the source part has been added to the edge values

    fem3d_Solution() = default;
    fem3d_Solution(const fem3d_Solution&) = delete;
    // Member-wise copy: this solution becomes a view on other's arrays (its
    // own arrays are released first).
    fem3d_Solution& operator=(const fem3d_Solution& other);
    ~fem3d_Solution();

    void set_id(int i) { id = i; }
    // Allocates, zeroes and links the arrays of problem type t.
    void solution_vector_allocation(Fem3d_Mesh* mesh, int t);
    // The edge arrays solution_vector_allocation gives a static problem, for
    // an edge list built after it (the nodal ones stay as they are).
    void edge_vector_allocation(Fem3d_Mesh* mesh);
    void solution_array_allocation_elst(Fem3d_Mesh* mesh, int unused);
    // Kind 0: the point vector (nodal, one value per point) and the facet
    // vector (facet, one per facet), zeroed, each allocated once, become the
    // values of the surface mesh's point list (solution) and facet list
    // (value0). Any other kind throws yException3D (4, 1050029); a mesh
    // without points or facets (10, 4).
    void bem_solution_vector_allocation(bem_Mesh* mesh, int kind);
    void solution_vector_delete();
    // Multiplies every real/imaginary pair by exp(-j theta).
    void multiply_with_phase(double theta);
    void copy_e_solution(const fem3d_Solution* other);
    void copy_src(const fem3d_Solution* other);
    void scale_src(double* out, fem3d_SourceList* sources, double t, Fem3d_Mesh* mesh);

    // Solution files: sections selected by their keyword, entries matched
    // along the entity lists. A file whose entries are malformed or whose
    // ids are not found along the list throws yException3D (10, 2).
    void read_nodal_solution(FILE* file, Fem3d_Mesh* mesh);
    void read_edge_solution(FILE* file, Fem3d_Mesh* mesh);
    void read_nodal_solution(FILE* file, double theta, Fem3d_Mesh* mesh);
    void read_edge_solution(FILE* file, double theta, Fem3d_Mesh* mesh);

    // Data lines of a result-file section, stored by id; an id outside the
    // arrays throws yException3D (10, 3), a malformed line (10, 2).
    void read_nodal_solution_real(FILE* file, Fem3d_Mesh* mesh);
    void read_nodal_solution_complex(FILE* file, Fem3d_Mesh* mesh);
    void read_edge_solution_real(FILE* file, Fem3d_Mesh* mesh);
    void read_edge_solution_complex(FILE* file, Fem3d_Mesh* mesh);
    void read_edge_source_real(FILE* file, Fem3d_Mesh* mesh);
    void read_facet_solution_real(FILE* file, Fem3d_Mesh* mesh);
    void read_edge_face_solution_real(FILE* file, Fem3d_Mesh* mesh);

private:
    void release_all();
    bool owns_ = true;
    bool owns_mid_edge_ = false; // nodal_edge and nodal_edge_imag allocated for mid-edge potentials
    int n_facets_ = 0;           // facet count at allocation
    int n_circuits_ = 0;
};
