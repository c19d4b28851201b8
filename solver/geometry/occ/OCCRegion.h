// A volume of the model backed by an OpenCASCADE solid: its oriented
// boundary faces and embedded faces, curves and points come from the solid.
#pragma once

#include "GRegion.h"

#include <TopoDS_Solid.hxx>

#include <string>

inline namespace shapel {

class OCCRegion : public GRegion {
public:
    OCCRegion(GModel* model, TopoDS_Solid solid, int tag);
    OCCRegion(const OCCRegion&) = default;
    OCCRegion& operator=(const OCCRegion&) = default;
    ~OCCRegion() override;

    GeomType geomType() const override { return Volume; }
    ModelType getNativeType() const override { return OpenCascadeModel; }
    void* getNativePtr() const override { return const_cast<TopoDS_Solid*>(&solidShape); }
    SBoundingBox3d bounds(bool fast = false) override;

    // True when the file was written.
    bool writeBREP(const std::string& fileName) const;
    TopoDS_Solid getShape() const { return solidShape; }

protected:
    void setup();

private:
    TopoDS_Solid solidShape;
};

} // namespace shapel
