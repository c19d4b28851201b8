// The nested objects of a job view: operations with their attempts and
// outputs, and the published result set with its supports, canonical
// result, series and the scopes and materials of its revision. Every file
// the front end may open becomes an artifact resource record. The result
// set object copies the manifest's own lists (fields, globals, series
// values) unchanged, so what the view shows is what was sealed.
#include "ArtifactResource.h"
#include "Server.h"

#include "AnalysisCapabilities.h"
#include "ResultSetRepository.h"
#include "Rfc3339.h"
#include "detail/json_fields.h"

namespace kor::app {

using namespace detail;

namespace {

using json::Value;

// The artifact record {"role","artifact_id","size"} of a manifest entry.
struct manifestArtifact {
    std::string Role;
    std::string ArtifactID;
    std::int64_t Size = 0;
};

// Anything but an object, including a null pointer, yields the default struct: empty role, empty
// artifact ID, size 0. Callers therefore never test for a missing entry, and a manifest without
// "canonical" still produces a canonical resource, only with those empty values.
manifestArtifact artifactOf(const Value* rec)
{
    manifestArtifact a;
    if (!rec || !rec->is_object())
        return a;
    a.Role = textOf(rec->find("role"));
    a.ArtifactID = textOf(rec->find("artifact_id"));
    a.Size = intOf(rec->find("size"));
    return a;
}

} // namespace

// buildJobView calls this once per operation of the job. The keys written with plain set() are
// present in every record, so a retry count of 0 appears as 0 rather than being left out.
Value Server::operationResourceResponse(const runtime::OperationView& op)
{
    Value rec = Value::record();
    rec.set("id", op.ID);
    rec.set("kind", op.Kind);
    rec.set("state", op.State);
    rec.set("input_digest", op.InputDigest);
    rec.set("retry_count", static_cast<long long>(op.RetryCount));
    setTime(rec, "cancel_requested_at", op.CancelRequestedAt);
    rec.set("created_at", format_rfc3339(op.CreatedAt));
    rec.set("updated_at", format_rfc3339(op.UpdatedAt));
    Value attempts = Value::array();
    for (const runtime::Attempt& a : op.Attempts)
        attempts.push_back(attemptResponse(a));
    // Set even when the operation has not been attempted yet, so a reader finds an empty array
    // instead of a missing key.
    rec.set("attempts", std::move(attempts));
    return rec;
}

Value Server::attemptResponse(const runtime::Attempt& a)
{
    Value rec = Value::record();
    rec.set("id", a.ID);
    rec.set("number", static_cast<long long>(a.Number));
    rec.set("state", a.State);
    setText(rec, "worker_id", a.WorkerID);
    setText(rec, "work_dir", a.WorkDir);
    setTime(rec, "started_at", a.StartedAt);
    setTime(rec, "finished_at", a.FinishedAt);
    // This tests whether a code was recorded, not its value: an attempt that returned 0 still gets
    // "return_code": 0, and only one without a code lacks the key.
    if (a.ReturnCode)
        rec.set("return_code", static_cast<long long>(*a.ReturnCode));
    setText(rec, "reason_code", a.ReasonCode);
    setText(rec, "error_message", a.ErrorMessage);
    // Written only when true, so a reader has to take a missing "degraded" as false.
    if (a.Degraded)
        rec.set("degraded", true);
    Value facts = Value::array();
    for (const runtime::AttemptFact& f : a.Facts) {
        Value fact = Value::record();
        fact.set("code", f.Code);
        setText(fact, "message", f.Message);
        // As with the return code, presence decides: a measured duration of 0 ms is written.
        if (f.DurationMS)
            fact.set("duration_ms", *f.DurationMS);
        facts.push_back(std::move(fact));
    }
    rec.set("facts", std::move(facts));
    Value outputs = Value::array();
    for (const runtime::AttemptArtifact& out : a.Artifacts) {
        auto [kind, label] = attemptArtifactPresentation(out.Role);
        // The resource ID joins the attempt and the role, so attempt "a1" with role "log" gives
        // "a1:log". It stays unique within an attempt only as long as no two of its artifacts
        // share a role. Resources of a result set are prefixed with the set's ID instead.
        outputs.push_back(
            artifactResource({a.ID + ":" + out.Role, out.ArtifactID, out.Role, std::move(kind),
                              std::move(label), out.Size, out.ArtifactID, false, Value()}));
    }
    rec.set("artifacts", std::move(outputs));
    return rec;
}

// Builds the record from the sealed manifest plus the scope catalog and materials looked up by
// job. An error from any of these reads fails the whole record. buildJobView passes that error on,
// and jobViewList then gives up the entire list, so a new read added here can take down more than
// one view.
Result<Value> Server::resultSetResourceResponse(const Context& ctx,
                                                const resultpublisher::ResultSet& set)
{
    auto manifest = readArtifactJSON(ctx, set.ManifestArtifactID);
    if (manifest.err)
        return {{}, manifest.err};
    const Value m = inReadOrder(manifest.value);
    // Text can be valid JSON and still be an array or a number. That is refused here, before the
    // lookups by key, with the artifact ID in the message.
    if (!m.is_object())
        return {
            {},
            Error::make("result set manifest " + set.ManifestArtifactID + " is not a JSON object")};
    Value rec = Value::record();
    rec.set("id", set.ID);
    rec.set("manifest_artifact_id", set.ManifestArtifactID);
    rec.set("published_at", format_rfc3339(set.PublishedAt));
    rec.set("dimension", static_cast<long long>(intOf(m.find("dimension"))));
    setText(rec, "coordinate_unit", textOf(m.find("coordinate_unit")));
    rec.set("domain_ids", listOf(m.find("domain_ids")));
    Value supports = Value::array();
    for (const Value& s : itemsOf(m.find("supports")))
        supports.push_back(supportResponse(set, s));
    rec.set("supports", std::move(supports));
    auto catalog = resultScopeCatalog(ctx, set.JobID, m);
    if (catalog.err)
        return {{}, catalog.err};
    // A null catalog is not an error: the key is left out and the rest of the record is still
    // built.
    if (!catalog.value.is_null())
        rec.set("scope_catalog", std::move(catalog.value));
    auto materials = resultMaterials(ctx, set.JobID);
    if (materials.err)
        return {{}, materials.err};
    // The pair holds the material list first and the material mesh second. Each is left out on its
    // own when empty or null, so "materials" can appear without "material_mesh" and the reverse.
    if (!materials.value.first.items().empty())
        rec.set("materials", std::move(materials.value.first));
    if (!materials.value.second.is_null())
        rec.set("material_mesh", std::move(materials.value.second));
    const manifestArtifact canonical = artifactOf(m.find("canonical"));
    // The ID ends in the fixed word "canonical" whatever role the manifest gives, so set "rs1" has
    // "rs1:canonical". Supports, frames and series values use their role as the suffix.
    rec.set("canonical", artifactResource({set.ID + ":canonical", canonical.ArtifactID,
                                           canonical.Role, "canonical_result", "Canonical result",
                                           canonical.Size, set.ID, true, Value()}));
    rec.set("globals", listOf(m.find("globals")));
    Value series = Value::array();
    for (const Value& s : itemsOf(m.find("series")))
        series.push_back(seriesResponse(set, s));
    rec.set("series", std::move(series));
    rec.set("fields", listOf(m.find("fields")));
    // Computed from the manifest, not from rec, so keys added to or left out of the view do not
    // change the capabilities.
    rec.set("analysis_capabilities", derivation::AnalysisCapabilities(m));
    return {std::move(rec), Error()};
}

// Turns one manifest support into a view record. The marker goes out twice: as "marker" on the
// record and as "required_cell_array" in the resource's metadata. Both come from the same local,
// so they cannot differ.
Value Server::supportResponse(const resultpublisher::ResultSet& set, const Value& support)
{
    const std::string marker = textOf(support.find("marker"));
    const std::string kind = textOf(support.find("kind"));
    const manifestArtifact a = artifactOf(support.find("artifact"));
    Value metadata = Value::map();
    metadata.set("required_cell_array", marker);
    Value rec = Value::record();
    rec.set("kind", kind);
    rec.set("dimension", static_cast<long long>(intOf(support.find("dimension"))));
    rec.set("marker", marker);
    rec.set("ids", listOf(support.find("ids")));
    // The support's kind serves as the resource's label here, while the resource's own kind is
    // always "calculation_support".
    rec.set("resource",
            artifactResource({set.ID + ":" + a.Role, a.ArtifactID, a.Role, "calculation_support",
                              kind, a.Size, set.ID, true, std::move(metadata)}));
    return rec;
}

// Builds one series with its frames. The series label is also the label of each frame resource and
// of the value resource, since frames are given no label of their own.
Value Server::seriesResponse(const resultpublisher::ResultSet& set, const Value& s)
{
    const std::string label = textOf(s.find("label"));
    Value rec = Value::record();
    for (const char* key : {"id", "label", "kind", "quantity"})
        rec.set(key, textOf(s.find(key)));
    // A missing entry, a non-array and an empty array are treated alike: the key is left out. The
    // two "field_range" checks below follow the same rule.
    if (const Value* c = s.find("components"); c && c->is_array() && !c->items().empty())
        rec.set("components", *c);
    setText(rec, "field_name", textOf(s.find("field_name")));
    setText(rec, "field_association", textOf(s.find("field_association")));
    // Zero counts as not given and is left out; a three-component field is written as 3.
    if (const std::int64_t n = intOf(s.find("field_components")); n != 0)
        rec.set("field_components", static_cast<long long>(n));
    if (const Value* r = s.find("field_range"); r && r->is_array() && !r->items().empty())
        rec.set("field_range", *r);
    setText(rec, "field_unit", textOf(s.find("field_unit")));
    setText(rec, "topology_policy", textOf(s.find("topology_policy")));
    const Value* parameter = s.find("parameter");
    // This key is present in every series, as null when the manifest names no parameter.
    rec.set("parameter", parameter ? *parameter : Value());
    Value frames = Value::array();
    for (const Value& f : itemsOf(s.find("frames"))) {
        const std::string role = textOf(f.find("role"));
        Value frame = Value::record();
        frame.set("index", static_cast<long long>(intOf(f.find("index"))));
        frame.set("sample_id", static_cast<long long>(intOf(f.find("sample_id"))));
        const Value* at = f.find("parameter_value");
        // A frame without a parameter value gets the number 0, not null, so the default looks the
        // same as a real value of 0.
        frame.set("parameter_value", at ? *at : Value(0));
        frame.set("topology_hash", textOf(f.find("topology_hash")));
        if (const Value* r = f.find("field_range"); r && r->is_array() && !r->items().empty())
            frame.set("field_range", *r);
        // A frame carries role, artifact_id and size directly, not in a nested "artifact" object
        // as supports do, so they are read here without artifactOf. The flag before the last
        // argument depends on the frame's role; supports and the canonical result pass true,
        // series values false.
        frame.set("resource", artifactResource({set.ID + ":" + role, textOf(f.find("artifact_id")),
                                                role, "result_frame", label, intOf(f.find("size")),
                                                set.ID, representationNeeded(role), Value()}));
        frames.push_back(std::move(frame));
    }
    rec.set("frames", std::move(frames));
    rec.set("values", listOf(s.find("values")));
    // The artifact comes in addition to the inline "values" list, not in place of it. Only an
    // object counts, so a null entry leaves "value_resource" out.
    if (const Value* va = s.find("value_artifact"); va && va->is_object()) {
        const manifestArtifact a = artifactOf(va);
        rec.set("value_resource",
                artifactResource({set.ID + ":" + a.Role, a.ArtifactID, a.Role,
                                  "result_series_values", label, a.Size, set.ID, false, Value()}));
    }
    return rec;
}

} // namespace kor::app
