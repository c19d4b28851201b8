// The unified mesh: four owned entity lists (nodes, edges, facets, volume
// elements), id maps into them, element counters, and the readers, writers
// and solver-mesh conversions. Status results: 0 success, 1 file not opened,
// then function-specific codes (each declaration says which); problems are
// also printed on standard output. No exceptions of its own.
#pragma once

#include "UniMeshInfo.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class Fem2d_Mesh;
class Fem3d_Mesh;
inline namespace shapel {
class GModel; // geometry library (Shapel)
}
class mesh_Block;
class mesh_BlockList;
class mesh_Edge;
class mesh_EdgeList;
class mesh_Facet;
class mesh_FacetList;
class mesh_Point;
class mesh_PointList;

class UniMesh {
public:
    GModel* model = nullptr;
    mesh_PointList* points = nullptr;   // owned
    mesh_EdgeList* edges = nullptr;     // owned
    mesh_FacetList* facets = nullptr;   // owned
    mesh_BlockList* blocks = nullptr;   // owned
    std::vector<mesh_Point*> point_map; // entity by id, as of the last rebuild
    std::vector<mesh_Edge*> edge_map;
    std::vector<mesh_Facet*> facet_map;
    std::vector<mesh_Block*> block_map;
    double scale = 1.0;
    UniMeshInfo mesh_info;
    int dimension = 0;
    int version = 2;
    int index = 0;

    UniMesh() = default;
    explicit UniMesh(GModel* model_) : model(model_) {}
    // Member-wise: both objects then share the lists (see release_list_hold).
    UniMesh(const UniMesh& other) = default;
    UniMesh& operator=(const UniMesh& other) = default;
    ~UniMesh();

    // Frees the four lists with their entities and clears the four maps.
    void delete_mesh();
    // Forgets the four lists without freeing them.
    void release_list_hold();
    // Deep copy of a source with nodes, edges and facets (and blocks in 3-D);
    // every link of the copy, the nodes' neighbour arrays included, points
    // into the copy.
    void copy(UniMesh* source);

    int NbNodes() const;
    int NbEdges() const;
    int NbFaces() const;
    int NbBlocks() const;
    int getDim() const;
    bool empty() const;
    const UniMeshInfo& GetMeshInfo() const { return mesh_info; }
    mesh_Edge* get_edge_by_points(mesh_Point* a, mesh_Point* b) const;
    mesh_Facet* get_facet_by_points(int n, mesh_Point** nodes) const;

    void Count();
    void SetMeshInfo();
    void rearrange_id();
    void mapid2ptr();
    void scale_mesh();
    void reverse_scale_mesh();
    void triangle_numbering_order();

    // Solver mesh text. writePrbmsh: 2 no node list, 3 a mesh it cannot
    // write as read back (no blocks nor facets, nodes not numbered 0 .. n-1
    // in list order, quadrangles in 2-D, blocks without a written kind).
    int writePrbmsh(const std::string& path, double scale_, bool write_edges);
    // dim 2 or 3; 1 file not opened, 2 malformed file (mesh left empty).
    int readPrbmsh(const std::string& path, int dim, double unused);
    // The 3-D parser; 0 or 2 as readPrbmsh.
    int parse_prbmsh_file(FILE* file);
    int read_nodes(FILE* file, int n);
    int read_elements(FILE* file, int n, int** facet_refs, int** edge_refs);
    void element_numbering_order(int** facet_refs, int** edge_refs, int version_);
    void assign_facet_ref(int** facet_refs);

    // UNV datasets 2411/2412/2477. writeUNV: 2 no node list; readUnvFile:
    // 2 bad node record, 3 bad coordinates, 4 node count mismatch, 5 bad
    // element record (mesh left empty on every failure).
    int writeUNV(const std::string& path, double scale_);
    int readUnvFile(const std::string& path, int dim);

    int writeCOMSOLMesh(const std::string& path, double unused);

    // The mesh of a gmsh model (the library must be initialised); 2 when the
    // model's data cannot be read (mesh left empty).
    int readMeshFromGmshModel(std::string model_name, int dim, int tag);
    int readnodes(std::vector<std::size_t>& node_tags, std::vector<double>& coords);
    int readelements_2d(int entity_tag, std::vector<int>& types,
                        std::vector<std::vector<std::size_t>>& element_tags,
                        std::vector<std::vector<std::size_t>>& node_tags);
    int readelements_3d(int entity_tag, std::vector<int>& types,
                        std::vector<std::vector<std::size_t>>& element_tags,
                        std::vector<std::vector<std::size_t>>& node_tags);
    int assign_edge_ref(int entity_tag, std::vector<int>& types,
                        std::vector<std::vector<std::size_t>>& element_tags,
                        std::vector<std::vector<std::size_t>>& node_tags);
    int assign_facet_ref(int entity_tag, std::vector<int>& types,
                         std::vector<std::vector<std::size_t>>& element_tags,
                         std::vector<std::vector<std::size_t>>& node_tags);
    void element_numbering_order();

    // Solver meshes: 0, or 2 when the lists are absent, empty or have an
    // empty slot (the solver mesh is then left empty).
    int setup_fem_mesh(Fem2d_Mesh* mesh);
    int setup_fem_mesh(Fem3d_Mesh* mesh);
    // Replaces (and frees) this mesh's nodes, edges and facets by copies of
    // a 2-D solver mesh; 2 when it is incomplete (mesh left empty).
    int import_fem2d_mesh(Fem2d_Mesh* mesh);
    int mapid2ptr_byfemmesh(Fem2d_Mesh* mesh);
};
