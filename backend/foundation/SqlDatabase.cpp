// The shared SQLite connection over the C API. The lease is a flag under a
// mutex with a condition variable; a waiter also wakes when its context is
// cancelled (on_cancel) or its deadline passes (timed wait). A progress
// handler interrupts a running statement once the lease's context ends.
#include "SqlDatabase.h"
#include "Rfc3339.h"

#include <sqlite3.h>

#include <cassert>
#include <cstdio>

namespace kor::sql {

namespace {

// Virtual machine steps between two looks at the lease's context.
constexpr int kProgressSteps = 4096;

// Leases held by the current thread. The Conn constructor raises it and giving the lease back
// lowers it, so a Conn has to end on the thread that acquired it.
thread_local int t_leases = 0;

Error db_error(sqlite3* db, std::string_view what)
{
    return Error::make(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// SQL form of instantKey: NULL and text that is not a valid time both give NULL. SQLITE_TRANSIENT
// makes SQLite copy the key, which dies with this call.
void instant_function(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string key =
        instantKey(p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])))
                     : std::string_view());
    if (key.empty())
        sqlite3_result_null(ctx);
    else
        sqlite3_result_text(ctx, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

} // namespace

const Error& errDatabaseClosed()
{
    static const Error e = Error::make("sql: database is closed");
    return e;
}

// Turns a time into a UTC key of fixed width whose byte order is its time order.
// "2024-03-01T01:30:00+02:00" gives "2024-02-29T23:30:00.000000000Z". Without the nine digits,
// "01.5Z" would sort before "01Z", as '.' comes before 'Z'.
std::string instantKey(std::string_view text)
{
    using namespace std::chrono;
    const auto t = parse_rfc3339_wide(text);
    if (t.err)
        return "";
    const auto day = floor<days>(t.value.seconds);
    const year_month_day ymd(day);
    const hh_mm_ss<seconds> hms(t.value.seconds - day);
    const int y = static_cast<int>(ymd.year());
    // An offset can push a valid text out of the four-digit years: 9999-12-31T23:30:00-01:00 falls
    // in year 10000 and gets no key.
    if (y < 0 || y > 9999)
        return "";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%09lldZ", y,
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()), t.value.nanos);
    return buf;
}

bool isConstraintError(const Error& e)
{
    // Goes by SQLite's message, such as "UNIQUE constraint failed: ...", so an error that wraps it
    // must keep that text.
    return e && e.text().find("constraint failed") != std::string::npos;
}

// ---- Database ----

Result<std::shared_ptr<Database>> Database::open(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. The message is read from
        // it first, then it is closed.
        Error e = db_error(db, "open " + path);
        sqlite3_close(db);
        return {nullptr, e};
    }
    if (sqlite3_create_function(db, "kor_instant", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                instant_function, nullptr, nullptr) != SQLITE_OK) {
        Error e = db_error(db, "register kor_instant");
        sqlite3_close(db);
        return {nullptr, e};
    }
    // From here the handle owns db. Both hooks below keep its raw address, which stays the same
    // however the shared pointer is moved.
    std::shared_ptr<Database> handle(new Database(path, db));
    sqlite3_progress_handler(
        db, kProgressSteps,
        [](void* self) -> int {
            const Context* ctx = static_cast<Database*>(self)->lease_ctx_;
            return ctx && ctx->done() ? 1 : 0;
        },
        handle.get());
    // SQLite calls the hook only for transactions that hold a write lock.
    sqlite3_commit_hook(
        db,
        [](void* self) -> int {
            static_cast<Database*>(self)->commits_.fetch_add(1, std::memory_order_acq_rel);
            return 0;
        },
        handle.get());
    return {std::move(handle), Error()};
}

Database::~Database()
{
    finalizeCache();
    if (db_)
        sqlite3_close(db_);
}

// Taking a statement removes it from the cache, so two live Stmt objects never share one. Null
// means the caller must prepare its own.
sqlite3_stmt* Database::takePrepared(const char* sql)
{
    const auto it = cache_.find(sql);
    if (it == cache_.end())
        return nullptr;
    sqlite3_stmt* stmt = it->second;
    cache_.erase(it);
    return stmt;
}

void Database::givePrepared(const char* sql, sqlite3_stmt* stmt)
{
    if (!cache_.try_emplace(sql, stmt).second)
        sqlite3_finalize(stmt); // a second statement of the same text was in use
}

void Database::finalizeCache()
{
    for (auto& [sql, stmt] : cache_)
        sqlite3_finalize(stmt);
    cache_.clear();
}

