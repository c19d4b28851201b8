// The mesh's triangles as a singly linked chain. The list record owns
// nothing; delete_triangle_list frees the triangles.
#pragma once

class Fem2d_Mesh;
class fem2d_BndcdList;
class fem2d_CircuitList;
class fem2d_DomainList;
class fem2d_Solution;
class fem2d_SolutionList;
class fem2d_Triangle;

class fem2d_TriangleList {
public:
    fem2d_Triangle* head = nullptr;
    fem2d_Triangle* tail = nullptr;
    fem2d_Triangle** self = &head;
    fem2d_Triangle** tail_ref = &tail;
    int* count_ref = &count;
    int array_size = 0; // cells the per-triangle output arrays hold
    int count = 0;
    int excluded_count = 0;

    fem2d_TriangleList() = default;
    fem2d_TriangleList(const fem2d_TriangleList&) = delete;
    fem2d_TriangleList& operator=(const fem2d_TriangleList&) = delete;
    ~fem2d_TriangleList() = default;

    // Deletes every triangle; head, tail and count are left to the caller.
    void delete_triangle_list();
    // Puts each triangle's vertices in ascending id order; edge slots follow
    // (edge 0 joins vertices 0-1, edge 1 0-2, edge 2 1-2).
    void triangle_points_reorder();
    // Edge k of the i-th triangle in list order gets reference refs[k][i].
    void assign_edge_ref(int** refs);
    // Sets every triangle's area and prints the range of its quality.
    void triangle_quality_print();
    void reassign_id_from_0();
    // Destroys the triangles from the first one of domain_number to the end.
    void remove_part_related_to_domain(int domain_number);
    // Cuts the list between the triangles with ids n-1 and n; shown takes the
    // first cut triangle's flag. The cut triangles are unlinked, not freed.
    void remove_part(int n, bool& shown);
    // As remove_part, the cut triangles becoming target's triangle list;
    // shown is set when the first of them is shown, else left unchanged.
    void move_part_to_mesh_tobe_replaced(int n, Fem2d_Mesh*& target, bool& shown);
    // Splits the mesh along each mortar interface of bc whose points and
    // edges were duplicated: triangles outside the mortar master regions
    // move onto the twins; the master side keeps the interface's own points
    // and edges. The domain list is not read.
    void link_mortar_slave(fem2d_DomainList* domains, fem2d_BndcdList* bc);

    // Binds every triangle to the domain of its number and flags the
    // triangles whose material takes no part in the problem type (0: the
    // conductors, 1: the non-conductors, 16 and 17: massless materials, 15:
    // no stiffness, 16: also the non-conductors, 11: domains without heat
    // computation); excluded_count counts them. A number without a domain
    // prints and throws yException2D(1, 1); a domain whose material the test
    // needs but lacks throws yException2D(1, 1) as well.
    void triangle_domain_identification(fem2d_DomainList* domains, int problem_type);
    // is_conductor := the domain material's "SIGMA" is not 0. Needs bound
    // domains with materials (yException2D(1, 1) otherwise).
    void conductor_identification();
    // Triangles of nonlinear domains with a reluctivity table: nu := sample k
    // of the table when nu < 0, else nu.
    void set_temp_permeability(int k, double nu);
    // A new reluctivity table of n samples for every included triangle of a
    // nonlinear domain (the previous table is freed).
    void init_nu_table_nonlinear_domain(int n);
    // Adds each triangle's area to the related area of the circuit its
    // domain is bound to, then marks the list's areas as ready. Triangle
    // areas must have been computed.
    void calc_circuits_related_conductor_area(fem2d_CircuitList* circuits);

    // Flux-density extrema of the core-loss triangles, B taken at vertex 0
    // (two_form_field) and divided by length_scale^2. Calc_maxB raises max_b
    // over every solution of the list; Calc_maxB_test raises max_b (with Bx,
    // By at the maximum) and the maxima of |Bx|, |By|, |Br|, |Bt| about the
    // origin for one solution; Calc_maxB_localmax sets max_b where |B| of
    // a solution between two others is a strict local maximum in time, or
    // everywhere for a solution without neighbours. A solution without nodal
    // values throws yException2D(1, 1).
    void Calc_maxB(fem2d_SolutionList* solutions, double length_scale);
    void Calc_maxB_test(fem2d_Solution* s, double length_scale);
    void Calc_maxB_localmax(fem2d_Solution* s, double length_scale);
};
