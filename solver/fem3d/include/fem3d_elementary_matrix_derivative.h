// Closed-form derivatives of the element matrices of a first-order
// tetrahedron when one corner moves along one axis: the nodal gradient
// matrix c V g_i . g_j, the edge (Whitney one-form) mass matrix
// c Int w_e . w_f, the facet mass and edge curl-curl matrices with 1 / c,
// in the same units as fem3d_elementary_matrix's (c times the length scale). With g_k = grad lambda_k, moving corner m along d
// gives dV = V (g_m)_d and dg_k = -(g_k)_d g_m; the matrices are evaluated
// once with these first-order perturbations carried along.
//
// The workspace borrows the element, the table and the output rows.
#pragma once

class fem3d_Basis;
class fem3d_Element;

class fem3d_elementary_matrix_derivative {
public:
    short kind;
    double coefficient;  // material value (0 on entry: from the domain's material) times the scale
    fem3d_Element* element;
    const fem3d_Basis* table;  // not owned, not read by the first-order matrices
    int node;                  // moved corner 0 .. 3
    int direction[3];          // the moved coordinate set to 1
    double** matrix;           // the caller's rows
    int rows = 0;
    int cols = 0;
    double scaling_factor;
    int n_edge_nodal;  // second-order nodal unknowns on edges (nen)
    int n_nodal;       // nodal block (nb)
    int n_facet_pair;  // facet-pair unknowns (nfp)
    int n_one_form;    // one-form block (nob)

    // Force form. A flat or non-tetrahedral element, a moved corner outside
    // 0 .. 3 or a zero coefficient throws yException3D.
    fem3d_elementary_matrix_derivative(short kind_, double coefficient_, fem3d_Element* element_,
                                       const fem3d_Basis* table_, int node_, const int direction_[3],
                                       double** matrix_, double scale, int form);
    fem3d_elementary_matrix_derivative(const fem3d_elementary_matrix_derivative&) = delete;
    fem3d_elementary_matrix_derivative& operator=(const fem3d_elementary_matrix_derivative&) = delete;

    // d/dx of the edge mass matrix with the coefficient (6 x 6).
    void coenergy_derivative_matrix();
    // d/dx of the nodal gradient matrix (4 x 4).
    void nodal_stiffness_derivative();
    // d/dx of the facet mass matrix with 1 / coefficient ((4 + nfp) square:
    // the facet functions, then the curls of the facet-pair functions) and
    // of the edge curl-curl matrix ((6 + nfp) square within a cleared
    // one-form block). Both read the table's facet and facet-pair blocks;
    // the rows must hold 4 + nfp (6 + nfp, at least nob) columns.
    void energy_derivative_matrix();
    void one_form_stiffness_derivative();

private:
    // Throws yException3D without a table or with more than eight
    // facet-pair unknowns.
    void require_pair_tables(const char* what) const;

    double volume_ = 0.0;        // mesh units
    double gradient_[4][3] = {}; // grad lambda_k, mesh units
    double d_volume_ = 0.0;
    double d_gradient_[4][3] = {};
};
