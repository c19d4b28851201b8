// Decoding and re-encoding of the authoring document and the authored
// result control. One small reader (Fields) carries the first error of a
// record; every record has one decode and one encode function, fields in
// the document's order.
#include "AuthoringDocument.h"

#include "JsonDecode.h"

#include <functional>

namespace kor::solverinput {

namespace {

using json::Value;

// Builds the wrong-kind message shared by the hand-written readers below. It names the member by
// its own key only; the full route to it travels separately as a DecodePath. The wanted types are
// spelled in Go notation, such as uint64, []float64 or map[string]any, except for the plain
// "array" that list passes.
Error typeError(const Value& v, std::string_view key, std::string_view want)
{
    return Error::make("json: cannot unmarshal " + std::string(json::kind_name(v)) +
                       " into field \"" + std::string(key) + "\" of type " + std::string(want));
}

// Where decoding stopped, below the document; each record level on the way
// up puts its member name (or list index) in front.
struct DecodePath final : ErrorPayload {
    explicit DecodePath(std::string p) : path(std::move(p)) {}
    // Relative to the record that failed, and longer at each level. It starts with a member name
    // or with a bracketed index, and atDecodePath looks at that first character to decide on the
    // dot.
    std::string path;
};

// Adds one level to the route while an error travels outwards. A bad dt in the solver's time
// record starts as "dt", becomes "time.dt" in decodeSolver and "solver.time.dt" in
// decodeParamsDocument. An error that carries no path yet, such as one from opening a record, gets
// the segment alone.
Error atDecodePath(const std::string& segment, const Error& err)
{
    const DecodePath* below = err.find<DecodePath>();
    std::string path = segment;
    // An index joins without a dot and a name with one: "materials" in front of "[2].scope" gives
    // "materials[2].scope". The empty check comes first because the next line reads the first
    // character.
    if (below && !below->path.empty())
        path += (below->path[0] == '[' ? "" : ".") + below->path;
    // The message text is passed on unchanged and the longer path goes into a new payload around
    // the old error. The next level relies on find returning this newest path, not the shorter one
    // wrapped inside.
    return Error::withPayload(err.text(), err, std::make_shared<const DecodePath>(std::move(path)));
}

// The members of one record; the first error sticks and later reads do
// nothing. Unknown members are ignored (finish is never asked).
class Fields {
public:
    // If the value can't be opened as a record, err is set and reader_ stays empty. The chained
    // reads that follow then do nothing, so a decode function needs no check of its own after
    // construction.
    Fields(const Value& v, std::string_view what)
    {
        auto r = json::RecordReader::open(v, what);
        err = r.err;
        if (!err)
            reader_.emplace(std::move(r.value));
    }

    // Empty while every read so far has succeeded. Once set it is not replaced, so a record with
    // two bad members reports the one that is read first, which depends on the order of the chain
    // and not on the order in the JSON.
    Error err;

    // This and the next three reads leave conversion and error text to RecordReader; run adds the
    // sticky error and the path. The lambda captures by reference, which holds because run calls
    // it before returning.
    template <class T> Fields& text(std::string_view k, T& out)
    {
        return run(k, [&] { return reader_->text(k, out); });
    }
    template <class T> Fields& integer(std::string_view k, T& out)
    {
        return run(k, [&] { return reader_->integer(k, out); });
    }
    template <class T> Fields& number(std::string_view k, T& out)
    {
        return run(k, [&] { return reader_->number(k, out); });
    }
    template <class T> Fields& boolean(std::string_view k, T& out)
    {
        return run(k, [&] { return reader_->boolean(k, out); });
    }
    // Reads the full unsigned 64-bit range, up to 18446744073709551615, without passing through a
    // double, which is exact for whole numbers only up to 2 to the 53rd.
    Fields& unsignedInt(std::string_view k, std::uint64_t& out)
    {
        return run(k, [&] {
            const Value* v = reader_->raw(k);
            // No value is not an error in these readers: the target keeps what the caller's
            // default-constructed record gave it.
            if (!v)
                return Error();
            const auto n = v->as_uint64();
            // Both tests are needed for the one error: the value must be a number and must also
            // convert to uint64. The kind test covers values that as_uint64 might convert although
            // they are not JSON numbers.
            if (!v->is_number() || !n)
                return typeError(*v, k, "uint64");
            out = *n;
            return Error();
        });
    }
    // An object member kept as JSON (null when absent).
    Fields& object(std::string_view k, Value& out)
    {
        return run(k, [&] {
            const Value* v = reader_->raw(k);
            if (!v)
                return Error();
            // Only the outer kind is checked. The members inside are kept as they are, so a bad
            // property value passes through here without an error.
            if (!v->is_object())
                return typeError(*v, k, "map[string]any");
            out = *v;
            return Error();
        });
    }
    // Keeps a member of any JSON kind, so this reader has no error of its own. The optional tells
    // a missing member from one that was given.
    Fields& any(std::string_view k, std::optional<Value>& out)
    {
        return run(k, [&] {
            if (const Value* v = reader_->raw(k))
                out = *v;
            return Error();
        });
    }
    // Fills the array in place, so a failure at the second number leaves the first already
    // overwritten. That does not reach the caller, because done drops the whole record once err is
    // set.
    template <std::size_t N> Fields& numbers(std::string_view k, std::array<double, N>& out)
    {
        return run(k, [&] {
            const Value* v = reader_->raw(k);
            return v ? readNumbers(*v, k, out) : Error();
        });
    }
    template <std::size_t N>
    Fields& numbers(std::string_view k, std::optional<std::array<double, N>>& out)
    {
        return run(k, [&] {
            const Value* v = reader_->raw(k);
            if (!v)
                return Error();
            // The numbers go into a local array first, so the optional becomes set only when all N
            // were read. It can't end up set with a partly filled array.
            std::array<double, N> a{};
            if (Error e = readNumbers(*v, k, a))
                return e;
            out = a;
            return Error();
        });
    }
    Fields& doubles(std::string_view k, std::vector<double>& out)
    {
        return run(k, [&] {
            const Value* v = reader_->raw(k);
            return v ? readDoubles(*v, k, out) : Error();
        });
    }
    // Reads a list of number lists; the rows may differ in length. A null row becomes an empty
    // row, so the later rows keep their positions: [[1,2],null,[3]] gives three rows of 2, 0 and 1
    // numbers.
    Fields& rows(std::string_view k, std::vector<std::vector<double>>& out)
    {
        return run(k, [&] {
            const Value* v = reader_->raw(k);
            if (!v)
                return Error();
            if (!v->is_array())
                return typeError(*v, k, "[][]float64");
            std::vector<std::vector<double>> list;
            for (const Value& row : v->items()) {
                list.emplace_back();
                if (!row.is_null())
                    if (Error e = readDoubles(row, k, list.back()))
                        return e;
            }
            out = std::move(list);
            return Error();
        });
    }
    // Reads a nested record through its own decode function, which runs a separate Fields. Its
    // error comes back with a path relative to the nested record, and run puts k in front. On
    // failure the target stays untouched.
    template <class T> Fields& record(std::string_view k, T& out, Result<T> (*decode)(const Value&))
    {
        return run(k, [&] {
            const Value* v = reader_->raw(k);
            if (!v)
                return Error();
            auto d = decode(*v);
            if (!d.err)
                out = std::move(d.value);
            return d.err;
        });
    }
    // Chosen for optional targets: the overload above can't match them, since the target and the
    // decode function would give two different types for T. The optional is set only after a
    // successful decode, so a missing member stays unset and can be left out again on encoding.
    template <class T>
    Fields& record(std::string_view k, std::optional<T>& out, Result<T> (*decode)(const Value&))
    {
        return run(k, [&] {
            const Value* v = reader_->raw(k);
            if (!v)
                return Error();
            auto d = decode(*v);
            if (!d.err)
                out = std::move(d.value);
            return d.err;
        });
    }
    template <class T>
    Fields& list(std::string_view k, std::vector<T>& out, Result<T> (*decode)(const Value&))
    {
        // Goes through the optional overload so the rules for items live in one place. A missing
        // member leaves got unset and the target as it was; an empty JSON list sets it and
        // replaces the target with an empty vector.
        std::optional<std::vector<T>> got;
        list(k, got, decode);
        if (got)
            out = std::move(*got);
        return *this;
    }
    // Keeps a missing list (unset) apart from an empty one (set, no items). The target changes
    // only after every item has decoded.
    template <class T>
    Fields& list(std::string_view k, std::optional<std::vector<T>>& out,
                 Result<T> (*decode)(const Value&))
    {
        return run(k, [&] {
            const Value* v = reader_->raw(k);
            if (!v)
                return Error();
            if (!v->is_array())
                return typeError(*v, k, "array");
            std::vector<T> items;
            for (const Value& item : v->items()) {
                // A null item becomes a default record instead of being dropped. Dropping it would
                // shift the later items and make the index in the error path wrong.
                if (item.is_null()) {
                    items.emplace_back();
                    continue;
                }
                auto d = decode(item);
                // Each earlier item added exactly one entry, so the current size is this item's
                // zero-based index. In [null, {...}, bad] the size is 2 when bad fails, giving
                // "[2]", and run then puts the list's key in front.
                if (d.err)
                    return atDecodePath("[" + std::to_string(items.size()) + "]", d.err);
                items.push_back(std::move(d.value));
            }
            out = std::move(items);
            return Error();
        });
    }

