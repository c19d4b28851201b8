// Reading a case's preset result package. Unknown keys are ignored; a key
// of the wrong type, a quantity value that is null, or a package that the
// result rules refuse is an error, the refusals wrapped in
// errInvalidCaseCandidate.
#include "PresetResult.h"

#include "ConfigEnv.h"
#include "JsonDecode.h"
#include "JsonText.h"
#include "RegularFile.h"
#include "ResultValidation.h"

#include <set>

namespace kor::app {

namespace rp = resultpublisher;

namespace {

// Reads a case's preset file in two passes: JSON is decoded into package structs, then the
// finished package is checked against the shared result rules. The readers are nested, package to
// series to frame to artifact, and each stops at its first error, which travels up unchanged. The
// second pass also fills in field details that a series left out, so the package handed back can
// differ from the file. A missing file is an ordinary outcome, reported as not found and without
// an error.
constexpr const char* kInvalidPackage = "invalid preset result package";
constexpr const char* kInvalidDimension = "invalid preset result dimension";
constexpr const char* kLegacySupports = "legacy preset cannot contain calculation supports";
constexpr const char* kDuplicateSeries = "duplicate preset series";

// For packages that decode but break a rule. Decoding errors are returned as they are, without
// this wrapping.
Error resultRefusal(const std::string& reason)
{
    return Error::chain(errInvalidCaseCandidate().text() + ": " + reason,
                        errInvalidCaseCandidate());
}

// Appends each item of a list through read. A missing key and a null both leave out untouched,
// just as an empty list does, so a caller that must tell them apart has to look at the raw value
// first. The first bad item ends the reading, with the items before it already appended.
template <class T, class Read>
Error readList(json::RecordReader& r, const char* key, std::vector<T>& out, const Read& read)
{
    const json::Value* v = r.raw(key);
    if (v == nullptr || v->is_null())
        return Error();
    if (!v->is_array())
        return Error::make(std::string(key) + " is not a list");
    for (const json::Value& item : v->items()) {
        // A fresh value for each item, so keys absent from one item cannot inherit what the
        // previous one held.
        T value{};
        if (Error e = read(item, value))
            return e;
        out.push_back(std::move(value));
    }
    return Error();
}

Error readNumbers(json::RecordReader& r, const char* key, std::vector<double>& out)
{
    return readList(r, key, out, [](const json::Value& v, double& x) {
        const auto d = v.as_double();
        // Both tests must pass, and x is assigned only then. A null inside the list is refused
        // here, although a null in place of the whole list is accepted.
        return v.is_number() && d ? (x = *d, Error()) : Error::make("not a number");
    });
}

Error readIntegers(json::RecordReader& r, const char* key, std::vector<std::int64_t>& out)
{
    return readList(r, key, out, [](const json::Value& v, std::int64_t& x) {
        const auto n = v.as_int64();
        // A number that as_int64 cannot deliver is an error instead of being rounded.
        return v.is_number() && n ? (x = *n, Error()) : Error::make("not an integer");
    });
}

// Opens v as a record and runs reads on it; when v cannot be opened, reads is not called and the
// opening error is returned.
template <class Reads> Error readRecord(const json::Value& v, const char* what, const Reads& reads)
{
    auto r = json::RecordReader::open(v, what);
    return r.err ? r.err : reads(r.value);
}

Error readArtifact(const json::Value& v, presetResultArtifact& a)
{
    return readRecord(v, "presetResultArtifact", [&](json::RecordReader& r) {
        // The pattern used by all the record readers here: e holds the first error and each later
        // read is skipped once it is set.
        Error e = r.text("role", a.Role);
        if (!e)
            e = r.text("path", a.Path);
        if (!e)
            e = r.text("sha256", a.SHA256);
        if (!e)
            e = r.integer("size", a.Size);
        return e;
    });
}

// The result records as the manifest reads them, unknown keys ignored.
Error readField(const json::Value& v, rp::ManifestField& f)
{
    return rp::decodeManifestField(v, f, false);
}
Error readGlobal(const json::Value& v, rp::ManifestGlobal& g)
{
    return rp::decodeManifestGlobal(v, g, false);
}
Error readValue(const json::Value& v, rp::ManifestValue& m)
{
    return rp::decodeManifestValue(v, m, false);
}
Error readParameter(const json::Value& v, rp::SeriesParameter& p)
{
    return rp::decodeSeriesParameter(v, p, false);
}

Error readFrame(const json::Value& v, presetResultFrame& f)
{
    return readRecord(v, "presetResultFrame", [&](json::RecordReader& r) {
        Error e = r.integer("index", f.Index);
        if (!e)
            e = r.integer("sample_id", f.SampleID);
        if (!e)
            e = r.number("parameter_value", f.ParameterValue);
        if (!e)
            e = r.text("topology_hash", f.TopologyHash);
        if (!e)
            e = readNumbers(r, "field_range", f.FieldRange);
        // A missing or null artifact is not an error at this point and leaves the struct as built.
        // An empty path is turned down later by importPresetArtifact, which demands the "preset/"
        // prefix.
        if (const json::Value* a = r.raw("artifact"); !e && a && !a->is_null())
            e = readArtifact(*a, f.Artifact);
        return e;
    });
}

Error readSupport(const json::Value& v, presetResultSupport& s)
{
    return readRecord(v, "presetResultSupport", [&](json::RecordReader& r) {
        Error e = r.text("kind", s.Kind);
        if (!e)
            e = r.integer("dimension", s.Dimension);
        if (!e)
            e = r.text("marker", s.Marker);
        if (!e)
            e = readIntegers(r, "ids", s.IDs);
        // Treated like a frame's artifact: absence passes here and shows up at import.
        if (const json::Value* a = r.raw("artifact"); !e && a && !a->is_null())
            e = readArtifact(*a, s.Artifact);
        return e;
    });
}

Error readSeries(const json::Value& v, presetResultSeries& s)
{
    return readRecord(v, "presetResultSeries", [&](json::RecordReader& r) {
        Error e = r.text("id", s.ID);
        if (!e)
            e = r.text("label", s.Label);
        if (!e)
            e = r.text("kind", s.Kind);
        if (!e)
            e = r.text("quantity", s.Quantity);
        if (!e)
            e = r.texts("components", s.Components);
        if (!e)
            e = r.text("field_name", s.FieldName);
        if (!e)
            e = r.text("field_association", s.FieldAssociation);
        if (!e)
            e = r.integer("field_components", s.FieldComponents);
        if (!e)
            e = readNumbers(r, "field_range", s.FieldRange);
        if (!e)
            e = r.text("field_unit", s.FieldUnit);
        if (!e)
            e = r.text("topology_policy", s.TopologyPolicy);
        // Without a parameter record the series keeps the default one, which ValidateSeries then
        // judges.
        if (const json::Value* p = r.raw("parameter"); !e && p && !p->is_null())
            e = readParameter(*p, s.Parameter);
        if (!e)
            e = readList(r, "frames", s.Frames, readFrame);
        if (!e)
            e = readList(r, "values", s.Values, readValue);
        if (const json::Value* a = r.raw("value_artifact"); !e && a && !a->is_null()) {
            // Created before it is read, so the optional holds a value exactly when the key is
            // present and not null. The importer uses that to decide whether there is a value file
            // to copy.
            s.ValueArtifact.emplace();
            e = readArtifact(*a, *s.ValueArtifact);
        }
        return e;
    });
}

Error readPackage(const json::Value& v, presetResultPackage& p)
{
    return readRecord(v, "presetResultPackage", [&](json::RecordReader& r) {
        Error e = r.integer("schema_version", p.SchemaVersion);
        if (!e)
            e = r.text("input_fingerprint", p.InputFingerprint);
        if (!e)
            e = r.text("tool_identity", p.ToolIdentity);
        if (!e)
            e = r.integer("dimension", p.Dimension);
        if (!e)
            e = r.text("coordinate_unit", p.CoordinateUnit);
        if (!e)
            e = readIntegers(r, "domain_ids", p.DomainIDs);
        if (!e)
            e = readList(r, "supports", p.Supports, readSupport);
        if (const json::Value* f = r.raw("fields"); !e && f && !f->is_null()) {
            // Keeps a missing list apart from an empty one, which readList alone would not. With
            // "fields": [] the optional holds an empty list and meets the presence check; without
            // the key it stays unset and validatePackage refuses the package.
            p.Fields.emplace();
            e = readList(r, "fields", *p.Fields, readField);
        }
        if (!e)
            e = readList(r, "globals", p.Globals, readGlobal);
        if (const json::Value* c = r.raw("canonical"); !e && c && !c->is_null()) {
            // Left unset when absent, which validatePackage also refuses.
            p.Canonical.emplace();
            e = readArtifact(*c, *p.Canonical);
        }
        if (!e)
            e = readList(r, "series", p.Series, readSeries);
        return e;
    });
}

// The result series the rules check: frames without their artifacts.
rp::ManifestSeries manifestSeries(const presetResultSeries& s)
{
    // The initialisers follow the field order of ManifestSeries, as in the importer, so a change
    // to that struct touches both places.
    rp::ManifestSeries m{s.ID,
                         s.Label,
                         s.Kind,
                         s.Quantity,
                         s.Components,
                         s.FieldName,
                         s.FieldAssociation,
                         s.FieldComponents,
                         s.FieldRange,
                         s.FieldUnit,
                         s.TopologyPolicy,
                         s.Parameter,
                         {},
                         s.Values,
                         {}};
    // Frames get an empty id, size 0 and an empty role, since nothing has been stored yet; the
    // importer builds the real entries.
    for (const presetResultFrame& f : s.Frames)
        m.Frames.push_back(
            {f.Index, f.SampleID, f.ParameterValue, f.TopologyHash, f.FieldRange, "", 0, ""});
    // Uses the declared SHA256 as the id. The importer later accepts the file only if the store's
    // id equals it.
    if (s.ValueArtifact)
        m.ValueArtifact = rp::ManifestArtifact{s.ValueArtifact->Role, s.ValueArtifact->SHA256,
                                               s.ValueArtifact->Size};
    return m;
}

// Applies the result rules in order and stops at the first refusal. It takes the package by
// non-const reference because it completes series records along the way.
Error validatePackage(presetResultPackage& p)
{
    // The test for Canonical has to come before its role is read, and the test for Fields guards
    // the dereferences further down.
    if (p.SchemaVersion != kPresetSchemaVersion || !p.Canonical ||
        p.Canonical->Role != "canonical" || !p.Fields)
        return resultRefusal(kInvalidPackage);
    // Dimension 0 marks the legacy form, which may carry no supports and skips their validation; 2
    // and 3 go through ValidateSupports.
    if (p.Dimension != 0 && p.Dimension != 2 && p.Dimension != 3)
        return resultRefusal(kInvalidDimension);
    std::vector<rp::ManifestSupport> supports;
    // The artifact is left empty, so only the description of a support is judged here. File
    // identity is checked at import.
    for (const presetResultSupport& s : p.Supports)
        supports.push_back({s.Kind, s.Dimension, s.Marker, s.IDs, {}});
    if (p.Dimension == 0 && !supports.empty())
        return resultRefusal(kLegacySupports);
    if (p.Dimension != 0)
        if (Error e = rp::ValidateSupports(p.Dimension, supports))
            return resultRefusal(e.text());
    if (Error e = rp::ValidateGlobals(p.Globals))
        return resultRefusal(e.text());
    if (Error e = rp::ValidateFields(*p.Fields))
        return resultRefusal(e.text());
    std::set<std::string> ids;
    for (presetResultSeries& s : p.Series) {
        // insert reports false for an id already seen: with ids "a", "b", "a" the third series is
        // refused.
        if (!ids.insert(s.ID).second)
            return resultRefusal(kDuplicateSeries);
        // A field_frames series with zero components takes its component count and unit from the
        // first package field of the same name and association. The unit is overwritten even if
        // the series gave one. Without a match both stay as read. This must come before
        // ValidateSeries, which should see the completed values, and the change reaches the
        // importer through the reference.
        if (s.FieldComponents == 0 && s.Kind == "field_frames")
            for (const rp::ManifestField& f : *p.Fields)
                if (f.Name == s.FieldName && f.Association == s.FieldAssociation) {
                    s.FieldComponents = f.Components;
                    s.FieldUnit = f.Unit;
                    break;
                }
        if (Error e = rp::ValidateSeries(manifestSeries(s)))
            return resultRefusal(e.text());
    }
    return Error();
}

} // namespace

const Error& errInvalidCaseCandidate()
{
    // A local static is built once, on the first call, and that is thread-safe in C++; callers in
    // other files do not depend on the initialisation order of globals.
    static const Error e = Error::make("invalid case candidate");
    return e;
}

// There are three outcomes: found with a checked package, not found with no error when the case
// has no preset file, and not found with an error. Callers must look at the error before treating
// found as false to mean absence.
PresetRead readPresetResultPackage(const std::string& caseDir)
{
    auto opened = open_regular_file(caseDir, kPresetResultFile);
    // Only the no-such-file error is turned into a plain absence; other failures to open are
    // passed on.
    if (opened.err)
        return {false, {}, opened.err.is(errNoSuchFile()) ? Error() : opened.err};
    const auto bytes = readAll(*opened.value);
    if (bytes.err)
        return {false, {}, bytes.err};
    // A leading byte order mark is not part of JSON text, so it is removed before parsing.
    const auto doc = json::parse(dropUTF8BOM(bytes.value));
    if (doc.err)
        return {false, {}, doc.err};
    PresetRead out;
    // Failures return an empty package, so a half-read one does not reach the caller.
    if (Error e = readPackage(doc.value, out.package))
        return {false, {}, e};
    if (Error e = validatePackage(out.package))
        return {false, {}, e};
    out.found = true;
    return out;
}

} // namespace kor::app
