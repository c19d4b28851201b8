// The unknowns of one 2-D solve: numbers them from 0, links the points,
// edges, links and circuits that carry them, and builds the matrix pattern
// row by row. Each formulation runs initiation (marks: -2 fixed, -1 free),
// build (numbers and dofs) and non-zero entries (rows) on a fresh list, in
// one of four families: nodal, nodal heat, two-component (elasticity) and
// vector potential. The list owns its dof chain and `global_map`; the
// system, mesh, boundary list and group are not owned.
//
// Pattern rule R: a column c enters the row of dof r when the system keeps
// symmetric storage and c > r (upper triangle), or, without it, when c >= 0.
#pragma once

#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_BndcdList;
class fem2d_Dof;
class fem2d_DomainGroup;

class fem2d_DofList {
public:
    Fem2d_Sys* sys = nullptr;
    Fem2d_Mesh* mesh = nullptr;
    fem2d_Dof* head = nullptr; // chain in number order; owned
    fem2d_Dof* tail = nullptr;
    fem2d_DomainGroup* group = nullptr; // the group the list covers; null: whole mesh
    int* global_map = nullptr;          // group list: global number per group dof; owned
    int side = 0;                       // 0 ordinary numbers; 1, 2 mortar side
    fem2d_BndcdList* bndcd = nullptr;
    int n_dofs = 0;
    int n_non_zero = 0;      // sum of the row counts, diagonals included
    int last_group_dof = -1; // last dof of the last group alone (remesh path)

    fem2d_DofList(Fem2d_Sys* system, Fem2d_Mesh* m);
    fem2d_DofList(const fem2d_DofList&) = delete;
    fem2d_DofList& operator=(const fem2d_DofList&) = delete;
    // Deletes the chain, then frees global_map.
    ~fem2d_DofList();

    // Deletes every dof; head and tail become null.
    void delete_dof_list();
    int num_dofs() const { return n_dofs; }
    void set_num_dofs(int n) { n_dofs = n; }
    int non_zero_entries() const { return n_non_zero; }
    void set_non_zero_entries(int n) { n_non_zero = n; }
    void set_side(int s) { side = s; }
    void set_last_group_dof(int number) { last_group_dof = number; }
    int remesh_marker() const { return last_group_dof; }

    // Appends column to the dof's row unless it is there already.
    void col_insert(fem2d_Dof* dof, int column);
    // The first dof of the chain with that number, or null.
    fem2d_Dof* find_dof(int number);
    // global_map := n_dofs zeros (a previous map is freed).
    void allocate_global_map();

    // Nodal scalar potential: marks from the boundary list (values into the
    // point value arrays), numbers (floating conductors first, then free
    // points, slaves share their master's dof), rows by rule R.
    void nodal_element_dof_initiation(fem2d_BndcdList* bc);
    void build_nodal_element_dof();
    void nodal_element_non_zero_entries();
    // The heat variant of the build: no slave step, no floating count line.
    void build_nodal_element_dof_heat();

    // Two components per point (dofs 2k, 2k+1); values at i + stride * id
    // with the stride fem2d_Point::get_max_num_dof(). Rows keep the upper
    // triangle whatever the storage mode.
    void nodal_element_dof_initiation_mech(fem2d_BndcdList* bc);
    void build_nodal_element_dof_mech();
    void nodal_element_non_zero_entries_mech();

    // Vector potential and e-oriented: points of the included triangles of
    // `g` (all when null), then link dofs (problem types 0, 1), then
    // circuit dofs (problem type 3).
    void vector_potential_dof_initiation(fem2d_BndcdList* bc, fem2d_DomainGroup* g);
    void build_vector_potential_dof();
    void vector_potential_non_zero_entries(fem2d_DomainGroup* g);
    // The values that vector_potential_dof_initiation writes for bc's
    // Dirichlet entries (the last entry of a reference wins), written
    // again: a numbering kept while the boundary values change.
    void vector_potential_dirichlet_values(const fem2d_BndcdList* bc);

private:
    friend class fem2d_DomainGroupList; // repairs the chain on the remesh path

    void col_insert_grow(fem2d_Dof* dof, int column);
    // A new dof with that number after the tail (the head of an empty chain).
    fem2d_Dof* append_dof(int number);
    // n_non_zero := the sum of the row counts.
    void count_non_zero();
    // Floating conductors first, then free points: the numbering shared by
    // the nodal builds; returns the next number.
    int number_floating_and_free_points();
    // Chain index for find_dof, rebuilt when the chain changed.
    void reindex();
    void forget_index();

    std::vector<fem2d_Dof*> by_number;
    const fem2d_Dof* indexed_tail = nullptr;
    int indexed_count = -1;
};