    // Ends a chain. On error the caller gets a default T beside the error, never a half-read
    // record. The value comes in as a copy of the caller's local, made when the argument is
    // evaluated.
    template <class T> Result<T> done(T value) { return {err ? T{} : std::move(value), err}; }

private:
    // The first error, with the member's path below this record.
    Fields& run(std::string_view k, const std::function<Error()>& read)
    {
        // Later reads are skipped, not just ignored. This is also what protects reader_, which is
        // empty after a failed open: every lambda that dereferences it is reached only through
        // here.
        if (!err)
            if (Error e = read())
                err = atDecodePath(std::string(k), e);
        return *this;
    }

    // Strict about kind: a value has to be a JSON number as well as convertible to double,
    // otherwise the float64 message is given under the key of the enclosing member.
    static Error readNumber(const Value& v, std::string_view k, double& out)
    {
        const auto x = v.as_double();
        if (!v.is_number() || !x)
            return typeError(v, k, "float64");
        out = *x;
        return Error();
    }
    template <std::size_t N>
    static Error readNumbers(const Value& v, std::string_view k, std::array<double, N>& out)
    {
        if (!v.is_array())
            return typeError(v, k, "[" + std::to_string(N) + "]float64");
        // The length must match exactly; nothing is padded or cut. Two numbers for a three-number
        // member give "needs 3 numbers, got 2". The check also keeps the indexing below within the
        // list.
        if (v.items().size() != N)
            return Error::make("json: field \"" + std::string(k) + "\" needs " + std::to_string(N) +
                               " numbers, got " + std::to_string(v.items().size()));
        for (std::size_t i = 0; i < N; ++i)
            if (Error e = readNumber(v.items()[i], k, out[i]))
                return e;
        return Error();
    }
    static Error readDoubles(const Value& v, std::string_view k, std::vector<double>& out)
    {
        if (!v.is_array())
            return typeError(v, k, "[]float64");
        // Sized up front and filled by index, then moved out only when complete. An empty JSON
        // list gives an empty vector without an error.
        std::vector<double> list(v.items().size());
        for (std::size_t i = 0; i < list.size(); ++i)
            if (Error e = readNumber(v.items()[i], k, list[i]))
                return e;
        out = std::move(list);
        return Error();
    }

