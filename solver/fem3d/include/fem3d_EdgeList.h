// The edges of a 3-D mesh, chained by `next` with ids 0 .. count - 1, built
// from the elements by build_edge_list, with the edge-indexed value arrays
// of a solve (linked in by the solution record, not owned). The list owns
// its edges (released by delete_edge_list). Lists are not copied.
#pragma once

class fem3d_BndcdList;
class fem3d_DomainList;
class fem3d_Edge;
class fem3d_ElementList;
class fem3d_FacetList;
class fem3d_Point;
class fem3d_PointList;

class fem3d_EdgeList {
public:
    fem3d_Edge* head = nullptr;
    fem3d_Edge* tail = nullptr;
    int count = 0;
    fem3d_Edge** head_ref = &head;
    fem3d_Edge** tail_ref = &tail;
    int* count_ref = &count;
    int n_link = 0;
    double* value0 = nullptr;
    double* solution = nullptr;
    double* source = nullptr;
    double* value1 = nullptr;
    double* value2 = nullptr;
    double* solution2 = nullptr;
    double* source2 = nullptr;
    double* value3 = nullptr;
    double* value5 = nullptr;

    fem3d_EdgeList() = default;
    fem3d_EdgeList(const fem3d_EdgeList&) = delete;
    fem3d_EdgeList& operator=(const fem3d_EdgeList&) = delete;
    ~fem3d_EdgeList() = default;

    // Makes every element edge once (tetrahedra and prisms from the smaller
    // to the larger point id, hexahedra in their table's direction), fills
    // the elements' edge slots and, from version 2 on, gives tetrahedron
    // edges their file reference from edge_refs (six columns in the file's
    // order 01, 02, 12, 03, 13, 23, rows by element id - first element id).
    void build_edge_list(fem3d_ElementList* elements, fem3d_PointList* points, int version,
                         int** edge_refs);
    // The same onto a list that already holds edges (nothing when empty).
    void build_edge_list_appended(fem3d_ElementList* elements, fem3d_PointList* points);
    // Frees every edge with what it owns; head, tail and count stay.
    void delete_edge_list();
    fem3d_Edge* duplicate(fem3d_Edge* e);
    fem3d_Edge* get_edge_by_points(fem3d_Point* a, fem3d_Point* b) const;
    fem3d_Edge* get_edge_from_id(int id) const;
    void append(fem3d_EdgeList* other);
    void copy(fem3d_EdgeList* other);
    void reassign_id_from_0();
    void remove_part(int first);
    void reset_dof();
    void reset_link();
    void reset_solution();
    void assign_solution_to_source();
    void add_source_to_solution(double phase);
    void add_source_to_solution(bool both);

    void assign_dirichlet_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets,
                                    fem3d_DomainList* domains);
    void assign_floatingp_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets);
    void assign_neumann_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets);
    void assign_master_slave_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets,
                                       fem3d_DomainList* domains);
    void assign_mortar_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets,
                                 fem3d_DomainList* domains);
    void assign_bem_reference(fem3d_BndcdList* bc, fem3d_FacetList* facets);
    void assign_cond_terminal_reference(fem3d_FacetList* facets);
    void assign_reference(int r, fem3d_FacetList* facets);
    void assign_reference(int d, fem3d_DomainList* domains);
    void assign_reference(fem3d_FacetList* facets);
    void clear_reference();

private:
    void build(fem3d_ElementList* elements, fem3d_PointList* points, int version, int** edge_refs);
};
