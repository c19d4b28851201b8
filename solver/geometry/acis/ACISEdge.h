// A curve of the model viewing a kernel edge; its range is read once.
#pragma once

#include "GEdge.h"
#include "SVector3.h"

#include <cstdio>

class EDGE;

inline namespace shapel {

class ACISEdge : public GEdge {
public:
    ACISEdge(GModel* model, EDGE* edge, int tag, GVertex* first, GVertex* last);
    ACISEdge(const ACISEdge&) = default;
    ACISEdge& operator=(const ACISEdge&) = default;

    GeomType geomType() const override;
    bool degenerate(int) const override;
    yRange<double> parBounds(int) const override { return yRange<double>(range[0], range[1]); }
    ModelType getNativeType() const override { return AcisModel; }
    void* getNativePtr() const override { return edge; }
    bool isSeam(const GFace* face) const override;
    GPoint point(double t) const override;

    virtual SVector3 firstDer(double t) const;
    virtual double curvature(double) const { return 1e-15; }
    // Not provided by the kernel layer: answers the failed point.
    virtual GPoint closestPoint(const SPoint3& q, double& t) const;
    virtual void writeGEO(FILE*) {}

    EDGE* getEDGE() const { return edge; }

private:
    EDGE* edge;
    double range[2];
};

} // namespace shapel
