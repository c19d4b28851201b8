// Exact integrals over the reference hexahedron, the cube [-1, 1]^3.
// Blocks as in fem3d_Basis.h; set_integration fills those of a kind, the
// others keep what they held.
#pragma once

class fem3d_Hexa_Basis {
public:
    double grad_grad[8][8][3][3];
    double grad_edge[8][12][3][3];
    double edge_edge[12][12][3][3];
    double face_face[6][6][3][3];
    double curl_curl[12][12][3][3];
    double curl_face[12][6][3][3];
    double curl_edge[12][12];
    double face_edge[6][12];
    double face_grad[6][8];
    double edge_int[12][3];

    fem3d_Hexa_Basis();
    // Kind 0 or 2: nodal and edge blocks; 1 or 2: curl and face blocks;
    // 3: both.
    void set_integration(int kind);
};
