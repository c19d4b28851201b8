// The revision service's two operations. Submit stores nothing until the
// compilation has been checked, then stores authored and compiled documents
// in role order, the manifest last, and hands everything to one commit.
#include "RevisionService.h"

#include "CanonicalJSON.h"
#include "JsonText.h"
#include "QuotedText.h"
#include "RevisionErrors.h"

#include <algorithm>
#include <map>
#include <set>

namespace kor::projectrevision {

namespace {

// Turns authored JSON documents into a revision whose id is the artifact id of its manifest.
// Submit normalizes documents and references, has them compiled, stores the results, and commits a
// manifest that names them all. Manifest goes the other way: it loads the stored text for a
// revision id, decodes it and compares it with the repository's record. Errors travel as return
// values and end the operation at the first failure. Artifacts stored before a later failure are
// not removed here.
constexpr const char* kSolverInputRole = "solver-input";
constexpr const char* kManifestMismatch = "project revision manifest does not match registry";

// Adds the detail to the text but keeps the shared error in the chain, so callers can test for the
// kind of error without reading the message.
Error invalid(const std::string& detail)
{
    return Error::chain(ErrInvalidRevisionCommand().text() + ": " + detail,
                        ErrInvalidRevisionCommand());
}

std::string trim(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t\r\n\v\f");
    // A text of blanks only must leave here, since the length below needs a first character to
    // count from. For " ab " the first is at 1 and the last at 2, which gives a length of 2.
    if (b == std::string_view::npos)
        return "";
    return std::string(s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1));
}

bool byRole(const ManifestArtifact& a, const ManifestArtifact& b)
{
    return a.Role < b.Role;
}

// Used for authored and compiled documents alike, so both obey the same rules for roles and
// content.
Result<std::vector<Document>> normalizeDocuments(const std::vector<Document>& documents)
{
    std::vector<Document> out;
    std::set<std::string> seen;
    for (const Document& d : documents) {
        // Trimming comes before the duplicate check, so "main" and " main " count as the same
        // role.
        std::string role = trim(d.Role);
        if (!validRole(role))
            return {{}, invalid("invalid artifact role " + quoted(role))};
        if (!seen.insert(role).second)
            return {{}, invalid("duplicate document role " + quoted(role))};
        auto canonical = canonicalJSON(d.Content);
        if (canonical.err)
            return {{}, invalid("invalid " + role + " json: " + canonical.err.text())};
        out.push_back({std::move(role), std::move(canonical.value)});
    }
    // The order in which documents were submitted must not reach the manifest, or the same set
    // could give different revisions.
    std::stable_sort(out.begin(), out.end(),
                     [](const Document& a, const Document& b) { return a.Role < b.Role; });
    return {std::move(out), Error()};
}

// Reads an opened artifact to its end without keeping it; the reader's end
// check verifies the content against the id.
Error drain(Reader& reader)
{
    // A fixed buffer keeps memory use independent of the artifact's size.
    char buf[64 * 1024];
    for (;;) {
        auto n = reader.read(buf, sizeof buf);
        if (n.err)
            return n.err;
        // Zero bytes without an error mean the end was reached.
        if (n.value == 0)
            return Error();
    }
}

struct NormalizedReferences {
    // These carry the sizes and go into the manifest, while the plain references below go to the
    // compiler.
    std::vector<ManifestArtifact> entries; // by role
    std::vector<ArtifactReference> references;
};

// Opens every reference and reads it to the end. Submit calls this before its first Put, so a
// missing or damaged reference stops it with nothing stored.
Result<NormalizedReferences> normalizeReferences(const Context& ctx, artifactstore::Store& store,
                                                 const std::vector<ArtifactReference>& references)
{
    NormalizedReferences out;
    std::set<std::string> seen;
    for (const ArtifactReference& r : references) {
        std::string role = trim(r.Role);
        std::string id = trim(r.ArtifactID);
        if (!validRole(role))
            return {{}, invalid("invalid artifact role " + quoted(role))};
        if (!validArtifactID(id))
            return {{}, invalid("invalid artifact id")};
        if (!seen.insert(role).second)
            return {{}, invalid("duplicate reference role " + quoted(role))};
        auto opened = store.Open(ctx, id);
        if (opened.err)
            return {{}, Error::wrap("open reference " + role, opened.err)};
        if (Error e = drain(*opened.value.reader)) {
            // The read error is the one reported; a further error from closing is dropped.
            opened.value.reader->close();
            return {{}, Error::wrap("verify reference " + role, e)};
        }
        if (Error e = opened.value.reader->close())
            return {{}, e};
        // Id and size are taken from the store's answer, not from the command. This line copies
        // role and has to precede the next one, which moves it away.
        out.entries.push_back({role, opened.value.artifact.ID, opened.value.artifact.Size});
        out.references.push_back({std::move(role), std::move(id)});
    }
    std::stable_sort(out.entries.begin(), out.entries.end(), byRole);
    std::stable_sort(
        out.references.begin(), out.references.end(),
        [](const ArtifactReference& a, const ArtifactReference& b) { return a.Role < b.Role; });
    return {std::move(out), Error()};
}

// Entries keep the order of the documents, already sorted by role. If one Put fails, the documents
// before it remain in the store.
Result<std::vector<ManifestArtifact>> putDocuments(const Context& ctx, artifactstore::Store& store,
                                                   const std::vector<Document>& documents)
{
    std::vector<ManifestArtifact> out;
    for (const Document& d : documents) {
        StringReader reader(d.Content);
        auto put = store.Put(ctx, reader);
        if (put.err)
            return {{}, Error::wrap("store " + d.Role, put.err)};
        out.push_back({d.Role, put.value.ID, put.value.Size});
    }
    return {std::move(out), Error()};
}

// An empty result means that no entry has the role; Manifest relies on this to tell a missing
// solver input.
std::string artifactIDForRole(const std::vector<ManifestArtifact>& entries, const std::string& role)
{
    for (const ManifestArtifact& e : entries)
        if (e.Role == role)
            return e.ArtifactID;
    return "";
}

// The prefix keeps equal roles of different lists apart: "main" becomes "authored/main" in one and
// "compiled/main" in another.
void appendLinks(const std::string& prefix, const std::vector<ManifestArtifact>& entries,
                 std::vector<ArtifactLink>& links)
{
    for (const ManifestArtifact& e : entries)
        links.push_back({prefix + e.Role, e.ArtifactID});
}

// The manifest link first, then one link per entry in manifest order.
std::vector<ArtifactLink> appendManifestLinks(const std::string& manifestID, const Manifest& m)
{
    std::vector<ArtifactLink> links{{"manifest", manifestID}};
    appendLinks("authored/", m.Authored, links);
    appendLinks("compiled/", m.Compiled, links);
    appendLinks("reference/", m.References, links);
    return links;
}

// Every artifact once, sorted by id.
std::vector<artifactstore::Artifact> uniqueArtifacts(const Manifest& m,
                                                     const artifactstore::Artifact& manifest)
{
    std::map<std::string, std::int64_t> byID{{manifest.ID, manifest.Size}};
    // emplace ignores an id that is already there, so two documents with the same content yield
    // one artifact.
    for (const auto* list : {&m.Authored, &m.Compiled, &m.References})
        for (const ManifestArtifact& e : *list)
            byID.emplace(e.ArtifactID, e.Size);
    std::vector<artifactstore::Artifact> out;
    for (const auto& [id, size] : byID)
        out.push_back({id, size});
    return out;
}

// Writes the three keys that readEntries requires of each entry.
json::Value entriesJSON(const std::vector<ManifestArtifact>& entries)
{
    json::Value list = json::Value::array();
    for (const ManifestArtifact& e : entries) {
        json::Value item = json::Value::record();
        item.set("role", e.Role);
        item.set("artifact_id", e.ArtifactID);
        item.set("size", static_cast<long long>(e.Size));
        list.push_back(std::move(item));
    }
    return list;
}

Error readEntries(const json::Value* v, std::vector<ManifestArtifact>& out)
{
    // A list that is missing or null counts as empty, which matches encodeManifest leaving out
    // empty references.
    if (!v || v->is_null())
        return Error();
    if (!v->is_array())
        return Error::make("project revision manifest: entries are not a list");
    for (const json::Value& item : v->items()) {
        const json::Value* role = item.find("role");
        const json::Value* id = item.find("artifact_id");
        const json::Value* size = item.find("size");
        if (!item.is_object() || !role || !role->is_string() || !id || !id->is_string() || !size ||
            !size->as_int64())
            return Error::make("project revision manifest: malformed entry");
        // Entries read before a malformed one stay in out; decodeManifest then drops the whole
        // manifest.
        out.push_back({role->text(), id->text(), *size->as_int64()});
    }
    return Error();
}

// A missing or null key leaves out as it was, so optional texts stay empty.
Error readText(const json::Value& doc, std::string_view key, std::string& out)
{
    const json::Value* v = doc.find(key);
    if (!v || v->is_null())
        return Error();
    if (!v->is_string())
        return Error::make("project revision manifest: " + std::string(key) + " is not a text");
    out = v->text();
    return Error();
}

Error validateSubmit(const SubmitCommand& cmd)
{
    // Trimmed only for the test; Submit trims again when it fills the manifest, so a project id of
    // blanks is refused rather than stored as empty.
    if (trim(cmd.ProjectID).empty() || trim(cmd.ExpectedAuthoringVersion).empty())
        return invalid("project and expected authoring version are required");
    if (cmd.Documents.empty())
        return invalid("authored documents are required");
    return Error();
}

} // namespace

