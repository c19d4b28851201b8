// Exact integrals over the reference prism: the unit triangle times
// -1/2 <= z <= 1/2. Blocks as in fem3d_Basis.h; set_integration fills
// those of a kind, the others keep what they held.
#pragma once

class fem3d_Prism_Basis {
public:
    double grad_grad[6][6][3][3];
    double grad_edge[6][9][3][3];
    double edge_edge[9][9][3][3];
    double face_face[5][5][3][3];
    double curl_curl[9][9][3][3];
    double curl_face[9][5][3][3];
    double curl_edge[9][9];
    double face_edge[5][9];
    double face_grad[5][6]; // never filled
    double edge_int[9][3];

    fem3d_Prism_Basis();
    // Kind 0 or 2: nodal and edge blocks; 1 or 2: curl and face blocks.
    void set_integration(int kind);
};
