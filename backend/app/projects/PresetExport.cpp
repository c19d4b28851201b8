// Writing a case's preset result package from a published result set: the
// result manifest read from the artifact store, every file of the result
// placed under preset/ by list position, and the package document with the
// input fingerprint of the solved revision.
#include "ArtifactStore.h"
#include "CasePackage.h"
#include "JsonText.h"
#include "PresetResult.h"
#include "RevisionService.h"
#include "Server.h"
#include "Sha256.h"
#include "StoreFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kor::app {

namespace rp = resultpublisher;

namespace {

constexpr const char* kUnsupportedManifest = "unsupported preset result manifest";
constexpr const char* kUnsafeArtifact = "unsafe preset artifact";

// The message starts with the text of the shared error and adds the reason; chaining that error as
// well lets callers recognise the refusal without comparing texts.
Error refusal(const std::string& reason)
{
    return Error::chain(errInvalidCaseCandidate().text() + ": " + reason,
                        errInvalidCaseCandidate());
}

// The lower-cased extension of a role's last path element, or fallback.
std::string roleExtension(std::string_view role, const char* fallback)
{
    const std::size_t slash = role.rfind('/');
    // Only the last element is searched, so a dot in an earlier one does not count: "fields/T.VTU"
    // gives ".vtu", while "run.1/frame" gives the fallback.
    const std::string_view base = slash == std::string_view::npos ? role : role.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos)
        return fallback;
    std::string ext(base.substr(dot));
    // The lambda takes unsigned char because std::tolower is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext;
}

json::Value artifactJSON(const presetResultArtifact& a)
{
    json::Value v = json::Value::record();
    v.set("role", a.Role);
    v.set("path", a.Path);
    v.set("sha256", a.SHA256);
    v.set("size", static_cast<long long>(a.Size));
    return v;
}

// An empty list gives an empty array; leaving the key out is up to the caller.
json::Value integersJSON(const std::vector<std::int64_t>& list)
{
    json::Value a = json::Value::array();
    for (const std::int64_t n : list)
        a.push_back(static_cast<long long>(n));
    return a;
}

json::Value numbersJSON(const std::vector<double>& list)
{
    json::Value a = json::Value::array();
    for (const double x : list)
        a.push_back(x);
    return a;
}

json::Value textsJSON(const std::vector<std::string>& list)
{
    json::Value a = json::Value::array();
    for (const std::string& s : list)
        a.push_back(s);
    return a;
}

// Converts the items in list order with toJSON, so positions in the array equal positions in the
// list.
template <class T, class ToJSON>
json::Value listJSON(const std::vector<T>& list, const ToJSON& toJSON)
{
    json::Value a = json::Value::array();
    for (const T& item : list)
        a.push_back(toJSON(item));
    return a;
}

// Leaves the key out for an empty text, so a reader of the document cannot tell an empty text from
// an absent one.
void setTextUnlessEmpty(json::Value& v, const char* key, const std::string& s)
{
    if (!s.empty())
        v.set(key, s);
}

// The id, label, quantity and parameter are written for each series; the other keys appear only
// when they hold something.
json::Value seriesJSON(const presetResultSeries& s)
{
    json::Value v = json::Value::record();
    v.set("id", s.ID);
    v.set("label", s.Label);
    setTextUnlessEmpty(v, "kind", s.Kind);
    v.set("quantity", s.Quantity);
    if (!s.Components.empty())
        v.set("components", textsJSON(s.Components));
    setTextUnlessEmpty(v, "field_name", s.FieldName);
    setTextUnlessEmpty(v, "field_association", s.FieldAssociation);
    // Zero stands for a count that is not set and is left out.
    if (s.FieldComponents != 0)
        v.set("field_components", static_cast<long long>(s.FieldComponents));
    if (!s.FieldRange.empty())
        v.set("field_range", numbersJSON(s.FieldRange));
    setTextUnlessEmpty(v, "field_unit", s.FieldUnit);
    setTextUnlessEmpty(v, "topology_policy", s.TopologyPolicy);
    v.set("parameter", rp::seriesParameterJSON(s.Parameter));
    // Each frame carries its own topology hash and artifact record. Its field_range is optional in
    // the same way as that of the series.
    if (!s.Frames.empty())
        v.set("frames", listJSON(s.Frames, [](const presetResultFrame& f) {
                  json::Value fv = json::Value::record();
                  fv.set("index", static_cast<long long>(f.Index));
                  fv.set("sample_id", static_cast<long long>(f.SampleID));
                  fv.set("parameter_value", f.ParameterValue);
                  fv.set("topology_hash", f.TopologyHash);
                  if (!f.FieldRange.empty())
                      fv.set("field_range", numbersJSON(f.FieldRange));
                  fv.set("artifact", artifactJSON(f.Artifact));
                  return fv;
              }));
    // Inline values and a value artifact are tested separately, so a series may carry one, both or
    // neither.
    if (!s.Values.empty())
        v.set("values", listJSON(s.Values, rp::manifestValueJSON));
    if (s.ValueArtifact)
        v.set("value_artifact", artifactJSON(*s.ValueArtifact));
    return v;
}

} // namespace

