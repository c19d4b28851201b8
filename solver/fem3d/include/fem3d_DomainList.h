// The domains of a 3-D problem, chained by fem3d_Domain::next (domains read
// from the problem also by Corvex's link; mirror domains only by the 3-D
// one). The list owns the domains (released by delete_domain_list).
#pragma once

class Fem3d_Mesh;
class fem3d_BemBoundary;
class fem3d_Domain;
class fem3d_Element;
class fem3d_ElementList;
class fem3d_Facet;
class fem3d_FacetList;
class fem3d_Motion;
class fem3d_Panel;

class fem3d_DomainList {
public:
    fem3d_Domain* head = nullptr;
    fem3d_Domain* tail = nullptr;
    int count = 0;
    int n_eddy = 0;   // eddy-current domains (identify_domains)
    int n_groups = 0; // conductor groups (conductor_group_identification)

    fem3d_DomainList() = default;
    fem3d_DomainList(const fem3d_DomainList&) = delete;
    fem3d_DomainList& operator=(const fem3d_DomainList&) = delete;
    ~fem3d_DomainList();

    // Appends d (owned from now on) through both links and counts it.
    void add_domain(fem3d_Domain* d);
    fem3d_Domain* get_domain_by_id(int id) const;
    // Rechains the elements domain after domain in list order, each run in
    // its former order, and sets each domain's first element. An element
    // of an unlisted domain throws yException3D (6, 1050011); a domain
    // without elements (6, 1050010), naming it. Nothing changes on a throw.
    void sort_elements_by_domain(fem3d_ElementList* elements);
    // Conductor flags from the materials, the settings of nonlinear domains
    // and the count of eddy-current domains.
    void identify_domains();
    // Eddy-current flag on every domain whose material conducts.
    void mark_conducting_domains();
    // Every domain's panel vector: the panels with it on either side, in
    // panel order. Always null.
    fem3d_Panel* build_domain_panels(fem3d_Panel* first_panel, fem3d_Element* first_element,
                                     fem3d_Facet* first_facet);
    // Numbers the connected groups of conductors (through shared panels,
    // skipping excluded ones) from 1, in each domain's group member, hands
    // them to source pairs and circuit entries, prints "atlast
    // num_groups=%d" with the next free number and returns the count.
    int conductor_group_identification(Fem3d_Mesh* mesh);
    // Names "airgap" the domains that meet the others only through the
    // facets whose boundary label is the panel id of a boundary-element
    // entry (chain from panels). With motions: the domains that are not
    // moving but touch such a facet of a moving domain's element. Without:
    // the domains none of whose elements meets another domain through an
    // unlisted interior facet. Prints "dm[%d]->name: %s" for every domain.
    void identify_airgap_domains(const fem3d_BemBoundary* panels, const fem3d_Motion* motions,
                                 const fem3d_FacetList* facets);
    // The mirror of d, made at the end of the list (id = count) on the first call.
    fem3d_Domain* add_reflected_domain(fem3d_Domain* d);
    // Clear the flag on every domain, then set it on those whose id is among ids.
    void select_coreloss_domains(const int* ids, int n);
    void select_energy_domains(const int* ids, int n);
    void select_flux_domains(const int* ids, int n);
    void select_force_domains(const int* ids, int n);
    // Frees every domain; a second call frees nothing.
    void delete_domain_list();
};
