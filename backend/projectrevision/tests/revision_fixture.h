// Shared set-up of the revision tests: a metadata database file with the
// store's pragmas, an in-memory artifact store, a compiler that returns
// what the test tells it, and a repository of either form on a fixed
// clock with numbered ids.
#pragma once

#include "MemoryStore.h"
#include "RevisionMemoryRepository.h"
#include "RevisionSQLiteRepository.h"
#include "RevisionService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace kor::projectrevision::test_support {

// Gives each test its own storage, compiler, clock and id source, wired so that a Service and
// either repository form can be driven end to end. Fixture passes the repository its clock, id
// counter and VersionTable guard, seeds project p1 and simulation s1 with one version, then builds
// the Service over the in-memory store. Tests change the public members between calls to steer the
// next result. The callbacks point back into the Fixture, so it has to stay where it was
// constructed.
struct TestDatabase {
    std::string dir;
    std::shared_ptr<sql::Database> db;
    TestDatabase()
    {
        std::string templ =
            (std::filesystem::temp_directory_path() / "kor-revision-XXXXXX").string();
        // mkdtemp fills in the X's in place, so it needs the string's own writable buffer.
        dir = ::mkdtemp(templ.data());
        db = sql::Database::open(dir + "/kor_metadata.sqlite").value;
        auto conn = db->acquire(Context::background());
        // SQLite normally leaves foreign keys unenforced, and the cascade test depends on them.
        EXPECT_FALSE(conn.value.exec(
            "PRAGMA journal_mode=WAL; PRAGMA busy_timeout=5000; PRAGMA foreign_keys=ON; "
            "PRAGMA synchronous=OFF;"));
    }
    ~TestDatabase()
    {
        // This owner lets go of the database before its directory is deleted.
        db.reset();
        std::filesystem::remove_all(dir);
    }
    // Only the first column of each row is kept, as text, so a count of one comes back as "1".
    std::vector<std::string> column(const std::string& query)
    {
        auto conn = db->acquire(Context::background());
        sql::Stmt q(conn.value, query.c_str());
        std::vector<std::string> out;
        while (q.step())
            out.push_back(q.is_null(0) ? "NULL" : q.column_text(0));
        return out;
    }
    void exec(const std::string& statement)
    {
        auto conn = db->acquire(Context::background());
        EXPECT_FALSE(conn.value.exec(statement)) << statement;
    }
};

// Returns the documents it is given, and counts its calls.
struct ScriptedCompiler final : Compiler {
    std::vector<Document> documents{{"solver-input", R"({"ProblemType":"es"})"}};
    Error failure;
    int calls = 0;
    Snapshot last;
    Result<Compilation> Compile(const Context&, const Snapshot& snapshot) override
    {
        ++calls;
        // Recorded before the failure check, so a failing call still shows its snapshot.
        last = snapshot;
        if (failure)
            return {{}, failure};
        return {Compilation{documents}, Error()};
    }
};

// A simulation authority over one table of current versions.
struct VersionTable {
    std::map<std::string, std::string> versions; // simulation id -> version
    // The guard reads the table at call time through a pointer, so later edits count and the table
    // must outlive it.
    SimulationVersionGuard guard()
    {
        return [this](const std::string&, const std::string& sim, const std::string& expected,
                      const std::function<Error()>& action) {
            const auto it = versions.find(sim);
            if (it == versions.end())
                return Error::make("simulation not found");
            // Versions are compared as text, so two spellings of one instant conflict.
            if (it->second != expected)
                return ErrAuthoringVersionConflict();
            return action();
        };
    }
};

inline const char* kVersion = "2026-01-02T03:04:05.5Z";

struct Fixture {
    SysTime clock = parse_rfc3339("2026-02-01T08:00:00Z").value;
    int ids = 0;
    VersionTable sims;
    Context ctx = Context::background();
    // Members are destroyed in reverse order: the service, then the repository, then the database
    // it points into.
    std::unique_ptr<TestDatabase> database;
    artifactstore::MemoryStore artifacts;
    ScriptedCompiler compiler;
    std::unique_ptr<Repository> repo;
    // Borrowed from repo for SetProjectHead; null in the SQL form.
    MemoryRepository* memory = nullptr;
    std::unique_ptr<Service> service;

    explicit Fixture(bool sqlForm)
    {
        RepositoryOptions options{
            [this] { return clock; },
            [this](const std::string& p) { return p + "_" + std::to_string(++ids); }, sims.guard()};
        sims.versions["s1"] = kVersion;
        if (sqlForm) {
            database = std::make_unique<TestDatabase>();
            auto r = SQLiteRepository::New(ctx, database->db.get(), options);
            EXPECT_FALSE(r.err) << r.err.text();
            repo = std::move(r.value);
            // This row can only go in after New, which runs the migration first.
            database->exec(
                std::string("INSERT INTO projects (project_id, name, created_at, updated_at, "
                            "authoring_version) VALUES ('p1', 'P', 'x', 'x', '") +
                kVersion + "')");
        } else {
            auto m = std::make_unique<MemoryRepository>(options);
            memory = m.get();
            m->SetProjectHead("p1", kVersion);
            repo = std::move(m);
        }
        service = Service::New(&artifacts, &compiler, repo.get()).value;
    }

    SubmitCommand command(const std::string& simulation = "") const
    {
        SubmitCommand c;
        c.ProjectID = "p1";
        c.SimulationID = simulation;
        c.ExpectedAuthoringVersion = kVersion;
        c.Name = "run";
        // The keys are out of order on purpose: the canonical text is {"a":2,"b":1}.
        c.Documents = {{"params", R"({"b":1,"a":2})"}};
        return c;
    }

    std::string put(const std::string& bytes)
    {
        StringReader r(bytes);
        return artifacts.Put(ctx, r).value.ID;
    }
};

} // namespace kor::projectrevision::test_support
