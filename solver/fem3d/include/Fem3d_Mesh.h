// One 3-D mesh: its point, edge, facet and element lists, boundary panels,
// domains and circuit unknowns, the length unit and the bounding box, with
// the mesh text readers and writers. The solvers and Gridova read the
// members directly, so their order is fixed.
//
// The mesh owns its lists (released by delete_mesh, which nulls each
// member) and the part meshes from index 2 on. A copy is a view: it shares
// the lists and releases nothing.
#pragma once

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class Fem3d_Sys;
class fem3d_BndcdList;
class fem3d_DomainList;
class fem3d_EdgeList;
class fem3d_ElementList;
class fem3d_FacetList;
class fem3d_Motion;
class fem3d_PanelList;
class fem3d_Point;
class fem3d_PointList;
class fem3d_Solution;
class fem3d_SourceList;
class fem_CircuitList;

class Fem3d_Mesh {
public:
    Fem3d_Sys* sys = nullptr; // not owned
    fem3d_PointList* points = nullptr;
    fem3d_EdgeList* edges = nullptr;
    fem3d_FacetList* facets = nullptr;
    fem3d_ElementList* elements = nullptr;
    fem3d_PanelList* panels = nullptr;
    fem3d_DomainList* domains = nullptr;
    fem_CircuitList* circuit_list = nullptr;
    std::vector<Fem3d_Mesh*> part_meshes; // entries from index 2 on are owned
    double scaling_factor = 1.0;          // metres per problem unit
    std::string unit;
    bool scaled = false;
    double** port_edge_values = nullptr; // not owned
    int num_elements_show = 0;
    int num_points_show = 0;
    int geometry_order = 1;
    int subproblem = -1;
    double xmin_ = 0.0;
    double xmax_ = 0.0;
    double ymin_ = 0.0;
    double ymax_ = 0.0;
    double zmin_ = 0.0;
    double zmax_ = 0.0;
    int part_first_point = 0;
    int part_first_edge = 0;
    int part_first_facet = 0;
    int version = 1;          // mesh file version: 2 and above carry edge references
    int edge_list_builds = 0; // edge lists require_edges has built
    // The file's nonzero edge references of a read that left the edge list
    // out: element id, reference column, reference.
    std::vector<std::array<int, 3>> deferred_edge_refs;
    // A read that left the edge list out keeps only the facets with a file
    // reference (the facets of boundary conditions, sources and panels):
    // they carry the ids of the whole list, count is the whole list's, and
    // the other elements' facet slots stay null until require_facets.
    bool facet_list_partial = false;
    int facet_list_builds = 0; // whole facet lists require_facets has built

    Fem3d_Mesh() = default;
    Fem3d_Mesh(const Fem3d_Mesh& other);
    Fem3d_Mesh& operator=(const Fem3d_Mesh& other);
    ~Fem3d_Mesh();

    double xmin() const { return xmin_; }
    double xmax() const { return xmax_; }
    double ymin() const { return ymin_; }
    double ymax() const { return ymax_; }
    double zmin() const { return zmin_; }
    double zmax() const { return zmax_; }
    void set_xmin(double v) { xmin_ = v; }
    void set_xmax(double v) { xmax_ = v; }
    void set_ymin(double v) { ymin_ = v; }
    void set_ymax(double v) { ymax_ = v; }
    void set_zmin(double v) { zmin_ = v; }
    void set_zmax(double v) { zmax_ = v; }
    // Length of the bounding box's diagonal.
    double feature_size() const;
    // Millimetres to the problem unit: coordinates and bounds times
    // 0.001 / scaling_factor.
    void scale_mesh();

    // Releases every list and the circuit list and nulls the members.
    void delete_mesh();
    // Releases the entity and panel lists; domains and circuits stay.
    void delete_mesh_structure();
    void delete_part_meshes();
    void reset_pointers();

    // The edge list, built once by the reader's builder when the read left it
    // out (the facets take their edges as the reader would have given them).
    fem3d_EdgeList* require_edges();
    // The whole facet list, built once by the reader's builder when the read
    // kept only the referenced, boundary and interface facets: those stay
    // (with their ids, states and the records pointing to them), the others
    // come in with the ids, sides, edges and side domains an eager read
    // gives them. The roads and queries that use facets ask for it first.
    fem3d_FacetList* require_facets();
    void rebuild_neighbour_edges();
    void rebuild_neighbour_facets();

