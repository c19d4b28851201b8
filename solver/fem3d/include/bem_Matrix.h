// The operator of the boundary-element solvers: one matrix between the test
// functions of one boundary-element mesh and the trial functions of the
// same or another mesh, with its element dof maps, right-hand side, local
// block of one facet pair and the settings that choose the kernel. Storage
// is dense rows or compressed rows. The entries are computed facet pair by
// facet pair (bem_Matrix_assembly.cpp) and scattered through the maps.
//
// The matrix owns its storage, quadrature rule, local block and vectors,
// its copy of a map's tree transformation and its sub-operators P, Q and D;
// the meshes, the maps and the fast-multipole tree are not owned.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class bem_FmmTree;
class bem_Mesh;
class bem_QuadratureRule;
class fem3d_Facet;
class fem3d_Panel;

// Functions per vertex, per edge and per facet of one side (each 0 or 1).
struct bem_Layout {
    int vertex = 1;
    int edge = 0;
    int facet = 0;

    int per_facet() const { return 3 * vertex + 3 * edge + facet; }
};

// The tree transformation of edge functions: each edge with a tree
// expression is a row, its terms the branch numbers of the expression's
// edges with their signs.
struct bem_Transformation {
    std::vector<int> branch;       // per row: the edge's own branch number, -1 when none
    std::vector<int> row_start;    // rows + 1
    std::vector<int> columns;      // per term: the term edge's branch number
    std::vector<int> coefficients; // per term: +1 or -1
    std::vector<int> edge_row;     // per edge id: its row, -2 when none
    int rows = 0;
};

// The global dof numbers of the local functions of every facet of a mesh,
// facet after facet in chain order (-1: no dof).
class bem_ElementDofMap {
public:
    int* entries = nullptr;    // owned
    int* row_starts = nullptr; // owned: facets + 1
    int entry_count = 0;
    int row_start_count = 0;
    int dofs = 0;
    int edge_tree_mode = 0;
    int numbered_edges = 0;
    int edge_ids = 0;
    bem_Transformation transformation;
    bem_Layout layout;

    bem_ElementDofMap() = default;
    bem_ElementDofMap(const bem_ElementDofMap&) = delete;
    bem_ElementDofMap& operator=(const bem_ElementDofMap&) = delete;
    ~bem_ElementDofMap() { clear(); }

    void build(bem_Mesh* mesh, bem_Layout layout);
    void clear();
    // The entries of facet i (per_facet of them).
    const int* facet_entries(int i) const;
};

class bem_Matrix {
public:
    bem_ElementDofMap* initiation_map = nullptr;
    bem_ElementDofMap* test_map = nullptr;
    bem_ElementDofMap* trial_map = nullptr;
    bem_Mesh* mesh = nullptr;
    bem_Mesh* test_mesh = nullptr;
    bem_Mesh* trial_mesh = nullptr;
    bem_QuadratureRule* rule = nullptr; // owned
    double length_scale = 1.0;
    double coincidence_distance = 1e-10;
    int skip_self_terms = 0;
    std::uint8_t single_layer = 0;
    std::uint8_t test_normal = 1;
    std::uint8_t deferred = 0;
    int test_transformed = 0;
    int trial_transformed = 0;
    std::uint8_t nodal_potential = 0;
    std::uint8_t surface_operator_built = 0;
    std::uint8_t surface_operator_dense = 1;
    int surface_rows = 0;
    int surface_columns = 0;
    double** H1 = nullptr; // owned
    double** H2 = nullptr; // owned
    int far_rule = 1;
    std::uint8_t fast_multipole = 0;
    bem_FmmTree* fmm_tree = nullptr;
    int rows = 0;
    int columns = 0;
    bem_Layout test_layout;
    bem_Layout trial_layout;
    int dense = 1;
    int* row_starts = nullptr;    // owned: rows + 1
    int* entry_columns = nullptr; // owned
    double* values = nullptr;     // owned
    int entry_count = 0;
    double** dense_rows = nullptr;   // owned: rows pointers into one block
    double* local_block = nullptr;   // owned
    double* rhs = nullptr;           // owned
    double* local_vector = nullptr;  // owned
    double* second_vector = nullptr; // owned
    double* third_vector = nullptr;  // owned
    int third_vector_length = 0;
    double image_weights[8] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    int image_count_a = 1;
    int image_count_b = 0;
    int image_multiplier = 1;
    int images = 1;
    int symmetry_flags[3] = {0, 0, 0};
    char kind = 't';
    double applied_H[3] = {1.0, 0.0, 0.0};
    double applied_B[3] = {0.0, 0.0, 1.0};
    bem_Transformation transformation; // a copy of a map's
    int use_stored_facet_basis = 0;
    bem_Matrix* P = nullptr; // owned
    bem_Matrix* Q = nullptr; // owned
    bem_Matrix* D = nullptr; // owned
    std::uint8_t symmetric = 0;

