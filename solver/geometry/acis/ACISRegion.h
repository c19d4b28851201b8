// A volume of the model owning one 3-D cell of a body. Not copyable: the
// region deletes its cell.
#pragma once

#include "GRegion.h"

class CELL;
class ENTITY;

inline namespace shapel {

class ACISRegion : public GRegion {
public:
    ACISRegion(GModel* model, CELL* cell, int tag);
    ACISRegion(const ACISRegion&) = delete;
    ACISRegion& operator=(const ACISRegion&) = delete;
    ~ACISRegion() override;

    GeomType geomType() const override { return Volume; }
    ModelType getNativeType() const override { return AcisModel; }
    void* getNativePtr() const override { return const_cast<ENTITY**>(&cell); }
    SBoundingBox3d bounds(bool fast = false) override;

private:
    ENTITY* cell;
    void setup();
};

} // namespace shapel
