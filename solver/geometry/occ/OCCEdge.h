// A curve of the model backed by an OpenCASCADE edge: kind, parameter
// range, points, projection and box from the edge's 3-D curve, or from its
// parameter-space curve on a face once trimmed by it.
#pragma once

#include "GEdge.h"

#include <Geom2d_Curve.hxx>
#include <Geom_Curve.hxx>
#include <TopoDS_Edge.hxx>

inline namespace shapel {

class OCCFace;

class OCCEdge : public GEdge {
public:
    OCCEdge(GModel* model, TopoDS_Edge edge, int tag, GVertex* begin, GVertex* end);
    OCCEdge(const OCCEdge&) = default;
    OCCEdge& operator=(const OCCEdge&) = default;
    ~OCCEdge() override;

    GeomType geomType() const override;
    bool degenerate(int) const override;
    yRange<double> parBounds(int) const override { return yRange<double>(paramMin, paramMax); }
    ModelType getNativeType() const override { return OpenCascadeModel; }
    void* getNativePtr() const override { return const_cast<TopoDS_Edge*>(&edgeShape); }
    SBoundingBox3d bounds(bool fast = false) override;
    bool isSeam(const GFace* face) const override;
    GPoint point(double t) const override;
    bool is3D() const override { return !curve3d.IsNull(); }
    virtual yRange<double> parBoundsOnFace(GFace* face = nullptr);
    virtual GPoint closestPoint(const SPoint3& q, double& t) const;

    void setTrimmed(OCCFace* face);
    TopoDS_Edge getShape() const { return edgeShape; }
    TopoDS_Edge getReversedShape() const { return reversedShape; }

private:
    TopoDS_Edge edgeShape;
    TopoDS_Edge reversedShape;
    double paramMin = 0.0, paramMax = 0.0;
    Handle(Geom_Curve) curve3d;
    Handle(Geom2d_Curve) curveOnFace;
    OCCFace* trimmingFace = nullptr;
};

} // namespace shapel