    bem_Matrix() = default;
    bem_Matrix(const bem_Matrix&) = delete;
    bem_Matrix& operator=(const bem_Matrix&) = delete;
    ~bem_Matrix();

    // One mesh: rows and columns from the test and trial maps, a rule of
    // points points, dense storage allocated when dense.
    void initiation(bem_ElementDofMap* map, bem_Mesh* mesh, int points);
    // Two meshes: dense storage or the compressed pattern, none when deferred.
    void initiation_pair(bem_Mesh* test, bem_Mesh* trial, int points);
    void allocate_dense();
    void build_sparse_pattern();
    // Adds the local block of test facet i against trial facet j.
    void element_matrix_store(int test_facet, int trial_facet, fem3d_Facet* facet);
    void element_rhs_store(int facet, int count);

    void mat_vec(const double* x, double* y) const;
    void add_mat_vec(const double* x, double* y) const;
    void transpose_mat_vec(const double* x, double* y) const;
    void scale(double s);
    // value * (row sums) of the panel's condition; new[] of rows entries
    // that the caller owns.
    double* panel_source(const fem3d_Panel* panel) const;
    void matrix_print(const char* path, int dense, int compressed, int rhs, int surface,
                      int which) const;

    // Assembly (bem_Matrix_assembly.cpp).
    void set_image_weights(char kind, char image_kind);
    void assemble_full();
    void assemble_local();
    void integrate_pair(fem3d_Facet* test, fem3d_Facet* source, const double* test_values,
                        const double* trial_values, int test_count, int trial_count);
    // One image copy (the facet itself with one image) of source facet s
    // with weight wg; integrate_pair runs it over the images.
    void integrate_image(fem3d_Facet* test, fem3d_Facet* source, fem3d_Facet* image, double wg,
                         const double* test_values, const double* trial_values, int test_count,
                         int trial_count);
    void integrate_local(const double* test_values, const double* trial_values, double weight,
                         int test_count, int trial_count, fem3d_Facet* facet);
    void integrate_self(fem3d_Facet* test, fem3d_Facet* source, const double* weights, int count);
    void self_weight(double* out) const;
    // The one-point rule of the far pairs of an operator without images,
    // the value integrate_pair gives a pair for function values 1: a
    // facet's record of kFarRecord values (centroid, scaled area, its size
    // as a test and as a trial facet, unit normal), and the pairs of one
    // source record with n consecutive test records: far[i] 1 and value[i]
    // for a far pair, 0 for one that takes the rule (every pair of an
    // operator with images or of the magnetic kind).
    static constexpr int kFarRecord = 9;
    void far_record(fem3d_Facet* facet, double* out) const;
    void far_values(const double* tests, int n, const double* source, double* values,
                    std::uint8_t* far) const;
    void facet_edge_basis(double* vectors, double* rotated, fem3d_Facet* facet) const;
    double facet_nodal_basis(double* values, fem3d_Facet* facet) const;

