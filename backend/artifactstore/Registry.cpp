// The artifact registry over the shared connection. Each row is inserted
// with "do nothing" on conflict and read back, so a conflicting row written
// earlier, by anyone, is detected instead of silently kept.
#include "Registry.h"

#include <map>

namespace kor::artifactstore {

namespace {

constexpr const char* kRegistrySchema =
    "CREATE TABLE IF NOT EXISTS artifacts (artifact_id TEXT PRIMARY KEY, size INTEGER NOT NULL "
    "CHECK(size >= 0), "
    "created_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS artifact_refs (owner_kind TEXT NOT NULL, owner_id TEXT NOT NULL, "
    "role TEXT NOT NULL, "
    "artifact_id TEXT NOT NULL REFERENCES artifacts(artifact_id), created_at TEXT NOT NULL, "
    "PRIMARY KEY (owner_kind, owner_id, role));"
    "CREATE INDEX IF NOT EXISTS idx_artifact_refs_artifact ON artifact_refs(artifact_id);";
constexpr const char* kInsertArtifact = "INSERT INTO artifacts (artifact_id, size, created_at) "
                                        "VALUES (?1, ?2, ?3) ON CONFLICT(artifact_id) DO NOTHING";
constexpr const char* kArtifactSize = "SELECT size FROM artifacts WHERE artifact_id = ?1";
constexpr const char* kInsertReference = "INSERT INTO artifact_refs (owner_kind, owner_id, role, "
                                         "artifact_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5) "
                                         "ON CONFLICT(owner_kind, owner_id, role) DO NOTHING";
constexpr const char* kReferenceArtifact =
    "SELECT artifact_id FROM artifact_refs WHERE owner_kind = ?1 AND owner_id = ?2 AND role = ?3";

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1);
}

Error registerArtifact(const sql::Conn& conn, const Artifact& a, const std::string& created)
{
    if (Error e = sql::Stmt(conn, kInsertArtifact)
                      .text(1, a.ID)
                      .integer(2, a.Size)
                      .text(3, created)
                      .run())
        return e;
    sql::Stmt q(conn, kArtifactSize);
    q.text(1, a.ID);
    if (!q.step())
        return q.error() ? q.error() : Error::make("artifact " + a.ID + " size conflict");
    if (q.column_int(0) != a.Size)
        return Error::make("artifact " + a.ID + " size conflict");
    return Error();
}

} // namespace

Error MigrateRegistry(const Context& ctx, sql::Database* db)
{
    if (db == nullptr)
        return Error::make("artifact registry database is required");
    auto conn = db->acquire(ctx);
    if (conn.err)
        return Error::wrap("create artifact registry", conn.err);
    if (Error e = conn.value.exec(kRegistrySchema))
        return Error::wrap("create artifact registry", e);
    return Error();
}

Error RegisterReferences(const Context&, sql::Tx* tx, const std::string& ownerKind,
                         const std::string& ownerID, const std::vector<Artifact>& artifacts,
                         const std::vector<Reference>& references, SysTime createdAt)
{
    if (tx == nullptr || trim(ownerKind).empty() || trim(ownerID).empty())
        return Error::make("artifact registry transaction and owner are required");
    const sql::Conn& conn = tx->conn();
    const std::string created = format_rfc3339(createdAt);
    std::map<std::string, std::int64_t> sizes;
    for (const Artifact& a : artifacts) {
        if (validateID(a.ID) || a.Size < 0)
            return Error::make("invalid artifact registration");
        const auto [it, fresh] = sizes.emplace(a.ID, a.Size);
        if (!fresh && it->second != a.Size)
            return Error::make("artifact " + a.ID + " has conflicting sizes");
        if (Error e = registerArtifact(conn, a, created))
            return e;
    }
    std::map<std::string, std::string> roles;
    for (const Reference& r : references) {
        const std::string role = trim(r.Role);
        if (role.empty())
            return Error::make("artifact reference role is required");
        if (Error e = validateID(r.ArtifactID))
            return e;
        if (!sizes.count(r.ArtifactID))
            return Error::make("artifact reference " + role + " is not registered");
        const auto [it, fresh] = roles.emplace(role, r.ArtifactID);
        if (!fresh && it->second != r.ArtifactID)
            return Error::make("artifact reference role " + role + " conflicts");
        sql::Stmt ins(conn, kInsertReference);
        ins.text(1, ownerKind)
            .text(2, ownerID)
            .text(3, role)
            .text(4, r.ArtifactID)
            .text(5, created);
        if (Error e = ins.run())
            return e;
        sql::Stmt q(conn, kReferenceArtifact);
        q.text(1, ownerKind).text(2, ownerID).text(3, role);
        if (!q.step() && q.error())
            return q.error();
        if (q.column_text(0) != r.ArtifactID)
            return Error::make("artifact reference role " + role + " registry conflict");
    }
    return Error();
}

} // namespace kor::artifactstore
