// Strict reading of the finalization report and writing of the result set
// manifest. The report is parsed once into a json::Value and then walked
// record by record with RecordReader, which refuses members no reader asked
// for; the manifest is built as records so its keys keep their order.
#include "ResultManifest.h"

#include "JsonDecode.h"
#include "JsonText.h"
#include "QuotedText.h"

#include <cctype>

namespace kor::resultpublisher {

namespace {

constexpr const char* kDecodePrefix = "decode result finalization report";
constexpr const char* kTrailingValue = "decode result finalization report: trailing JSON value";
constexpr const char* kMissingArrays = "result finalization report must include fields, globals, "
                                       "series, domain_ids, and supports arrays";
constexpr const char* kMissingQuantity = "missing global quantity value";
// Checked by decodeFinalizationReport after the members are read, because read_list accepts a
// missing array silently.
const char* const kRequiredArrays[] = {"fields", "globals", "series", "domain_ids", "supports"};

// Names the JSON kind that was found, the member and the type that was wanted. For a bad list item
// the member is still the list's key, with the item's type as the wanted one.
Error list_type_error(std::string_view key, const json::Value& v, const char* want)
{
    return Error::make("json: cannot unmarshal " + std::string(json::kind_name(v)) +
                       " into field \"" + std::string(key) + "\" of type " + want);
}

// Reads an array member item by item; absent or null leaves out unchanged.
template <class T, class ReadItem>
Error read_list(json::RecordReader& r, std::string_view key, const char* want, std::vector<T>& out,
                const ReadItem& read_item)
{
    // Asking through the reader also marks the key as known, which a strict record needs to pass
    // finish().
    const json::Value* v = r.raw(key);
    if (!v)
        return Error();
    if (!v->is_array())
        return list_type_error(key, *v, want);
    // Items are collected aside and moved over at the end, so a bad item leaves out as it was. An
    // empty array does replace out, with an empty list.
    std::vector<T> list;
    list.reserve(v->items().size());
    for (const json::Value& item : v->items()) {
        T t{};
        if (Error e = read_item(item, t))
            return e;
        list.push_back(std::move(t));
    }
    out = std::move(list);
    return Error();
}

// A null list is passed over by read_list, but a null item is not a number, so [1, null] is
// refused.
Error read_numbers(json::RecordReader& r, std::string_view key, std::vector<double>& out)
{
    return read_list(r, key, "[]float64", out, [&](const json::Value& item, double& x) {
        const auto d = item.as_double();
        if (!item.is_number() || !d)
            return list_type_error(key, item, "float64");
        x = *d;
        return Error();
    });
}

// Refuses items that are not numbers and numbers for which as_int64 has no result, so no value is
// rounded or cut here.
Error read_integers(json::RecordReader& r, std::string_view key, std::vector<std::int64_t>& out)
{
    return read_list(r, key, "[]int64", out, [&](const json::Value& item, std::int64_t& n) {
        const auto i = item.as_int64();
        if (!item.is_number() || !i)
            return list_type_error(key, item, "int64");
        n = *i;
        return Error();
    });
}

// Brings both JSON forms of a quantity into one list: 3.5 becomes {3.5} and [1, 2, 3] becomes
// three entries. An empty array gives an empty list. On an error out keeps its former content.
Error quantity_from_json(const json::Value& v, QuantityValue& out)
{
    if (v.is_null())
        return Error::make(kMissingQuantity);
    if (v.is_number()) {
        const auto x = v.as_double();
        if (!x)
            return list_type_error("value", v, "float64");
        out = {*x};
        return Error();
    }
    if (!v.is_array())
        return list_type_error("value", v, "[]float64");
    QuantityValue list;
    for (const json::Value& item : v.items()) {
        const auto x = item.as_double();
        if (!item.is_number() || !x)
            return list_type_error("value", item, "float64");
        list.push_back(*x);
    }
    out = std::move(list);
    return Error();
}

// The "value" member: absent reads as an empty list, null is refused.
Error read_quantity(const json::Value& record, json::RecordReader& r, QuantityValue& out)
{
    // The result is dropped on purpose: the call marks "value" as asked for, or finish() would
    // refuse it in a strict record. find() on the record itself then tells a null member from an
    // absent one.
    r.raw("value");
    const json::Value* v = record.find("value");
    return v ? quantity_from_json(*v, out) : Error();
}

// Runs the member reads of one record in order, then refuses unknown keys
// when strict.
template <class Reads>
Error read_record(const json::Value& v, const char* what, const Reads& reads, bool strict = true)
{
    // Fails when the value cannot be opened as a record; what names the type being read.
    auto r = json::RecordReader::open(v, what);
    if (r.err)
        return r.err;
    if (Error e = reads(r.value))
        return e;
    // Must come after the reads, since the keys they asked for are the ones finish() accepts. An
    // error from a read is therefore reported ahead of an unknown key.
    return strict ? r.value.finish() : Error();
}

// A strict record reader as the two-argument callable the lists take.
template <class T, Error (*Read)(const json::Value&, T&, bool)>
Error strict_read(const json::Value& v, T& out)
{
    // Needed because default arguments are not part of a function pointer's type: a
    // three-parameter reader cannot be called with two arguments through read_list, whatever its
    // declaration defaults to.
    return Read(v, out, true);
}

// Each read runs only if the ones before it succeeded, so the first error in this order is the one
// reported. The other record readers follow the same pattern.
Error read_support(const json::Value& v, FinalizedSupport& s)
{
    return read_record(v, "FinalizedSupport", [&](json::RecordReader& r) {
        Error e = r.text("kind", s.Kind);
        if (!e)
            e = r.integer("dimension", s.Dimension);
        if (!e)
            e = r.text("marker", s.Marker);
        if (!e)
            e = read_integers(r, "ids", s.IDs);
        if (!e)
            e = r.text("path", s.Path);
        return e;
    });
}

// Serves both the report, where unknown keys are refused, and a stored manifest, where strict is
// false and they are ignored. A new member has to be added here and in field_json, or it is lost
// on the way through the manifest.
Error read_field(const json::Value& v, ManifestField& f, bool strict = true)
{
    return read_record(
        v, "ManifestField",
        [&](json::RecordReader& r) {
            Error e = r.text("name", f.Name);
            if (!e)
                e = r.text("association", f.Association);
            if (!e)
                e = r.integer("components", f.Components);
            if (!e)
                e = r.text("dtype", f.Dtype);
            if (!e)
                e = r.integer("tuple_count", f.TupleCount);
            if (!e)
                e = r.integer("finite_value_count", f.FiniteValueCount);
            if (!e)
                e = r.integer("value_count", f.ValueCount);
            if (!e)
                e = read_numbers(r, "range", f.Range);
            if (!e)
                e = r.text("unit", f.Unit);
            if (!e)
                e = r.text("role", f.Role);
            if (!e)
                e = r.boolean("renderable", f.Renderable);
            return e;
        },
        strict);
}

Error read_global(const json::Value& v, ManifestGlobal& g, bool strict = true)
{
    return read_record(
        v, "ManifestGlobal",
        [&](json::RecordReader& r) {
            Error e = r.text("id", g.ID);
            if (!e)
                e = r.text("label", g.Label);
            if (!e)
                e = r.text("quantity", g.Quantity);
            // Gets the record as well as the reader, because read_quantity has to see a null that
            // the reader would pass over.
            if (!e)
                e = read_quantity(v, r, g.Value);
            if (!e)
                e = r.texts("components", g.Components);
            if (!e)
                e = r.text("unit", g.Unit);
            return e;
        },
        strict);
}

// Used for the report's series and, with strict false, for those of a stored manifest. An absent
// range leaves p.Range unchanged.
Error read_parameter(const json::Value& v, SeriesParameter& p, bool strict = true)
{
    return read_record(
        v, "SeriesParameter",
        [&](json::RecordReader& r) {
            Error e = r.integer("id", p.ID);
            if (!e)
                e = r.text("name", p.Name);
            if (!e)
                e = r.text("unit", p.Unit);
            if (!e)
                e = r.text("sampling_type", p.SamplingType);
            if (!e)
                e = r.integer("num_samples", p.NumSamples);
            if (!e)
                e = read_numbers(r, "range", p.Range);
            return e;
        },
        strict);
}

// Frames of the report name a file by path, while those of a manifest name a stored artifact. The
// two shapes differ, so read_manifest_frame is separate and this reader needs no strict flag.
Error read_frame(const json::Value& v, FinalizedFrame& f)
{
    return read_record(v, "FinalizedFrame", [&](json::RecordReader& r) {
        Error e = r.text("path", f.Path);
        if (!e)
            e = r.integer("index", f.Index);
        if (!e)
            e = r.integer("sample_id", f.SampleID);
        if (!e)
            e = r.number("parameter_value", f.ParameterValue);
        if (!e)
            e = r.text("topology_hash", f.TopologyHash);
        if (!e)
            e = read_numbers(r, "field_range", f.FieldRange);
        return e;
    });
}

// One sample of a value series. A missing "value" leaves m.Value empty without an error, whereas
// null fails the whole record.
Error read_value(const json::Value& v, ManifestValue& m, bool strict = true)
{
    return read_record(
        v, "ManifestValue",
        [&](json::RecordReader& r) {
            Error e = r.integer("index", m.Index);
            if (!e)
                e = r.integer("sample_id", m.SampleID);
            if (!e)
                e = r.number("parameter_value", m.ParameterValue);
            if (!e)
                e = read_quantity(v, r, m.Value);
            if (!e)
                e = r.text("unit", m.Unit);
            return e;
        },
        strict);
}

// The members a finalized series and a manifest series share, in their order.
template <class Series> Error read_series_head(json::RecordReader& r, Series& s)
{
    // Reads from the caller's reader and does not call finish(), so the caller can go on to its
    // own members, such as the frames, before unknown keys are judged. A member added here must
    // exist in both series types.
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
        e = read_numbers(r, "field_range", s.FieldRange);
    if (!e)
        e = r.text("field_unit", s.FieldUnit);
    if (!e)
        e = r.text("topology_policy", s.TopologyPolicy);
    return e;
}

Error read_series(const json::Value& v, FinalizedSeries& s)
{
    return read_record(v, "FinalizedSeries", [&](json::RecordReader& r) {
        Error e = read_series_head(r, s);
        // Without a parameter member the series keeps its default SeriesParameter.
        if (!e)
            if (const json::Value* p = r.raw("parameter"))
                e = read_parameter(*p, s.Parameter);
        // read_frame already takes two arguments and is passed as it is; read_value has the strict
        // flag and needs the wrapper.
        if (!e)
            e = read_list(r, "frames", "[]FinalizedFrame", s.Frames, read_frame);
        if (!e)
            e = read_list(r, "values", "[]ManifestValue", s.Values,
                          strict_read<ManifestValue, read_value>);
        if (!e)
            e = r.text("value_path", s.ValuePath);
        return e;
    });
}

// Accepts any phase name as long as its value is a number. Entries go straight into out, so a bad
// one leaves those before it in place; decodeFinalizationReport then discards the whole report.
Error read_timings(json::RecordReader& r, std::map<std::string, double>& out)
{
    const json::Value* v = r.raw("timings_ms");
    if (!v)
        return Error();
    if (!v->is_object())
        return list_type_error("timings_ms", *v, "map[string]float64");
    for (const auto& [name, ms] : v->members()) {
        const auto x = ms.as_double();
        if (!ms.is_number() || !x)
            return list_type_error("timings_ms", ms, "float64");
        out[name] = *x;
    }
    return Error();
}

// Hands the canonical path out separately, since its caller compares it and does not keep it.
// Whether the required arrays were present cannot be told from f afterwards: an absent list and an
// empty one look alike.
Error read_report(const json::Value& v, Finalization& f, std::string& canonical)
{
    return read_record(v, "resultFinalizationReport", [&](json::RecordReader& r) {
        Error e = read_timings(r, f.TimingsMS);
        if (!e)
            e = r.text("canonical", canonical);
        if (!e)
            e = r.integer("dimension", f.Dimension);
        if (!e)
            e = r.text("coordinate_unit", f.CoordinateUnit);
        if (!e)
            e = read_integers(r, "domain_ids", f.DomainIDs);
        if (!e)
            e = read_list(r, "supports", "[]FinalizedSupport", f.Supports, read_support);
        if (!e)
            e = read_list(r, "fields", "[]ManifestField", f.Fields,
                          strict_read<ManifestField, read_field>);
        if (!e)
            e = read_list(r, "globals", "[]ManifestGlobal", f.Globals,
                          strict_read<ManifestGlobal, read_global>);
        if (!e)
            e = read_list(r, "series", "[]FinalizedSeries", f.Series, read_series);
        return e;
    });
}

// ---- reading a manifest back (unknown keys ignored) ----

Error read_artifact(const json::Value& v, ManifestArtifact& a)
{
    // The record artifact_json writes. It is shared by the canonical result, the supports, the
    // value artifacts and the raw evidence.
    return read_record(
        v, "ManifestArtifact",
        [&](json::RecordReader& r) {
            Error e = r.text("role", a.Role);
            if (!e)
                e = r.text("artifact_id", a.ArtifactID);
            if (!e)
                e = r.integer("size", a.Size);
            return e;
        },
        false);
}

Error read_manifest_support(const json::Value& v, ManifestSupport& s)
{
    return read_record(
        v, "ManifestSupport",
        [&](json::RecordReader& r) {
            Error e = r.text("kind", s.Kind);
            if (!e)
                e = r.integer("dimension", s.Dimension);
            if (!e)
                e = r.text("marker", s.Marker);
            if (!e)
                e = read_integers(r, "ids", s.IDs);
            // Runs outside the chain of checks, so e is tested before anything is read. An absent
            // or null artifact leaves the default one in place.
            if (const json::Value* a = r.raw("artifact"); !e && a && !a->is_null())
                e = read_artifact(*a, s.Artifact);
            return e;
        },
        false);
}

// Counterpart of frame_json: the two must agree on key names, because an unknown key is ignored
// here and a misspelt one would go unnoticed.
Error read_manifest_frame(const json::Value& v, ManifestFrame& f)
{
    return read_record(
        v, "ManifestFrame",
        [&](json::RecordReader& r) {
            Error e = r.integer("index", f.Index);
            if (!e)
                e = r.integer("sample_id", f.SampleID);
            if (!e)
                e = r.number("parameter_value", f.ParameterValue);
            if (!e)
                e = r.text("topology_hash", f.TopologyHash);
            if (!e)
                e = read_numbers(r, "field_range", f.FieldRange);
            if (!e)
                e = r.text("artifact_id", f.ArtifactID);
            if (!e)
                e = r.integer("size", f.Size);
            if (!e)
                e = r.text("role", f.Role);
            return e;
        },
        false);
}

// The counterpart of strict_read for manifests: it binds the flag to false, so list items with
// extra keys are still read.
template <class T, Error (*Read)(const json::Value&, T&, bool)>
Error loose_read(const json::Value& v, T& out)
{
    return Read(v, out, false);
}

Error read_manifest_series(const json::Value& v, ManifestSeries& s)
{
    return read_record(
        v, "ManifestSeries",
        [&](json::RecordReader& r) {
            Error e = read_series_head(r, s);
            // Passes false explicitly, since read_parameter is strict by default and would refuse
            // extra keys inside an otherwise lenient manifest.
            if (const json::Value* p = r.raw("parameter"); !e && p && !p->is_null())
                e = read_parameter(*p, s.Parameter, false);
            if (!e)
                e = read_list(r, "frames", "[]ManifestFrame", s.Frames, read_manifest_frame);
            if (!e)
                e = read_list(r, "values", "[]ManifestValue", s.Values,
                              loose_read<ManifestValue, read_value>);
            if (const json::Value* a = r.raw("value_artifact"); !e && a && !a->is_null()) {
                // The optional is filled only when the manifest holds a record, so series_json
                // leaves the key out again for a series without a value artifact.
                s.ValueArtifact.emplace();
                e = read_artifact(*a, *s.ValueArtifact);
            }
            return e;
        },
        false);
}

// Raw evidence is written with the same three keys as other artifacts, so it is read through
// ManifestArtifact and then copied member by member.
Error read_raw_evidence(const json::Value& v, runtime::AttemptArtifact& a)
{
    ManifestArtifact m;
    if (Error e = read_artifact(v, m))
        return e;
    a = {m.Role, m.ArtifactID, m.Size};
    return Error();
}

// Lists the four whitespace characters JSON allows. std::isspace would also let a form feed or a
// vertical tab through. Empty text counts as space.
bool only_space(std::string_view s)
{
    for (const char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    return true;
}

// ---- writing ----

json::Value numbers_json(const std::vector<double>& list)
{
    // An empty list gives [] rather than null; callers that want the key left out test for
    // emptiness themselves.
    json::Value a = json::Value::array();
    for (const double x : list)
        a.push_back(x);
    return a;
}

json::Value integers_json(const std::vector<std::int64_t>& list)
{
    json::Value a = json::Value::array();
    for (const std::int64_t n : list)
        a.push_back(static_cast<long long>(n));
    return a;
}

json::Value texts_json(const std::vector<std::string>& list)
{
    json::Value a = json::Value::array();
    for (const std::string& s : list)
        a.push_back(s);
    return a;
}

// Keeps optional texts out of the manifest altogether, so a reader cannot tell an empty unit from
// one that was not given.
void set_text_unless_empty(json::Value& rec, const char* key, const std::string& s)
{
    if (!s.empty())
        rec.set(key, s);
}

json::Value artifact_json(const std::string& role, const std::string& id, std::int64_t size)
{
    json::Value rec = json::Value::record();
    rec.set("role", role);
    rec.set("artifact_id", id);
    rec.set("size", static_cast<long long>(size));
    return rec;
}

// Keys are written in the order they are set, so moving a line changes the manifest's text. Counts
// are written even when zero; an empty range or unit leaves its key out.
json::Value field_json(const ManifestField& f)
{
    json::Value rec = json::Value::record();
    rec.set("name", f.Name);
    rec.set("association", f.Association);
    rec.set("components", static_cast<long long>(f.Components));
    rec.set("dtype", f.Dtype);
    rec.set("tuple_count", static_cast<long long>(f.TupleCount));
    rec.set("finite_value_count", static_cast<long long>(f.FiniteValueCount));
    rec.set("value_count", static_cast<long long>(f.ValueCount));
    if (!f.Range.empty())
        rec.set("range", numbers_json(f.Range));
    set_text_unless_empty(rec, "unit", f.Unit);
    rec.set("role", f.Role);
    rec.set("renderable", f.Renderable);
    return rec;
}

json::Value global_json(const ManifestGlobal& g)
{
    json::Value rec = json::Value::record();
    rec.set("id", g.ID);
    rec.set("label", g.Label);
    rec.set("quantity", g.Quantity);
    // Goes through quantityValueJSON, so a scalar is written as a bare number and a vector as an
    // array.
    rec.set("value", quantityValueJSON(g.Value));
    if (!g.Components.empty())
        rec.set("components", texts_json(g.Components));
    set_text_unless_empty(rec, "unit", g.Unit);
    return rec;
}

json::Value parameter_json(const SeriesParameter& p)
{
    json::Value rec = json::Value::record();
    rec.set("id", static_cast<long long>(p.ID));
    rec.set("name", p.Name);
    set_text_unless_empty(rec, "unit", p.Unit);
    rec.set("sampling_type", p.SamplingType);
    rec.set("num_samples", static_cast<long long>(p.NumSamples));
    // Written even when empty, unlike the ranges of fields and frames, which are left out.
    rec.set("range", numbers_json(p.Range));
    return rec;
}

json::Value frame_json(const ManifestFrame& f)
{
    json::Value rec = json::Value::record();
    rec.set("index", static_cast<long long>(f.Index));
    rec.set("sample_id", static_cast<long long>(f.SampleID));
    rec.set("parameter_value", f.ParameterValue);
    rec.set("topology_hash", f.TopologyHash);
    if (!f.FieldRange.empty())
        rec.set("field_range", numbers_json(f.FieldRange));
    rec.set("artifact_id", f.ArtifactID);
    rec.set("size", static_cast<long long>(f.Size));
    rec.set("role", f.Role);
    return rec;
}

json::Value value_json(const ManifestValue& v)
{
    json::Value rec = json::Value::record();
    rec.set("index", static_cast<long long>(v.Index));
    rec.set("sample_id", static_cast<long long>(v.SampleID));
    rec.set("parameter_value", v.ParameterValue);
    rec.set("value", quantityValueJSON(v.Value));
    set_text_unless_empty(rec, "unit", v.Unit);
    return rec;
}

// Leaves out what does not apply to a series: a series with values alone has no "frames" key, and
// zero field components leave no "field_components". The parameter record is written in any case,
// with its defaults if none was given.
json::Value series_json(const ManifestSeries& s)
{
    json::Value rec = json::Value::record();
    rec.set("id", s.ID);
    rec.set("label", s.Label);
    rec.set("kind", s.Kind);
    rec.set("quantity", s.Quantity);
    if (!s.Components.empty())
        rec.set("components", texts_json(s.Components));
    set_text_unless_empty(rec, "field_name", s.FieldName);
    set_text_unless_empty(rec, "field_association", s.FieldAssociation);
    if (s.FieldComponents != 0)
        rec.set("field_components", static_cast<long long>(s.FieldComponents));
    if (!s.FieldRange.empty())
        rec.set("field_range", numbers_json(s.FieldRange));
    set_text_unless_empty(rec, "field_unit", s.FieldUnit);
    set_text_unless_empty(rec, "topology_policy", s.TopologyPolicy);
    rec.set("parameter", parameter_json(s.Parameter));
    if (!s.Frames.empty()) {
        json::Value frames = json::Value::array();
        for (const ManifestFrame& f : s.Frames)
            frames.push_back(frame_json(f));
        rec.set("frames", std::move(frames));
    }
    if (!s.Values.empty()) {
        json::Value values = json::Value::array();
        for (const ManifestValue& v : s.Values)
            values.push_back(value_json(v));
        rec.set("values", std::move(values));
    }
    if (s.ValueArtifact)
        rec.set("value_artifact", artifact_json(s.ValueArtifact->Role, s.ValueArtifact->ArtifactID,
                                                s.ValueArtifact->Size));
    return rec;
}

// An empty ID list is written as [], and the artifact record is present even when its members are
// at their defaults.
json::Value support_json(const ManifestSupport& s)
{
    json::Value rec = json::Value::record();
    rec.set("kind", s.Kind);
    rec.set("dimension", static_cast<long long>(s.Dimension));
    rec.set("marker", s.Marker);
    rec.set("ids", integers_json(s.IDs));
    rec.set("artifact", artifact_json(s.Artifact.Role, s.Artifact.ArtifactID, s.Artifact.Size));
    return rec;
}

// Keeps the order of the list, and gives [] for an empty one.
template <class T, class ToJSON>
json::Value list_json(const std::vector<T>& list, const ToJSON& to_json)
{
    json::Value a = json::Value::array();
    for (const T& item : list)
        a.push_back(to_json(item));
    return a;
}

} // namespace

// Accepts exactly one JSON value with optional whitespace around it. It reads that value strictly,
// then checks the canonical path and the presence of the required arrays. On any error no part of
// the report is returned.
Result<Finalization> decodeFinalizationReport(std::string_view text)
{
    const std::string_view first = json::first_value_text(text);
    if (first.empty()) {
        // Parsed once more just to obtain a message. If that parse reports no error either, the
        // text is described as having ended too early.
        const auto bad = json::parse_first(text);
        return {{},
                Error::wrap(kDecodePrefix,
                            bad.err ? bad.err : Error::make("unexpected end of JSON input"))};
    }
    // first is a view into text, so the pointer difference gives the offset just past it. For two
    // spaces followed by a value of 7 characters that is 9. A closing newline passes, while "{}
    // {}" leaves " {}" and is refused.
    if (!only_space(text.substr(first.data() + first.size() - text.data())))
        return {{}, Error::make(kTrailingValue)};
    const auto doc = json::parse(first);
    if (doc.err)
        return {{}, Error::wrap(kDecodePrefix, doc.err)};

    Finalization f;
    std::string canonical;
    if (Error e = read_report(doc.value, f, canonical))
        return {{}, Error::wrap(kDecodePrefix, e)};
    // The path has to equal the constant because publication seals the file at kCanonicalPath, not
    // at a path taken from the report.
    if (canonical != kCanonicalPath)
        return {{}, Error::make("invalid canonical result path " + quoted(canonical))};
    // Looks at the parsed document again, because read_list treats an absent or null array as
    // nothing to do. "globals": [] passes, but "globals": null or no such key is refused.
    for (const char* key : kRequiredArrays) {
        const json::Value* v = doc.value.find(key);
        if (!v || v->is_null())
            return {{}, Error::make(kMissingArrays)};
    }
    return {std::move(f), Error()};
}

// Inverse of quantity_from_json: {2.5} is written as 2.5, {1, 2} as [1, 2] and an empty list as
// []. An input of [5] thus comes back as 5, but reads as the same one-entry list.
json::Value quantityValueJSON(const QuantityValue& v)
{
    if (v.size() == 1)
        return json::Value(v.front());
    return numbers_json(v);
}

// Reads a quantity that stands alone as text. Blank text and "null" give the same missing-value
// error, where blank text would otherwise surface as a parse error.
Result<QuantityValue> parseQuantityValue(std::string_view text)
{
    // The cast matters: passing a negative char to std::isspace is undefined behaviour.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (text.empty() || text == "null")
        return {{}, Error::make(kMissingQuantity)};
    const auto v = json::parse(text);
    if (v.err)
        return {{}, v.err};
    QuantityValue out;
    if (Error e = quantity_from_json(v.value, out))
        return {{}, e};
    return {std::move(out), Error()};
}

// Builds the manifest as one record and writes it out. decodeManifest reads the same keys back, so
// a key renamed here has to be renamed there too, or it is ignored without an error.
Result<std::string> encodeManifest(const Manifest& m)
{
    json::Value rec = json::Value::record();
    rec.set("schema_version", static_cast<long long>(m.SchemaVersion));
    rec.set("job_id", m.JobID);
    rec.set("source_attempt_id", m.SourceAttemptID);
    rec.set("tool_identity", m.ToolIdentity);
    rec.set("dimension", static_cast<long long>(m.Dimension));
    set_text_unless_empty(rec, "coordinate_unit", m.CoordinateUnit);
    // Empty lists take three forms here: domain_ids becomes a default json::Value, supports,
    // fields and raw_evidence become [], and globals and series are left out. A change of form
    // changes the text of the manifest, even though read_list yields an empty list from an absent
    // key as well as from [].
    rec.set("domain_ids", m.DomainIDs.empty() ? json::Value() : integers_json(m.DomainIDs));
    rec.set("supports", list_json(m.Supports, support_json));
    rec.set("canonical", artifact_json(m.Canonical.Role, m.Canonical.ArtifactID, m.Canonical.Size));
    if (!m.Globals.empty())
        rec.set("globals", list_json(m.Globals, global_json));
    if (!m.Series.empty())
        rec.set("series", list_json(m.Series, series_json));
    rec.set("fields", list_json(m.Fields, field_json));
    rec.set("raw_evidence", list_json(m.RawEvidence, [](const runtime::AttemptArtifact& a) {
                return artifact_json(a.Role, a.ArtifactID, a.Size);
            }));
    std::string out;
    // If writing fails, the partial text in out is dropped and just the error is returned.
    if (Error e = json::write(rec, out))
        return {{}, e};
    return {std::move(out), Error()};
}

// Reads leniently at every level, so keys this code does not know are passed over instead of
// failing the manifest. Wrong types still fail. schema_version is returned as it was read and does
// not steer the decoding.
Result<Manifest> decodeManifest(std::string_view text)
{
    const auto doc = json::parse(text);
    if (doc.err)
        return {{}, Error::wrap("decode result manifest", doc.err)};
    Manifest m;
    const Error err = read_record(
        doc.value, "Manifest",
        [&](json::RecordReader& r) {
            Error e = r.integer("schema_version", m.SchemaVersion);
            if (!e)
                e = r.text("job_id", m.JobID);
            if (!e)
                e = r.text("source_attempt_id", m.SourceAttemptID);
            if (!e)
                e = r.text("tool_identity", m.ToolIdentity);
            if (!e)
                e = r.integer("dimension", m.Dimension);
            if (!e)
                e = r.text("coordinate_unit", m.CoordinateUnit);
            if (!e)
                e = read_integers(r, "domain_ids", m.DomainIDs);
            if (!e)
                e = read_list(r, "supports", "[]ManifestSupport", m.Supports,
                              read_manifest_support);
            // An absent or null canonical record leaves m.Canonical at its default, without an
            // error.
            if (const json::Value* c = r.raw("canonical"); !e && c && !c->is_null())
                e = read_artifact(*c, m.Canonical);
            if (!e)
                e = read_list(r, "globals", "[]ManifestGlobal", m.Globals,
                              loose_read<ManifestGlobal, read_global>);
            if (!e)
                e = read_list(r, "series", "[]ManifestSeries", m.Series, read_manifest_series);
            if (!e)
                e = read_list(r, "fields", "[]ManifestField", m.Fields,
                              loose_read<ManifestField, read_field>);
            if (!e)
                e = read_list(r, "raw_evidence", "[]AttemptArtifact", m.RawEvidence,
                              read_raw_evidence);
            return e;
        },
        false);
    if (err)
        return {{}, Error::wrap("decode result manifest", err)};
    return {std::move(m), Error()};
}

// Like the functions that follow, this gives other files access to a helper in the unnamed
// namespace, so they write records with the same keys and omissions as the manifest.
json::Value manifestFieldJSON(const ManifestField& f)
{
    return field_json(f);
}
json::Value manifestGlobalJSON(const ManifestGlobal& g)
{
    return global_json(g);
}
json::Value seriesParameterJSON(const SeriesParameter& p)
{
    return parameter_json(p);
}
json::Value manifestValueJSON(const ManifestValue& v)
{
    return value_json(v);
}

// With strict false, unknown keys are ignored. Members are read straight into f, so after an error
// it may be partly filled and should be discarded. The three decoders below behave alike.
Error decodeManifestField(const json::Value& v, ManifestField& f, bool strict)
{
    return read_field(v, f, strict);
}
Error decodeManifestGlobal(const json::Value& v, ManifestGlobal& g, bool strict)
{
    return read_global(v, g, strict);
}
Error decodeSeriesParameter(const json::Value& v, SeriesParameter& p, bool strict)
{
    return read_parameter(v, p, strict);
}
Error decodeManifestValue(const json::Value& v, ManifestValue& m, bool strict)
{
    return read_value(v, m, strict);
}

} // namespace kor::resultpublisher
