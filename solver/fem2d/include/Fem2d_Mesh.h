// The 2-D triangle mesh: point, edge and triangle lists, boundary lines,
// regions and the part meshes of a remeshed model. The mesh owns its lists
// and the part meshes from index 1 on; it cannot be copied.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

class fem2d_Domain;
class Fem2d_Sys;
class fem2d_DomainList;
class fem2d_Edge;
class fem2d_EdgeList;
class fem2d_LineList;
class fem2d_Point;
class fem2d_PointList;
class fem2d_Solution;
class fem2d_Triangle;
class fem2d_TriangleList;

namespace KOR {
class ILogger;
}

class Fem2d_Mesh {
public:
    bool refine_flag = false;
    fem2d_Point* work_point = nullptr;
    fem2d_Edge* work_edge1 = nullptr;
    fem2d_Edge* work_edge2 = nullptr;
    bool refine_static = false;
    bool refine_moving = false;
    fem2d_PointList* points = nullptr;
    fem2d_EdgeList* edges = nullptr;
    fem2d_TriangleList* triangles = nullptr;
    fem2d_LineList* lines = nullptr;
    fem2d_DomainList* domains = nullptr;
    std::vector<Fem2d_Mesh*> part_meshes; // entries from index 1 on are owned
    std::vector<Fem2d_Mesh*> reserved_list;
    double unit = 1.0; // scaling multiplies coordinates by 0.001 / unit
    std::string unit_name;
    int shown_count = 0;
    bool scaled = false;
    double xmin_ = 0.0;
    double xmax_ = 0.0;
    double ymin_ = 0.0;
    double ymax_ = 0.0;
    int part_first_point = 0;
    int part_first_edge = 0;
    // Per step of a mesh-deformation motion (entry 0 before the first step):
    // each point with its x and y after the step. The points are the mesh's.
    std::vector<std::vector<std::pair<fem2d_Point*, std::vector<double>>>> stored_positions;
    // A read for a road that needs no interior edge keeps only the edges on
    // the outer boundary, between two domains or with a file reference: they
    // carry the ids of the whole list, count is the whole list's, and the
    // other triangle slots stay null until require_edges.
    bool edge_list_partial = false;
    int edge_list_builds = 0; // whole edge lists require_edges has built

    Fem2d_Mesh() = default;
    Fem2d_Mesh(const Fem2d_Mesh&) = delete;
    Fem2d_Mesh& operator=(const Fem2d_Mesh&) = delete;
    ~Fem2d_Mesh();

    double xmin() const { return xmin_; }
    double xmax() const { return xmax_; }
    double ymin() const { return ymin_; }
    double ymax() const { return ymax_; }
    void set_xmin(double v) { xmin_ = v; }
    void set_xmax(double v) { xmax_ = v; }
    void set_ymin(double v) { ymin_ = v; }
    void set_ymax(double v) { ymax_ = v; }
    // Diagonal of the bounding box: the length scale of geometric tolerances.
    double feature_size() const;

    // Deletes the point, edge, triangle, region and line lists with their
    // records and clears the pointers.
    void delete_mesh();
    // Deletes the part meshes from index 1 on and empties the vector.
    void delete_part_meshes();
    // Deletes the point, edge and triangle lists; keeps the mesh record.
    void delete_mesh_structure();
    // Clears the point, edge and triangle pointers without freeing them (for
    // a mesh whose lists belong to another mesh).
    void reset_pointers();