    // Adds the mirror image of the mesh in the plane z = 0: points off the
    // plane, edges, facets, domains (one mirror each) and elements; points
    // on the plane are shared by both halves.
    void copy_mesh_reflection();
    // With sliding-boundary entries in list: the elements of moving domains
    // switch from the interface's points, edges and facets to their images.
    void link_mortar_slave(fem3d_BndcdList* list);
    // in_moving_part on the vertices of the elements of the moving domains,
    // except on facets shared with domain `domain`; every label ends at 0.
    void mark_points_inside_mv_domain(int domain, std::vector<int> moving_domains);
    // Exchanges the k-th and (n - 1 - k)-th of the n elements of `domain`
    // (k < n / 3): ids, list places and the entries of the four tables
    // (indexed by element id); prints "error" for an id out of place.
    void modify_element_order(int domain, int** tables);

    // Remeshing of moving parts, through the geometry library's seam
    // (mesh/detail/remesh_seam.h; region tag = domain + 1). Without the
    // geometry library every call that reaches the model raises
    // yException3D (11, 0) naming it; what the model or a step cannot do
    // raises yException3D (11, 25) with the mesh as before the call.
    //
    // The remesh domain's entities (its elements and every point, edge and
    // facet of their closure) become the tail of each list: part_meshes[0]
    // is a view on the fixed part before them, part_meshes[1] a view on the
    // domain as first meshed, entries from 2 on the step meshes (owned).
    // Reorders the mesh, keeps the two views, marks the moving points and
    // rebuilds the panels. A domain without elements is refused.
    void prepare_remesh(Fem3d_Sys* sys, int domain, std::vector<int> domains);
    // Reorders the model's mesh so that `domain` comes last, writes it over
    // path (and path + ".unv") and refills this mesh from it; without such
    // a region prints "\n Can't find face by tag = %d \n" and returns.
    void reassembly_model_mesh_to_shift_selected_domain_to_end(int domain, const char* path);
    // The two views of part_meshes (after the reordering); part_first_point,
    // part_first_edge and part_first_facet become the smallest ids of the
    // domain's closure. Returns 0.
    int store_part_mesh_before_remesh(int domain);
    // Meshes `domain` again and writes the model's mesh to path and
    // path + ".unv"; without the region prints "\n Can't find region by
    // tag = %d \n".
    void remesh_domain(int domain, const char* path);
    // Splices part in as the mesh of `domain`: the lists end with the fixed
    // part again, the fixed entities that pointed into the old part point
    // to part's entities of the same ids (edges and facets found by their
    // points), and part's lists are appended, their entities numbered on
    // from the fixed part's (points keep the ids they came with for the
    // next splice). Everything is mapped before
    // anything changes: an entity without a counterpart raises (11, 25)
    // naming it and leaves the mesh as it was. Nothing happens before
    // prepare_remesh.
    void replace_part_mesh(Fem3d_Mesh* part, int domain);
    // One step of the first motion when it is a rotation (translation): the
    // moving regions of the model and the moving points turned (shifted),
    // the magnets of the moving domains turned with them, the domain
    // remeshed into "part_mesh_<step>.prbmsh" of the project folder (in the
    // unit the reader takes a mesh file in, as the mesh file prepare_remesh
    // writes), the new part kept in part_meshes and spliced in. Other
    // motions: nothing.
    void try_remesh_rotation(Fem3d_Sys* sys, int domain, std::vector<int> domains, double angle,
                             int step);
    void try_remesh_translation(Fem3d_Sys* sys, int domain, std::vector<int> domains, double dx,
                                double dy, double dz, int step);
    // The first moving region's own mesh moved by (a, b, c), the domain
    // remeshed and the part spliced in (kept by this mesh, not listed in
    // part_meshes). An empty `domains` is refused.
    void try_remesh(Fem3d_Sys* sys, int domain, std::vector<int> domains, double a, double b,
                    double c, int step);
    // Every point with in_moving_part turned by angle (radians) about the
    // unit axis through centre, or moved by (dx, dy, dz).
    void rotate_mesh_movepart_inside(double angle, fem3d_Point* centre, double* axis);
    void translate_mesh_movepart_inside(double dx, double dy, double dz);
    // The moving points (and the moving domains' magnets) turned by angle
    // (shifted by (dx, dy, dz)), then part_meshes[index] spliced in; index
    // 1 is the first mesh. index 0 is refused; an index past the parts
    // throws std::out_of_range ("invalid vector<T> subscript").
    void restore_mesh_rotate(int domain, double angle, fem3d_Point* centre, double* axis,
                             int index);
    void restore_mesh_translation(int domain, double dx, double dy, double dz, int index);
    // Every point with an `initial` copy takes back its coordinates.
    void restore_moved_mesh();
    // Turns the moving part of `motion` by angle (radians) about its axis
    // through its reference point without remeshing: every vertex of its
    // domains' elements once (keeping an `initial` copy of its first
    // position), the normals of their facets on "Absorbing" boundaries of
    // the system's list, and, with sources, the magnets of its domains.
    // Directions (normals, magnetisations) turn about the axis alone.
    void update_mesh_rotation(fem3d_Motion* motion, double angle, fem3d_SourceList* sources);
    // prepare_remesh, then the parts of steps 1 .. count - 1 read back from
    // "part_mesh_<s>.prbmsh" of the project folder into part_meshes (ids
    // raised to continue the mesh's numbering, coordinates scaled into the
    // model's unit as the reader scales a mesh file); none is spliced in.
    // A file that cannot be opened returns 1 with the parts of this call
    // released.
    int restore_part_meshes(Fem3d_Sys* sys, int count, int domain, std::vector<int> domains);
    // The model's working mesh of the steps dropped and its first mesh made
    // current again; the arguments are not used.
    void recover_unimesh(Fem3d_Sys* sys, int, int);
    void recalculate_num_elements_show();
    void restore_show_setting();
    void point_solution_array(fem3d_Solution* s);

