// The error values of the project revision package that other packages
// test for by identity.
#pragma once

#include "Error.h"

namespace kor::projectrevision {

// "authoring version conflict": the authoring version moved on since the
// caller read it.
const Error& ErrAuthoringVersionConflict();

}  // namespace kor::projectrevision