    // Moved copies of the points of every domain with a motion link: each
    // vertex gets one `moved` point (the previous ones are dropped) holding
    // fem2d_Point::rotation (angle, cx, cy) or translation (dx, dy) of its own
    // position, and has_moved; the arguments are totals, not increments.
    void rotate_mesh(double angle, double cx, double cy);
    void translate_mesh(double dx, double dy);
    // Reluctivity of the included triangles of nonlinear domains from |B|
    // (curl at vertex 0, divided by unit^2) on the material's B-H spline 0;
    // 3.1e9 above 12. A missing spline or solution throws yException2D(1, 1).
    void update_nonlinear_mu(fem2d_Solution* solution);
    // Shows only the triangles of force-computation domains and counts them.
    void hide_static_domains_deformation();
    // The domain's boundary points in point-list order: end points of the
    // edges of its triangles that lie on the outer boundary or between it
    // and another domain. Uses and clears the points' label.
    std::vector<fem2d_Point*> get_bnd_pt_on_face(fem2d_Domain* domain);
    // Sets on_moving_part on the corners of every triangle of the domains
    // (pointer comparison); a set flag stays.
    void mark_points_on_mv_domain(std::vector<fem2d_Domain*> domains);
    // Swaps the tail part of the lists (from the part's first point, edge
    // and triangle ids on) for `part`, whose numbering continues this
    // mesh's; references to replaced entities are redirected to the part's,
    // whose triangles get the domain of id a and are shown when the removed
    // part was. The removed entities are unlinked, not freed. A part that
    // does not continue the numbering throws yException2D(1, 1) before
    // anything changes.
    void replace_part_mesh(Fem2d_Mesh* part, int a);

    // Translates, at most once each, the vertices of the triangles of one
    // domain by (dx, dy); every point's has_moved is false afterwards.
    void translate_mesh_part(int domain_id, double dx, double dy);
    // Coordinates and bounding box times 0.001 / unit (model units to metres
    // per millimetre); reverse_scale_mesh divides the coordinates back.
    void scale_mesh();
    void reverse_scale_mesh();

    // Every triangle shown; shown_count = the list's count.
    void restore_show_setting();
    // Every triangle shown; shown_count = the number of triangles walked.
    void recalculate_num_triangles_show();

    // First triangle in list order whose sub-areas around point sum to its
    // area within tolerance (an absolute area); found is left unchanged when
    // none qualifies.
    void find_element_containing_point(fem2d_Point* point, fem2d_Triangle*& found,
                                       double tolerance);
    // Smallest positive triangle area (1e10 when there is none); prints each
    // new minimum.
    double get_min_area_element();
    // First edge of the list joining a and b in either order, or null.
    fem2d_Edge* find_edge_by_points(fem2d_Point* a, fem2d_Point* b);
    // Rebuilds every point's neighbour-edge array from the edge list: each
    // edge is registered at both of its end points.
    void rebuild_neighbour_edges();
    // The whole edge list, built once by the reader's builder when the read
    // kept only the boundary, interface and referenced edges: those stay
    // (with their states and the records pointing to them), the others come
    // in as an eager read makes them. Every road but the plain nodal
    // vector-potential solve asks for it before it starts.
    fem2d_EdgeList* require_edges();

    // ---- remeshing of moving parts (Fem2d_Mesh_remesh.cpp) ----
    // The geometry and mesh libraries are reached through one seam
    // (mesh/detail/geometry_seam.h); without them every call that needs the
    // geometry model throws yException2D (11, 0) naming the geometry library.

