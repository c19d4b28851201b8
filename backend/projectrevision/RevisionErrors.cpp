// Error values of the project revision package.
#include "RevisionErrors.h"

namespace kor::projectrevision {

// Every function hands out a reference to one Error, built on its first call even when several
// threads arrive together, so callers can compare with it or chain to it.
const Error& ErrInvalidRevisionCommand()
{
    static const Error e = Error::make("invalid project revision command");
    return e;
}

const Error& ErrAuthoringVersionConflict()
{
    static const Error e = Error::make("authoring version conflict");
    return e;
}

const Error& ErrProjectNotFound()
{
    static const Error e = Error::make("project not found");
    return e;
}

const Error& ErrRevisionNotFound()
{
    static const Error e = Error::make("project revision not found");
    return e;
}

} // namespace kor::projectrevision
