// Bodies from OpenCASCADE shapes, and the shape behind a record, for the
// callers that hold OpenCASCADE shapes (tests, the kernel layer itself).
#pragma once

#include "acis.h"

#include <TopoDS_Shape.hxx>

struct acis_shape {
    TopoDS_Shape shape;
};

// A new body viewing the shape; the caller owns it (api_del_entity).
BODY* acis_make_body(const TopoDS_Shape& shape);
