// One group of domains of a problem with moving parts: the group numbers
// its own unknowns (vector-potential family), owns its dof list, its
// matrices and their equations, and maps its dofs to the global numbering
// (the list's global_map; the global dofs list their group dofs). The
// solvers read the members directly, so their order is fixed. A group frees
// what it owns, so it cannot be copied.
#pragma once

#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_BndcdList;
class fem2d_Dof;
class fem2d_Domain;
class fem2d_DofList;
class fem2d_matrix_equation;

class fem2d_DomainGroup {
public:
    fem2d_DomainGroup* next = nullptr;
    std::vector<fem2d_Domain*> domains; // not owned
    fem2d_DofList* dofs = nullptr;      // owned
    Fem_Matrix* mtx = nullptr;          // owned
    Fem_Matrix* nl_mtx = nullptr;       // owned; the nonlinear (Jacobian) matrix
    bool upd_dof_motion = false;
    bool upd_matrix_motion = false; // rebuilt at every motion step (the band)
    bool upd_nonlinear = false;
    bool upd_rhs = false;
    int grp_id = -1; // position in the list; -1 until appended
    bool eddy_current = false;
    fem2d_matrix_equation* mtx_eqn = nullptr;    // owned
    fem2d_matrix_equation* nl_mtx_eqn = nullptr; // owned

    fem2d_DomainGroup() = default;
    fem2d_DomainGroup(const fem2d_DomainGroup&) = delete;
    fem2d_DomainGroup& operator=(const fem2d_DomainGroup&) = delete;
    // Deletes the dof list (dofs and map), clears (every value set) and
    // deletes the two matrices, deletes both equations.
    ~fem2d_DomainGroup();

    fem2d_DofList* doflist() const { return dofs; }
    void set_doflist(fem2d_DofList* list) { dofs = list; }
    Fem_Matrix* matrix() const { return mtx; }
    Fem_Matrix* nl_matrix() const { return nl_mtx; }
    fem2d_matrix_equation* matrix_equation() const { return mtx_eqn; }
    void set_mtxeqn(fem2d_matrix_equation* eqn) { mtx_eqn = eqn; }
    int id() const { return grp_id; }
    void set_id(int id) { grp_id = id; }
    bool is_eddy_current_group() const { return eddy_current; }
    void set_eddy_current_group(bool on) { eddy_current = on; }
    bool update_dof_motion() const { return upd_dof_motion; }
    void set_update_dof_motion(bool on) { upd_dof_motion = on; }
    bool update_matrix_motion() const { return upd_matrix_motion; }
    void set_update_matrix_motion(bool on) { upd_matrix_motion = on; }
    bool update_nonlinear() const { return upd_nonlinear; }
    void set_update_nonlinear(bool on) { upd_nonlinear = on; }
    bool update_rhs() const { return upd_rhs; }
    void set_update_rhs(bool on) { upd_rhs = on; }
    void set_next(fem2d_DomainGroup* g) { next = g; }

    // The domain is one of the group's (pointer comparison).
    bool contains_domain(const fem2d_Domain* d) const;
    // Sets eddy_current when any domain of the group is an eddy-current
    // domain; never clears it.
    void identity_eddy_current();
    // upd_rhs for a domain with sources that moves or has a time-expression
    // source; upd_nonlinear for a nonlinear domain. Only ever sets.
    void matrix_rhs_update_markers_identification();

    // Deletes the dof list, mtx and mtx_eqn, and with them nl_mtx and
    // nl_mtx_eqn, which are sized for and refer to that list.
    void delete_matrix_system();
    // Creates mtx when null and sizes it for the list: symmetric storage
    // (initiation) or coordinate storage (initiation_COO, marked
    // unsymmetric); an eddy-current group also gets the second value set.
    void initialize_matrix(fem2d_DofList* list, bool symmetric);
    // Rebuilds the group: a new dof list over sys and mesh (vector-potential
    // family restricted to the group, with its global map), its matrix and
    // equation, and assembles them.
    void build_dof_matrix(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_BndcdList* bc, int element_type,
                          double time, bool flag);
    // Zeroes mtx keeping its pattern and reassembles it.
    void rebuild_matrix();
    // Zeroes (or creates, in mtx's storage mode) nl_mtx and assembles the
    // group's Newton matrix for the step.
    void build_matrix_nonlinear(Fem2d_Sys* sys, Fem2d_Mesh* mesh, int step, bool flag);
    // Every point of the mesh gets number -1 and no dof, then the points of
    // each group dof get that dof's number and pointer.
    void redirect_to_grpdofs(Fem2d_Mesh* mesh);
    // Gives group_dof its global dof (see fem2d_DomainGroupList); cursor is
    // the last global dof made, count the next global number.
    void register_groupdof_global(fem2d_Dof*& group_dof, fem2d_Dof*& cursor, fem2d_DofList& global,
                                  int& count);
};
