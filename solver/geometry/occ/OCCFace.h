// A surface of the model backed by an OpenCASCADE face: its loops of model
// curves with orientations, embedded curves and points come from the face's
// wires; kind, bounds, points, normals, projection and containment from its
// surface. The parameter box, periodicity and sphere data are read once.
#pragma once

#include "GFace.h"
#include "SVector3.h"

#include <Geom_Surface.hxx>
#include <TopoDS_Face.hxx>

#include <string>

inline namespace shapel {

class OCCFace : public GFace {
public:
    OCCFace(GModel* model, TopoDS_Face face, int tag);
    OCCFace(const OCCFace&) = default;
    OCCFace& operator=(const OCCFace&) = default;
    ~OCCFace() override;

    GeomType geomType() const override;
    bool periodic(int dir) const override { return periodicFlags[dir == 0 ? 0 : 1]; }
    double period(int dir) const override { return periods[dir == 0 ? 0 : 1]; }
    yRange<double> parBounds(int dir) const override;
    ModelType getNativeType() const override { return OpenCascadeModel; }
    void* getNativePtr() const override { return const_cast<TopoDS_Face*>(&faceShape); }
    SBoundingBox3d bounds(bool fast = false) override;
    using GFace::point;
    GPoint point(double u, double v) const override;

    virtual GPoint closestPoint(const SPoint3& q, const double initialGuess[2]) const;
    virtual bool containsPoint(const SPoint3& p) const;
    virtual SVector3 normal(const SPoint2& param) const;
    virtual bool isSphere(double& radius, SPoint3& center) const;
    virtual bool containsParam(const SPoint2& param) const;

    // True when the file was written.
    bool writeBREP(const std::string& fileName) const;
    TopoDS_Face getShape() const { return faceShape; }
    // The mean of the face's vertex occurrences; not a number without any.
    SPoint3 centroid() const { return centroidPoint; }

protected:
    void setup();

private:
    TopoDS_Face faceShape;
    Handle(Geom_Surface) surface;
    double uMin = 0.0, uMax = 0.0, vMin = 0.0, vMax = 0.0;
    bool periodicFlags[2] = {false, false};
    double periods[2] = {0.0, 0.0};
    double sphereRadius = -1.0;
    SPoint3 sphereCenter{0.0, 0.0, 0.0};
    SPoint3 centroidPoint;
};

} // namespace shapel
