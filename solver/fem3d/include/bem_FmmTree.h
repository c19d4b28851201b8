// The fast multipole tree of a boundary-element operator: the facets of one
// mesh sorted into a hierarchy of axis-aligned boxes (bem_FmmCluster), the
// near and interaction lists of every box, the expansion tables shared by
// all boxes (owned by the root), the leaves' moments, evaluation vectors
// and near-field blocks, and the operator's set-up and product.
//
// Complex values are pairs of doubles (real part first); the degree-order
// pair (n, m), |m| <= n, sits at index n*n + n + m. Facets and points are
// the mesh's; every cluster owns its children and its arrays.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class bem_Matrix;
class bem_Mesh;
class bem_QuadratureRule;
class fem3d_Facet;
class fem3d_Point;

// Per facet of a leaf, the position of each facet unknown in the leaf's
// source (or target) list, -1 when that unknown does not exist.
class bem_LocalMap {
public:
    std::vector<int> entries; // unknowns per facet x facets
    std::vector<int> offsets; // per facet: facet index x unknowns per facet
    int n_entries = 0;
    int n_facets = 0;
};

// The coefficient tables of the translations (built once per tree): one
// term adds coefficient x (first term) x (second term) to the target term.
struct bem_FmmTranslationTerm {
    double coefficient = 0.0;
    int target = 0;
    int first = 0;  // M2M: child term; M2L: source term; L2L: parent term
    int second = 0; // M2M, L2L: shift term; M2L: operator term
};

// One M2L term of the product's plan, its indices as offsets into the
// double arrays.
struct bem_FmmPlanTerm {
    double coefficient = 0.0;
    int source = 0;
    int op = 0;
};

struct bem_FmmTables {
    std::vector<double> legendre;    // c(n, m, h), n < 2p, 0 <= m <= n
    std::vector<int> legendre_start; // per (n, m) at n (n + 1) / 2 + m
    std::vector<double> A;           // A_n^m, n < 2p, at n*n + n + m
    std::vector<bem_FmmTranslationTerm> m2m, m2l, l2l;
    // The product's M2L plan: the m2l entries of the targets (j, k >= 0),
    // grouped by target; group g holds the terms m2l_plan_start[g] up to
    // m2l_plan_start[g + 1] of target (j, k) = m2l_plan_targets[g].
    std::vector<bem_FmmPlanTerm> m2l_plan;
    std::vector<int> m2l_plan_start;
    std::vector<int> m2l_plan_targets; // as (j, k): j at 2g, k at 2g + 1
};

class bem_FmmCluster {
public:
    // Contents.
    int n_points = 0;
    std::vector<fem3d_Point*> points;
    int n_facets = 0;
    std::vector<fem3d_Facet*> facets;
    // Geometry: the centre is the box midpoint; the centroids and the
    // facets' positions in the root's chain order are build-time arrays
    // (a leaf keeps its positions: they number its facet unknowns).
    double center[3] = {0.0, 0.0, 0.0};
    std::vector<double> centroids;
    std::vector<int> positions;
    double box[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}; // xmin, xmax, ymin, ymax, zmin, zmax
    // Hierarchy.
    int n_children = 0;
    std::vector<std::unique_ptr<bem_FmmCluster>> children;
    bem_FmmCluster* parent = nullptr;
    bem_FmmCluster* self = nullptr;
    int level = 0;
    int level_index = 0;
    double touch_tolerance = 1e-8;
    int source_per_facet = 1;
    int target_per_facet = 1;
    std::vector<bem_FmmCluster*> interaction;  // ascending by level index
    std::vector<bem_FmmCluster*> near;         // sized by the clusters found
    std::vector<bem_FmmCluster*> near_coarser; // near leaves of coarser levels
    bem_FmmCluster* next_leaf = nullptr;
    int leaf_index = -1;
    // Leaf unknowns.
    std::vector<int> point_unknowns;
    int n_sources = 0;
    int n_targets = 0;
    std::vector<int> sources;
    std::vector<int> targets;
    std::unique_ptr<bem_LocalMap> source_map;
    std::unique_ptr<bem_LocalMap> target_map_own; // null: the target map is the source map
    bem_QuadratureRule* rule = nullptr;           // shared, not owned
    // Settings.
    int p = 4;
    int level_limit = 0;
    // Shared tables (owned by the root).
    std::unique_ptr<bem_FmmTables> own_tables;
    const bem_FmmTables* tables = nullptr;
    int n_terms = 0;
    // Vectors (complex pairs).
    std::vector<double> single_moments; // n_sources x p^2
    std::vector<double> double_moments; // n_sources x p^2
    std::vector<double> target_vectors; // n_targets x p^2
    std::vector<double> multipole;      // p^2
    std::vector<double> local;          // p^2
    std::vector<double> m2m_shift;      // p^2
    std::vector<double> m2l_operators;  // interaction count x (2p)^2
    std::vector<double> l2l_shift;      // p^2
    // Near field (column-major blocks, entry (r, c) at r + c x rows).
    std::vector<double> near_block;
    std::vector<double> self_block;
    int n_rows = 0;
    int n_near_columns = 0;
    std::vector<int> column_unknowns;
    std::vector<int> position_map;
    std::uint8_t owns_near_field = 1;
    std::vector<double> far_records; // set-up time: per facet bem_Matrix::far_record
    std::vector<double> gather_near;
    std::vector<double> gather_self;
    std::uint8_t symmetric = 0;

