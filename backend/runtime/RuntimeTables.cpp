// The runtime tables' migration. Every statement is conditional (IF NOT
// EXISTS, columns ensured through table_info), so an interrupted run is
// completed by the next one.
#include "RuntimeTables.h"
#include "JsonText.h"
#include "Registry.h"

namespace kor::runtime {

namespace {

// An existing jobs table is left as it stands by IF NOT EXISTS, which is why Migrate ensures
// project_revision_id separately.
constexpr const char* kJobBase = "CREATE TABLE IF NOT EXISTS jobs (job_id TEXT PRIMARY KEY, "
                                 "project_id TEXT NOT NULL, name TEXT, "
                                 "status TEXT NOT NULL, created_at TEXT NOT NULL, started_at TEXT, "
                                 "finished_at TEXT, progress REAL, "
                                 "error TEXT, return_code INTEGER, updated_at TEXT NOT NULL, "
                                 "reason_code TEXT, project_revision_id TEXT)";

// The unique indexes back the rules checked in C++: one SOLVE and one PUBLISH_RESULT per job, one
// DERIVE per job and digest, and one CLAIMED or RUNNING attempt per operation. Their literals have
// to match the kind constants and activeAttemptState. A column added to an existing table here
// also needs an entry in kLaterColumns.
constexpr const char* kRuntimeSchema =
    "CREATE TABLE IF NOT EXISTS operations (operation_id TEXT PRIMARY KEY, "
    "job_id TEXT NOT NULL REFERENCES jobs(job_id) ON DELETE CASCADE, kind TEXT NOT NULL, "
    "input_digest TEXT NOT NULL, state TEXT NOT NULL, cancel_requested_at TEXT, "
    "last_cancel_requested_at TEXT, "
    "retry_count INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_operations_job ON operations(job_id, created_at, operation_id);"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_operations_singleton ON operations(job_id, kind) "
    "WHERE kind IN ('SOLVE', 'PUBLISH_RESULT');"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_operations_derivation_input ON operations(job_id, kind, "
    "input_digest) "
    "WHERE kind = 'DERIVE';"
    "CREATE TABLE IF NOT EXISTS attempts (attempt_id TEXT PRIMARY KEY, "
    "operation_id TEXT NOT NULL REFERENCES operations(operation_id) ON DELETE CASCADE, "
    "attempt_number INTEGER NOT NULL, state TEXT NOT NULL, worker_id TEXT NOT NULL, work_dir TEXT, "
    "claim_expires_at TEXT, started_at TEXT, finished_at TEXT, return_code INTEGER, reason_code "
    "TEXT, "
    "error_message TEXT, degraded INTEGER NOT NULL DEFAULT 0, facts_json TEXT NOT NULL DEFAULT "
    "'[]', "
    "created_at TEXT NOT NULL, UNIQUE(operation_id, attempt_number));"
    "CREATE INDEX IF NOT EXISTS idx_attempts_operation ON attempts(operation_id, attempt_number);"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_attempts_one_active ON attempts(operation_id) "
    "WHERE state IN ('CLAIMED', 'RUNNING');";

struct ColumnSpec {
    const char* table;
    const char* column;
    const char* definition;
};

// Columns that an already existing table may lack. SQLite refuses to add a NOT NULL column without
// a default that is not null, so those entries carry one, and existing rows take that value.
constexpr ColumnSpec kLaterColumns[] = {
    {"operations", "last_cancel_requested_at", "TEXT"},
    {"operations", "retry_count", "INTEGER NOT NULL DEFAULT 0"},
    {"attempts", "work_dir", "TEXT"},
    {"attempts", "degraded", "INTEGER NOT NULL DEFAULT 0"},
    {"attempts", "facts_json", "TEXT NOT NULL DEFAULT '[]'"},
};

Error invalidTable(const char* detail)
{
    return Error::chain(ErrInvalidCommand().text() + ": " + detail, ErrInvalidCommand());
}

} // namespace

std::string formatRuntimeTime(Time t)
{
    return format_rfc3339(t);
}

Result<Time> parseRuntimeTime(std::string_view text)
{
    return parse_rfc3339(text);
}

// Adds the column only when it is absent, so repeated calls change nothing. SQLite cannot bind
// identifiers or column definitions as parameters, so the three texts are pasted into the SQL and
// must be constants of the program, not input.
Error ensureSQLiteColumn(const sql::Conn& conn, const char* table, const char* column,
                         const char* definition)
{
    const std::string info = std::string("PRAGMA table_info(") + table + ")";
    sql::Stmt q(conn, info.c_str());
    // Column 1 of table_info is the column's name. An unknown table yields no rows here, and the
    // ALTER below then reports the error.
    while (q.step())
        if (q.column_text(1) == column)
            return Error();
    // The loop also ends when a step fails. Without this test a failed read would pass for a
    // missing column and lead to an ALTER.
    if (q.error())
        return q.error();
    const std::string alter =
        std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + definition;
    return sql::Stmt(conn, alter.c_str()).run();
}

Error Migrate(const Context& ctx, sql::Database* db)
{
    if (db == nullptr)
        return invalidTable("sqlite database is required");
    {
        // This lease ends with the block. Keeping it while MigrateRegistry works on the same
        // database could leave that call waiting for a connection.
        auto conn = db->acquire(ctx);
        if (conn.err)
            return conn.err;
        if (Error e = conn.value.exec(kJobBase))
            return Error::wrap("create runtime job base", e);
        if (Error e = ensureSQLiteColumn(conn.value, "jobs", "project_revision_id", "TEXT"))
            return e;
    }
    if (Error e = artifactstore::MigrateRegistry(ctx, db))
        return e;
    auto conn = db->acquire(ctx);
    if (conn.err)
        return conn.err;
    if (Error e = conn.value.exec(kRuntimeSchema))
        return Error::wrap("create runtime schema", e);
    // On a fresh database the CREATE statements have already made these columns, so the loop finds
    // them all and alters nothing.
    for (const ColumnSpec& c : kLaterColumns)
        if (Error e = ensureSQLiteColumn(conn.value, c.table, c.column, c.definition))
            return e;
    return Error();
}

Result<std::string> encodeAttemptFacts(const std::vector<AttemptFact>& facts)
{
    // This is the JSON word null as text, not an SQL NULL, so the NOT NULL facts_json column
    // accepts it. Rows filled by the column default hold "[]" instead, and decoding treats both as
    // no facts.
    if (facts.empty())
        return {"null", Error()};
    json::Value list = json::Value::array();
    for (const AttemptFact& f : facts)
        list.push_back(f.toJSON());
    std::string text;
    if (Error e = json::write(list, text))
        return {{}, Error::wrap("encode attempt facts", e)};
    return {std::move(text), Error()};
}

Result<std::vector<AttemptFact>> decodeAttemptFacts(std::string_view text)
{
    // What most attempts hold (an attempt without facts, a migrated one), read on every view of
    // its job: no parse.
    if (text == "null" || text == "[]")
        return {{}, Error()};
    // Other spellings of an empty value, such as "[ ]", miss the shortcut and are handled by the
    // parser with the same result.
    const auto v = json::parse(text);
    if (v.err)
        return {{}, v.err};
    std::vector<AttemptFact> facts;
    if (v.value.is_null())
        return {std::move(facts), Error()};
    if (!v.value.is_array())
        return {{}, Error::make("decode attempt facts: not an array")};
    // One bad item fails the whole list; the facts read so far are not returned.
    for (const json::Value& item : v.value.items()) {
        auto f = AttemptFact::fromJSON(item);
        if (f.err)
            return {{}, f.err};
        facts.push_back(std::move(f.value));
    }
    return {std::move(facts), Error()};
}

} // namespace kor::runtime