// Builds the document in memory only; exportPresetResult writes it. Optional parts are left out
// when empty, zero or unset, so a change to one of these tests changes the shape of the package.
json::Value presetPackageJSON(const presetResultPackage& p)
{
    json::Value v = json::Value::record();
    v.set("schema_version", static_cast<long long>(p.SchemaVersion));
    v.set("input_fingerprint", p.InputFingerprint);
    v.set("tool_identity", p.ToolIdentity);
    if (p.Dimension != 0)
        v.set("dimension", static_cast<long long>(p.Dimension));
    setTextUnlessEmpty(v, "coordinate_unit", p.CoordinateUnit);
    if (!p.DomainIDs.empty())
        v.set("domain_ids", integersJSON(p.DomainIDs));
    if (!p.Supports.empty())
        v.set("supports", listJSON(p.Supports, [](const presetResultSupport& s) {
                  json::Value sv = json::Value::record();
                  sv.set("kind", s.Kind);
                  sv.set("dimension", static_cast<long long>(s.Dimension));
                  sv.set("marker", s.Marker);
                  sv.set("ids", integersJSON(s.IDs));
                  sv.set("artifact", artifactJSON(s.Artifact));
                  return sv;
              }));
    // Unlike the other lists, fields is written even when it is unset, then as an empty array.
    v.set("fields", p.Fields ? listJSON(*p.Fields, rp::manifestFieldJSON) : json::Value::array());
    if (!p.Globals.empty())
        v.set("globals", listJSON(p.Globals, rp::manifestGlobalJSON));
    if (p.Canonical)
        v.set("canonical", artifactJSON(*p.Canonical));
    if (!p.Series.empty())
        v.set("series", listJSON(p.Series, seriesJSON));
    return v;
}

// Hashes the encoded manifest without its project id, so two projects whose manifests are
// otherwise equal get the same fingerprint. The id is cleared on a copy, and the caller's manifest
// stays as it was.
std::string caseInputFingerprint(const projectrevision::Manifest& manifest)
{
    projectrevision::Manifest m = manifest;
    m.ProjectID.clear();
    return Sha256::hex_of(projectrevision::encodeManifest(m));
}

Result<rp::Manifest> Server::readResultManifest(const Context& ctx,
                                                const std::string& manifestArtifactID)
{
    // Errors of the store and of the decoder are returned as they are; only the version check
    // below turns into a case refusal.
    const auto bytes = artifactstore::ReadArtifact(ctx, *artifacts, manifestArtifactID);
    if (bytes.err)
        return {{}, bytes.err};
    auto manifest = rp::decodeManifest(bytes.value);
    if (manifest.err)
        return {{}, manifest.err};
    // Only the exact schema version is accepted, neither an older nor a newer one.
    if (manifest.value.SchemaVersion != rp::kManifestSchemaVersion)
        return {{}, refusal(kUnsupportedManifest)};
    return manifest;
}