    // A line of the mesh text form, ";" comment lines skipped, without its
    // line end, into a 256-character buffer; empty at the end of the file.
    // A line longer than 254 characters throws yException3D (3, 1050015).
    static void get_string(FILE* file, char* line);
    // The next word of line from position as an integer ("{" reads as 0) or
    // a number; next receives the position after it. No word throws.
    static int get_integer(const char* line, int position, int* next);
    static double get_double(const char* line, int position, int* next);
    // count element lines of the mesh text form into the rows of vertices:
    // row = element number, which must lie below count; each row holds the
    // element's vertices (up to 8). A vertex above the point count or an
    // unknown element word throws yException3D.
    void read_elements(FILE* file, int count, int** vertices);
    // The element vertices of the system's mesh file ("Element" section),
    // rows by element number below the mesh's element count (the file's
    // count when the mesh has no elements). An unopenable file throws
    // yException3D (1, 1) naming it.
    void read_original_mesh(int** vertices);
    // The 4-node tetrahedra of a UNV mesh file, rows in file order, at most
    // the mesh's element count of them when it has elements. Labels below 0
    // or missing from the node dataset throw yException3D (3, 1010002).
    void read_original_mesh_unv(int** vertices);

    // Text dumps "<base>_old.prb", "<base>_new.prb" and "<base>_new.msh".
    void write_old_prb(const char* base);
    void write_new_prb(const char* base);
    void write_msh(const char* base);
    void write_header_prb(FILE* file, const char* title);
    void write_nodes_prb(FILE* file);
    void write_nodes_msh(FILE* file);
    void write_old_elements_prb(FILE* file);
    void write_new_elements_prb(FILE* file);
    void write_elements_msh(FILE* file);
    void write_boundary_prb(FILE* file);
    void write_domain_prb(FILE* file);
    void write_material_prb(FILE* file);

private:
    void read_element_rows(FILE* file, int count, int n_rows, int** vertices);
    // Part 1 back in the lists when a step part is spliced in (so that
    // freeing the step parts frees nothing the lists still hold).
    void splice_first_part_back();

    bool owns_ = true;
    int remesh_domain_ = -1;            // the domain of the views
    Fem3d_Mesh* spliced_ = nullptr;     // the part the lists end with
    std::vector<Fem3d_Mesh*> unlisted_; // try_remesh's parts (owned)
    // The geometry library's ids of spliced points renumbered after the
    // fixed part.
    std::map<const fem3d_Point*, int> model_ids_;
};