    // Optional because there is nothing to read from until the value has been opened, and stays
    // empty if that fails.
    std::optional<json::RecordReader> reader_;
};

// Records, in the order of the document.

Result<MeshRegionMember> decodeMember(const Value& v)
{
    MeshRegionMember m;
    // The pattern of every decoder here: a local record is filled by the chain and then passed to
    // done. It depends on the C++17 rule that the object expression is evaluated before the call's
    // arguments, so the copy of the local that done receives is taken after the reads have filled
    // it.
    return Fields(v, "MeshRegionMember").integer("region_tag", m.RegionTag).done(m);
}

// Shared by every assignment and result target that points at mesh regions, so a new scope member
// added here and in encodeScope reaches all of them.
Result<AuthoringScopeV2> decodeScope(const Value& v)
{
    AuthoringScopeV2 s;
    return Fields(v, "AuthoringScopeV2")
        .text("kind", s.Kind)
        .text("entity_level", s.EntityLevel)
        .text("mesh_generation_id", s.MeshGenerationID)
        .list("members", s.Members, decodeMember)
        .done(s);
}

Result<AuthoringModelV2> decodeModel(const Value& v)
{
    AuthoringModelV2 m;
    return Fields(v, "AuthoringModelV2")
        .integer("dimension", m.Dimension)
        .text("problem_type", m.ProblemType)
        .text("unit", m.Unit)
        .integer("nr_sym", m.NrSym)
        .number("thickness", m.Thickness)
        .done(m);
}

Result<AuthoringUnitPreferencesV2> decodeUnits(const Value& v)
{
    AuthoringUnitPreferencesV2 u;
    return Fields(v, "AuthoringUnitPreferencesV2")
        .text("temperature", u.Temperature)
        .text("time", u.Time)
        .text("frequency", u.Frequency)
        .text("angle", u.Angle)
        .done(u);
}

Result<AuthoringFormulationV2> decodeFormulation(const Value& v)
{
    AuthoringFormulationV2 f;
    // The flags and the axis coordinates are optional targets. A missing flag stays unset while an
    // explicit false is kept as a set value, and encodeFormulation writes the two differently.
    return Fields(v, "AuthoringFormulationV2")
        .text("kind", f.Kind)
        .boolean("axisymmetric", f.Axisymmetric)
        .numbers("symmetry_axis_coordinates", f.SymmetryAxisCoordinates)
        .boolean("inplane_e", f.InplaneE)
        .boolean("plane_strain", f.PlaneStrain)
        .boolean("ep_gauge", f.EpGauge)
        .done(f);
}

Result<AuthoringLinearSolverV2> decodeLinear(const Value& v)
{
    AuthoringLinearSolverV2 l;
    return Fields(v, "AuthoringLinearSolverV2")
        .text("kind", l.Kind)
        .text("algorithm", l.Algorithm)
        .integer("max_iterations", l.MaxIterations)
        .number("tolerance", l.Tolerance)
        .integer("gmres_restart", l.GmresRestart)
        .done(l);
}

Result<AuthoringFrequencyV2> decodeFrequency(const Value& v)
{
    AuthoringFrequencyV2 f;
    return Fields(v, "AuthoringFrequencyV2")
        .text("kind", f.Kind)
        .number("value", f.Value)
        .text("parameter_id", f.ParameterID)
        .done(f);
}

Result<AuthoringTimeV2> decodeTime(const Value& v)
{
    AuthoringTimeV2 t;
    return Fields(v, "AuthoringTimeV2")
        .number("dt", t.Dt)
        .integer("steps", t.Steps)
        .number("initial_value", t.InitialValue)
        .boolean("set_from_motion", t.SetFromMotion)
        .integer("pod_based_acceleration", t.PodBasedAcceleration)
        .done(t);
}

Result<AuthoringSolverV2> decodeSolver(const Value& v)
{
    AuthoringSolverV2 s;
    // The order of the chain decides which error is reported: with both a bad "linear" and a bad
    // "time", the path points into "linear". The nested decoders must be defined above this
    // function, since they are passed by name.
    return Fields(v, "AuthoringSolverV2")
        .boolean("bioelectromagnetic_enabled", s.BioelectromagneticEnabled)
        .record("formulation", s.Formulation, decodeFormulation)
        .record("linear", s.Linear, decodeLinear)
        .record("frequency", s.Frequency, decodeFrequency)
        .record("time", s.Time, decodeTime)
        .integer("modal_count", s.ModalCount)
        .done(s);
}

Result<AuthoringParameterSamplingV2> decodeSampling(const Value& v)
{
    AuthoringParameterSamplingV2 s;
    return Fields(v, "AuthoringParameterSamplingV2")
        .text("kind", s.Kind)
        .numbers("range", s.Range)
        .integer("samples", s.Samples)
        .done(s);
}

Result<AuthoringParameterV2> decodeParameter(const Value& v)
{
    AuthoringParameterV2 p;
    return Fields(v, "AuthoringParameterV2")
        .text("id", p.ID)
        .text("name", p.Name)
        .text("kind", p.Kind)
        .text("unit", p.Unit)
        .record("sampling", p.Sampling, decodeSampling)
        .done(p);
}

Result<GlobalParameter> decodeGlobal(const Value& v)
{
    GlobalParameter g;
    return Fields(v, "GlobalParameter")
        .text("id", g.ID)
        .text("name", g.Name)
        .text("expression", g.Expression)
        .text("unit", g.Unit)
        .text("description", g.Description)
        .done(g);
}

Result<AuthoringMaterialV2> decodeMaterial(const Value& v)
{
    AuthoringMaterialV2 m;
    // The properties are not interpreted here. They stay a JSON object and encodeMaterial writes
    // them back as they are.
    return Fields(v, "AuthoringMaterialV2")
        .text("id", m.ID)
        .text("name", m.Name)
        .object("properties", m.Properties)
        .done(m);
}

Result<AuthoringCoordinateSystem> decodeCoordinates(const Value& v)
{
    AuthoringCoordinateSystem c;
    return Fields(v, "AuthoringCoordinateSystem")
        .text("id", c.ID)
        .text("name", c.Name)
        .numbers("origin", c.Origin)
        .numbers("rotation", c.Rotation)
        .done(c);
}

// Carries a complete solver record of its own, read by the same decoder as the document's main
// solver. The path tells the two apart: "coupling.solver.linear.tolerance" against
// "solver.linear.tolerance".
Result<AuthoringMagneticForceV2> decodeCoupling(const Value& v)
{
    AuthoringMagneticForceV2 c;
    return Fields(v, "AuthoringMagneticForceV2")
        .text("kind", c.Kind)
        .record("solver", c.Solver, decodeSolver)
        .boolean("enabled", c.Enabled)
        .done(c);
}

// Used for the axes of both the ordinary scan and the geometry scan. Which members go with which
// kind is not checked here; members that are not given keep their defaults.
Result<ScanSampling> decodeScanSampling(const Value& v)
{
    ScanSampling s;
    return Fields(v, "ScanSampling")
        .text("kind", s.Kind)
        .number("start", s.Start)
        .number("end", s.End)
        .number("step", s.Step)
        .doubles("increments", s.Increments)
        .done(s);
}

Result<ScanTarget> decodeScanTarget(const Value& v)
{
    ScanTarget t;
    return Fields(v, "ScanTarget")
        .text("kind", t.Kind)
        .text("id", t.ID)
        .text("property", t.Property)
        .integer("component", t.Component)
        .done(t);
}

// The one decoder that does more than run a chain: it also records whether the axis listed its
// values at all.
Result<ScanAxis> decodeScanAxis(const Value& v)
{
    ScanAxis a;
    Result<ScanAxis> r = Fields(v, "ScanAxis")
                             .record("target", a.Target, decodeScanTarget)
                             .doubles("values", a.Values)
                             .record("sampling", a.Sampling, decodeScanSampling)
                             .done(a);
    // On error r.value is a default axis and v may not even be a record, so the lookup is made
    // only after a clean decode.
    if (!r.err) {
        const Value* values = v.find("values");
        // Values alone can't tell "values": [] from no member at all, as both leave it empty. The
        // first sets HasValues to true; a missing or null member sets it to false.
        r.value.HasValues = values && !values->is_null();
    }
    return r;
}

Result<AuthoringScan> decodeScan(const Value& v)
{
    AuthoringScan s;
    return Fields(v, "AuthoringScan")
        .text("mode", s.Mode)
        .list("axes", s.Axes, decodeScanAxis)
        .rows("rows", s.Rows)
        .done(s);
}

Result<GeometryScanTarget> decodeGeometryTarget(const Value& v)
{
    GeometryScanTarget t;
    return Fields(v, "GeometryScanTarget")
        .text("id", t.ID)
        .text("property", t.Property)
        .integer("component", t.Component)
        .done(t);
}

// Same shape as the ordinary scan axis but with its own target record, which has no "kind", and
// with no record of whether values was given.
Result<GeometryScanAxis> decodeGeometryAxis(const Value& v)
{
    GeometryScanAxis a;
    return Fields(v, "GeometryScanAxis")
        .record("target", a.Target, decodeGeometryTarget)
        .doubles("values", a.Values)
        .record("sampling", a.Sampling, decodeScanSampling)
        .done(a);
}

Result<GeometryScan> decodeGeometryScan(const Value& v)
{
    GeometryScan g;
    return Fields(v, "GeometryScan")
        .text("geometry_id", g.GeometryID)
        .text("generation", g.Generation)
        .unsignedInt("document_version", g.DocumentVersion)
        .text("mode", g.Mode)
        .list("axes", g.Axes, decodeGeometryAxis)
        .rows("rows", g.Rows)
        .done(g);
}

Result<DomainFlags> decodeFlags(const Value& v)
{
    DomainFlags f;
    return Fields(v, "DomainFlags")
        .boolean("is_coreloss", f.IsCoreloss)
        .boolean("is_eddycurrent", f.IsEddycurrent)
        .boolean("is_force", f.IsForce)
        .boolean("is_stranded", f.IsStranded)
        .done(f);
}

Result<AuthoringMaterialAssignmentV2> decodeMaterialAssignment(const Value& v)
{
    AuthoringMaterialAssignmentV2 a;
    // domain_flags is an optional record: unset when missing, so the encoder can tell "no flags
    // given" from four flags that are all false.
    return Fields(v, "AuthoringMaterialAssignmentV2")
        .text("coordinate_system_id", a.CoordinateSystemID)
        .text("id", a.ID)
        .text("name", a.Name)
        .text("material_id", a.MaterialID)
        .record("scope", a.Scope, decodeScope)
        .record("domain_flags", a.Flags, decodeFlags)
        .done(a);
}

Result<AuthoringBoundaryAssignmentV2> decodeBoundary(const Value& v)
{
    AuthoringBoundaryAssignmentV2 a;
    // scope, master and slave are separate optional scopes. Which of them a given feature needs is
    // not decided here, so a boundary with none of the three still decodes.
    return Fields(v, "AuthoringBoundaryAssignmentV2")
        .text("physics", a.Physics)
        .text("id", a.ID)
        .text("name", a.Name)
        .text("feature", a.Feature)
        .record("scope", a.Scope, decodeScope)
        .record("master", a.Master, decodeScope)
        .record("slave", a.Slave, decodeScope)
        .object("properties", a.Properties)
        .done(a);
}

Result<AuthoringSourceAssignmentV2> decodeSource(const Value& v)
{
    AuthoringSourceAssignmentV2 a;
    return Fields(v, "AuthoringSourceAssignmentV2")
        .text("physics", a.Physics)
        .text("coordinate_system_id", a.CoordinateSystemID)
        .text("id", a.ID)
        .text("name", a.Name)
        .text("feature", a.Feature)
        .record("scope", a.Scope, decodeScope)
        .record("positive", a.Positive, decodeScope)
        .record("negative", a.Negative, decodeScope)
        .record("domain", a.Domain, decodeScope)
        .record("boundary", a.Boundary, decodeScope)
        .object("properties", a.Properties)
        .done(a);
}

Result<AuthoringPortAssignmentV2> decodePort(const Value& v)
{
    AuthoringPortAssignmentV2 a;
    // panel_0 is a plain record and panel_1 an optional one; the type of the target alone picks
    // the overload. A port without panel_0 therefore decodes with a default scope, while a missing
    // panel_1 stays unset.
    return Fields(v, "AuthoringPortAssignmentV2")
        .text("role", a.Role)
        .text("id", a.ID)
        .text("name", a.Name)
        .text("feature", a.Feature)
        .record("panel_0", a.Panel0, decodeScope)
        .record("panel_1", a.Panel1, decodeScope)
        .done(a);
}

Result<AuthoringCircuitAssignmentV2> decodeCircuit(const Value& v)
{
    AuthoringCircuitAssignmentV2 a;
    return Fields(v, "AuthoringCircuitAssignmentV2")
        .text("id", a.ID)
        .text("name", a.Name)
        .text("feature", a.Feature)
        .record("positive", a.Positive, decodeScope)
        .record("negative", a.Negative, decodeScope)
        .object("properties", a.Properties)
        .done(a);
}

Result<AuthoringMotionPropertiesV2> decodeMotionProperties(const Value& v)
{
    AuthoringMotionPropertiesV2 p;
    return Fields(v, "AuthoringMotionPropertiesV2")
        .text("mode", p.Mode)
        .text("speed_parameter_id", p.SpeedParameterID)
        .text("axis", p.Axis)
        .number("increment", p.Increment)
        .integer("steps", p.Steps)
        .numbers("reference_point", p.ReferencePoint)
        .number("initial_position", p.InitialPosition)
        .done(p);
}

Result<AuthoringMotionAssignmentV2> decodeMotion(const Value& v)
{
    AuthoringMotionAssignmentV2 a;
    return Fields(v, "AuthoringMotionAssignmentV2")
        .text("coordinate_system_id", a.CoordinateSystemID)
        .text("id", a.ID)
        .text("name", a.Name)
        .record("scope", a.Scope, decodeScope)
        .record("properties", a.Properties, decodeMotionProperties)
        .done(a);
}

Result<AuthoringScopedAssignmentV2> decodeScoped(const Value& v)
{
    AuthoringScopedAssignmentV2 a;
    return Fields(v, "AuthoringScopedAssignmentV2")
        .text("id", a.ID)
        .text("name", a.Name)
        .text("feature", a.Feature)
        .record("scope", a.Scope, decodeScope)
        .object("properties", a.Properties)
        .done(a);
}

Result<AuthoringAssignmentsV2> decodeAssignments(const Value& v)
{
    AuthoringAssignmentsV2 a;
    // Each item's error gets its list and index here. A bad region tag in the third material's
    // first member arrives at the document as
    // "assignments.materials[2].scope.members[0].region_tag".
    return Fields(v, "AuthoringAssignmentsV2")
        .list("materials", a.Materials, decodeMaterialAssignment)
        .list("boundaries", a.Boundaries, decodeBoundary)
        .list("sources", a.Sources, decodeSource)
        .list("ports", a.Ports, decodePort)
        .list("circuits", a.Circuits, decodeCircuit)
        .list("motions", a.Motions, decodeMotion)
        .list("initial_values", a.InitialValues, decodeScoped)
        .done(a);
}

Result<AuthoringResultTargetV2> decodeTarget(const Value& v)
{
    AuthoringResultTargetV2 t;
    return Fields(v, "AuthoringResultTargetV2")
        .text("kind", t.Kind)
        .record("scope", t.Scope, decodeScope)
        .done(t);
}

Result<AuthoringResultSamplingV2> decodeResultSampling(const Value& v)
{
    AuthoringResultSamplingV2 s;
    // The numbers are all optional targets, so an explicit 0, such as the first sample, stays
    // different from a member that was not given.
    return Fields(v, "AuthoringResultSamplingV2")
        .text("kind", s.Kind)
        .text("parameter_id", s.ParameterID)
        .integer("sample", s.Sample)
        .integer("start", s.Start)
        .integer("end", s.End)
        .integer("stride", s.Stride)
        .done(s);
}

Result<CoreLossCoefficients> decodeCoreLoss(const Value& v)
{
    CoreLossCoefficients c;
    return Fields(v, "CoreLossCoefficients")
        .number("kh", c.Kh)
        .number("kc", c.Kc)
        .number("ke", c.Ke)
        .number("kc_stein", c.KcStein)
        .done(c);
}

Result<AuthoringResultRequestV2> decodeRequest(const Value& v)
{
    AuthoringResultRequestV2 r;
    // The phase is taken as whatever JSON value is found and kept unread, so no kind of value
    // makes it fail here. Checking it is left to whoever uses the record.
    return Fields(v, "AuthoringResultRequestV2")
        .text("physics", r.Physics)
        .text("id", r.ID)
        .text("name", r.Name)
        .text("kind", r.Kind)
        .text("quantity", r.Quantity)
        .record("target", r.Target, decodeTarget)
        .record("sampling", r.Sampling, decodeResultSampling)
        .any("phase", r.Phase)
        .integer("core_loss_method", r.CoreLossMethod)
        .record("core_loss_coefficients", r.CoreLossCoefficients_, decodeCoreLoss)
        .integer("modal_order", r.ModalOrder)
        .done(r);
}

// Encoding: a record writer that leaves out unset values.
class Out {
public:
    // Read at the end of a chain, which yields a reference to the temporary Out. The callers copy
    // it out in the same expression; a reference bound to it would dangle once that expression
    // ends.
    Value v = Value::record();

