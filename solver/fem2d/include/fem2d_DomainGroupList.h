// The domain groups of a motion (the moving domains, the stationary ones
// and the moving band), in append order, and the global numbering across
// them: a global dof list (owned by the caller) numbers the dofs of group
// 0, then those first met in group 1, and so on; a point shared by two
// groups carries one global dof, which lists one (group id, group dof) pair
// per group. After a remesh of the last group only its dofs are renumbered.
// The list owns its groups and cannot be copied.
#pragma once

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_BndcdList;
class fem2d_Dof;
class fem2d_DofList;
class fem2d_DomainGroup;
class fem2d_Solution;

class fem2d_DomainGroupList {
public:
    fem2d_DomainGroup* head = nullptr;
    fem2d_DomainGroup* tail = nullptr;
    int count = 0;
    Fem2d_Sys* sys = nullptr;
    Fem2d_Mesh* mesh = nullptr;

    fem2d_DomainGroupList(Fem2d_Sys* system, Fem2d_Mesh* m) : sys(system), mesh(m) {}
    fem2d_DomainGroupList(const fem2d_DomainGroupList&) = delete;
    fem2d_DomainGroupList& operator=(const fem2d_DomainGroupList&) = delete;
    ~fem2d_DomainGroupList() { delete_domaingroup_list(); }

    // Appends g with grp_id = the count before the append (0, 1, 2, ...).
    void build_domaingroup_list(fem2d_DomainGroup* g);
    // The first group with that id, or null.
    fem2d_DomainGroup* get_grp_by_id(int id) const;
    // identity_eddy_current on every group.
    void identify_eddy_current_group();
    void matrix_rhs_update_markers_identification();
    // build_dof_matrix of every group with the list's system and mesh.
    void initial_group_doflist_matrix(fem2d_BndcdList* bc, int element_type, double time,
                                      bool flag);
    // Deletes every group and empties the list.
    void delete_domaingroup_list();

    // Numbers the global list from the groups' lists (marks the whole mesh
    // first with the vector-potential initiation).
    void build_global_dof(fem2d_DofList& global, fem2d_BndcdList* bc);
    // The row of one global dof from its group dofs' rows (under symmetric
    // storage a smaller mapped column goes to that dof's row instead);
    // fill_up_global_dof does it for every dof and counts the entries.
    void fill_up_col(fem2d_DofList& global, fem2d_Dof*& dof);
    void fill_up_global_dof(fem2d_DofList& global);
    // Group matrices into global_mtx (pattern laid out from the global
    // list); element type 3 also moves the eddy-current groups' second set.
    void assemble_matrix_blocks(Fem_Matrix* global_mtx, fem2d_DofList& global, int element_type);
    // The groups' right-hand sides alone, as assemble_matrix_blocks adds
    // them (first value set), into rhs (the global list's length).
    void add_rhs_blocks(double* rhs) const;
    // The groups' right-hand sides without the lift of their fixed values
    // (their sources: a Newton pass whose residual counts the fixed values
    // over the whole of u), into rhs; the points are left on global.
    void add_source_blocks(fem2d_DofList& global, double* rhs);
    // The Newton system at the global solution x into nl_sys: linear groups
    // give matrix and residual, nonlinear groups Jacobian and right-hand side.
    void assemble_matrix_blocks_nl(Fem_Matrix* lin_mtx, Fem_Matrix* nl_sys, fem2d_DofList& global,
                                   double* x);
    // Group right-hand sides at the step's time (recomputed where flagged),
    // summed into global_mtx's; the second form only recomputes them. The
    // mesh is left redirected to the last group.
    void update_rhs(Fem_Matrix* global_mtx, int step);
    void update_rhs(int step);
    // Rebuilds the groups flagged for motion and reassembles global_mtx.
    void update_matrix_system(Fem_Matrix* global_mtx, fem2d_DofList& global,
                              fem2d_Solution* solution);
    // build_matrix_nonlinear of every nonlinear group.
    void update_matrix_non_linear(int step);
    // The mesh's points take the global numbers and dofs.
    void redirect_to_global_dof(fem2d_DofList& global);

    // Remesh path of the last group: mark_global_dof once after the first
    // fill_up_global_dof; per step global_dof_clear_before_remesh, the
    // remesh, recover_dof_points_link_on_remesh_boundary, build_dof_matrix
    // of the last group, redirect_to_global_dof, global_dof_update,
    // fill_up_global_dof_remesh.
    void mark_global_dof(fem2d_DofList& global);
    void global_dof_clear_before_remesh(fem2d_DofList& global);
    void recover_dof_points_link_on_remesh_boundary(fem2d_DofList& global);
    void global_dof_update(fem2d_DofList& global);
    void fill_up_global_dof_remesh(fem2d_DofList& global);
};