// Copies the files first and writes the package document last, so the document is not written
// unless each artifact was placed. An error on the way returns at once and leaves the files placed
// so far in the seed folder.
Result<presetResultPackage> Server::exportPresetResult(const Context& ctx,
                                                       const std::string& seedDir,
                                                       const rp::Manifest& result,
                                                       const projectrevision::Manifest& revision)
{
    // Places one artifact at a path below the seed that stays inside preset/.
    const auto place = [&](const std::string& role, const std::string& rel, const std::string& id,
                           std::int64_t size) -> Result<presetResultArtifact> {
        // Parts of rel can come from the result manifest, such as a support's kind or a role's
        // extension. The path must therefore come back unchanged from the check and begin with
        // "preset/" before the store writes to it.
        const auto safe = safeRelativeFilePath(rel);
        if (!safe || *safe != rel || !rel.starts_with("preset/"))
            return {{}, refusal(kUnsafeArtifact)};
        if (Error e = artifacts->Materialize(ctx, id, seedDir + "/" + rel))
            return {{}, e};
        return {{role, rel, id, size}, Error()};
    };
    presetResultPackage p;
    p.SchemaVersion = kPresetSchemaVersion;
    // Taken from the revision that is passed in and not from the result, which ties the package to
    // its input.
    p.InputFingerprint = caseInputFingerprint(revision);
    // The canonical file has a fixed name, whatever its role in the result is.
    auto canonical =
        place("canonical", "preset/result.vtu", result.Canonical.ArtifactID, result.Canonical.Size);
    if (canonical.err)
        return {{}, canonical.err};
    p.Canonical = canonical.value;
    // Reused for each path. With 64-bit positions of 20 digits each, the longest text is 14 + 20 +
    // 1 + 20 = 55 characters, so 96 bytes hold it with its terminator.
    char buf[96];
    for (std::size_t k = 0; k < result.Series.size(); ++k) {
        const rp::ManifestSeries& s = result.Series[k];
        presetResultSeries out;
        out.ID = s.ID;
        out.Label = s.Label;
        out.Kind = s.Kind;
        out.Quantity = s.Quantity;
        out.Components = s.Components;
        out.FieldName = s.FieldName;
        out.FieldAssociation = s.FieldAssociation;
        out.FieldComponents = s.FieldComponents;
        out.FieldRange = s.FieldRange;
        out.FieldUnit = s.FieldUnit;
        out.TopologyPolicy = s.TopologyPolicy;
        out.Parameter = s.Parameter;
        out.Values = s.Values;
        for (std::size_t l = 0; l < s.Frames.size(); ++l) {
            const rp::ManifestFrame& f = s.Frames[l];
            // Names come from list positions and not from ids or sample numbers: series 0, frame
            // 12 with role "a/b.VTU" becomes "preset/series/000000/000012.vtu". The zero padding
            // makes name order equal list order up to 999999.
            std::snprintf(buf, sizeof buf, "preset/series/%06zu/%06zu", k, l);
            auto a = place(f.Role, buf + roleExtension(f.Role, ".vtu"), f.ArtifactID, f.Size);
            if (a.err)
                return {{}, a.err};
            // Frames are appended in the order they are placed, so the number in a file name
            // equals the frame's position in the package. The frame's own Index is carried along
            // separately.
            out.Frames.push_back(
                {f.Index, f.SampleID, f.ParameterValue, f.TopologyHash, f.FieldRange, a.value});
        }
        // The value file is optional and gets a fixed name inside the folder of its series, next
        // to the numbered frames.
        if (s.ValueArtifact) {
            std::snprintf(buf, sizeof buf, "preset/series/%06zu/values.json", k);
            auto a = place(s.ValueArtifact->Role, buf, s.ValueArtifact->ArtifactID,
                           s.ValueArtifact->Size);
            if (a.err)
                return {{}, a.err};
            out.ValueArtifact = a.value;
        }
        // out is moved from here and not used again; the next round starts with a new one.
        p.Series.push_back(std::move(out));
    }
    for (const rp::ManifestSupport& s : result.Supports) {
        // A support file is named by its kind, with the extension taken from the role: kind "edge"
        // and a role without a dot give "preset/supports/edge.vtk".
        auto a = place(s.Artifact.Role,
                       "preset/supports/" + s.Kind + roleExtension(s.Artifact.Role, ".vtk"),
                       s.Artifact.ArtifactID, s.Artifact.Size);
        if (a.err)
            return {{}, a.err};
        p.Supports.push_back({s.Kind, s.Dimension, s.Marker, s.IDs, a.value});
    }
    // The remaining members are taken over from the result unchanged and need no file of their
    // own.
    p.ToolIdentity = result.ToolIdentity;
    p.Dimension = result.Dimension;
    p.CoordinateUnit = result.CoordinateUnit;
    p.DomainIDs = result.DomainIDs;
    p.Fields = result.Fields;
    p.Globals = result.Globals;
    // The same function that defines the package's JSON shape supplies the text, so the file and
    // the returned package hold the same data.
    if (Error e = writeIndentedJSON(seedDir + "/" + kPresetResultFile, presetPackageJSON(p)))
        return {{}, e};
    return {std::move(p), Error()};
}

} // namespace kor::app
