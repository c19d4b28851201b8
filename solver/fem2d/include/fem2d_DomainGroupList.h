// The domain groups of a motion (the moving domains, the stationary ones
// and the moving band), in append order. The list owns its groups and
// cannot be copied.
#pragma once

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DomainGroup;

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
    // Deletes every group and empties the list.
    void delete_domaingroup_list();
};
