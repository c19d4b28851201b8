// The domain groups of a grouped 3-D system, in append order, and the one
// global numbering across them: an entity shared by several groups carries
// one global unknown, which lists one (group id, group record) pair per
// group. After the band (the last group) is meshed again only the band's
// own unknowns are renumbered, at the end; every other row survives. The
// list owns its groups and global_dofs; the global DOF list is the caller's.
#pragma once

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_BndcdList;
class fem3d_Dof;
class fem3d_DofList;
class fem3d_DomainGroup;

class fem3d_DomainGroupList {
public:
    fem3d_DomainGroup* head = nullptr;
    fem3d_DomainGroup* tail = nullptr;
    int count = 0;
    Fem3d_Sys* sys = nullptr;
    Fem3d_Mesh* mesh = nullptr;
    fem3d_Dof** global_dofs = nullptr; // owned array (not the records), by global row

    fem3d_DomainGroupList(Fem3d_Sys* system, Fem3d_Mesh* m) : sys(system), mesh(m) {}
    fem3d_DomainGroupList(const fem3d_DomainGroupList&) = delete;
    fem3d_DomainGroupList& operator=(const fem3d_DomainGroupList&) = delete;
    ~fem3d_DomainGroupList() { delete_domaingroup_list(); }

    // Appends g with id = the count before the append.
    void build_domaingroup_list(fem3d_DomainGroup* g);
    // The first group with that id, or null.
    fem3d_DomainGroup* get_grp_by_id(int id) const;
    void identify_eddy_current_group();
    void matrix_rhs_update_markers_identification();
    // The group build of every group.
    void initial_group_doflist_matrix_edgeelements(fem3d_BndcdList* bc, int kind, double x);
    void initial_group_doflist_matrix_nodalelements(fem3d_BndcdList* bc, int kind, double x,
                                                    bool flag);

    // Global numbering (global.kind: 0 nodal, 1 edge elements).
    void build_global_dof(fem3d_DofList& global, fem3d_BndcdList* bc);
    void fill_up_global_dof(fem3d_DofList& global);
    void fill_up_col(fem3d_DofList& global, fem3d_Dof*& d);
    void set_up_global_dof_array(fem3d_DofList& global);
    void mark_global_dof(fem3d_DofList& global);
    // The band's remesh, in calling order: clear before the remesh; after
    // it recover the links on the band's boundary, rebuild the band group,
    // redirect, update and fill the rows again.
    void global_dof_clear_before_remesh(fem3d_DofList& global);
    void global_dof_update(fem3d_DofList& global);
    void fill_up_global_dof_remesh(fem3d_DofList& global);
    void recover_dof_points_link_on_remesh_boundary(fem3d_DofList& global);
    void redirect_to_global_dof(fem3d_DofList& global);

    // Merges the group matrices (and right-hand sides) into the global one,
    // whose pattern is laid out from the global list's columns.
    void assemble_matrix_blocks(Fem_Matrix* global, fem3d_DofList* global_list, int kind);
    // The Newton system at x: linear groups' matrices and residual, nonlinear
    // groups' tangent matrices and right-hand sides.
    void assemble_matrix_blocks_nl(Fem_Matrix* linear, Fem_Matrix* global,
                                   fem3d_DofList* global_list, double* x);
    // Group right-hand sides at the step's time (rebuilt where flagged); the
    // second form also sums them into the global right-hand side.
    void update_rhs(int step);
    void update_rhs(Fem_Matrix* global, int step);
    // Destroys every group and empties the list (also the destructor).
    void delete_domaingroup_list();

private:
    // Whether every group with unknowns left a merge plan for bc (see
    // fem3d_DomainGroup), so that build_global_dof need not mark the mesh.
    bool plans_cover(const fem3d_BndcdList* bc) const;
    // The groups' edges free again, then the edges of the merged tree,
    // picked from the groups' trees, gauged.
    void mark_from_group_plans();
    // mark_global_dof through the band's map; false (nothing done) when
    // global_dofs does not index the list.
    bool mark_band_rows(fem3d_DofList& global);
};
