// The 2-D geometry model of a run: vertex, edge and face tables indexed by
// the geometry library's tags, null where no entity has a tag. The model owns
// every entity in its tables and deletes each once; it does not own its mesh.
// A copy duplicates the entities (links between them point to the
// duplicates, links to mesh objects are shared), so copy and source are
// destroyed independently; the mesh objects keep pointing at the source's.
#pragma once

#include <string>
#include <vector>

class Fem2d_Mesh;
class geo2d_Edge;
class geo2d_Face;
class geo2d_Vertex;

class geo2d_Model {
public:
    std::string name;
    Fem2d_Mesh* mesh = nullptr;          // not owned; set by the creator
    std::vector<geo2d_Vertex*> vertices; // by tag, owned
    std::vector<geo2d_Edge*> edges;      // by tag, owned
    std::vector<geo2d_Face*> faces;      // by tag, owned

    geo2d_Model() : geo2d_Model(0, 0, 0) {}
    geo2d_Model(int nv, int ne, int nf);
    geo2d_Model(const geo2d_Model& m);
    geo2d_Model& operator=(const geo2d_Model& m);
    virtual ~geo2d_Model();

    // Tables of nv + 1, ne + 1 and nf + 1 slots; new slots are null, kept
    // slots keep their entities, entities in slots cut off are deleted.
    void set_geo_num(int nv, int ne, int nf);
    // Store the entity at its tag (the table grows to tag + 1 when shorter),
    // replacing without deleting, and make this model its model. A null
    // entity or a negative tag stores nothing.
    void add_vertex(geo2d_Vertex* v);
    void add_edge(geo2d_Edge* e);
    void add_face(geo2d_Face* f);
    // The entity with that tag, or null.
    geo2d_Vertex* get_vertex_by_tag(int tag);
    geo2d_Edge* get_edge_by_tag(int tag);
    geo2d_Face* get_face_by_tag(int tag);
    // Delete every entity (vertices, then edges, then faces; one stored in
    // two slots once) and empty the tables.
    void delete_geo();

private:
    void copy_entities(const geo2d_Model& m);
};