// The stored text determines the revision id, so a change to what is written here gives the same
// submission a new id. An empty simulation id and an empty reference list are left out, and
// decodeManifest reads them back as empty.
std::string encodeManifest(const Manifest& m)
{
    json::Value doc = json::Value::record();
    doc.set("schema_version", static_cast<long long>(m.SchemaVersion));
    doc.set("project_id", m.ProjectID);
    if (!m.SimulationID.empty())
        doc.set("simulation_id", m.SimulationID);
    doc.set("authoring_version", m.AuthoringVersion);
    doc.set("authored", entriesJSON(m.Authored));
    doc.set("compiled", entriesJSON(m.Compiled));
    if (!m.References.empty())
        doc.set("references", entriesJSON(m.References));
    return json::to_string(doc);
}

// Checks the types of the fields only. Whether the version is supported and the contents fit the
// revision is decided in Service::Manifest.
Result<Manifest> decodeManifest(std::string_view text)
{
    auto parsed = json::parse(text);
    if (parsed.err)
        return {{}, parsed.err};
    const json::Value& doc = parsed.value;
    if (!doc.is_object())
        return {{}, Error::make("project revision manifest is not an object")};
    Manifest m;
    if (const json::Value* v = doc.find("schema_version"); v && !v->is_null()) {
        if (!v->as_int64())
            return {{}, Error::make("project revision manifest: schema_version is not an integer")};
        m.SchemaVersion = *v->as_int64();
    }
    // All six reads run while the list is being built, before the loop looks at the first result.
    // The error returned is the first in this order.
    for (Error e :
         {readText(doc, "project_id", m.ProjectID), readText(doc, "simulation_id", m.SimulationID),
          readText(doc, "authoring_version", m.AuthoringVersion),
          readEntries(doc.find("authored"), m.Authored),
          readEntries(doc.find("compiled"), m.Compiled),
          readEntries(doc.find("references"), m.References)})
        if (e)
            return {{}, e};
    return {std::move(m), Error()};
}

