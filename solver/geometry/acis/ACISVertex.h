// A point of the model viewing a kernel vertex; its position is read once.
#pragma once

#include "GVertex.h"

class VERTEX;

inline namespace shapel {

class ACISVertex : public GVertex {
public:
    ACISVertex(GModel* model, int tag, VERTEX* vertex);
    ACISVertex(const ACISVertex&) = default;
    ACISVertex& operator=(const ACISVertex&) = default;

    GPoint point() const override { return GPoint(position[0], position[1], position[2]); }
    double x() const override { return position[0]; }
    double y() const override { return position[1]; }
    double z() const override { return position[2]; }
    // Moves the point; the kernel vertex stays.
    void setPosition(GPoint& p) override;
    ModelType getNativeType() const override { return AcisModel; }
    void* getNativePtr() const override { return vertex; }
    VERTEX* getVERTEX() const { return vertex; }

private:
    VERTEX* vertex;
    double position[3];
};

} // namespace shapel
