// Exact integrals over the reference triangle of boundary facets, with
// two-component vectors. Blocks as in fem3d_Basis.h; set_integration fills
// those of a kind, the others keep what they held.
#pragma once

class fem3d_Triangle_Basis {
public:
    double grad2_grad2[3][3][2][2];
    double grad2_int[3][2];
    double node_int[3];
    double node2_int[3];
    double edge_int[3][2];
    double edge_edge[3][3][2][2];
    double grad2_edge[3][3][2][2];
    double node_node[3][3];
    double node_node2[3][3];
    double node2_node2[3][3];

    fem3d_Triangle_Basis();
    // Kinds 0 to 4 fill the first seven blocks; 3 and 4 also the last three.
    void set_integration(int kind);
};
