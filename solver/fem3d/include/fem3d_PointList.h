// The nodes of a 3-D mesh, chained by `next`, with the per-node value arrays
// of a solve (indexed by point id; linked in by the solution record, not
// owned). The list owns its points (released by delete_point_list) and its
// four axis points (released by the destructor). Lists are not copied:
// `copy` and `append` share points between lists on purpose.
#pragma once

class fem3d_BndcdList;
class fem3d_DomainList;
class fem3d_Edge;
class fem3d_Facet;
class fem3d_FacetList;
class fem3d_Point;

namespace voluna::detail {
template <int N, class Value> class EntityKeyTable;
}

class fem3d_PointList {
public:
    fem3d_Point* head = nullptr;
    fem3d_Point* tail = nullptr;
    fem3d_Point** head_ref = &head;
    fem3d_Point** tail_ref = &tail;
    int* count_ref = &count;
    double* solution = nullptr;
    double* source = nullptr;
    double* solution2 = nullptr;
    double* aux_value = nullptr;
    double* aux_value2 = nullptr;
    double* coupling_value = nullptr;
    int count = 0;
    fem3d_Point* axis_points[4] = {}; // (0,0,0), (1,0,0), (0,1,0), (0,0,1); owned
    fem3d_Point* cursor = nullptr;

    fem3d_PointList();
    fem3d_PointList(const fem3d_PointList&) = delete;
    fem3d_PointList& operator=(const fem3d_PointList&) = delete;
    // Frees the axis points only.
    ~fem3d_PointList();

    // Frees every point with what it owns; head, tail and count stay.
    void delete_point_list();
    // From head, follows bem_next i times; null when the chain is shorter.
    fem3d_Point* get_point(int i) const;
    fem3d_Point* get_point_from_id(int id) const;
    // Links p after position pos (pos < 0: as the new head). A point that is
    // already in the list throws yException3D (6, 1050024).
    void point_insert(int pos, fem3d_Point* p);
    // p's image, made (id = count, z negated when mirror_z) and appended
    // when p has none.
    fem3d_Point* duplicate(fem3d_Point* p, bool mirror_z);
    void append(fem3d_PointList* other);
    void copy(fem3d_PointList* other);
    void reassign_id_from_0();
    // Cuts the list behind id first - 1 (first = 0: frees every point).
    void remove_part(int first);
    void reset_dof();
    void reset_solution();
    void reset_source();

    // Find-or-register of the edge and facet builds: the entity already made
    // for the ordered key on a's neighbour array, or null after registering
    // the candidate there. The "1" forms work on the vectors.
    fem3d_Edge* neighbor_edge_insert(fem3d_Point* a, fem3d_Point* b, fem3d_Edge* cand);
    fem3d_Facet* neighbor_facet_insert(fem3d_Point* a, fem3d_Point* b, fem3d_Point* c,
                                       fem3d_Facet* cand);
    fem3d_Edge* neighbor_edge_insert1(fem3d_Point* a, fem3d_Point* b, fem3d_Edge* cand);
    fem3d_Facet* neighbor_facet_insert1(fem3d_Point* a, fem3d_Point* b, fem3d_Point* c,
                                        fem3d_Facet* cand);
    // The same results through the key table of one build (detail/
    // entity_keys.h), without scanning the neighbour arrays, once the build
    // has entered the entities older than itself at each point it names
    // (enter_old_edges / enter_old_facets, before its first insert). aux is
    // the table word given to a registered candidate, and on a hit becomes
    // the word of the entity found (the table's kOld for an older entity).
    void enter_old_edges(fem3d_Point* a, voluna::detail::EntityKeyTable<2, fem3d_Edge>& keys);
    void enter_old_facets(fem3d_Point* a, voluna::detail::EntityKeyTable<3, fem3d_Facet>& keys);
    fem3d_Edge* neighbor_edge_insert(fem3d_Point* a, fem3d_Point* b, fem3d_Edge* cand,
                                     voluna::detail::EntityKeyTable<2, fem3d_Edge>& keys,
                                     unsigned& aux);
    fem3d_Facet* neighbor_facet_insert(fem3d_Point* a, fem3d_Point* b, fem3d_Point* c,
                                       fem3d_Facet* cand,
                                       voluna::detail::EntityKeyTable<3, fem3d_Facet>& keys,
                                       unsigned& aux);

    // Boundary references (last marking wins; callers clear first).
    void assign_dirichlet_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets,
                                    fem3d_DomainList* domains);
    void assign_dirichlet_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets, bool bem);
    void assign_floatingp_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets);
    void assign_neumann_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets);
    void assign_neumann_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets, bool bem);
    void assign_master_slave_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets,
                                       fem3d_DomainList* domains);
    void assign_mortar_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets,
                                 fem3d_DomainList* domains);
    void assign_bem_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets);
    void assign_cond_terminal_reference(fem3d_FacetList* facets);
    void assign_reference(int r, fem3d_FacetList* facets);
    void assign_reference_bem(int r, fem3d_FacetList* facets);
    void assign_reference(int d, fem3d_DomainList* domains);
    void clear_reference();
};
