// The volume elements of a 3-D mesh, chained by `next`. The list owns its
// elements (released by delete_element_list); `append` shares elements
// between lists, of which only one may delete them. Lists are not copied.
#pragma once

#include <cstdint>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_DomainList;
class fem3d_Element;
class fem3d_Solution;

class fem3d_ElementList {
public:
    fem3d_Element* head = nullptr;
    fem3d_Element* tail = nullptr;
    int count = 0;
    fem3d_ElementList* owner = this;
    fem3d_Element** tail_slot = &tail;
    int* count_slot = &count;
    std::uint8_t scalar_only = 0;
    std::uint8_t volumes_computed = 0;
    int n_force_free = 0;
    int* force_free_ids = nullptr;

    fem3d_ElementList() = default;
    fem3d_ElementList(const fem3d_ElementList&) = delete;
    fem3d_ElementList& operator=(const fem3d_ElementList&) = delete;
    ~fem3d_ElementList();

    void append(fem3d_ElementList* other);
    // Volumes and orientations of the tetrahedra from |det J| / 6; the
    // volumes of prisms and hexahedra from their maps' |det J|.
    void calc_volume();
    void conductor_identification();
    // Sorts the vertices of tetrahedra and prisms by ascending point id.
    void element_points_reorder();
    void exclude_elements_no_force_computation();
    void recover_elements_no_force_computation();
    void reassign_id_from_0();
    // Frees every element with its shape record; head, tail, count stay.
    void delete_element_list();
    // Links every element to its domain and sets `excluded` for the problem
    // type; an element of no domain throws yException3D (6, 1050011).
    void element_domain_identification(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    void element_domain_identification(fem3d_DomainList* domains, int problem_type, bool coupled);
    void set_bem_neighbor(int n_panels);
    // Peak flux density |B| / scale^2 at the local origin of the elements of
    // core-loss domains: the solution's value when it stands alone, or kept
    // only where it exceeds both neighbours of a time series.
    void Calc_maxB_test(fem3d_Solution* solution, double scale);
    fem3d_Element* duplicate(fem3d_Element* source, int domain_id);
    void remove_part(int first, bool& active);

private:
    void identify_domains(fem3d_DomainList* domains, int problem_type, bool coupled, int bem_method,
                          bool system_rules);
};
