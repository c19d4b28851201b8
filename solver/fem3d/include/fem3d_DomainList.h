// The domains of a 3-D problem, chained by fem3d_Domain::next. The list
// owns the domains (released by delete_domain_list).
#pragma once

class fem3d_Domain;

class fem3d_DomainList {
public:
    fem3d_Domain* head = nullptr;
    fem3d_Domain* tail = nullptr;
    int count = 0;
    int n_eddy = 0;
    int n_groups = 0;

    fem3d_DomainList() = default;
    fem3d_DomainList(const fem3d_DomainList&) = delete;
    fem3d_DomainList& operator=(const fem3d_DomainList&) = delete;
    ~fem3d_DomainList();

    // Appends d (owned from now on) and counts it.
    void add_domain(fem3d_Domain* d);
    fem3d_Domain* get_domain_by_id(int id) const;
    // Frees every domain; a second call frees nothing.
    void delete_domain_list();
};
