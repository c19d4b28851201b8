// The error values of the project revision package that other packages
// test for by identity.
#pragma once

#include "Error.h"

namespace kor::projectrevision {

// "invalid project revision command": a command, document, reference or
// compilation breaks a rule of this package (other texts wrap it).
const Error& ErrInvalidRevisionCommand();
// "authoring version conflict": the authoring version moved on since the
// caller read it.
const Error& ErrAuthoringVersionConflict();
// "project not found": the repository does not know the project.
const Error& ErrProjectNotFound();
// "project revision not found": no revision with that id, or the job has none.
const Error& ErrRevisionNotFound();

} // namespace kor::projectrevision
