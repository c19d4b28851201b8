#include "occ/OCCRegion.h"

#include "GEdge.h"
#include "GFace.h"
#include "GModel.h"
#include "GVertex.h"
#include "occ/occ_support.h"

#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <cstdio>

inline namespace shapel {

OCCRegion::OCCRegion(GModel* model, TopoDS_Solid solid, int tag)
    : GRegion(model, tag), solidShape(solid)
{
    setup();
    occ_support::bindEntity(model, 3, solidShape, tag);
}

OCCRegion::~OCCRegion()
{
    occ_support::unbindEntity(model(), 3, solidShape, tag());
}

void OCCRegion::setup()
{
    boundaryFaces.clear();
    faceSigns.clear();
    for (TopExp_Explorer shells(solidShape, TopAbs_SHELL); shells.More(); shells.Next())
        for (TopExp_Explorer exp(shells.Current(), TopAbs_FACE); exp.More(); exp.Next()) {
            const TopoDS_Shape& face = exp.Current();
            const int t = occ_support::boundTag(model(), 2, face);
            GFace* f = t < 0 ? nullptr : model()->getFaceByTag(t);
            if (!f) {
                std::printf("Unknown surface in volume %d", tag());
            } else if (face.Orientation() == TopAbs_INTERNAL) {
                std::printf("Adding embedded surface %d in volume %d", f->tag(), tag());
                addEmbeddedFace(f);
            } else {
                boundaryFaces.push_back(f);
                faceSigns.push_back(face.Orientation() == TopAbs_REVERSED ? -1 : 1);
                f->addRegion(this);
            }
        }
    for (TopExp_Explorer exp(solidShape, TopAbs_EDGE, TopAbs_FACE); exp.More(); exp.Next()) {
        const int t = occ_support::boundTag(model(), 1, exp.Current());
        GEdge* e = t < 0 ? nullptr : model()->getEdgeByTag(t);
        if (!e) {
            std::printf("Unknown curve in volume %d", tag());
        } else if (exp.Current().Orientation() == TopAbs_INTERNAL) {
            std::printf("Adding embedded curve %d in volume %d", e->tag(), tag());
            addEmbeddedEdge(e);
        }
    }
    for (TopExp_Explorer exp(solidShape, TopAbs_VERTEX, TopAbs_FACE); exp.More(); exp.Next()) {
        const int t = occ_support::boundTag(model(), 0, exp.Current());
        GVertex* v = t < 0 ? nullptr : model()->getVertexByTag(t);
        if (!v) {
            std::printf("Unknown point in volume %d", tag());
        } else if (exp.Current().Orientation() == TopAbs_INTERNAL) {
            std::printf("Adding embedded point %d in volume %d", v->tag(), tag());
            addEmbeddedVertex(v);
        }
    }
}

SBoundingBox3d OCCRegion::bounds(bool)
{
    return occ_support::shapeBounds(solidShape);
}

bool OCCRegion::writeBREP(const std::string& fileName) const
{
    return occ_support::writeBREP(solidShape, fileName.c_str());
}

} // namespace shapel
