// What both revision repositories share: the commit command's checks, the
// default clock and id generator, and the dispatch of a simulation commit
// through the store's authoring authority.
#pragma once

#include "ProjectRevision.h"

namespace kor::projectrevision::detail {

// The first broken rule of the command, wrapping ErrInvalidRevisionCommand.
Error validateCommit(const CommitCommand& cmd);
// Options with the default clock (UTC now) and id generator filled in.
RepositoryOptions normalizeOptions(RepositoryOptions options);
// Runs commit directly for a project revision, inside the authority for a
// simulation revision. The id generator may throw when the random source
// fails; that becomes "generate project revision id: ...".
Result<Submission> dispatchCommit(const RepositoryOptions& options, const CommitCommand& cmd,
                                  const std::function<Result<Submission>()>& commit);

} // namespace kor::projectrevision::detail
