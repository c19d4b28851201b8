#include "occ/occ_support.h"

#include "GModel.h"
#include "occ/OCC_Internals.h"

#include <BRepBndLib.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <Bnd_Box.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS_Compound.hxx>

#include <cstdio>

inline namespace shapel {
namespace occ_support {

SBoundingBox3d shapeBounds(const TopoDS_Shape& shape)
{
    try {
        Bnd_Box b;
        BRepBndLib::Add(shape, b, true);
        if (b.IsVoid())
            return SBoundingBox3d();
        double lo[3], hi[3];
        b.Get(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
        return SBoundingBox3d(SPoint3(lo[0], lo[1], lo[2]), SPoint3(hi[0], hi[1], hi[2]));
    } catch (const Standard_Failure& e) {
        std::printf("OpenCASCADE exception %s", e.GetMessageString());
        return SBoundingBox3d();
    }
}

int boundTag(const GModel* model, int dim, const TopoDS_Shape& shape)
{
    const OCC_Internals* occ = model ? model->getOCCInternals() : nullptr;
    if (!occ || !occ->_isBound(dim, shape))
        return -1;
    return occ->_find(dim, shape);
}

void bindEntity(GModel* model, int dim, const TopoDS_Shape& shape, int tag)
{
    if (OCC_Internals* occ = model ? model->getOCCInternals() : nullptr)
        occ->bind(shape, dim, tag, false, true);
}

void unbindEntity(GModel* model, int dim, const TopoDS_Shape& shape, int tag)
{
    OCC_Internals* occ = model ? model->getOCCInternals() : nullptr;
    if (occ && !model->isBeingDestroyed() && !occ->isSynchronizing())
        occ->unbind(shape, dim, tag, false);
}

bool writeBREP(const TopoDS_Shape& shape, const char* fileName)
{
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    builder.Add(compound, shape);
    try {
        return BRepTools::Write(compound, fileName);
    } catch (const Standard_Failure& e) {
        std::printf("OpenCASCADE exception %s", e.GetMessageString());
        return false;
    }
}

} // namespace occ_support
} // namespace shapel
