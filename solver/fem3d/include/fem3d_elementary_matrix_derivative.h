// Closed-form derivatives of the element matrices of a tetrahedron when its
// corners move: the nodal gradient matrix c V g_i . g_j (with the
// second-order nodal functions on the edges), the edge (Whitney one-form)
// mass matrix c Int w_e . w_f, the node-edge coupling, the facet mass, the
// edge-facet coupling and the edge curl-curl matrices with 1 / c, in the
// same units as fem3d_elementary_matrix's (c times the length scale).
// With g_k = grad lambda_k and corner velocities v_m, dV = V sum_m g_m . v_m
// and dg_k = -sum_m (g_k . v_m) g_m; the matrices are evaluated once with
// these first-order perturbations carried along. The force form moves one
// corner along one axis; the sensitivity form moves a set of corners
// together along one direction.
//
// The workspace borrows the element, the table and the output rows.
#pragma once

class fem3d_Basis;
class fem3d_Element;

class fem3d_elementary_matrix_derivative {
public:
    short kind;
    double coefficient; // material value (0 on entry: from the domain's material) times the scale
    fem3d_Element* element;
    const fem3d_Basis*
        table; // not owned; the first-order nodal, edge-mass and curl-curl matrices do not read it
    int node;  // moved corner 0 .. 3 (force form; -1 in the sensitivity form)
    int direction[3]; // the moved coordinate set to 1
    double** matrix;  // the caller's rows
    int rows = 0;
    int cols = 0;
    double scaling_factor;
    int n_edge_nodal; // second-order nodal unknowns on edges (nen)
    int n_nodal;      // nodal block (nb)
    int n_facet_pair; // facet-pair unknowns (nfp)
    int n_one_form;   // one-form block (nob)
    // Sensitivity form only: the two moved corner sets and their directions.
    int node_set[2][4] = {};
    int set_direction[2][3] = {};
    // Sensitivity form, gradient side: the derivative of the inverse metric
    // (J^T J)^-1 along the first and along the second move, and its mixed
    // second derivative along both (reference units; zero otherwise).
    double metric_derivative[3][3][3] = {};

    // Force form. A flat or non-tetrahedral element, a moved corner outside
    // 0 .. 3 or a zero coefficient throws yException3D.
    fem3d_elementary_matrix_derivative(short kind_, double coefficient_, fem3d_Element* element_,
                                       const fem3d_Basis* table_, int node_,
                                       const int direction_[3], double** matrix_, double scale,
                                       int form);
    // Sensitivity form: the matrices are differentiated along the first
    // move (every corner whose flag is set moves along the first direction).
    fem3d_elementary_matrix_derivative(short kind_, double coefficient_, fem3d_Element* element_,
                                       const fem3d_Basis* table_, const int first_set[4],
                                       const int first_direction[3], const int second_set[4],
                                       const int second_direction[3], double** matrix_,
                                       double scale, int form);
    fem3d_elementary_matrix_derivative(const fem3d_elementary_matrix_derivative&) = delete;
    fem3d_elementary_matrix_derivative&
    operator=(const fem3d_elementary_matrix_derivative&) = delete;

    // Gradient side (coefficient c):
    // d/dx of the edge mass matrix, with the second-order nodal functions
    // after the edges ((6 + nen) square).
    void coenergy_derivative_matrix();
    // d/dx of the nodal gradient matrix ((4 + nen) square).
    void nodal_stiffness_derivative();
    // d/dx of the node-edge coupling ((4 + nen) x 6).
    void nodal_one_form_coupling_derivative();
    // d/dx of the first-order edge mass matrix (6 x 6).
    void one_form_matrix_derivative();
    // Flux side (1 / c):
    // d/dx of the facet mass matrix ((4 + nfp) square: the facet functions,
    // then the curls of the facet-pair functions) and of the edge curl-curl
    // matrix ((6 + nfp) square within a cleared one-form block). Both read
    // the table's facet and facet-pair blocks; the rows must hold 4 + nfp
    // (6 + nfp, at least nob) columns.
    void energy_derivative_matrix();
    void one_form_stiffness_derivative();
    // d/dx of the edge-facet coupling ((6 + nfp) x 4).
    void one_form_two_form_coupling_derivative();
    // d/dx of the first-order facet mass matrix (4 x 4).
    void nodal_matrix_derivative();

    // The current rows x cols block to standard output.
    void print() const;

private:
    // Throws yException3D without a table or with more than eight
    // facet-pair (six edge-node) unknowns.
    void require_pair_tables(const char* what) const;
    void require_nodal_tables(const char* what) const;
    void require_blocks(const char* what, bool needs_table, int count, int most,
                        const char* unknowns) const;
    // Counts, coefficient and the first-order perturbation of the corner
    // velocities.
    void prepare(const int* first_node_set, const int* first_direction);
    void inverse_metric_derivatives(const int* second_set, const int* second_direction);

    double velocity_[4][3] = {}; // corner velocities of the differentiated move
    double volume_ = 0.0;        // mesh units
    double gradient_[4][3] = {}; // grad lambda_k, mesh units
    double d_volume_ = 0.0;
    double d_gradient_[4][3] = {};
};
