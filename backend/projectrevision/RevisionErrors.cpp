// Error values of the project revision package.
#include "RevisionErrors.h"

namespace kor::projectrevision {

const Error& ErrAuthoringVersionConflict()
{
    static const Error e = Error::make("authoring version conflict");
    return e;
}

}  // namespace kor::projectrevision
