// The artifact registry on a real SQLite file: one table of registrations
// with the outcome each must have, and the rows they leave.
#include "Registry.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace kor;
using namespace kor::artifactstore;
namespace fs = std::filesystem;

namespace {

// Real digests serve as ids, so both have the form the registry accepts. The bad ids in the cases
// below are the same text with only the first character replaced by an upper-case A.
const std::string kA = Sha256::hex_of("a");
const std::string kB = Sha256::hex_of("b");
const SysTime kT1 = parse_rfc3339("2025-03-01T08:00:00.5Z").value;
const SysTime kT2 = parse_rfc3339("2025-03-02T08:00:00Z").value;

struct Registry : ::testing::Test {
    std::string dir;
    std::shared_ptr<sql::Database> db;

    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "kor-registry-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so templ must be a
        // writable string of its own.
        dir = ::mkdtemp(templ.data());
        db = sql::Database::open(dir + "/kor_metadata.sqlite").value;
        ASSERT_TRUE(db);
        ASSERT_FALSE(MigrateRegistry(Context::background(), db.get()));
        ASSERT_FALSE(MigrateRegistry(Context::background(), db.get())) << "repeatable";
    }
    void TearDown() override
    {
        // The fixture lets go of the database before the folder that holds its file is removed.
        db.reset();
        fs::remove_all(dir);
    }

    // Registers in a transaction of its own, committed on success.
    Error reg(const std::string& kind, const std::string& owner,
              const std::vector<Artifact>& artifacts, const std::vector<Reference>& refs,
              SysTime at = kT1)
    {
        // conn is declared before tx, so the transaction is destroyed first and the connection
        // outlives it on every path. When RegisterReferences fails, commit is not reached.
        auto conn = db->acquire(Context::background());
        auto tx = sql::Tx::begin(conn.value, true);
        Error e =
            RegisterReferences(Context::background(), &tx.value, kind, owner, artifacts, refs, at);
        if (!e)
            e = tx.value.commit();
        return e;
    }
    // Joins the first column of each row with a semicolon, so two rows x and y give "x;y" and no
    // rows give an empty string. Further columns are ignored.
    std::string query(const std::string& sql)
    {
        auto conn = db->acquire(Context::background());
        sql::Stmt q(conn.value, sql.c_str());
        std::string out;
        while (q.step())
            out += (out.empty() ? "" : ";") + q.column_text(0);
        return out;
    }
};

} // namespace

TEST_F(Registry, RegistrationsAndTheirOutcomes)
{
    // This row is the baseline for two cases below: registering kA with size 5 conflicts with the
    // size 1 stored here, and a reference to kA is refused when the call itself does not list kA,
    // although it is already registered.
    ASSERT_FALSE(reg("attempt", "att_1", {{kA, 1}}, {{"log/solver.log", kA}}, kT1));
    struct Case {
        const char* name;
        std::vector<Artifact> artifacts;
        std::vector<Reference> refs;
        std::string error; // empty: success
    };
    // The cases run in order on one database. The second one stores kB with size 1, so later cases
    // that are to fail for another reason list kB with that same size.
    const Case cases[] = {
        {"empty lists", {}, {}, ""},
        {"same id and size twice", {{kB, 1}, {kB, 1}}, {{"b", kB}}, ""},
        {"same id with two sizes",
         {{kB, 1}, {kB, 2}},
         {},
         "artifact " + kB + " has conflicting sizes"},
        {"size differs from the registered one",
         {{kA, 5}},
         {},
         "artifact " + kA + " size conflict"},
        {"negative size", {{kB, -1}}, {}, "invalid artifact registration"},
        {"upper-case artifact id", {{"A" + kB.substr(1), 1}}, {}, "invalid artifact registration"},
        {"blank role", {{kB, 1}}, {{"  ", kB}}, "artifact reference role is required"},
        {"upper-case reference", {{kB, 1}}, {{"r", "A" + kB.substr(1)}}, "invalid artifact id"},
        {"reference outside the call",
         {{kB, 1}},
         {{"log", kA}},
         "artifact reference log is not registered"},
        {"one role, two artifacts",
         {{kA, 1}, {kB, 1}},
         {{"r", kA}, {" r ", kB}},
         "artifact reference role r conflicts"},
    };
    // Each case gets an owner of its own, other_1, other_2 and so on, so a role left by one case
    // cannot conflict with a role of the next.
    int owner = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Error e = reg("attempt", "other_" + std::to_string(++owner), c.artifacts, c.refs);
        EXPECT_EQ(e.text(), c.error);
    }
    EXPECT_EQ(query("SELECT COUNT(*) FROM artifacts"), "2")
        << "a and b once each; failed calls left nothing";
}

TEST_F(Registry, OwnerAndTransactionAreRequired)
{
    const std::string want = "artifact registry transaction and owner are required";
    // Called directly because reg always passes a real transaction.
    EXPECT_EQ(
        RegisterReferences(Context::background(), nullptr, "attempt", "x", {}, {}, kT1).text(),
        want);
    EXPECT_EQ(reg(" ", "x", {}, {}).text(), want);
    EXPECT_EQ(reg("attempt", "\t", {}, {}).text(), want);
}

TEST_F(Registry, RepeatedRegistrationChangesNothingAndConflictsAreRefused)
{
    ASSERT_FALSE(reg("result_set", "rs", {{kA, 1}}, {{"  result  ", kA}}, kT1));
    EXPECT_EQ(query("SELECT role FROM artifact_refs"), "result") << "roles are stored trimmed";
    // Same owner, role and artifact, but a later time and the role already trimmed: it must match
    // the stored row instead of adding a second one.
    ASSERT_FALSE(reg("result_set", "rs", {{kA, 1}}, {{"result", kA}}, kT2));
    EXPECT_EQ(query("SELECT created_at FROM artifacts"), "2025-03-01T08:00:00.5Z")
        << "first registration kept";
    EXPECT_EQ(query("SELECT COUNT(*) FROM artifact_refs"), "1");
    // The role is taken for this owner, so pointing it at kB is an error and not an update; the
    // query after it shows the reference still on kA.
    EXPECT_EQ(reg("result_set", "rs", {{kB, 1}}, {{"result", kB}}).text(),
              "artifact reference role result registry conflict");
    EXPECT_EQ(query("SELECT artifact_id FROM artifact_refs"), kA);
}

TEST(RegistryMigration, NeedsADatabase)
{
    EXPECT_EQ(MigrateRegistry(Context::background(), nullptr).text(),
              "artifact registry database is required");
}
