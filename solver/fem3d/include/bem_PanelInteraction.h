// The boundary-element blocks of one ordered pair of panels (test panel,
// source panel): the single layer P, the double layer Q and, for a panel
// with itself, the local term, built from the two panels' meshes. The
// record owns its matrices and the shared record; the meshes are not its.
// The fast-multipole variant owns its two trees too.
#pragma once

#include <cstdint>

class bem_FmmTree;
class bem_Matrix;
class bem_Mesh;

class bem_PanelInteraction {
public:
    std::uint8_t test_side = 0; // 1: the test layout is L(f2), else L(f1)
    bem_Matrix* P = nullptr;
    bem_Matrix* Q = nullptr;
    bem_Matrix* local = nullptr;
    bem_FmmTree* p_tree = nullptr; // null: the fast-multipole variant is not built
    bem_FmmTree* q_tree = nullptr;
    bem_Mesh* first_mesh = nullptr;
    bem_Mesh* second_mesh = nullptr;
    std::uint8_t local_term = 0;
    int max_sparse_power = 0;
    int num_level = 0;
    bem_PanelInteraction* shared = nullptr;

    bem_PanelInteraction() = default;
    bem_PanelInteraction(const bem_PanelInteraction&) = delete;
    bem_PanelInteraction& operator=(const bem_PanelInteraction&) = delete;
    ~bem_PanelInteraction();

    // L(x): one function per vertex when x is non-zero, else one per facet.
    // a is the operator kind of bem_Matrix::build_operator's last argument.
    // Matrices built before are released first.
    void build_dense_blocks(int f1, int f2, int a);
    // P (with the P tree) and Q (with the transposed Q tree) as fast
    // multipole operators over the first mesh, and the local term; fills
    // only missing matrices. Prints the two trees' lines.
    void build_fmm_blocks(int f1, int f2, int a);
};