    // The coupling operator (bem_Matrix_coupling.cpp): R = Q P^-1 D scaled by
    // the kind's factor in the dense rows (rows: Q's test dofs, columns: D's
    // trial dofs), P inverted when invert; the hybrid method scales it by
    // -mu0 and adds the surface operators (written to "H1.txt", "H2.txt").
    // The magnetic kind couples the boundary edges by their dof numbers
    // through surface currents: the tree-transformed rotated edge functions,
    // or with nodal_potential the surface curls of point functions (the
    // last point without a dof).
    void build_coupling_matrix(Fem3d_Sys* sys, bem_Mesh* mesh, Fem3d_Mesh* fem_mesh, bool invert);
    void build_matrix_P(bem_Mesh* mesh, char image_kind, char kind);
    void build_matrix_D(bem_Mesh* mesh, char kind);
    void build_matrix_Q(bem_Mesh* mesh, char image_kind, char kind);
    // An operator between two meshes: the single layer, or the double
    // layer plus 2 pi times the local term when both meshes start with the
    // same facet; normalise 1 numbers the points and divides by 4 pi. The
    // maps live for the call only.
    void build_operator(bem_Mesh* test, bem_Mesh* trial, bool single_layer, bool test_normal,
                        bem_Layout test_layout, bem_Layout trial_layout, int normalise);
    // The same operator prepared for a fast multipole tree: maps, layouts,
    // rows, columns, the flags and a 7-point rule with its local block; dense
    // storage is deferred (none allocated), compressed storage gets its
    // pattern and the local term. The maps live for the call only.
    void prepare_operator(bem_Mesh* test, bem_Mesh* trial, bool single_layer, bool test_normal,
                          bem_Layout test_layout, bem_Layout trial_layout);
    // The right-hand side of the uniform applied field: per test function
    // the integral of n . B times the function (the potential kind), or of
    // the edge function dotted with n x B (the magnetic kind).
    void add_uniform_field_source();
    // The surface operators of the hybrid method: H1 (edge rows, vertex
    // columns) and, unless the system suppresses it, H2 (vertex rows, edge
    // columns), dense; or H1 in the compressed rows, one per edge by edge
    // number, on the columns of the edge's finite-element row.
    void assemble_surface_operator(bool dense, Fem3d_Sys* sys, Fem3d_Mesh* fem_mesh);
    // The kind ('t' or 'a') and factor of a system's coupling operator.
    static void coupling_kind(const Fem3d_Sys* sys, char* kind, double* factor);

    // Entry (i, j) of either storage (0 when not stored).
    double entry(int i, int j) const;

private:
    void release_storage();
    // A fresh quadrature rule of `points` points and local block.
    void renew_rule_and_block(int points);
    bool has_linear_test() const { return test_layout.vertex == 1; }
    bool has_linear_trial() const { return trial_layout.vertex == 1; }
    int test_count() const { return test_layout.per_facet(); }
    int trial_count() const { return trial_layout.per_facet(); }
    bem_ElementDofMap* new_map(bem_Mesh* mesh, bem_Layout layout);
    // The edge basis of facet's geometry in the edge slots of slots (the
    // facet itself, or the source facet of an image facet).
    void edge_basis_in_slots(double* vectors, double* rotated, fem3d_Facet* facet,
                             const fem3d_Facet* slots) const;
    void image_counts(char image_kind, bool q_part);
    double* dense_block_ = nullptr;                              // owned storage behind dense_rows
    std::vector<std::unique_ptr<bem_ElementDofMap>> owned_maps_; // the maps the builders make
};

// The centroid, a point (xi, eta) and the nine vertex coordinates of a facet.
void facet_centroid(const fem3d_Facet* facet, double* out);
void triangle_point(double xi, double eta, const double* vertices, double* out);
void copy_triangle_vertices(const fem3d_Facet* facet, double* out);
// out[3 i + j] = v_i . v_j for the three vectors of v.
void basis_normal_products(const double* v, double* out);