    bem_FmmCluster() = default;
    bem_FmmCluster(const bem_FmmCluster&) = delete;
    bem_FmmCluster& operator=(const bem_FmmCluster&) = delete;

    bem_LocalMap* target_map() const
    {
        return target_map_own ? target_map_own.get() : source_map.get();
    }
    bool is_leaf() const { return leaf_index >= 0; }

    // The rule in this cluster and all descendants.
    void set_quadrature_rule(bem_QuadratureRule* r);
    // Build steps (bem_FmmTree.cpp).
    void subdivide(bem_Mesh* mesh, const std::vector<fem3d_Facet*>& root_facets);
    void collect_leaf_points();
    void build_near_lists();
    void build_interaction_list();
    // Expansions (bem_FmmCluster_expansions.cpp).
    void init_legendre_table();
    void init_translation_tables();
    void compute_m2m_shift();
    void compute_m2l_operators();
    void compute_l2l_shifts();
    // The sources' multipoles are those of real sources (M_n^-m is the
    // conjugate of M_n^m, as every product's are): the targets k >= 0 are
    // summed, those of k < 0 receive the conjugates.
    void apply_m2l();
    // Leaf moments and vectors (bem_FmmCluster_leaf.cpp).
    void build_local_maps();
    void compute_source_moments(bem_Matrix* m);
    void compute_target_vectors(bem_Matrix* m);
    void copy_target_vectors(bem_Matrix* m);
    void transpose_vectors(bem_Matrix* m);
    // Near field (bem_FmmCluster_near.cpp).
    void build_near_field(bem_Matrix* m);
    int count_near_leaves(const bem_FmmCluster* leaf) const;
    void collect_near_leaves(const bem_FmmCluster* leaf, std::vector<bem_FmmCluster*>& out);
    void number_near_columns(int n, bem_FmmCluster** leaves);
    void near_field_product(const double* x, double* y);

private:
    std::vector<double> scratch_; // the near product's rows
};

class bem_FmmTree {
public:
    int depth = 1;
    std::vector<int> level_sizes;
    int max_leaf = 1;
    int num_level = 0;
    std::unique_ptr<bem_FmmCluster> root;
    std::vector<std::vector<bem_FmmCluster*>> levels;
    bem_FmmCluster* first_leaf = nullptr;
    bem_Matrix* matrix = nullptr; // not owned
    int leaf_count = 0;
    std::uint8_t transposed = 0;

    // Builds the tree over the mesh's facets with expansion order p; max_leaf
    // and num_level are set before. A mesh without facets, a level limit
    // below 1, an order outside 1 .. 8 and a facet centre outside its leaf's
    // box throw yException3D.
    void build(bem_Mesh* mesh, int p);
    void count_level_clusters();
    void update_depth();
    void fill_level_lists();
    // Prepares the tree as the operator of m (m's fast-multipole byte and
    // tree are set). Throws yException3D for the operators a tree does not
    // take (edge functions, a transposed tree of a single layer).
    void setup(bem_Matrix* m);
    // y += A x (x by source unknown, y by target unknown); the sources take
    // the double-layer moments when use_double_layer_moments is non-zero.
    void mat_vec(const double* x, double* y, int use_double_layer_moments);
    // y += s x the diagonal of the near-field operator.
    void add_near_diagonal(double* y, double s);
};

// A_n^m = (-1)^n / sqrt((n - m)! (n + m)!); n < |m| prints
// "ERROR in get_Anm, n < m !!!\n" and returns 1.
double get_Anm(int n, int m);
// rho^n Y_n^(sign m)(theta, phi) for n < n_max, |m| <= n, at n*n + n + m
// (complex pairs), for the difference d; with table the tree's Legendre
// table (degrees below n_max). d = 0 gives 1 at n = 0 and 0 elsewhere.
void solid_harmonics(const bem_FmmTables& table, const double d[3], int n_max, int sign,
                     double* out);
// Y_n^m(theta, phi) / rho^(n+1) for n < n_max (the M2L operator terms).
void irregular_harmonics(const bem_FmmTables& table, const double d[3], int n_max, double* out);
