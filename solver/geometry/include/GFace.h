// Surface entity: its curves with orientations and loops, at most two
// volumes, embedded curves and vertices, its mesh facets and inner mesh
// edges, and its 2-D solver twin.
#pragma once

#include "GEdgeLoop.h"
#include "GEntity.h"
#include "GPoint.h"
#include "SPoint2.h"

#include <set>

class geo2d_Face;
class mesh_Edge;
class mesh_Facet;

inline namespace shapel {

class GFace : public GEntity {
public:
    std::vector<GEdge*> faceEdges;
    std::vector<int> faceEdgeOrientations; // parallel to faceEdges, +1 or -1
    GRegion* adjacentRegion1 = nullptr;
    GRegion* adjacentRegion2 = nullptr; // set only while the first is
    std::vector<GEdge*> embeddedEdgeList;
    std::set<GVertex*, GEntityPtrLessThan> embeddedVertexSet;
    std::list<GEdgeLoop> edgeLoops;
    std::vector<mesh_Facet*> meshFacets;    // not owned
    std::vector<mesh_Edge*> innerMeshEdges; // not owned
    std::vector<double> masterTransform;
    std::vector<GVertex*> transfiniteCorners;
    geo2d_Face* geo2dFace = nullptr;

    GFace(GModel* model, int tag);
    GFace(const GFace&) = default;
    GFace& operator=(const GFace&) = default;
    ~GFace() override;

    int dim() const override { return 2; }
    std::list<GRegion*> regions() const override;
    std::vector<GEdge*>& edges() override { return faceEdges; }
    std::vector<GVertex*> vertices() const override;
    SBoundingBox3d bounds(bool fast = false) override;
    void setVisibility(char val, bool recursive = false) override;
    void setSelection(char val, bool recursive = false) override;
    void setColor(unsigned int val, bool recursive = false) override;
    std::size_t getNumMeshElements() const override { return meshFacets.size(); }
    mesh_Entity* getMeshElement(std::size_t index) const override;
    // Moves every node of the surface and of its boundary once; returns 0.
    int meshTranslate(double dx, double dy, double dz) override;

    virtual std::vector<int> orientations() const { return faceEdgeOrientations; }
    virtual std::vector<int> edgeOrientations() const { return faceEdgeOrientations; }
    virtual int genusGeom() const;
    virtual bool checkTopology() const { return true; }
    virtual GPoint point(const SPoint2& pt) const { return point(pt.x(), pt.y()); }
    virtual GPoint point(double par1, double par2) const = 0;

    void set(const std::vector<GEdge*>& edges) { faceEdges = edges; }
    void setOrientations(const std::vector<int>& signs) { faceEdgeOrientations = signs; }
    void setEdge(GEdge* edge, int orientation);
    bool containsEdge(int tag) const;
    void addRegion(GRegion* r);
    // Removes r when it is one of the two volumes; any other volume changes nothing.
    void delRegion(GRegion* r);
    GRegion* getRegion(int i) const { return i != 0 ? adjacentRegion2 : adjacentRegion1; }
    int numRegions() const { return (adjacentRegion1 ? 1 : 0) + (adjacentRegion2 ? 1 : 0); }
    void addEmbeddedVertex(GVertex* v) { embeddedVertexSet.insert(v); }
    void addEmbeddedEdge(GEdge* e) { embeddedEdgeList.push_back(e); }
    std::set<GVertex*, GEntityPtrLessThan>& embeddedVertices() { return embeddedVertexSet; }
    std::vector<GEdge*>& embeddedEdges() { return embeddedEdgeList; }
    std::vector<GVertex*> getEmbeddedVertices(bool force = false) const;
    std::vector<GEdge*> getEmbeddedEdges(bool force = false) const;
    void setMeshMaster(GFace* master, const std::vector<double>& transform);
    void delFreeEdge(GEdge* edge);
    // The orientation of the removed curve, 0 when it was not there.
    int delEdge(GEdge* edge);
    std::vector<GVertex*> getVerticesInLoop() const;
    // Vertex nodes (first point element), then the curves' mesh nodes; returns 0.
    int getBoundaryMeshPoints(std::vector<mesh_Point*>& pts);
    // Deletes the facets, inner edges and inner nodes; the boundary mesh stays. Returns 0.
    int deleteInsideMesh();
    // Fills the 2-D solver face; the Planix mesh must exist.
    void operator>>(geo2d_Face& g);
};

} // namespace shapel
