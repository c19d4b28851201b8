// The runtime's tables in the metadata database (jobs, operations,
// attempts) and the text form of their fact column. Times are stored as
// RFC 3339 text in UTC with trailing fraction zeros dropped; statements
// that compare or order times compare instants (kor_instant), never text.
#pragma once

#include "Context.h"
#include "RuntimeRecords.h"
#include "SqlDatabase.h"

#include <string_view>
#include <vector>

namespace kor::runtime {

// Step 5 of the metadata ladder, also run by every SQL repository and by the
// migrations that build on it: creates the tables and indexes when missing,
// adds the columns older databases lack, and runs the artifact registry's
// migration. Repeatable.
Error Migrate(const Context& ctx, sql::Database* db);
// Adds a column when "PRAGMA table_info" does not list it. Table, column and
// definition are fixed texts of the caller, never outside input.
Error ensureSQLiteColumn(const sql::Conn& conn, const char* table, const char* column,
                         const char* definition);

// The facts column: a JSON array of {"code", "message", "duration_ms"}; an
// empty list is written as null, and null reads as an empty list.
// A fact whose duration is not a finite number cannot be written.
Result<std::string> encodeAttemptFacts(const std::vector<AttemptFact>& facts);
Result<std::vector<AttemptFact>> decodeAttemptFacts(std::string_view text);

// The stored time text, and its reading (any offset, optional fraction).
std::string formatRuntimeTime(Time t);
Result<Time> parseRuntimeTime(std::string_view text);

} // namespace kor::runtime