// Waits for the lease until it is free, the database is closed or the context ends. An ended
// context wins even when the lease is free. On success the returned Conn holds the lease and gives
// it back when destroyed.
Result<Conn> Database::acquire(const Context& ctx)
{
    assert(t_leases == 0 &&
           "a second lease of the database connection on one thread waits for itself");
    // Registered before mu_ is taken: an already cancelled context runs the
    // callback at once, and the callback takes mu_.
    const int watch = ctx.on_cancel([this] {
        std::lock_guard l(mu_);
        cv_.notify_all();
    });
    Result<Conn> out;
    {
        std::unique_lock lock(mu_);
        while (leased_ && db_ && !(out.err = ctx.err()))
            ctx.wait_on(lock, cv_);
        if (!out.err)
            out.err = ctx.err();
        if (!out.err && !db_)
            out.err = errDatabaseClosed();
        if (!out.err) {
            leased_ = true;
            out.value = Conn(this, ctx);
            // Points at the Context on the heap that the Conn owns, so it stays valid when the
            // Conn is moved.
            lease_ctx_ = out.value.ctx_.get();
        } else if (!leased_) {
            // release() wakes a single waiter. If that one leaves with an error, the next would
            // sleep on beside a free lease.
            cv_.notify_one(); // pass on a wake-up this waiter did not use
        }
    }
    // Done after mu_ is let go, since the callback itself takes mu_.
    ctx.remove_on_cancel(watch);
    return out;
}

void Database::release()
{
    {
        std::lock_guard lock(mu_);
        leased_ = false;
        lease_ctx_ = nullptr;
    }
    cv_.notify_one();
}

// Waits for the current lease to end, so a thread that holds one must not call it. Closing again
// is a success without effect.
Error Database::close()
{
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return !leased_; });
    if (!db_)
        return Error();
    // sqlite3_close refuses while prepared statements exist, so the cached ones go first. On
    // failure db_ stays set.
    finalizeCache();
    const int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK)
        return db_error(db_, "close " + path_);
    db_ = nullptr;
    // Wakes those waiting in acquire, which then see a null db_ and return errDatabaseClosed.
    cv_.notify_all();
    return Error();
}

// ---- Conn ----

Conn::Conn(Database* db, Context ctx) : db_(db), ctx_(std::make_unique<Context>(std::move(ctx)))
{
    ++t_leases;
}

Conn& Conn::operator=(Conn&& other) noexcept
{
    if (this != &other) {
        // A lease already held is released before ctx_ is replaced, because lease_ctx_ points into
        // the old context. Taking over the other lease leaves t_leases unchanged: it moves, it is
        // not a new one.
        if (db_) {
            --t_leases;
            db_->release();
        }
        db_ = other.db_;
        ctx_ = std::move(other.ctx_);
        other.db_ = nullptr;
    }
    return *this;
}

Conn::~Conn()
{
    if (db_) {
        --t_leases;
        db_->release();
    }
}

sqlite3* Conn::handle() const
{
    return db_ ? db_->db_ : nullptr;
}

Error Conn::exec(std::string_view sql)
{
    const std::string text(sql);
    char* msg = nullptr;
    if (sqlite3_exec(handle(), text.c_str(), nullptr, nullptr, &msg) == SQLITE_OK)
        return Error();
    Error e = Error::make(msg ? msg : sqlite3_errmsg(handle()));
    sqlite3_free(msg);
    // A statement stopped by the progress handler fails with a plain "interrupted"; the context's
    // own error says why, so it takes precedence.
    if (Error ce = context_error())
        return ce;
    return e;
}

