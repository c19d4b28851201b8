// The unknowns of one 3-D system, chained in row order, with the steps a
// formulation runs on them: marking (names ending in _dof_initiation:
// -1 free, -2 excluded, -3 gauged edge), numbering (build_...), the tree
// gauge and the sparsity patterns (_non_zero_entries), whose column lists
// the matrix equation turns into its compressed pattern.
//
// The list owns its chain of records and grp_global_map; the system, mesh,
// boundary lists, boundary mesh and log file are not owned. A copy
// (operator=) is a view: it shares the chain and the map and releases
// neither. A non-null group restricts the edge-element and nodal markings,
// patterns and assemblies to the group's domains.
#pragma once

#include <vector>

#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;
class bem_Mesh;
class fem3d_BndcdList;
class fem3d_Dof;
class fem3d_DomainGroup;

class fem3d_DofList {
public:
    Fem3d_Sys* sys = nullptr;
    Fem3d_Mesh* mesh = nullptr;
    bem_Mesh* bem_mesh = nullptr;
    FILE* log_file = nullptr;
    fem3d_Dof* head = nullptr;
    fem3d_Dof* tail = nullptr;
    int num_dofs = 0;
    int num_scalar = 0;
    int num_circuit = 0;
    int non_zero_entries = 0; // sum of the column counts, diagonals included
    int first_nodal_row = 0;
    fem3d_DomainGroup* group = nullptr;
    int* grp_global_map = nullptr; // owned
    int kind = 0;
    fem3d_BndcdList* bndcd = nullptr;
    int fixed_row = -1;
    // By point id, the scalar potential on the ports' terminal faces of the
    // eddy-current extractions: -1 held at 0, k > 0 one unknown shared by
    // every point of face k; empty for every other road.
    std::vector<int> terminal_faces;

    fem3d_DofList() = default;
    fem3d_DofList(Fem3d_Sys* sys_, Fem3d_Mesh* mesh_) : sys(sys_), mesh(mesh_) {}
    fem3d_DofList(const fem3d_DofList&) = delete;
    // delete_dof_list, then the map (an owner only).
    ~fem3d_DofList();
    // A view on other's chain and map (this list's own are released first).
    fem3d_DofList& operator=(const fem3d_DofList& other);

    // Destroys the chain; head, tail null and num_dofs 0 (a view only forgets it).
    void delete_dof_list();
    // Appends column c to d's columns unless listed; col_insert0 is the same
    // insertion for rows of 50 columns and more.
    void col_insert(fem3d_Dof* d, int c);
    void col_insert0(fem3d_Dof* d, int c);
    // The first record with row r (linear walk), or null.
    fem3d_Dof* get_dof_by_row(int r);
    void reset_col_all_rows();
    void set_num_dofs(int n) { num_dofs = n; }
    void set_non_zero_entries(int n) { non_zero_entries = n; }
    void set_fixed_row(int r) { fixed_row = r; }
    // grp_global_map := num_dofs zeros.
    void grp_global_map_initial();
    // Re-links the rebuilt entities of the list's mesh to the records.
    void redirect_dof_to_entities(Fem3d_Mesh* unused);

    // Numbering.
    void build_edge_element_dof();
    void build_e_oriented_dof();
    void build_e_oriented_dof_darwin();
    void build_e_oriented_dof_wv();
    void build_edge_nodal_element_dof();
    void build_h_oriented_dof();
    void build_nodal_element_dof();
    void build_nodal_element_dof_mech();
    void build_nodal_element_dof_piezo() { build_nodal_element_dof_mech(); }

