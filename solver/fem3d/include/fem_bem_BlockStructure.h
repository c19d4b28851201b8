// The description of a coupled boundary-element system as a matrix of
// blocks: a chain of block rows, each with the matrices that couple it to
// other rows, their scales and the known parts of its right-hand side.
// Kind 1 (electrostatic boundary elements): one row per occurrence of a
// panel in a boundary-element domain. Kind 2 (a finite-element region with
// a boundary-element exterior): rows 0 (interior finite-element unknowns),
// 1 (finite-element unknowns on the boundary points) and 2 (the facets).
// The structure owns its rows and their source arrays; the matrices belong
// to the panel-pair records, the finite-element matrix to the caller.
#pragma once

#include <memory>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class bem_Matrix;
class bem_Mesh;
class bem_PanelInteraction;
class fem3d_Domain;
class fem3d_Panel;

class fem_bem_Block {
public:
    fem_bem_Block* next = nullptr;
    int index = 0;
    std::vector<int> partners; // column block per coupling; ~c: block c, transposed
    Fem_Matrix* fem_matrix = nullptr;
    std::vector<bem_Matrix*> matrices;
    std::vector<double> scales;
    fem3d_Panel* panel = nullptr;
    std::vector<double*> sources; // owned (new[]), each of the row's length
    int side = 0;
    fem3d_Domain* domain = nullptr;

    fem_bem_Block() = default;
    fem_bem_Block(const fem_bem_Block&) = delete;
    fem_bem_Block& operator=(const fem_bem_Block&) = delete;
    ~fem_bem_Block();
};

class fem_bem_BlockStructure {
public:
    Fem3d_Sys* sys = nullptr;
    int kind = 1;
    Fem3d_Mesh* mesh = nullptr;
    bem_Mesh* bem_mesh = nullptr;
    bem_PanelInteraction* pair_record = nullptr; // kind 2; owned
    fem_bem_Block* first_block = nullptr;        // owned chain
    fem_bem_Block* last_block = nullptr;
    int num_blocks = 0;
    // Kind 2: the scale of the facet rows' single layer, 1 / (4 pi) over
    // the exterior's coefficient (mu0 for the magnetic potential, eps0 for
    // the electric one).
    double single_layer_scale = 63325.73977646198;

    fem_bem_BlockStructure() = default;
    fem_bem_BlockStructure(const fem_bem_BlockStructure&) = delete;
    fem_bem_BlockStructure& operator=(const fem_bem_BlockStructure&) = delete;
    ~fem_bem_BlockStructure();

    // The block rows: kind 2 three; kind 1 one per panel of kind 1 to 3 of
    // every boundary-element domain, whose kind it consumes (panels of kind 0
    // leave the domain's vector). A panel kind outside 0 to 3 throws
    // yException3D (11, 1050029) "The structure of block is incorrect!".
    void build_blocks();
    // Kind 1: the couplings and sources of every row from its domain's
    // panel-pair records (voluna::detail::panel_pairs). With the system's
    // method "fem_bem_fmm" a panel of 256 facets or more with itself takes
    // tree operators (its double layer's local term, halved, beside it).
    void set_panel_blocks();
    // Kind 2: the finite-element matrix in row 0, the panel-pair record of
    // the boundary-element mesh with itself and the couplings of rows 1
    // and 2, dense or (fmm) through the record's trees; with fmm row 1 also
    // takes the transposed local term over 2. A shared structure's record
    // moves into this one's (released with it).
    void set_block(Fem_Matrix* fem, bool fmm, int max_sparse_power, int num_level,
                   fem_bem_BlockStructure* share);
    void set_fem_block(Fem_Matrix* fem, bool fmm);
};
