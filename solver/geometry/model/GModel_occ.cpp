// The model's side of the OpenCASCADE back end: its life, the import of a
// shape and the entities of bound shapes. OpenCASCADE failures stop here and
// leave as the library's own exception.
#include "GModel.h"

#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "occ/OCC_Internals.h"
#include "yExceptionGeo.h"

#include <Standard_Failure.hxx>
#include <TopoDS_Shape.hxx>

// Owns the OCC_Internals object and passes shapes between the caller and the model through it.
// importOCCShape binds a shape and then synchronizes the model with the result; the lookups
// afterwards turn a bound shape into its model entity. The lookups return null when there is no
// back end or no shape.
inline namespace shapel {

namespace {
constexpr int kGeoTypeOcc = 6;
constexpr int kOccFailureCode = 0;

[[noreturn]] void raise_occ_failure(const char* where, const Standard_Failure& e)
{
    throw yExceptionGeo(kGeoTypeOcc, kOccFailureCode, "GModel::%s: OpenCASCADE exception %s", where,
                        e.GetMessageString());
}
} // namespace

void GModel::createOCCInternals()
{
    // Deleting first means a repeated call starts with a fresh object instead of leaking the old
    // one; deleting null does nothing.
    delete occInternals;
    occInternals = new OCC_Internals;
}

void GModel::_deleteOCCInternals()
{
    delete occInternals;
    occInternals = nullptr;
}

void GModel::_resetOCCInternals()
{
    // Keeps the object and clears it through its own reset, unlike _deleteOCCInternals, which
    // leaves a null pointer.
    if (occInternals)
        occInternals->reset();
}

int GModel::importOCCShape(const TopoDS_Shape* shape)
{
    if (!occInternals)
        occInternals = new OCC_Internals;
    // Only the pointer is stored, so the shape must live as long as occShape is used.
    occShape = shape;
    try {
        // A null shape binds nothing, but the model is still synchronized.
        if (shape) {
            std::vector<std::pair<int, int>> dimTags;
            occInternals->_multiBind(*shape, -1, dimTags, false, false, false, true);
        }
        occInternals->synchronize(this);
    } catch (const Standard_Failure& e) {
        raise_occ_failure("importOCCShape", e);
    }
    if (!faces.empty() && regions.empty())
        assignBoundaryEdgeIndex_2d();
    // Success is 1 here, not 0 as in the mesh methods.
    return 1;
}

GVertex* GModel::getVertexForOCCShape(const void* vertex)
{
    if (!occInternals || !vertex)
        return nullptr;
    // The cast is unchecked: the pointer must really refer to a TopoDS_Vertex. The three lookups
    // below make the same demand for their own shape types.
    return occInternals->getVertexForOCCShape(this, *static_cast<const TopoDS_Vertex*>(vertex));
}

GEdge* GModel::getEdgeForOCCShape(const void* edge)
{
    if (!occInternals || !edge)
        return nullptr;
    return occInternals->getEdgeForOCCShape(this, *static_cast<const TopoDS_Edge*>(edge));
}

GFace* GModel::getFaceForOCCShape(const void* face)
{
    if (!occInternals || !face)
        return nullptr;
    return occInternals->getFaceForOCCShape(this, *static_cast<const TopoDS_Face*>(face));
}

GRegion* GModel::getRegionForOCCShape(const void* solid)
{
    if (!occInternals || !solid)
        return nullptr;
    return occInternals->getRegionForOCCShape(this, *static_cast<const TopoDS_Solid*>(solid));
}

} // namespace shapel
