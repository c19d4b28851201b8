// Curve entity: its end vertices (either may be absent; equal for a closed
// curve), the surfaces it bounds, its mesh edges and its 2-D solver twin.
// The constructor and destructor keep the vertices' curve lists.
#pragma once

#include "GEntity.h"
#include "GPoint.h"

class geo2d_Edge;
class mesh_Edge;

inline namespace shapel {

class GEdge : public GEntity {
public:
    double _length = 0.0;
    GVertex* v0 = nullptr;
    GVertex* v1 = nullptr;
    std::vector<GFace*> adjacentFaces;
    int masterOrientation = 0;
    std::vector<mesh_Edge*> meshEdges; // not owned
    geo2d_Edge* geo2dEdge = nullptr;

    GEdge(GModel* model, int tag, GVertex* first, GVertex* last);
    GEdge(GModel* model, int tag);
    GEdge(const GEdge&) = default;
    GEdge& operator=(const GEdge&) = default;
    ~GEdge() override;

    int dim() const override { return 1; }
    std::list<GRegion*> regions() const override;
    std::vector<GFace*> faces() const override { return adjacentFaces; }
    std::vector<GEdge*>& edges() override;
    std::vector<GVertex*> vertices() const override;
    // True when both ends are the same pointer (also both absent).
    bool periodic(int dim) const override;
    yRange<double> parBounds(int dir) const override = 0;
    SBoundingBox3d bounds(bool fast = false) override;
    void setSelection(char val, bool recursive = false) override;
    std::size_t getNumMeshElements() const override { return meshEdges.size(); }

    virtual GVertex* getBeginVertex() const { return v0; }
    virtual GVertex* getEndVertex() const { return v1; }
    virtual bool isSeam(const GFace* /*face*/) const { return false; }
    virtual GPoint point(double t) const = 0;
    virtual bool is3D() const { return true; }

    void setBeginVertex(GVertex* v) { v0 = v; }
    void set_endVertex(GVertex* v) { v1 = v; }
    // side > 0 sets the begin vertex, side < 0 the end vertex.
    void setVertex(GVertex* v, int side);
    void addFace(GFace* f);
    void delFace(GFace* f);
    double length() const { return _length; }
    void setLength(double l) { _length = l; }
    void setMeshMaster(GEdge* master, int orientation);
    // The curve n places on along its boundary chain, or null.
    GEdge* getNextByIndex(int n);
    // Fills the 2-D solver edge; the Planix mesh must exist.
    void operator>>(geo2d_Edge& g);
};

} // namespace shapel