// Runs a statement that must finish even though the context has ended, as a rollback must. With
// lease_ctx_ null the progress handler does not interrupt; the pointer is put back afterwards.
Error Conn::exec_to_end(std::string_view sql)
{
    const Context* saved = nullptr;
    {
        std::lock_guard lock(db_->mu_);
        saved = db_->lease_ctx_;
        db_->lease_ctx_ = nullptr;
    }
    const std::string text(sql);
    Error e;
    if (sqlite3_exec(handle(), text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        e = db_error(handle(), text);
    std::lock_guard lock(db_->mu_);
    db_->lease_ctx_ = saved;
    return e;
}

std::int64_t Conn::changes() const
{
    return sqlite3_changes64(handle());
}

// ---- Tx ----

Tx& Tx::operator=(Tx&& other) noexcept
{
    if (this != &other) {
        // A transaction still open here is rolled back before it is overwritten.
        if (open_)
            conn_->exec_to_end("ROLLBACK");
        conn_ = other.conn_;
        open_ = other.open_;
        other.open_ = false;
    }
    return *this;
}

Tx::~Tx()
{
    if (open_)
        conn_->exec_to_end("ROLLBACK");
}

// BEGIN IMMEDIATE takes the write lock at once, so a busy database shows here and not at the first
// write. The Tx keeps the address of conn, which must outlive it and not be moved.
Result<Tx> Tx::begin(Conn& conn, bool write)
{
    if (Error e = conn.exec(write ? "BEGIN IMMEDIATE" : "BEGIN"))
        return {Tx(), e};
    Tx tx;
    tx.conn_ = &conn;
    tx.open_ = true;
    return {std::move(tx), Error()};
}

Error Tx::commit()
{
    if (!open_)
        return Error::make("sql: transaction has already been committed or rolled back");
    Error e = conn_->exec("COMMIT");
    // After a failed COMMIT the transaction counts as open, so the destructor rolls it back.
    if (!e)
        open_ = false;
    return e;
}

// ---- Stmt ----

Stmt::Stmt(const Conn& conn, const char* sql) : conn_(&conn), db_(conn.handle()), sql_(sql)
{
    if (!db_) {
        err_ = errDatabaseClosed();
        return;
    }
    // A cached statement saves the parse; only a miss prepares one. Errors are kept in err_ and
    // surface through step and run.
    stmt_ = conn.db_->takePrepared(sql);
    if (stmt_ == nullptr && sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK)
        err_ = db_error(db_, "prepare");
}

Stmt::~Stmt()
{
    if (stmt_ == nullptr)
        return;
    // Reset ends the running query but keeps bound values, so these are cleared separately; the
    // next user would otherwise inherit them.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    conn_->db_->givePrepared(sql_, stmt_);
}

void Stmt::check(int rc)
{
    // Only the first error is kept, and later binds are skipped, so a chain of binds needs a
    // single check at the end.
    if (rc != SQLITE_OK && !err_)
        err_ = db_error(db_, "bind");
}

Stmt& Stmt::text(int i, std::string_view s)
{
    // SQLite copies the bytes, so the view need not outlive this call.
    if (!err_)
        check(sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT));
    return *this;
}

Stmt& Stmt::optional_text(int i, const std::optional<std::string>& s)
{
    return s ? text(i, *s) : null(i);
}

Stmt& Stmt::integer(int i, std::int64_t n)
{
    if (!err_)
        check(sqlite3_bind_int64(stmt_, i, n));
    return *this;
}

Stmt& Stmt::real(int i, double x)
{
    if (!err_)
        check(sqlite3_bind_double(stmt_, i, x));
    return *this;
}

Stmt& Stmt::null(int i)
{
    if (!err_)
        check(sqlite3_bind_null(stmt_, i));
    return *this;
}

// True while there is a row. False means either the end or an error, and once err_ is set the
// statement is not stepped again.
bool Stmt::step()
{
    if (err_)
        return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        err_ = rc == SQLITE_INTERRUPT && conn_->context_error() ? conn_->context_error()
                                                                : db_error(db_, "step");
    return false;
}

Error Stmt::run()
{
    // Rows are discarded; stepping to the end is what completes the statement.
    while (step()) {
    }
    return err_;
}

bool Stmt::is_null(int col) const
{
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

std::string Stmt::column_text(int col) const
{
    // The text is fetched before its byte count, so that the count refers to the UTF-8 form. NULL
    // gives an empty string; column_optional_text keeps the two apart.
    const auto* p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
}

std::optional<std::string> Stmt::column_optional_text(int col) const
{
    if (is_null(col))
        return std::nullopt;
    return column_text(col);
}

std::int64_t Stmt::column_int(int col) const
{
    return sqlite3_column_int64(stmt_, col);
}

double Stmt::column_real(int col) const
{
    return sqlite3_column_double(stmt_, col);
}

} // namespace kor::sql

namespace kor::lock_order {

bool holding_database()
{
    return sql::t_leases > 0;
}

// Fixes the lock order: store locks come before the database lease. Taken the other way round, two
// threads could wait for each other. The check covers the calling thread only and vanishes when
// NDEBUG is defined.
void assert_store_lock_allowed()
{
    assert(!holding_database() && "a store lock taken while holding the database connection");
}

} // namespace kor::lock_order
