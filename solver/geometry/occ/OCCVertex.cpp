#include "occ/OCCVertex.h"

#include "occ/occ_support.h"

#include <BRep_Tool.hxx>
#include <gp_Pnt.hxx>

inline namespace shapel {

OCCVertex::OCCVertex(GModel* model, int tag, TopoDS_Vertex vertex, double meshSize)
    : GVertex(model, tag, meshSize), vertexShape(vertex)
{
    const gp_Pnt p = BRep_Tool::Pnt(vertexShape);
    position[0] = p.X();
    position[1] = p.Y();
    position[2] = p.Z();
    occ_support::bindEntity(model, 0, vertexShape, tag);
}

OCCVertex::~OCCVertex()
{
    occ_support::unbindEntity(model(), 0, vertexShape, tag());
}

void OCCVertex::setPosition(GPoint& p)
{
    position[0] = p.x();
    position[1] = p.y();
    position[2] = p.z();
}

} // namespace shapel