    // Deletes stale parts, reorders the model's mesh with face a + 1 last and
    // rebuilds this mesh from it, stores part 0 (a view of the tail) and
    // marks the points that move with the moving domains.
    void prepare_remesh(Fem2d_Sys* sys, int a, std::vector<int> moving_ids);
    // One step: the moving faces and points shifted by (dx, dy), face a + 1
    // remeshed and written to "part_mesh_<step>.prbmsh" (and ".unv") in the
    // project folder, the new part linked in. That file, and the mesh file
    // prepare_remesh writes, hold the unit the reader takes a mesh file in
    // (millimetres, the model's unit under "mode" 2).
    void try_remesh(Fem2d_Sys* sys, int a, std::vector<int> moving_ids, double dx, double dy,
                    int step);
    // Shifts the moving points by (dx, dy) and links part `index`; a part
    // that is not there raises the geometry library's not-available error.
    void restore_mesh(int a, double dx, double dy, int index);
    // Drops the geometry model's working mesh (arguments not used).
    void recover_unimesh(Fem2d_Sys* sys, int, int);
    // prepare_remesh, then the parts of steps 1 .. count - 1 read back from
    // their files (scaled into the model's unit as the reader scales a mesh
    // file): 0 when all were read, 1 at the first missing one (the parts
    // read so far stay).
    int restore_part_meshes(Fem2d_Sys* sys, int count, int a, std::vector<int> moving_ids);
    void reassembly_model_mesh_to_shift_selected_domain_to_end(int a, const char* path,
                                                               bool keep_current);
    void remesh_domain(int a, const char* path);
    // Part 0: a view of the triangles from the first of domain a on, with
    // the edges and points from the smallest ids they use. Returns 0.
    int store_part_mesh_before_remesh(int a);
    // inside_moving_part on the points of the moving domains but those on
    // their interface with domain a.
    void mark_points_inside_mv_domain(int a, std::vector<int> moving_ids);
    void translate_mesh_movepart_inside(double dx, double dy);
    // Shifts the points on the interface of domains a and b.
    void translate_boundary_points_back(int a, int b, double dx, double dy);

    // ---- adaptive refinement (Fem2d_Mesh_refine.cpp) ----
    // Longest-edge bisection around the force-computation domains:
    // refine_static refines a band outside them, refine_moving inside
    // them (with the element error estimate in refine_error). New points,
    // edges and triangles are appended with the next ids; bisected edges
    // leave the edge list (kept alive until the mesh goes) and the edges
    // are renumbered; neighbour-edge arrays are rebuilt. A bisected slave
    // edge of a matching boundary bisects its master edge, and the halves
    // and midpoints are linked slave to master.

    // One pass of three rounds (factors 1, 1.5, 1.8 of the mean
    // indicator); returns 0 after refining, 1 when nothing was refined.
    int mesh_adaptive(Fem2d_Mesh* unused);
    // refine_error of every triangle from the distance of its
    // angle-weighted centre; prints " radius=%f\n" in either mode;
    // returns 1 when there is no force-domain radius, else 0.
    int tri_dif_energy_weighted(double unused);
    // Flags the triangles above factor times the mean |indicator| in the
    // mode's domains and marks their longest edges; 1 when none.
    int tri_edge_to_refine(double factor);
    // Walks the longest-edge path from start (limit < 0: no bound) and
    // bisects its terminal edge (with its matching partner); 0 when the
    // terminal edge was start itself, else 1.
    int tri_list_ELEB(fem2d_Edge* start, int limit);
    // Splits edge at its midpoint with its one or two side triangles; the
    // caller marks edge -1.
    void tri_edge_bisection(fem2d_Edge* edge);
    // Swaps the shared edge of same-region triangle pairs that fail the
    // circumcircle test, until no pass swaps (at most the edge count).
    void rearrange_edge_basedon_triangle_quality(Fem2d_Mesh* mesh, KOR::ILogger* unused);

private:
    std::unique_ptr<Fem2d_Mesh> part_view_; // part 0 of part_meshes
    // Edges a refinement pass took out of the edge list; other records
    // (boundary lines, matching pairs) may still point at them.
    struct EdgeDelete {
        void operator()(fem2d_Edge* e) const;
    };
    std::vector<std::unique_ptr<fem2d_Edge, EdgeDelete>> retired_edges_;
    void retire_bisected_edges();
    void link_split_halves(fem2d_Edge* slave_half, fem2d_Edge* master_halves[2], double factor);
    void release_part_view();
};

// Edge a -> b from a's neighbour edges, else b -> a from b's; null when the
// arrays hold neither.
fem2d_Edge* find_edge_between_points(fem2d_Point* a, fem2d_Point* b);
