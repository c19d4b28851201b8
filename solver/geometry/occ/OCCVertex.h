// A point of the model backed by an OpenCASCADE vertex. It binds its shape
// to its tag in the model's back end when made, and unbinds it when deleted
// (unless the model is being destroyed).
#pragma once

#include "GVertex.h"

#include <TopoDS_Vertex.hxx>

inline namespace shapel {

class OCCVertex : public GVertex {
public:
    OCCVertex(GModel* model, int tag, TopoDS_Vertex vertex, double meshSize = kNoMeshSize);
    OCCVertex(const OCCVertex&) = default;
    OCCVertex& operator=(const OCCVertex&) = default;
    ~OCCVertex() override;

    ModelType getNativeType() const override { return OpenCascadeModel; }
    void* getNativePtr() const override { return const_cast<TopoDS_Vertex*>(&vertexShape); }
    GPoint point() const override { return GPoint(x(), y(), z()); }
    double x() const override { return position[0]; }
    double y() const override { return position[1]; }
    double z() const override { return position[2]; }
    // Moves the point; the OpenCASCADE vertex stays where it was.
    void setPosition(GPoint& p) override;
    TopoDS_Vertex getShape() const { return vertexShape; }

private:
    TopoDS_Vertex vertexShape;
    double position[3];
};

} // namespace shapel
