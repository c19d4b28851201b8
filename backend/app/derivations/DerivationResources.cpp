// The derivation revision objects of a job view: the revision record, its
// recipe's view and evaluations, every derived value read again and checked,
// the solution-field views of its report and its other derived files as
// artifact resource records.
#include "Server.h"

#include "ArtifactResource.h"
#include "JsonText.h"
#include "QuotedText.h"
#include "ValueResult.h"
#include "detail/json_fields.h"

#include <filesystem>
#include <set>

namespace kor::app {

using namespace detail;

namespace {

using json::Value;

// Builds the JSON answer for one derivation revision out of its stored artifacts.
// derivationResourceResponse reads the revision manifest, the recipe and the report, then sorts
// the report's entries into solution-field views and metadata filed by role. Derived values are
// read and checked next, and their roles are remembered so that the final artifact list can leave
// them out. An artifact that cannot be read, or a value that fails its checks, fails the whole
// answer.
constexpr const char* kReportRole = "derived/derivation_report.json";

bool blankText(const std::string& s)
{
    return s.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}

// derived/ + the report path cleaned, without a leading output/.
std::string roleOfPath(std::string path)
{
    // Backslashes are turned first, so that normalising sees the separators. For example,
    // output\a\..\b.vtu becomes output/a/../b.vtu, then output/b.vtu, and ends as derived/b.vtu.
    for (char& c : path)
        if (c == '\\')
            c = '/';
    std::string cleaned = std::filesystem::path(path).lexically_normal().generic_string();
    // The prefix is tested after normalising, so ./output/x loses it too; 7 is the length of
    // "output/".
    if (cleaned.rfind("output/", 0) == 0)
        cleaned = cleaned.substr(7);
    return "derived/" + cleaned;
}

// Metadata goes into the answer without the report's path; the role takes its place as the key.
Value withoutPath(const Value& entry)
{
    Value out = Value::record();
    for (const auto& [key, member] : entry.members())
        if (key != "path")
            out.set(key, member);
    return out;
}

} // namespace

Result<Value> Server::derivationResourceResponse(const Context& ctx, const Value* resultSet,
                                                 const derivation::Revision& revision)
{
    const auto manifest = readArtifactJSON(ctx, revision.ManifestArtifactID);
    if (manifest.err)
        return {{}, manifest.err};
    const auto recipeManifest = readArtifactJSON(ctx, revision.RecipeID);
    if (recipeManifest.err)
        return {{}, recipeManifest.err};
    // These defaults stand when the recipe has no view or evaluations, so both members are present
    // in the answer either way.
    Value view = json::parse(R"({"filters":[]})").value, specs = Value::array();
    if (const Value* recipe = recipeManifest.value.find("recipe"); recipe && recipe->is_object()) {
        if (const Value* v = recipe->find("view"))
            view = inReadOrder(*v);
        if (const Value* e = recipe->find("evaluations"))
            specs = inReadOrder(*e);
    }
    // The report's entries: solution fields become views, the others file
    // their metadata by role.
    std::vector<Value> entries;
    // Only the first artifact with the report role is read. A manifest without one leaves entries
    // empty, which gives no views and no metadata but is not an error.
    for (const Value& a : itemsOf(manifest.value.find("artifacts")))
        if (textOf(a.find("role")) == kReportRole) {
            const auto report = readArtifactJSON(ctx, textOf(a.find("artifact_id")));
            if (report.err)
                return {{}, report.err};
            // Version 2 reports split their entries into views and values, which are joined here
            // in that order; other versions hold them in one artifacts list.
            if (intOf(report.value.find("schema_version")) == 2) {
                for (const char* key : {"views", "values"})
                    for (const Value& e : itemsOf(report.value.find(key)))
                        entries.push_back(e);
            } else {
                for (const Value& e : itemsOf(report.value.find("artifacts")))
                    entries.push_back(e);
            }
            break;
        }
    Value views = Value::array();
    std::map<std::string, Value> metadataByRole;
    // The index becomes part of a view's resource_id and runs over all entries, including those
    // that give no view. With a value at 0 and a solution field at 1, the id ends in :view:1.
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const Value& e = entries[j];
        if (!e.is_object())
            continue;
        // A solution field needs the result set's canonical record to build on. Without it the
        // entry falls through and is filed by path like the others.
        if (textOf(e.find("kind")) == "solution_field" && resultSet &&
            resultSet->find("canonical")) {
            // The view starts as a copy of the canonical record and then overrides its id, kind,
            // label, version and metadata, so the remaining members still describe the solved
            // result.
            Value record = *resultSet->find("canonical");
            record.set("resource_id", revision.ID + ":view:" + std::to_string(j));
            record.set("kind", "solution_field");
            std::string label = "Result field";
            // The first non-blank text wins, in the order label, name, field; "Result field"
            // remains if all three are blank.
            for (const char* key : {"label", "name", "field"})
                if (const std::string t = textOf(e.find(key)); !blankText(t)) {
                    label = t;
                    break;
                }
            record.set("label", label);
            record.set("version", revision.ID);
            record.set("metadata", withoutPath(e));
            views.push_back(std::move(record));
            continue;
        }
        // Two entries whose paths give the same role share one slot, and the later one replaces
        // the earlier.
        if (const std::string path = textOf(e.find("path")); !path.empty())
            metadataByRole[roleOfPath(path)] = withoutPath(e);
    }
    Value rec = Value::record();
    rec.set("id", revision.ID);
    rec.set("state", revision.State);
    rec.set("manifest_artifact_id", revision.ManifestArtifactID);
    rec.set("result_set_id", revision.ResultSetID);
    rec.set("recipe_id", revision.RecipeID);
    rec.set("operation_id", revision.OperationID);
    rec.set("published_at", format_rfc3339(revision.PublishedAt));
    setText(rec, "reason_code", textOf(manifest.value.find("reason_code")));
    setText(rec, "error_message", textOf(manifest.value.find("error_message")));
    rec.set("view", std::move(view));
    rec.set("evaluation_specs", std::move(specs));
    Value values = Value::array();
    std::set<std::string> valueRoles;
    for (const Value& v : itemsOf(manifest.value.find("values"))) {
        const std::string id = textOf(v.find("id"));
        const Value* artifact = v.find("artifact");
        const std::string role = artifact ? textOf(artifact->find("role")) : "";
        const std::string artifactID = artifact ? textOf(artifact->find("artifact_id")) : "";
        // A value without a role or artifact id is an error rather than a skipped entry, since its
        // content could not be checked.
        if (blankText(role) || blankText(artifactID))
            return {{}, Error::make("derived value " + kor::quoted(id) + " has no artifact")};
        const auto file = readArtifactJSON(ctx, artifactID);
        if (file.err)
            return {{}, file.err};
        // The manifest repeats these four members of the value's file. They must agree, or the
        // answer would label one result with another's description.
        for (const char* key : {"id", "label", "kind", "status"})
            if (textOf(file.value.find(key)) != textOf(v.find(key)))
                return {{},
                        Error::make("derived value " + kor::quoted(id) +
                                    " metadata does not match its artifact")};
        const auto typed = derivation::decodeValueResult(file.value);
        if (typed.err)
            return {{}, typed.err};
        // Decoding checks the form; this step checks the value against the result set that the
        // revision belongs to.
        if (Error e = derivation::ValidateValueResult(revision.ResultSetID, typed.value))
            return {{}, e};
        // Remembered so that the artifact loop below does not list the same file a second time.
        valueRoles.insert(role);
        Value entry = Value::record();
        for (const char* key : {"id", "label", "kind", "status"})
            entry.set(key, textOf(v.find(key)));
        entry.set("resource",
                  artifactResource({revision.ID + ":" + role, artifactID, role, "derived_value",
                                    textOf(v.find("label")), intOf(artifact->find("size")),
                                    revision.ID, false, Value()}));
        // The result is written from the decoded value, not passed on as the raw file text.
        entry.set("result", derivation::valueResultJSON(typed.value));
        values.push_back(std::move(entry));
    }
    rec.set("values", std::move(values));
    rec.set("views", std::move(views));
    Value artifacts = Value::array();
    for (const Value& a : itemsOf(manifest.value.find("artifacts"))) {
        const std::string role = textOf(a.find("role"));
        // The report and the log are left out as well as the values already listed; everything
        // else in the manifest becomes a resource.
        if (role == kReportRole || role == "log" || valueRoles.count(role))
            continue;
        const auto meta = metadataByRole.find(role);
        // A file that the report does not mention gets null metadata and relies on the fallbacks
        // below.
        const Value metadata = meta == metadataByRole.end() ? Value() : meta->second;
        std::string kind = stringMetadata(metadata, {"kind", "type"});
        std::string label = stringMetadata(metadata, {"label", "name"});
        if (kind.empty())
            kind = "derived_artifact";
        // The role stands in for a missing label, without its prefix of 8 characters:
        // derived/b.vtu is shown as b.vtu.
        if (label.empty())
            label = role.rfind("derived/", 0) == 0 ? role.substr(8) : role;
        artifacts.push_back(artifactResource(
            {revision.ID + ":" + role, textOf(a.find("artifact_id")), role, kind, label,
             intOf(a.find("size")), revision.ID, representationNeeded(role), metadata}));
    }
    rec.set("artifacts", std::move(artifacts));
    return {std::move(rec), Error()};
}

} // namespace kor::app