    // Writes the string even when it is empty, while textOmit leaves an empty one out. The choice
    // between them in an encoder decides whether a member is always present in the output.
    Out& text(const char* k, const std::string& s) { return set(k, s); }
    Out& textOmit(const char* k, const std::string& s) { return s.empty() ? *this : set(k, s); }
    template <class T> Out& val(const char* k, const T& x) { return set(k, Value(x)); }
    // Leaves out only unset values. A set 0 or false is written, which is the difference from
    // numberOmit and flagOmit, where the zero value itself means "leave out".
    template <class T> Out& opt(const char* k, const std::optional<T>& x)
    {
        return x ? set(k, Value(*x)) : *this;
    }
    Out& flagOmit(const char* k, bool b) { return b ? set(k, b) : *this; }
    // For plain numbers where 0 stands for not given, so an explicit 0 in the input does not
    // appear in the output.
    Out& numberOmit(const char* k, double x) { return x != 0 ? set(k, x) : *this; }
    // Writes the value as it stands, even a null one or an empty object.
    Out& json(const char* k, const Value& x) { return set(k, x); }
    template <std::size_t N> Out& numbers(const char* k, const std::array<double, N>& a)
    {
        Value list = Value::array();
        for (const double x : a)
            list.push_back(x);
        return set(k, std::move(list));
    }
    Out& doublesOmit(const char* k, const std::vector<double>& xs)
    {
        if (xs.empty())
            return *this;
        Value list = Value::array();
        for (const double x : xs)
            list.push_back(x);
        return set(k, std::move(list));
    }
    // Leaves out the member only when there are no rows at all. An empty row inside the list is
    // written as [], so the row count and positions are kept.
    Out& rowsOmit(const char* k, const std::vector<std::vector<double>>& rows)
    {
        if (rows.empty())
            return *this;
        Value list = Value::array();
        for (const auto& row : rows) {
            Value r = Value::array();
            for (const double x : row)
                r.push_back(x);
            list.push_back(std::move(r));
        }
        return set(k, std::move(list));
    }
    template <class T>
    Out& list(const char* k, const std::vector<T>& items, Value (*encode)(const T&))
    {
        // An empty vector still gives a member, with [] as its value. listOmit is the variant that
        // drops it.
        Value list = Value::array();
        for (const T& item : items)
            list.push_back(encode(item));
        return set(k, std::move(list));
    }
    template <class T>
    Out& listOmit(const char* k, const std::vector<T>& items, Value (*encode)(const T&))
    {
        return items.empty() ? *this : list(k, items, encode);
    }
    template <class T>
    Out& list(const char* k, const std::optional<std::vector<T>>& items, Value (*encode)(const T&))
    {
        // Unset leaves the member out and set but empty writes [], so the distinction made by the
        // matching reader in Fields survives encoding.
        return items ? list(k, *items, encode) : *this;
    }
    template <class T> Out& rec(const char* k, const std::optional<T>& x, Value (*encode)(const T&))
    {
        return x ? set(k, encode(*x)) : *this;
    }

private:
    // The single place where members are stored. The value is taken by copy and moved in, so
    // strings, numbers and finished lists all arrive through their conversion to Value.
    Out& set(const char* k, Value x)
    {
        v.set(k, std::move(x));
        return *this;
    }
};

Value encodeMember(const MeshRegionMember& m)
{
    return Out().val("region_tag", m.RegionTag).v;
}

Value encodeScope(const AuthoringScopeV2& s)
{
    // Only the kind is always written. An empty members list and a missing one look the same after
    // decoding, and both are left out.
    return Out()
        .text("kind", s.Kind)
        .textOmit("entity_level", s.EntityLevel)
        .textOmit("mesh_generation_id", s.MeshGenerationID)
        .listOmit("members", s.Members, encodeMember)
        .v;
}

Value encodeFormulation(const AuthoringFormulationV2& f)
{
    Out o;
    // The chain is broken up because Out has no optional form for number arrays; the coordinates
    // need their own test before they can be dereferenced.
    o.text("kind", f.Kind).opt("axisymmetric", f.Axisymmetric);
    if (f.SymmetryAxisCoordinates)
        o.numbers("symmetry_axis_coordinates", *f.SymmetryAxisCoordinates);
    return o.opt("inplane_e", f.InplaneE)
        .opt("plane_strain", f.PlaneStrain)
        .opt("ep_gauge", f.EpGauge)
        .v;
}

Value encodeLinear(const AuthoringLinearSolverV2& l)
{
    return Out()
        .text("kind", l.Kind)
        .text("algorithm", l.Algorithm)
        .opt("max_iterations", l.MaxIterations)
        .opt("tolerance", l.Tolerance)
        .opt("gmres_restart", l.GmresRestart)
        .v;
}

Value encodeFrequency(const AuthoringFrequencyV2& f)
{
    return Out()
        .text("kind", f.Kind)
        .opt("value", f.Value)
        .textOmit("parameter_id", f.ParameterID)
        .v;
}

// dt and steps are written even when 0, initial_value whenever it is set, and set_from_motion only
// when true.
Value encodeTime(const AuthoringTimeV2& t)
{
    return Out()
        .val("dt", t.Dt)
        .val("steps", t.Steps)
        .opt("initial_value", t.InitialValue)
        .flagOmit("set_from_motion", t.SetFromMotion)
        .opt("pod_based_acceleration", t.PodBasedAcceleration)
        .v;
}

Value encodeSolver(const AuthoringSolverV2& s)
{
    // formulation and linear are plain records, so they are written even if the input had none,
    // then with their default members. frequency and time appear only when they were set.
    return Out()
        .flagOmit("bioelectromagnetic_enabled", s.BioelectromagneticEnabled)
        .json("formulation", encodeFormulation(s.Formulation))
        .json("linear", encodeLinear(s.Linear))
        .rec("frequency", s.Frequency, encodeFrequency)
        .rec("time", s.Time, encodeTime)
        .opt("modal_count", s.ModalCount)
        .v;
}

Value encodeParameter(const AuthoringParameterV2& p)
{
    // Built first and added as a finished object. range and samples are written for every kind of
    // sampling, used or not.
    const Value sampling = Out()
                               .text("kind", p.Sampling.Kind)
                               .numbers("range", p.Sampling.Range)
                               .val("samples", p.Sampling.Samples)
                               .v;
    return Out()
        .text("id", p.ID)
        .text("name", p.Name)
        .text("kind", p.Kind)
        .textOmit("unit", p.Unit)
        .json("sampling", sampling)
        .v;
}

Value encodeGlobal(const GlobalParameter& g)
{
    return Out()
        .text("id", g.ID)
        .text("name", g.Name)
        .text("expression", g.Expression)
        .text("unit", g.Unit)
        .textOmit("description", g.Description)
        .v;
}

Value encodeMaterial(const AuthoringMaterialV2& m)
{
    return Out().text("id", m.ID).text("name", m.Name).json("properties", m.Properties).v;
}

Value encodeCoordinates(const AuthoringCoordinateSystem& c)
{
    return Out()
        .text("id", c.ID)
        .text("name", c.Name)
        .numbers("origin", c.Origin)
        .numbers("rotation", c.Rotation)
        .v;
}

Value encodeCoupling(const AuthoringMagneticForceV2& c)
{
    // enabled is optional, so a coupling explicitly switched off is written as false and one that
    // never said is written without the member.
    return Out()
        .text("kind", c.Kind)
        .json("solver", encodeSolver(c.Solver))
        .opt("enabled", c.Enabled)
        .v;
}

Value encodeScanSampling(const ScanSampling& s)
{
    // Zeros are left out: start 0, end 10, step 2 is written with only kind, end and step. A
    // reader of the output has to take a missing start as 0.
    return Out()
        .text("kind", s.Kind)
        .numberOmit("start", s.Start)
        .numberOmit("end", s.End)
        .numberOmit("step", s.Step)
        .doublesOmit("increments", s.Increments)
        .v;
}

Value encodeScanTarget(const ScanTarget& t)
{
    // component is written whenever it is set, including 0. An empty id is left out, unlike in the
    // geometry scan's target, where the id is always written.
    return Out()
        .text("kind", t.Kind)
        .textOmit("id", t.ID)
        .text("property", t.Property)
        .opt("component", t.Component)
        .v;
}

Value encodeScanAxis(const ScanAxis& a)
{
    // Empty values are left out whatever HasValues says; that flag is filled by decodeScanAxis and
    // not written.
    return Out()
        .json("target", encodeScanTarget(a.Target))
        .doublesOmit("values", a.Values)
        .rec("sampling", a.Sampling, encodeScanSampling)
        .v;
}

Value encodeScan(const AuthoringScan& s)
{
    return Out()
        .text("mode", s.Mode)
        .list("axes", s.Axes, encodeScanAxis)
        .rowsOmit("rows", s.Rows)
        .v;
}

Value encodeGeometryAxis(const GeometryScanAxis& a)
{
    // Encoded in place because no other encoder needs this target. It has no kind, which is why
    // encodeScanTarget can't be used for it.
    const Value target = Out()
                             .text("id", a.Target.ID)
                             .text("property", a.Target.Property)
                             .opt("component", a.Target.Component)
                             .v;
    return Out()
        .json("target", target)
        .doublesOmit("values", a.Values)
        .rec("sampling", a.Sampling, encodeScanSampling)
        .v;
}

Value encodeGeometryScan(const GeometryScan& g)
{
    // The version is cast because std::uint64_t is unsigned long on some platforms and unsigned
    // long long on others. The cast hands Value the same type on each of them and keeps the full
    // 64-bit range.
    return Out()
        .text("geometry_id", g.GeometryID)
        .text("generation", g.Generation)
        .val("document_version", static_cast<unsigned long long>(g.DocumentVersion))
        .text("mode", g.Mode)
        .list("axes", g.Axes, encodeGeometryAxis)
        .rowsOmit("rows", g.Rows)
        .v;
}

Value encodeMaterialAssignment(const AuthoringMaterialAssignmentV2& a)
{
    Value v = Out()
                  .textOmit("coordinate_system_id", a.CoordinateSystemID)
                  .text("id", a.ID)
                  .textOmit("name", a.Name)
                  .text("material_id", a.MaterialID)
                  .json("scope", encodeScope(a.Scope))
                  .v;
    // Once the flags record is set, all four flags are written, false ones included, so flags that
    // are all false don't turn into a missing record.
    if (a.Flags)
        v.set("domain_flags", Out()
                                  .val("is_coreloss", a.Flags->IsCoreloss)
                                  .val("is_eddycurrent", a.Flags->IsEddycurrent)
                                  .val("is_force", a.Flags->IsForce)
                                  .val("is_stranded", a.Flags->IsStranded)
                                  .v);
    return v;
}

Value encodeBoundary(const AuthoringBoundaryAssignmentV2& a)
{
    // A scope that was never given leaves no member behind, while properties is always written.
    // physics and name are left out when empty.
    return Out()
        .textOmit("physics", a.Physics)
        .text("id", a.ID)
        .textOmit("name", a.Name)
        .text("feature", a.Feature)
        .rec("scope", a.Scope, encodeScope)
        .rec("master", a.Master, encodeScope)
        .rec("slave", a.Slave, encodeScope)
        .json("properties", a.Properties)
        .v;
}

Value encodeSource(const AuthoringSourceAssignmentV2& a)
{
    return Out()
        .textOmit("physics", a.Physics)
        .textOmit("coordinate_system_id", a.CoordinateSystemID)
        .text("id", a.ID)
        .textOmit("name", a.Name)
        .text("feature", a.Feature)
        .rec("scope", a.Scope, encodeScope)
        .rec("positive", a.Positive, encodeScope)
        .rec("negative", a.Negative, encodeScope)
        .rec("domain", a.Domain, encodeScope)
        .rec("boundary", a.Boundary, encodeScope)
        .json("properties", a.Properties)
        .v;
}

Value encodePort(const AuthoringPortAssignmentV2& a)
{
    // Mirrors the reader: panel_0 is written even if it is just a default scope, panel_1 only when
    // it was set.
    return Out()
        .textOmit("role", a.Role)
        .text("id", a.ID)
        .textOmit("name", a.Name)
        .text("feature", a.Feature)
        .json("panel_0", encodeScope(a.Panel0))
        .rec("panel_1", a.Panel1, encodeScope)
        .v;
}

Value encodeCircuit(const AuthoringCircuitAssignmentV2& a)
{
    return Out()
        .text("id", a.ID)
        .textOmit("name", a.Name)
        .text("feature", a.Feature)
        .rec("positive", a.Positive, encodeScope)
        .rec("negative", a.Negative, encodeScope)
        .json("properties", a.Properties)
        .v;
}

Value encodeMotion(const AuthoringMotionAssignmentV2& a)
{
    const AuthoringMotionPropertiesV2& p = a.Properties;
    // axis, increment, steps and reference_point are written for every mode. initial_position is
    // optional, so a set 0 is kept and an unset one is left out.
    const Value props = Out()
                            .textOmit("mode", p.Mode)
                            .textOmit("speed_parameter_id", p.SpeedParameterID)
                            .text("axis", p.Axis)
                            .val("increment", p.Increment)
                            .val("steps", p.Steps)
                            .numbers("reference_point", p.ReferencePoint)
                            .opt("initial_position", p.InitialPosition)
                            .v;
    return Out()
        .textOmit("coordinate_system_id", a.CoordinateSystemID)
        .text("id", a.ID)
        .textOmit("name", a.Name)
        .json("scope", encodeScope(a.Scope))
        .json("properties", props)
        .v;
}

Value encodeScoped(const AuthoringScopedAssignmentV2& a)
{
    // An empty feature is left out here, while the boundary, source, port and circuit encoders
    // always write theirs.
    return Out()
        .text("id", a.ID)
        .textOmit("name", a.Name)
        .textOmit("feature", a.Feature)
        .json("scope", encodeScope(a.Scope))
        .json("properties", a.Properties)
        .v;
}

Value encodeAssignments(const AuthoringAssignmentsV2& a)
{
    // All seven lists go through list and not listOmit, so a list that is present but empty comes
    // out as [] and is not dropped.
    return Out()
        .list("materials", a.Materials, encodeMaterialAssignment)
        .list("boundaries", a.Boundaries, encodeBoundary)
        .list("sources", a.Sources, encodeSource)
        .list("ports", a.Ports, encodePort)
        .list("circuits", a.Circuits, encodeCircuit)
        .list("motions", a.Motions, encodeMotion)
        .list("initial_values", a.InitialValues, encodeScoped)
        .v;
}

Value encodeRequest(const AuthoringResultRequestV2& r)
{
    // A named Out is used because phase and the core loss coefficients need their own tests
    // between the other members.
    Out o;
    o.textOmit("physics", r.Physics).text("id", r.ID).textOmit("name", r.Name).text("kind", r.Kind);
    o.text("quantity", r.Quantity);
    // The target object is always written, with its kind, and the scope inside it only when it was
    // set.
    o.json("target", Out().text("kind", r.Target.Kind).rec("scope", r.Target.Scope, encodeScope).v);
    const AuthoringResultSamplingV2& s = r.Sampling;
    o.json("sampling", Out()
                           .text("kind", s.Kind)
                           .textOmit("parameter_id", s.ParameterID)
                           .opt("sample", s.Sample)
                           .opt("start", s.Start)
                           .opt("end", s.End)
                           .opt("stride", s.Stride)
                           .v);
    if (r.Phase)
        o.json("phase", *r.Phase);
    o.opt("core_loss_method", r.CoreLossMethod);
    // c is a reference to the optional itself, so the test asks whether it is set. The first three
    // coefficients keep an explicit 0, but kc_stein is left out when it is 0.
    if (const auto& c = r.CoreLossCoefficients_)
        o.json("core_loss_coefficients", Out()
                                             .opt("kh", c->Kh)
                                             .opt("kc", c->Kc)
                                             .opt("ke", c->Ke)
                                             .numberOmit("kc_stein", c->KcStein)
                                             .v);
    return o.opt("modal_order", r.ModalOrder).v;
}

} // namespace

// Entry point for a scan that arrives on its own, not inside a document. Error paths then start at
// the scan, as in "axes[0].target.id", where the full document would give
// "scan.axes[0].target.id".
Result<AuthoringScan> decodeAuthoringScan(const Value& v)
{
    // Null is accepted as a default scan without an error; it is answered here and does not reach
    // the record reader.
    if (v.is_null())
        return {AuthoringScan{}, Error()};
    return decodeScan(v);
}

// Makes the file-local encoder reachable from outside, so a target encoded alone has the same
// members as one inside a scan axis.
json::Value encodeAuthoringScanTarget(const ScanTarget& t)
{
    return encodeScanTarget(t);
}

// Gives callers the place of the failure without exposing DecodePath, which is local to this file.
// The result is empty when the error has no path, as when the document value itself could not be
// opened and so no member was being read.
std::string decodeErrorPath(const Error& err)
{
    const DecodePath* p = err.find<DecodePath>();
    return p ? p->path : std::string();
}

// Checks the shape of the JSON, not its meaning: schema_version and mode are read but not compared
// with anything here. The first error stops the whole decode, and the caller gets a default
// document with it.
Result<ParamsAuthoringDocumentV2> decodeParamsDocument(const Value& v)
{
    ParamsAuthoringDocumentV2 d;
    return Fields(v, "ParamsAuthoringDocumentV2")
        .integer("schema_version", d.SchemaVersion)
        .text("mode", d.Mode)
        .record("model", d.Model, decodeModel)
        .record("unit_preferences", d.UnitPreferences, decodeUnits)
        .record("solver", d.Solver, decodeSolver)
        .list("parameters", d.Parameters, decodeParameter)
        .list("global_parameters", d.GlobalParameters, decodeGlobal)
        .list("materials", d.Materials, decodeMaterial)
        .record("assignments", d.Assignments, decodeAssignments)
        .list("coordinate_systems", d.CoordinateSystems, decodeCoordinates)
        .record("coupling", d.Coupling, decodeCoupling)
        .record("scan", d.Scan, decodeScan)
        .record("geometry_scan", d.GeometryScan_, decodeGeometryScan)
        .done(d);
}

// Errors inside a request carry its index, for example "requests[1].sampling.stride". The schema
// version is read but not compared with anything.
Result<ResultControlAuthoringDocumentV2> decodeResultControlDocument(const Value& v)
{
    ResultControlAuthoringDocumentV2 d;
    return Fields(v, "ResultControlAuthoringDocumentV2")
        .integer("schema_version", d.SchemaVersion)
        .list("requests", d.Requests, decodeRequest)
        .done(d);
}

// Mirrors decodeParamsDocument member by member, so a member added to the reader has to be added
// here too or it is lost when a document is read and written again.
Value encodeParamsDocument(const ParamsAuthoringDocumentV2& d)
{
    Out o;
    o.val("schema_version", d.SchemaVersion).text("mode", d.Mode);
    const AuthoringModelV2& m = d.Model;
    o.json("model", Out()
                        .val("dimension", m.Dimension)
                        .text("problem_type", m.ProblemType)
                        .text("unit", m.Unit)
                        .opt("nr_sym", m.NrSym)
                        .opt("thickness", m.Thickness)
                        .v);
    // The optional decides about the whole object: once set, all four units are written, empty
    // strings included.
    if (const auto& u = d.UnitPreferences)
        o.json("unit_preferences", Out()
                                       .text("temperature", u->Temperature)
                                       .text("time", u->Time)
                                       .text("frequency", u->Frequency)
                                       .text("angle", u->Angle)
                                       .v);
    o.json("solver", encodeSolver(d.Solver));
    o.list("parameters", d.Parameters, encodeParameter);
    // Left out when empty, as are the coordinate systems below, while an empty parameters or
    // materials list is still written as [].
    o.listOmit("global_parameters", d.GlobalParameters, encodeGlobal);
    o.list("materials", d.Materials, encodeMaterial);
    o.json("assignments", encodeAssignments(d.Assignments));
    o.listOmit("coordinate_systems", d.CoordinateSystems, encodeCoordinates);
    // The last three members are optional records and leave no trace in the output when they were
    // not given.
    o.rec("coupling", d.Coupling, encodeCoupling);
    o.rec("scan", d.Scan, encodeScan);
    o.rec("geometry_scan", d.GeometryScan_, encodeGeometryScan);
    return o.v;
}

Value encodeResultControlDocument(const ResultControlAuthoringDocumentV2& d)
{
    // An empty request list is written as [], so the output shows that nothing was requested.
    return Out()
        .val("schema_version", d.SchemaVersion)
        .list("requests", d.Requests, encodeRequest)
        .v;
}

} // namespace kor::solverinput
