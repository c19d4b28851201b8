// The metadata database's one SQLite connection, shared by every package
// that keeps tables in it. A user leases the connection (Conn) for a
// statement or a whole transaction; other users wait for the lease until
// their context ends. While a lease runs, the context's end also interrupts
// the statement in progress. Statements are constant texts with bound values.
#pragma once

#include "Context.h"
#include "Error.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace kor::sql {

class Conn;

class Database {
public:
    // Opens (or creates) the file with one connection and registers the
    // SQL function kor_instant (see below). The folder must exist.
    static Result<std::shared_ptr<Database>> open(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const { return path_; }
    // Waits for the connection. Fails with the context's error when it ends
    // first, and with "sql: database is closed" after close().
    Result<Conn> acquire(const Context& ctx);
    // Waits for the connection and closes it; later leases fail.
    Error close();
    // How many write transactions have committed on the connection so far
    // (counted as each commit begins, before its rows are visible): a reader
    // that takes the count before it reads sees a larger one after any write
    // its reads may have missed.
    std::uint64_t commits() const { return commits_.load(std::memory_order_acquire); }

private:
    friend class Conn;
    friend class Stmt;
    Database(std::string path, sqlite3* db) : path_(std::move(path)), db_(db) {}
    void release();

    // Prepared statements kept for reuse, by SQL text; only the lease holder
    // touches them. A statement in use is taken out of the cache.
    sqlite3_stmt* takePrepared(const char* sql);
    void givePrepared(const char* sql, sqlite3_stmt* stmt);
    void finalizeCache();

    std::string path_;
    sqlite3* db_;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool leased_ = false;
    const Context* lease_ctx_ = nullptr; // read by the progress handler
    std::atomic<std::uint64_t> commits_{0};
};

// A lease of the connection; the destructor gives it back. Move-only.
class Conn {
public:
    Conn() = default;
    Conn(Conn&& other) noexcept { *this = std::move(other); }
    Conn& operator=(Conn&& other) noexcept;
    ~Conn();

    explicit operator bool() const { return db_ != nullptr; }
    sqlite3* handle() const;
    // The lease's context error once it ended, else no error.
    Error context_error() const { return ctx_ ? ctx_->err() : Error(); }
    // Runs one or more statements without values.
    Error exec(std::string_view sql);
    // Rows changed by the last statement.
    std::int64_t changes() const;

private:
    friend class Database;
    friend class Tx;
    friend class Stmt;
    Conn(Database* db, Context ctx);
    // Runs sql with the context's interruption off (rollbacks must finish).
    Error exec_to_end(std::string_view sql);
    Database* db_ = nullptr;
    std::unique_ptr<Context> ctx_;
};

// A transaction on a lease, rolled back unless committed. A write
// transaction takes the database's write lock at once (BEGIN IMMEDIATE).
class Tx {
public:
    Tx() = default;
    Tx(Tx&& other) noexcept { *this = std::move(other); }
    Tx& operator=(Tx&& other) noexcept;
    ~Tx();

    static Result<Tx> begin(Conn& conn, bool write);
    Error commit();
    Conn& conn() const { return *conn_; }

private:
    Conn* conn_ = nullptr;
    bool open_ = false;
};

// A prepared statement. Binding and stepping errors are kept: the first one
// is returned by step()/run() and error(). Columns are read after a row.
class Stmt {
public:
    Stmt(const Conn& conn, const char* sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& text(int i, std::string_view s);
    Stmt& optional_text(int i, const std::optional<std::string>& s);
    Stmt& integer(int i, std::int64_t n);
    Stmt& real(int i, double x);
    Stmt& null(int i);
    // One step: true for a row; false at the end or on an error (see error()).
    bool step();
    // Steps to the end.
    Error run();
    const Error& error() const { return err_; }

    bool is_null(int col) const;
    std::string column_text(int col) const;
    std::optional<std::string> column_optional_text(int col) const;
    std::int64_t column_int(int col) const;
    double column_real(int col) const;

private:
    void check(int rc);
    const Conn* conn_;
    sqlite3* db_;
    const char* sql_;
    sqlite3_stmt* stmt_ = nullptr;
    Error err_;
};

// True when the error is a constraint violation (unique, primary key, check).
bool isConstraintError(const Error& e);
// The database's error sentinel for a closed handle.
const Error& errDatabaseClosed();

// kor_instant(text): the instant of RFC 3339 text (any offset) as fixed-width
// UTC text with nine fractional digits, so that text comparison of two
// results orders instants; NULL for NULL or text that does not parse.
std::string instantKey(std::string_view rfc3339);

} // namespace kor::sql

namespace kor::lock_order {

// The backend's one lock order: a project store's lock before the database
// connection, never the reverse. Leases of the connection are counted per
// thread; a store lock taken while the thread holds a lease, or a second
// lease on the same thread (which would wait for itself), fails an
// assertion in debug builds.
bool holding_database();
void assert_store_lock_allowed();

} // namespace kor::lock_order
