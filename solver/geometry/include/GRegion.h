// Volume entity: its oriented boundary surfaces, embedded surfaces, curves
// and vertices, and the blocks, inner facets and inner edges of the current
// mesh inside it. It owns none of them; deleteInsideMesh frees the inner mesh.
#pragma once

#include "GEntity.h"

#include <set>

class mesh_Block;
class mesh_Edge;
class mesh_Facet;

inline namespace shapel {

class GRegion : public GEntity {
public:
    std::vector<GFace*> boundaryFaces;
    std::vector<GVertex*> embeddedVertexList;
    std::vector<GFace*> embeddedFaceList;
    std::vector<GEdge*> embeddedEdgeList;
    std::vector<int> faceSigns;          // parallel to boundaryFaces
    std::vector<mesh_Block*> meshBlocks; // not owned
    std::vector<mesh_Facet*> meshFacets; // inner facets, not owned
    std::vector<mesh_Edge*> meshEdges;   // inner edges, not owned
    std::vector<GVertex*> transfiniteCorners;

    GRegion(GModel* model, int tag);
    GRegion(const GRegion&) = default;
    GRegion& operator=(const GRegion&) = default;
    // Leaves the surfaces that it bounds.
    ~GRegion() override;

    int dim() const override { return 3; }
    std::vector<GFace*> faces() const override { return boundaryFaces; }
    // The distinct curves of the surfaces, in surface order (this volume's own list).
    std::vector<GEdge*>& edges() override;
    std::vector<GVertex*> vertices() const override;
    SBoundingBox3d bounds(bool fast = false) override;
    void setVisibility(char val, bool recursive = false) override;
    void setSelection(char val, bool recursive = false) override;
    void setColor(unsigned int val, bool recursive = false) override;
    std::string getAdditionalInfoString(bool multline = false) override;
    int meshTranslate(double dx, double dy, double dz) override;

    virtual std::vector<int> faceOrientations() const { return faceSigns; }

    void set(const std::vector<GFace*>& faces) { boundaryFaces = faces; }
    void setOrientations(const std::vector<int>& signs) { faceSigns = signs; }
    void setFace(GFace* face, int sign);
    int delFace(GFace* face);
    int getFaceOrientation(GFace* face) const;
    void addEmbeddedVertex(GVertex* v) { embeddedVertexList.push_back(v); }
    void addEmbeddedEdge(GEdge* e) { embeddedEdgeList.push_back(e); }
    void addEmbeddedFace(GFace* f) { embeddedFaceList.push_back(f); }
    std::vector<GVertex*>& embeddedVertices() { return embeddedVertexList; }
    std::vector<GEdge*>& embeddedEdges() { return embeddedEdgeList; }
    std::vector<GFace*>& embeddedFaces() { return embeddedFaceList; }
    GFace* getFaceByVertices(std::set<GVertex*> vertices);
    GEdge* getEdgeByVertices(std::set<GVertex*> vertices);
    bool edgeConnected(GRegion* other);
    int deleteInsideMesh();
    int getBoundaryMeshPoints(std::vector<mesh_Point*>& pts);
    int getBoundaryAndInsideMeshPoints(std::vector<mesh_Point*>& pts);
};

} // namespace shapel