Result<std::unique_ptr<Service>> Service::New(artifactstore::Store* artifacts, Compiler* compiler,
                                              Repository* repository)
{
    // Checked once here, so Submit and Manifest use the three pointers without testing them.
    if (!artifacts || !compiler || !repository)
        return {nullptr, invalid("artifact store, compiler, and repository are required")};
    return {std::unique_ptr<Service>(new Service(artifacts, compiler, repository)), Error()};
}

Result<Submission> Service::Submit(const Context& ctx, const SubmitCommand& cmd) const
{
    if (Error e = validateSubmit(cmd))
        return {{}, e};
    // Needs no store access, so bad documents are refused before any reference is opened.
    auto authored = normalizeDocuments(cmd.Documents);
    if (authored.err)
        return {{}, authored.err};
    auto references = normalizeReferences(ctx, *artifacts, cmd.References);
    if (references.err)
        return {{}, references.err};

    auto compiled =
        compiler->Compile(ctx, Snapshot{authored.value, references.value.references, cmd.Force});
    if (compiled.err)
        return {{}, Error::wrap("compile project revision", compiled.err)};
    auto compiledDocs = normalizeDocuments(compiled.value.Documents);
    if (compiledDocs.err)
        return {{}, Error::wrap("normalize compilation", compiledDocs.err)};
    // Has to be settled before the first Put, and the commit below needs this document's artifact
    // id.
    const bool hasSolverInput =
        std::any_of(compiledDocs.value.begin(), compiledDocs.value.end(),
                    [](const Document& d) { return d.Role == kSolverInputRole; });
    if (!hasSolverInput)
        return {{}, invalid(std::string("compilation must contain ") + quoted(kSolverInputRole))};

    // The qualified name is needed because inside Service the plain name Manifest means the member
    // function.
    projectrevision::Manifest m;
    m.SchemaVersion = 1;
    m.ProjectID = trim(cmd.ProjectID);
    m.SimulationID = trim(cmd.SimulationID);
    m.AuthoringVersion = trim(cmd.ExpectedAuthoringVersion);
    auto authoredEntries = putDocuments(ctx, *artifacts, authored.value);
    if (authoredEntries.err)
        return {{}, authoredEntries.err};
    auto compiledEntries = putDocuments(ctx, *artifacts, compiledDocs.value);
    if (compiledEntries.err)
        return {{}, compiledEntries.err};
    m.Authored = std::move(authoredEntries.value);
    m.Compiled = std::move(compiledEntries.value);
    m.References = std::move(references.value.entries);

    // The manifest can be encoded only now, since it contains the ids returned by the earlier
    // puts.
    StringReader manifestReader(encodeManifest(m));
    auto manifest = artifacts->Put(ctx, manifestReader);
    if (manifest.err)
        return {{}, Error::wrap("store project revision manifest", manifest.err)};

    CommitCommand commit;
    commit.ProjectID = m.ProjectID;
    commit.SimulationID = m.SimulationID;
    commit.ExpectedAuthoringVersion = m.AuthoringVersion;
    commit.Name = trim(cmd.Name);
    // The manifest's id serves as the revision id, so an identical submission arrives at the same
    // revision, and the repository has to accept or refuse the repeat.
    commit.Revision.ID = manifest.value.ID;
    commit.Revision.ProjectID = m.ProjectID;
    commit.Revision.SimulationID = m.SimulationID;
    commit.Revision.AuthoringVersion = m.AuthoringVersion;
    commit.Revision.ManifestArtifactID = manifest.value.ID;
    // Cannot be empty, because hasSolverInput was checked before the documents were stored.
    commit.Revision.SolveInputArtifactID = artifactIDForRole(m.Compiled, kSolverInputRole);
    commit.Links = appendManifestLinks(manifest.value.ID, m);
    commit.Artifacts = uniqueArtifacts(m, manifest.value);
    return repository->Commit(ctx, commit);
}

