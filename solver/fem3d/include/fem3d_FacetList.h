// The facets of a 3-D mesh, chained by `next` with ids 0 .. count - 1, built
// from the elements by build_facet_list, with the facet-indexed value
// arrays of a solve (linked in by the solution record, not owned). The list
// owns its facets (released by delete_facet_list). Lists are not copied.
#pragma once

class fem3d_BndcdList;
class fem3d_ElementList;
class fem3d_Facet;
class fem3d_PointList;

class fem3d_FacetList {
public:
    fem3d_Facet* head = nullptr;
    fem3d_Facet* tail = nullptr;
    int count = 0;
    int n_link = 0;
    fem3d_Facet** head_ref = &head;
    fem3d_Facet** tail_ref = &tail;
    int* count_ref = &count;
    double** solution = nullptr;  // the solution's pair of facet arrays
    double** solution2 = nullptr; // the pair of imaginary parts
    double* value0 = nullptr;
    double* value1 = nullptr;

    fem3d_FacetList() = default;
    fem3d_FacetList(const fem3d_FacetList&) = delete;
    fem3d_FacetList& operator=(const fem3d_FacetList&) = delete;
    ~fem3d_FacetList() = default;

    // Makes every element facet once (triangle keys sorted by point id,
    // hexahedron quadrilaterals in table order), fills the elements' facet
    // slots and both element links and the outer normals of boundary facets;
    // centres are made on request (center_point_set). Hexahedra presenting a
    // shared facet in opposite order throw yException3D (7, 1050013).
    void build_facet_list(fem3d_ElementList* elements, fem3d_PointList* points);
    void build_facet_list_appended(fem3d_ElementList* elements, fem3d_PointList* points);
    // Frees every facet with what it owns; head, tail and count stay.
    void delete_facet_list();
    fem3d_Facet* duplicate(fem3d_Facet* f, int ref);
    void append(fem3d_FacetList* other);
    void copy(fem3d_FacetList* other);
    void reassign_id_from_0();
    int get_max_ref() const;
    void remove_part(int first);
    void reset_dof();
    void reset_solution();

    void assign_reference(int r, int d, fem3d_ElementList* elements);
    void assign_dirichlet_reference(fem3d_BndcdList*, fem3d_ElementList*) {}

private:
    void build(fem3d_ElementList* elements, fem3d_PointList* points);
};
