// Exact integrals over the reference tetrahedron (vertices (0,0,0),
// (1,0,0), (0,1,0), (0,0,1)) of products of its nodal (N), edge (W),
// second-order (Q, S = grad Q), face (F) and divergence-free (D) functions.
// A "full" block [i][j][c][d] integrates A_i,c B_j,d; a "dot" block
// [i][j] integrates A_i . B_j; an "int" block integrates A_i (component c).
// set_integration fills the blocks of an integration kind; the others keep
// what they held (zero after construction).
#pragma once

class fem3d_Basis {
public:
    double grad2_grad2[6][6][3][3];
    double grad2_int[6][3];
    double grad_edge[4][6][3][3];
    double grad2_edge[6][6][3][3];
    double facet_node_factor[3];
    double facet_pair_factor[3];
    double node_int[4];
    double node2_int[6];
    double edge_edge[6][6][3][3];
    double node_node[4][4];
    double face_int[4][3];
    double face_face[4][4][3][3];
    double curl2_int[8][3];
    double curl2_curl2[8][8][3][3];
    double curl2_face[8][8][3][3]; // columns j >= 4 are never filled
    double curl_edge[6][6];
    double curl2_edge[8][6];
    double face_edge[4][6];
    double face_grad[4][4];
    double face_grad2[4][6];
    double edge_int[6][3];

    fem3d_Basis();
    // Kind 0 or 2: the primal set; 1 or 2: the dual set; 3 or 4: the
    // combined set; any other kind fills nothing.
    void set_integration(int kind);
};