// Returns the manifest only if it agrees with the repository's record of the revision, so a caller
// never gets one that belongs to another project or version.
Result<projectrevision::Manifest> Service::Manifest(const Context& ctx,
                                                    const std::string& revisionID) const
{
    auto revision = repository->GetRevision(ctx, revisionID);
    if (revision.err)
        return {{}, revision.err};
    auto bytes = artifactstore::ReadArtifact(ctx, *artifacts, revision.value.ManifestArtifactID);
    if (bytes.err)
        return {{}, bytes.err};
    auto m = decodeManifest(bytes.value);
    if (m.err)
        return {{}, m.err};
    const Revision& r = revision.value;
    // A manifest without a simulation id is accepted even if the record has one, but a different
    // id is not. The solver input must be present as well as equal, or a manifest lacking it would
    // match a record whose id is empty.
    const bool matches =
        m.value.SchemaVersion == 1 && m.value.ProjectID == r.ProjectID &&
        (m.value.SimulationID.empty() || m.value.SimulationID == r.SimulationID) &&
        m.value.AuthoringVersion == r.AuthoringVersion &&
        !artifactIDForRole(m.value.Compiled, kSolverInputRole).empty() &&
        artifactIDForRole(m.value.Compiled, kSolverInputRole) == r.SolveInputArtifactID;
    if (!matches)
        return {{}, Error::make(kManifestMismatch)};
    return m;
}

} // namespace kor::projectrevision
