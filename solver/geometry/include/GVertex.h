// Point entity: the curves that end at it, a prescribed mesh size (1e22 for
// none), the point elements of the current mesh on it and its last 2-D
// solver twin. The position comes from the kernel subclass.
#pragma once

#include "GEntity.h"
#include "GPoint.h"
#include "SPoint3.h"

class geo2d_Vertex;

inline namespace shapel {

class GVertex : public GEntity {
public:
    std::vector<GEdge*> adjacentEdges;
    double meshSize;
    std::vector<mesh_Point*> meshPointList; // point elements, not owned
    geo2d_Vertex* planarVertex = nullptr;

    static constexpr double kNoMeshSize = 1e22;

    GVertex(GModel* model, int tag, double ms = kNoMeshSize);
    GVertex(const GVertex&) = default;
    GVertex& operator=(const GVertex&) = default;
    ~GVertex() override;

    int dim() const override { return 0; }
    std::list<GRegion*> regions() const override;
    std::vector<GFace*> faces() const override;
    std::vector<GEdge*>& edges() override { return adjacentEdges; }
    GeomType geomType() const override { return Point; }
    SBoundingBox3d bounds(bool fast = false) override;
    std::string getAdditionalInfoString(bool multline = false) override;

    virtual void resetMeshAttributes() { meshSize = kNoMeshSize; }
    virtual GPoint point() const = 0;
    virtual double x() const = 0;
    virtual double y() const = 0;
    virtual double z() const = 0;
    virtual SPoint3 xyz() const { return SPoint3(x(), y(), z()); }
    // Prints that the position cannot be set; kernel vertices override it.
    virtual void setPosition(GPoint& p);
    virtual double prescribedMeshSizeAtVertex() const { return meshSize; }
    virtual void setPrescribedMeshSizeAtVertex(double ms) { meshSize = ms; }

    void addEdge(GEdge* e);
    void delEdge(GEdge* e);
    bool isOnSeam(const GFace* face) const;
    // Fills the 2-D solver vertex; the Planix mesh must exist.
    void operator>>(geo2d_Vertex& g);
};

} // namespace shapel
