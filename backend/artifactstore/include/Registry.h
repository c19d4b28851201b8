// The artifact registry: which owner (a revision, an attempt, a result set,
// a derivation recipe or revision) refers to which artifact under a role,
// in the tables `artifacts` and `artifact_refs` of the metadata database.
// Rows are written once; registering the same owner again changes nothing.
#pragma once

#include "ArtifactStore.h"
#include "Rfc3339.h"
#include "SqlDatabase.h"

#include <vector>

namespace kor::artifactstore {

// Creates the two tables and their index when missing; repeatable.
Error MigrateRegistry(const Context& ctx, sql::Database* db);
// Enters one owner's artifacts and references inside the caller's
// transaction, which the caller commits or rolls back.
Error RegisterReferences(const Context& ctx, sql::Tx* tx, const std::string& ownerKind,
                         const std::string& ownerID, const std::vector<Artifact>& artifacts,
                         const std::vector<Reference>& references, SysTime createdAt);

} // namespace kor::artifactstore
