// One group of domains of a grouped 3-D system (the moving domains, the
// stationary ones, the band around the mover): the group marks and numbers
// its own unknowns, owns its DOF list, its matrices and their assemblers,
// and maps its rows to the global rows through its list's grp_global_map.
// The data members keep their declared order; a group owns what it points
// to, so it cannot be copied (the copies a shallow copy would make could
// only share and never release).
#pragma once

#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_BndcdList;
class fem3d_Dof;
class fem3d_DofList;
class fem3d_Domain;
class fem3d_Edge;
class fem3d_matrix_equation;

class fem3d_DomainGroup {
public:
    fem3d_DomainGroup* next = nullptr;
    std::vector<fem3d_Domain*> domains; // not owned
    fem3d_DofList* dofs = nullptr;      // owned
    Fem_Matrix* mtx = nullptr;          // owned
    Fem_Matrix* nl_mtx = nullptr;       // owned
    bool upd_dof_motion = false;
    bool upd_matrix_motion = false;
    bool upd_nonlinear = false;
    bool upd_rhs = false;
    int grp_id = -1;
    bool eddy_current = false;
    fem3d_matrix_equation* mtx_eqn = nullptr;     // owned
    fem3d_matrix_equation* aux_mtx_eqn = nullptr; // owned; nothing sets it

    fem3d_DomainGroup() = default;
    fem3d_DomainGroup(const fem3d_DomainGroup&) = delete;
    fem3d_DomainGroup& operator=(const fem3d_DomainGroup&) = delete;
    // Releases the DOF list, the matrices and both assemblers.
    ~fem3d_DomainGroup();

    fem3d_DofList* doflist() const { return dofs; }
    void set_doflist(fem3d_DofList* list) { dofs = list; }
    Fem_Matrix* matrix() const { return mtx; }
    Fem_Matrix* nl_matrix() const { return nl_mtx; }
    fem3d_matrix_equation* matrix_equation() const { return mtx_eqn; }
    void set_mtxeqn(fem3d_matrix_equation* eqn) { mtx_eqn = eqn; }
    int id() const { return grp_id; }
    void set_id(int id) { grp_id = id; }
    bool is_eddy_current_group() const { return eddy_current; }
    void set_eddy_current_group(bool on) { eddy_current = on; }
    void set_next(fem3d_DomainGroup* g) { next = g; }
    bool update_dof_motion() const { return upd_dof_motion; }
    void set_update_dof_motion(bool on) { upd_dof_motion = on; }
    bool update_matrix_motion() const { return upd_matrix_motion; }
    void set_update_matrix_motion(bool on) { upd_matrix_motion = on; }
    bool update_nonlinear() const { return upd_nonlinear; }
    void set_update_nonlinear(bool on) { upd_nonlinear = on; }
    bool update_rhs() const { return upd_rhs; }
    void set_update_rhs(bool on) { upd_rhs = on; }

    // Pointer search of `domains`.
    bool contains_domain(const fem3d_Domain* d) const;
    // Sets eddy_current when a domain has the eddy-current flag; never clears.
    void identity_eddy_current();
    // upd_rhs for a domain with sources that moves or has an expression
    // source; upd_nonlinear for a nonlinear domain. Only ever sets.
    void matrix_rhs_update_markers_identification();
    // Releases the DOF list, the matrix and the assembler (and the nonlinear
    // matrix, sized for that list); the links become null.
    void delete_matrix_system();
    // Creates mtx when null and sizes it for the list: symmetric storage, or
    // coordinate storage marked unsymmetric; an eddy-current group gets the
    // second value set too.
    void initialize_matrix(fem3d_DofList* list, bool symmetric);
    // The group build: marking, numbering and pattern restricted to the
    // group's domains, the matrix, its assembler and the assembly.
    void build_dof_matrix_edgeelements(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_BndcdList* bc,
                                       int kind);
    void build_dof_matrix_nodalelements(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_BndcdList* bc,
                                        int kind, double x, bool flag);
    // One group record into the global numbering (see fem3d_DomainGroupList):
    // new_dof is the last global record made, counter the next global row.
    void register_groupdof_global(fem3d_Dof*& group_dof, fem3d_Dof*& new_dof, fem3d_DofList& global,
                                  int& counter);
    // Resets the DOF links of all points and edges, then links the related
    // points and edges of every group record to it and its row.
    void redirect_to_grpdofs(Fem3d_Mesh* mesh);

private:
    friend class fem3d_DomainGroupList;

    // A tree edge the group's own gauge would take: the edge, its id and its
    // end points' ids (-1 - its fixed piece for a Dirichlet point).
    struct GaugeBranch {
        fem3d_Edge* edge;
        int id, a, b;
    };
    // What the merge may take from the group's edge marking instead of
    // marking the whole mesh again (see plan_merge); the group list drops
    // it when a remesh step changes the group's records.
    struct MergePlan {
        bool made = false;                   // false: the merge marks the mesh again
        const fem3d_BndcdList* bc = nullptr; // the marking's boundary conditions
        bool gauged = false;                 // branches made for a direct solve
        std::vector<fem3d_Edge*> edges;      // the records' edges, in row order
        std::vector<GaugeBranch> branches;   // in row order
    };
    void plan_merge(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh, const fem3d_BndcdList* bc);

    MergePlan merge_plan_;
};
