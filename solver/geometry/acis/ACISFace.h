// A surface of the model viewing a kernel face: its loops of model curves,
// its parameter box (widened by 1 % on each side) and periodicity.
#pragma once

#include "GFace.h"
#include "Pair.h"
#include "SVector3.h"

// Forward declaration only: the kernel's own headers stay out of this one, and the methods that
// need the full type are defined in the source file.
class FACE;

inline namespace shapel {

class ACISFace : public GFace {
public:
    ACISFace(GModel* model, FACE* face, int tag);
    ACISFace(const ACISFace&) = default;
    ACISFace& operator=(const ACISFace&) = default;

    GeomType geomType() const override;
    // Direction 0 is u and every other value is v. The flags are copies taken in the constructor,
    // while period() asks the kernel on each call.
    bool periodic(int dir) const override { return dir == 0 ? periodicU : periodicV; }
    double period(int dir) const override;
    ModelType getNativeType() const override { return AcisModel; }
    void* getNativePtr() const override { return face; }
    using GFace::point;
    GPoint point(double u, double v) const override;

    virtual GPoint closestPoint(const SPoint3& p, const double guess[2]) const;
    virtual bool containsPoint(const SPoint3& p) const;
    virtual SVector3 normal(const SPoint2& param) const;
    virtual Pair<SVector3, SVector3> firstDer(const SPoint2& param) const;
    virtual void secondDer(const SPoint2&, SVector3&, SVector3&, SVector3&) const {}
    virtual SPoint2 parFromPoint(const SPoint3& p, bool onSurface = true) const;
    virtual double curvatureMax(const SPoint2&) const { return 1e22; }
    virtual double curvatures(const SPoint2&, SVector3&, SVector3&, double&, double&) const
    {
        return 1e22;
    }

    FACE* getFACE() const { return face; }

    // Filled by the constructor. Because of the margin, a parameter inside this box can still lie
    // outside the kernel's own box for the face.
    double umin = 0.0, umax = 0.0, vmin = 0.0, vmax = 0.0;

private:
    // Viewed, not owned: copies of this object share the pointer.
    FACE* face;
    bool periodicU = false, periodicV = false;
};

} // namespace shapel
