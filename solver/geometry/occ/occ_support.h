// Helpers of the OpenCASCADE entities: boxes, the entity of a bound shape
// and the bind and unbind every entity does when made and deleted.
#pragma once

#include "SBoundingBox3d.h"

#include <TopoDS_Shape.hxx>

inline namespace shapel {

class GEntity;
class GModel;

namespace occ_support {

// The shape's box with triangulations used; on an OpenCASCADE failure it
// prints "OpenCASCADE exception %s" and answers the empty box.
SBoundingBox3d shapeBounds(const TopoDS_Shape& shape);
// The model's tag of a shape bound in the kind of dim, or -1.
int boundTag(const GModel* model, int dim, const TopoDS_Shape& shape);
// Binds (not recursive, with an attribute record) when the model has a back end.
void bindEntity(GModel* model, int dim, const TopoDS_Shape& shape, int tag);
// Unbinds (not recursive) unless the model has no back end or is being
// destroyed, or the back end is deleting the entities it removed.
void unbindEntity(GModel* model, int dim, const TopoDS_Shape& shape, int tag);
// Writes a compound holding the shape as a BREP file; true when written.
bool writeBREP(const TopoDS_Shape& shape, const char* fileName);

} // namespace occ_support
} // namespace shapel