    // The boundary-element electrostatic unknowns of bem_mesh: every point
    // and facet free (-1); with bc, the points of a Dirichlet id and the
    // facets of a Neumann id known (-2), their values stored in the point
    // list's solution and the facet list's value0 at their bem_id. Points
    // and facets are numbered by position (bem_id) first; the list's head
    // is made here.
    void bem_global_dof_initiation(fem3d_BndcdList* bc);
    // Numbers the free points (chain order), then the free facets; each
    // unknown gets a record with one column.
    void build_bem_global_dof();
    // The boundary points of mesh numbered from 0 into bem_dof_no[0], each
    // with a record of this list (all: every point not below -1; else the
    // points with a finite-element unknown, every other mesh point -2).
    void set_bem_nodal_dof(bem_Mesh* mesh, bool all);
    // The dense boundary block: every boundary unknown of this (finite-
    // element) list takes every later boundary unknown as a column; its
    // record keeps its earlier count in ncol_fem, its boundary index in
    // bem_index.
    void nodal_resize_for_bemcoupling(bem_Mesh* mesh);
    // The same over the boundary edges (their edge rows and bem_dof_no).
    void edge_resize_for_bemcoupling(bem_Mesh* mesh);
    // The boundary edges with an edge row numbered from 0 into bem_dof_no,
    // each with a record of this list.
    void set_bem_edge_dof(bem_Mesh* mesh);
    // Every mesh point -2, then the boundary points numbered as
    // set_bem_nodal_dof; with *facet_counter not negative the boundary
    // facets follow (bem_dof_no the next number, bem_id the counter's).
    void set_bem_nodal_facet_dof(bem_Mesh* mesh, bool all, int* facet_counter);
    // Splices bem_list's chain behind this list's: a boundary point of
    // boundary index a gets row a + n (n this list's count before; -1
    // without an index) and the count grows by bem_list's.
    void hybrid_potential_variable_management(fem3d_DofList* bem_list, bem_Mesh* mesh);
    // Cuts the chain before bem_list's first record again (counts and the
    // points' rows stay as the splice set them).
    void hybrid_return_dof(fem3d_DofList* bem_list);
    // The hybrid pattern after the splice: the boundary edges take the
    // boundary points of their facets (symmetric storage: the later ones),
    // the boundary point rows the consecutive block to the end (symmetric)
    // or their facets' edges and the whole block. A boundary point with a
    // row and no boundary index is refused: "the fem and bem dofs are not
    // compatible!".
    void hybrid_resize_for_bemcoupling(bem_Mesh* mesh, fem3d_DofList* bem_list);

    // Marking.
    void e_oriented_dof_initiation(fem3d_BndcdList* L);
    void e_oriented_dof_initiation_test(fem3d_BndcdList* L);
    void e_oriented_dof_initiation_darwin(fem3d_BndcdList* L);
    void edge_element_dof_initiation(fem3d_BndcdList* L, fem3d_DomainGroup* g);
    void edge_nodal_element_dof_initiation(fem3d_BndcdList* L);
    void h_oriented_dof_initiation(fem3d_BndcdList* L);
    void nodal_element_dof_initiation(fem3d_BndcdList* L, fem3d_DomainGroup* g);
    void nodal_element_edge_marks(fem3d_BndcdList* L,
                                  fem3d_DomainGroup* g); // the edge part of the above
    void nodal_element_dof_initiation_mech(fem3d_BndcdList* L);
    void nodal_element_edge_marks_mech(fem3d_BndcdList* L); // the edge part of the above
    void nodal_element_dof_initiation_piezo(fem3d_BndcdList* L);
    // Spanning forest of the free edges (label 1: the Dirichlet points of L;
    // with separate fixed pieces, the first piece).
    void tree_gauge_generation(fem3d_BndcdList* L);
    // The same with the points of `seeded` (by point id, nonzero: grounded
    // scalar potentials of conductors) joined to the Dirichlet component, so
    // that the gradients the scalar potential cannot carry stay in the
    // edge unknowns.
    void tree_gauge_generation(fem3d_BndcdList* L, const std::vector<unsigned char>& seeded);

    // Sparsity patterns.
    void edge_element_non_zero_entries(fem3d_DomainGroup* g);
    void e_oriented_non_zero_entries();
    void e_oriented_non_zero_entries_darwin();
    void edge_nodal_element_non_zero_entries();
    void h_oriented_non_zero_entries();
    void nodal_element_non_zero_entries(fem3d_DomainGroup* g);
    void nodal_element_non_zero_entries_mech();
    void nodal_element_non_zero_entries_piezo();

private:
    // What a marking's own walks did of the tree gauge's set-up: the
    // Dirichlet facets' ids copied to their points, and whether any element
    // lies in a Lorentz eddy-current domain (none: the gauge skips its
    // element walks, which would leave every point outside the region).
    struct GaugeSetUp {
        bool dirichlet_points_referenced = false;
        bool lorentz_elements = true;
        // Each connected piece of the Dirichlet boundaries a component of
        // its own, so that the tree joins them (see tree_gauge_generation).
        bool separate_fixed_pieces = false;
    };
    void tree_gauge_generation(fem3d_BndcdList* L, const std::vector<unsigned char>& seeded,
                               const GaugeSetUp& done);

    // Sums the column counts into non_zero_entries.
    void count_non_zero_entries();

    bool owns_ = true;
};
