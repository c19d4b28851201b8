// The boundary-element surface mesh: the facets of the boundary panels with
// their points and edges, chained through the entities' boundary-element
// links (bem_next) and numbered by their bem_id, a length scale to metres,
// per-facet sizes and the edge marks of the edge-unknown formulations.
//
// A mesh gathered from a finite-element mesh reuses that mesh's entities
// and owns only its lists and arrays; a mesh read from the "SurfaceMesh"
// part of a mesh file owns its points, edges and facets as well.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

class Fem3d_Mesh;
struct bem_Layout;
class fem3d_BemBoundary;
class fem3d_BndcdList;
class fem3d_DomainList;
class fem3d_Edge;
class fem3d_EdgeList;
class fem3d_Facet;
class fem3d_FacetList;
class fem3d_PanelList;
class fem3d_Parser;
class fem3d_Point;
class fem3d_PointList;

class bem_Mesh {
public:
    char* name = nullptr; // owned
    int n_points = 0;
    int n_edges = 0;
    int n_facets = 0;
    double length_scale = 1.0; // mesh units to metres
    int gauge = 0;             // the problem's "EPGauge"
    fem3d_PointList* points = nullptr;
    fem3d_EdgeList* edges = nullptr;
    fem3d_FacetList* facets = nullptr;
    fem3d_Point** point_array = nullptr; // optional: points by index
    double* facet_sizes = nullptr;       // by facet bem_id: the longest edge
    fem3d_PanelList* panels = nullptr;   // not owned
    int* edge_flags = nullptr;
    int spanning_tree_count = 0;
    int* spanning_tree_mark = nullptr; // one per edge; null until marked
    int* edge_kinds = nullptr;         // one per edge; null until marked

    bem_Mesh() = default;
    bem_Mesh(const bem_Mesh&) = delete;
    bem_Mesh& operator=(const bem_Mesh&) = delete;
    ~bem_Mesh();

    // Gathers the facets of the volume mesh whose reference is one of the
    // ids of the chain from first (the boundary-element entries), in id
    // order, with their points and edges in mesh order, numbered from 0 in
    // bem_id and chained through bem_next; the length scale becomes the
    // mesh's scaling factor. The entities stay the volume mesh's.
    void build_bem_mesh(const fem3d_BemBoundary* first, Fem3d_Mesh* mesh);
    // The facets' outer normals; with a name beginning "esbem_capa" each is
    // turned towards a reference point above or below its first vertex
    // (problems of fewer than three materials).
    void orient_normals();
    // The facets' outer normals and, per panel, the outward normals of its
    // two domains, the reference domain chosen by the domains' name kinds
    // ("metal" 0, "dielectric" 1, "void" or none 3, others 0; the lower
    // kind, side 1 on a tie); a panel with void or nothing on both sides is
    // reported and oriented with side 1 as reference.
    void orient_normals_multidomain(fem3d_DomainList* domains);
    // The longest edge of every facet, at its bem_id.
    void set_facet_sizes();
    // Every facet of the chain (as many as the mesh counts): its angles and
    // its scalar-potential basis (with its area).
    void initiation_facets();
    // Surface-only meshes: one edge per distinct pair of facet points (lower
    // surface number first, numbered in order of appearance), each facet
    // linked to its three edges and each edge to its one or two facets.
    void build_surface_edges(fem3d_FacetList* facet_list, fem3d_PointList* point_list);
    // Every edge outside the Neumann boundaries of conditions expressed as a
    // signed sum of tree branches. A facet whose relation cannot eliminate a
    // branch throws yException3D (3, 1050031) naming the facet.
    void build_spanning_tree(fem3d_BndcdList* conditions);
    // The distance below which a point lies in a plane through the origin:
    // a billionth of the mesh's largest coordinate.
    double plane_tolerance() const;
    // With x = y + a z: frees a branch of x's expression that y and z do not
    // hold and returns it, or null.
    fem3d_Edge* find_redundant_branch(fem3d_Edge* x, fem3d_Edge* y, fem3d_Edge* z, int a);
    // Replaces branch b by its expression wherever it occurs.
    void substitute_branch(fem3d_Edge* b);

    // Marks the edges that carry unknowns (mark 1) and counts them; a facet
    // whose edges are all marked 0 already frees nothing. A second call only
    // prints that the marks are set.
    void set_spanning_tree_mark();
    // The facets of the boundary-element chain from the first, as many as
    // the mesh counts (a panel's mesh is a stretch of a longer chain).
    std::vector<fem3d_Facet*> facet_chain() const;
    // n image copies of every facet of the chain (kind -2: rotated by 180
    // degrees about z; 4: the sign patterns of x and y; 0: rotations by
    // multiples of 90 degrees about z; any other: unchanged; z negated
    // from image 4 on except for kind -2). The mesh owns them; a second
    // call replaces them.
    void build_image_facets(int n, int kind);
    // The image copies of facet f, or null when none were built.
    fem3d_Facet* const* images_of(const fem3d_Facet* f) const;
    int image_count() const { return image_count_; }
    // With point functions in the layout: the points' dof numbers 0 .. n-1
    // in list order (through the point array when there is one).
    void number_points(bem_Layout layout);
    // The legacy VTK file of the facets with their charge and the points with
    // their potential; a file that does not open is reported and skipped.
    void write_vtk(const char* path);

private:
    friend class fem3d_Parser;

    bool owns_entities_ = false;
    int image_count_ = 0;
    std::vector<std::unique_ptr<fem3d_Point>> image_points_;
    std::vector<std::unique_ptr<fem3d_Facet>> image_facets_;
    std::unordered_map<const fem3d_Facet*, std::vector<fem3d_Facet*>> images_;
};
