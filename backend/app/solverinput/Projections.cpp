// The projections of the decoded authoring document: assignments with
// explicit scopes, numeric material ids and generated motion records; the
// result control catalog; and the JSON form of both, in the member order
// the authored-input digest of the manifest is taken over.
#include "AuthoringCapabilities.h"
#include "AuthoringValidation.h"
#include "CoordinateSystems.h"
#include "JsonText.h"
#include "detail/compile_steps.h"

#include <cmath>
#include <numbers>

namespace kor::solverinput::detail {

namespace {

using json::Value;

constexpr const char* kUnknownMaterial = "material assignment references an unknown material";

// Gives the same form as the paths of the preparation steps, with a zero-based index into the
// authored list: "result_control.requests" and 0 give "result_control.requests[0]".
std::string indexed(const std::string& list, std::size_t i)
{
    return list + "[" + std::to_string(i) + "]";
}

// A name of blanks only counts as missing. An authored name is returned trimmed, while the
// fallback is used as it stands.
std::string nameOr(const std::string& name, const std::string& fallback)
{
    const std::string t = trimmed(name);
    return t.empty() ? fallback : t;
}

// An absent scope stays absent rather than becoming a default one, so that setScope can later
// leave out its key.
std::optional<Scope> projectOptional(const std::optional<AuthoringScopeV2>& scope,
                                     const std::string& level)
{
    if (!scope)
        return std::nullopt;
    return projectScope(*scope, level);
}

using Vec3 = std::array<double, 3>;

// R = Rz·Ry·Rx of angles in degrees, applied to v.
Vec3 rotate(const Rotation3& R, const Vec3& v)
{
    Vec3 out{};
    for (int r = 0; r < 3; ++r)
        out[r] = R[r][0] * v[0] + R[r][1] * v[1] + R[r][2] * v[2];
    return out;
}

// x must point to at least n doubles. Passing a smaller n is how motionProperties cuts a 3D point
// down to its x and y for a 2D problem.
Value numbers(const double* x, std::size_t n)
{
    Value list = Value::array();
    for (std::size_t i = 0; i < n; ++i)
        list.push_back(x[i]);
    return list;
}

// The prefix does not matter for the direction: a rotation about x and a translation along x share
// one vector. An unknown axis gives the zero vector.
Vec3 axisDirection(const std::string& axis)
{
    if (axis == "translation_x" || axis == "rotation_x")
        return {1, 0, 0};
    if (axis == "translation_y" || axis == "rotation_y")
        return {0, 1, 0};
    if (axis == "translation_z" || axis == "rotation_z")
        return {0, 0, 1};
    return {0, 0, 0};
}

// An authored list that may be absent, read as empty.
template <class T> const std::vector<T>& listOf(const std::optional<std::vector<T>>& list)
{
    // The static empty list lets the function return a reference even when nothing was authored.
    // For a present list the reference lives only as long as the argument.
    static const std::vector<T> none;
    return list ? *list : none;
}

// Builds the solver's motion record from the authored properties. No value means that the speed
// parameter was not found, and the caller then leaves the motion out.
std::optional<Value> motionProperties(const AuthoringMotionAssignmentV2& m, std::int64_t dimension,
                                      const std::vector<AuthoringCoordinateSystem>& systems,
                                      const ParameterIdentities& parameters)
{
    const AuthoringMotionPropertiesV2& p = m.Properties;
    Value out = Value::map();
    // A speed scan refers to a parameter instead of fixed steps, so the axis, the increment and
    // the coordinate system play no part in its record.
    if (p.Mode == "speed_scan") {
        const auto it = parameters.find(p.SpeedParameterID);
        if (it == parameters.end())
            return std::nullopt;
        Value velocity = Value::map();
        // The record carries the numeric id of the parameter, not the authored id used for the
        // lookup.
        velocity.set("param", static_cast<long long>(it->second.NumericID));
        Value lorenz = Value::map();
        lorenz.set("rotation", true);
        lorenz.set("anglevelocity", std::move(velocity));
        out.set("type", "rotation");
        out.set("lorenz", std::move(lorenz));
        return out;
    }
    Vec3 direction = axisDirection(p.Axis);
    Vec3 ref = p.ReferencePoint;
    // The last system of the id counts, as for materials and sources.
    const AuthoringCoordinateSystem* system = nullptr;
    // With an empty or unknown system id, system stays null and the axis and point are used as
    // authored.
    if (!m.CoordinateSystemID.empty())
        for (const AuthoringCoordinateSystem& cs : systems)
            if (cs.ID == m.CoordinateSystemID)
                system = &cs;
    if (system) {
        const Rotation3 R = coordinateRotation(system->Rotation);
        // A direction is only rotated, while the reference point is rotated and then shifted by
        // the origin. If R turns x into y and the origin is (10,0,0), the axis (1,0,0) becomes
        // (0,1,0) and the point (1,0,0) becomes (10,1,0).
        direction = rotate(R, direction);
        const Vec3 r = rotate(R, ref);
        ref = {system->Origin[0] + r[0], system->Origin[1] + r[1], system->Origin[2] + r[2]};
    }
    // The prefix alone decides between the two forms; any axis without it is written as a
    // translation.
    const bool rotation = p.Axis.rfind("rotation_", 0) == 0;
    out.set("type", rotation ? "rotation" : "translation");
    out.set("steps_motion", static_cast<long long>(p.Steps));
    Value body = Value::map();
    body.set("direction", numbers(direction.data(), 3));
    if (rotation) {
        // A 2D problem gets a reference point of two coordinates. The direction keeps three, since
        // a rotation about z could not be expressed otherwise.
        body.set("ref_point", numbers(ref.data(), dimension == 2 ? 2 : 3));
        body.set("rotation_angle", p.Increment);
        // The starting angle is written for 2D only, and only when it was authored, so an absent
        // one stays distinguishable from zero.
        if (dimension == 2 && p.InitialPosition)
            body.set("initial_angle", *p.InitialPosition);
        out.set("rotation", std::move(body));
    } else {
        body.set("step", p.Increment);
        // Unlike a rotation, a 2D translation carries no reference point at all.
        if (dimension == 3)
            body.set("ref_point", numbers(ref.data(), 3));
        out.set("translation", std::move(body));
    }
    return out;
}

// ---- JSON of the projected records ----

void setScope(Value& v, const char* key, const std::optional<Scope>& scope)
{
    // An absent scope leaves the key out instead of writing null, which would change the digested
    // text.
    if (scope)
        v.set(key, scopeJSON(*scope));
}

// Empty properties and values that are not objects are left out, so an assignment with {} and one
// without properties give the same JSON.
void setProperties(Value& v, const Value& properties)
{
    if (properties.is_object() && !properties.members().empty())
        v.set("properties", properties);
}

// The common start of most assignment records. The order of the set calls is the member order that
// the digest depends on, so it must not be rearranged.
Value head(const std::string& id, const char* kind, const std::string& name)
{
    Value v = Value::record();
    v.set("id", id);
    v.set("kind", kind);
    v.set("name", name);
    return v;
}

// Does not use head because "kind" is optional here and has to stand between "id" and "name" when
// present.
Value materialJSON(const MaterialAssignment& a)
{
    Value v = Value::record();
    v.set("id", a.ID);
    if (!a.Kind.empty())
        v.set("kind", a.Kind);
    v.set("name", a.Name);
    v.set("scope", scopeJSON(a.Scope));
    v.set("material_id", static_cast<long long>(a.MaterialID));
    // The four flags are written even when false, so the object always has the same members.
    Value flags = Value::record();
    flags.set("is_coreloss", a.Flags.IsCoreloss);
    flags.set("is_eddycurrent", a.Flags.IsEddycurrent);
    flags.set("is_force", a.Flags.IsForce);
    flags.set("is_stranded", a.Flags.IsStranded);
    v.set("domain_flags", std::move(flags));
    return v;
}

// Encodes a list in its own order. With omitEmpty an empty list leaves no key; passing false
// writes an empty array instead.
template <class T, class F>
void setList(Value& record, const char* key, const std::vector<T>& list, F encode,
             bool omitEmpty = true)
{
    if (omitEmpty && list.empty())
        return;
    Value items = Value::array();
    for (const T& a : list)
        items.push_back(encode(a));
    record.set(key, std::move(items));
}

// Optional members appear only when they hold a value. The id, type and quantity are written in
// any case, even if the type was left empty by an invalid kind.
Value requestJSON(const ResultRequest& r)
{
    Value v = Value::record();
    v.set("id", r.ID);
    if (!r.Name.empty())
        v.set("name", r.Name);
    v.set("type", r.Type);
    v.set("quantity", r.Quantity);
    if (r.Phase)
        v.set("phase", *r.Phase);
    if (r.CoreLossMethod)
        v.set("core_loss_method", static_cast<long long>(*r.CoreLossMethod));
    if (r.CoreLossCoefficients) {
        // The object is written once coefficients were given at all, so it may come out empty if
        // none of its four values is set.
        Value c = Value::record();
        const auto& k = *r.CoreLossCoefficients;
        if (k.Kh)
            c.set("kh", *k.Kh);
        if (k.Kc)
            c.set("kc", *k.Kc);
        if (k.Ke)
            c.set("ke", *k.Ke);
        if (k.KcStein)
            c.set("kc_stein", *k.KcStein);
        v.set("core_loss_coefficients", std::move(c));
    }
    if (r.ModalOrder)
        v.set("modal_order", static_cast<long long>(*r.ModalOrder));
    // The two flags, this one and "sequence", are written only when true; a missing key means
    // false.
    if (r.AllDomains)
        v.set("all_domains", true);
    if (r.Scope)
        v.set("scope", scopeJSON(*r.Scope));
    if (r.Sequence)
        v.set("sequence", true);
    setList(v, "parameters", r.Parameters, [](const ResultControlParameterSampling& p) {
        Value s = Value::record();
        s.set("id", static_cast<long long>(p.ID));
        s.set("name", p.Name);
        // A sequence fills sample_id with its start and end, whereas a single sample uses
        // single_sample_id. The two forms come from different branches of projectSampling.
        if (!p.SampleID.empty()) {
            Value ids = Value::array();
            for (std::int64_t id : p.SampleID)
                ids.push_back(static_cast<long long>(id));
            s.set("sample_id", std::move(ids));
        }
        if (p.SingleSampleID)
            s.set("single_sample_id", static_cast<long long>(*p.SingleSampleID));
        // Zero means that no stride was set, so the key is left out.
        if (p.EveryKSlice != 0)
            s.set("every_k_slice", static_cast<long long>(p.EveryKSlice));
        return s;
    });
    return v;
}

// ---- result control ----

void projectTarget(const AuthoringResultRequestV2& q, const std::string& path, ResultRequest& item,
                   std::vector<Diagnostic>& out)
{
    if (q.Target.Kind == "scope") {
        if (!q.Target.Scope) {
            out.push_back(errorDiagnostic("authoring_v2.missing_result_scope",
                                          path + ".target.scope", "scope target requires scope"));
            // Without a scope there is nothing to validate or project, so the item keeps neither a
            // scope nor the all-domains flag.
            return;
        }
        const AuthoringScopeV2& s = *q.Target.Scope;
        // Findings are added to out, but the scope is projected regardless. A filled item
        // therefore does not prove that its target was valid.
        for (Diagnostic& d : validateAuthoringScopeV2(s.Kind, s.EntityLevel, s.MeshGenerationID,
                                                      s.Members, path + ".target.scope"))
            out.push_back(std::move(d));
        item.Scope = projectScope(s, "domain");
    } else if (q.Target.Kind == "all_domains") {
        // The flag is set even if a superfluous scope is reported; that scope is not copied into
        // the item.
        item.AllDomains = true;
        if (q.Target.Scope)
            out.push_back(errorDiagnostic("authoring_v2.unexpected_result_scope",
                                          path + ".target.scope",
                                          "all_domains target must not contain scope"));
    } else {
        out.push_back(errorDiagnostic("authoring_v2.invalid_result_target", path + ".target.kind",
                                      "target must be all_domains or scope"));
    }
}

// Translates the sampling of one request into entries of item.Parameters. Problems go to out, and
// the caller keeps the item either way.
void projectSampling(const AuthoringResultRequestV2& q, const std::string& path,
                     const ParameterIdentities& parameters, ResultRequest& item,
                     std::vector<Diagnostic>& out)
{
    const AuthoringResultSamplingV2& s = q.Sampling;
    // Looked up once for both kinds that need a parameter. The static branch ignores the result
    // and instead demands that no parameter id was given.
    const auto found = parameters.find(s.ParameterID);
    // Returns nothing, which allows the branches below to report and leave in one statement.
    const auto notFound = [&] {
        out.push_back(errorDiagnostic("authoring_v2.parameter_not_found",
                                      path + ".sampling.parameter_id",
                                      "result parameter does not exist"));
    };
    if (s.Kind == "static") {
        // A valid static request adds no parameter entry; the empty list is what marks it in the
        // catalog.
        if (!s.ParameterID.empty() || s.Start || s.End || s.Stride || s.Sample)
            out.push_back(errorDiagnostic("authoring_v2.unexpected_result_sampling",
                                          path + ".sampling",
                                          "static sampling must not contain sequence fields"));
    } else if (s.Kind == "single") {
        if (found == parameters.end())
            return notFound();
        const ParameterIdentity& p = found->second;
        // Samples count from 1: with 11 samples, 1 and 11 are accepted, 0 and 12 are not. The
        // optional is tested before it is dereferenced.
        if (s.Sample && *s.Sample >= 1 && *s.Sample <= p.Samples && !s.Start && !s.End &&
            !s.Stride) {
            ResultControlParameterSampling sampling;
            sampling.ID = p.NumericID;
            sampling.Name = p.Name;
            sampling.SingleSampleID = *s.Sample;
            item.Parameters.push_back(std::move(sampling));
        } else {
            out.push_back(errorDiagnostic(
                "authoring_v2.invalid_single_sample", path + ".sampling",
                "single sampling requires one in-range sample and no sequence range"));
        }
    } else if (s.Kind == "sequence") {
        // Reporting the stray sample does not end the branch, so a missing parameter can be
        // reported in the same pass.
        if (s.Sample)
            out.push_back(errorDiagnostic("authoring_v2.unexpected_result_sampling",
                                          path + ".sampling.sample",
                                          "sequence sampling must not contain sample"));
        if (found == parameters.end())
            return notFound();
        const ParameterIdentity& p = found->second;
        item.Sequence = true;
        ResultControlParameterSampling sampling;
        sampling.ID = p.NumericID;
        sampling.Name = p.Name;
        // The entry is a pair of first and last sample, not a list of all samples. With 11 samples
        // and only a start of 3, it becomes [3, 11] with a stride of 1.
        sampling.SampleID = {s.Start.value_or(1), s.End.value_or(p.Samples)};
        sampling.EveryKSlice = s.Stride.value_or(1);
        item.Parameters.push_back(std::move(sampling));
    } else {
        out.push_back(errorDiagnostic("authoring_v2.invalid_result_sampling",
                                      path + ".sampling.kind",
                                      "sampling must be static, single, or sequence"));
    }
}

} // namespace

// Follows the same rule as compiledScope in the preparation, but each caller supplies the level
// for a scope that names none. Members and mesh generation are taken over for "direct" scopes
// only.
Scope projectScope(const AuthoringScopeV2& scope, const std::string& defaultLevel)
{
    Scope s;
    s.Kind = scope.Kind;
    s.EntityLevel = scope.EntityLevel.empty() ? defaultLevel : scope.EntityLevel;
    if (scope.Kind == "direct") {
        s.MeshGenerationID = scope.MeshGenerationID;
        s.Members = scope.Members;
    }
    return s;
}

// Replaces authored material ids by numeric ones. An assignment with an unknown material is
// reported and left out, so the output can be shorter than the authored list and positions need
// not match.
std::pair<std::vector<MaterialAssignment>, std::vector<Diagnostic>>
projectMaterialAssignmentsV2(const ParamsAuthoringDocumentV2& d, const MaterialIDs& materialIDs)
{
    std::vector<MaterialAssignment> out;
    std::vector<Diagnostic> diagnostics;
    if (!d.Assignments.Materials)
        return {out, diagnostics};
    const auto& list = *d.Assignments.Materials;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const AuthoringMaterialAssignmentV2& a = list[i];
        const auto it = materialIDs.find(a.MaterialID);
        if (it == materialIDs.end()) {
            diagnostics.push_back(errorDiagnostic(
                "authoring_v2.material_not_found",
                indexed("params.assignments.materials", i) + ".material_id", kUnknownMaterial));
            continue;
        }
        std::string materialName;
        // The search serves only the fallback name, and the first match ends it. If no material
        // matches, or its name is empty, the assignment may end up without a name.
        if (d.Materials)
            for (const AuthoringMaterialV2& m : *d.Materials)
                if (trimmed(m.ID) == a.MaterialID) {
                    materialName = m.Name;
                    break;
                }
        MaterialAssignment m;
        m.ID = a.ID;
        m.Kind = "material";
        m.Name = nameOr(a.Name, materialName);
        m.Scope = projectScope(a.Scope, "domain");
        m.MaterialID = it->second;
        // Absent flags become a default-constructed set, which materialJSON then writes out like
        // authored ones.
        m.Flags = a.Flags.value_or(DomainFlags{});
        out.push_back(std::move(m));
    }
    return {out, diagnostics};
}

// Boundaries without a name take their feature as the name. Scope, master and slave are carried
// independently. The values are listed by position, so they must follow the field order of
// BoundaryAssignment.
std::vector<BoundaryAssignment> projectBoundaryAssignmentsV2(
    const std::optional<std::vector<AuthoringBoundaryAssignmentV2>>& boundaries)
{
    std::vector<BoundaryAssignment> out;
    for (const auto& b : listOf(boundaries))
        out.push_back({b.ID, "boundary", nameOr(b.Name, b.Feature), b.Feature,
                       projectOptional(b.Scope, "boundary"), projectOptional(b.Master, "boundary"),
                       projectOptional(b.Slave, "boundary"), b.Properties});
    return out;
}

// The default level of the main scope depends on the feature. The other four scopes have fixed
// defaults: domain, except for the boundary one.
std::vector<SourceAssignment>
projectSourceAssignmentsV2(const std::optional<std::vector<AuthoringSourceAssignmentV2>>& sources)
{
    std::vector<SourceAssignment> out;
    for (const auto& s : listOf(sources))
        out.push_back({s.ID, "source", nameOr(s.Name, s.Feature), s.Feature,
                       projectOptional(s.Scope, sourceEntityLevel(s.Feature)),
                       projectOptional(s.Positive, "domain"), projectOptional(s.Negative, "domain"),
                       projectOptional(s.Domain, "domain"), projectOptional(s.Boundary, "boundary"),
                       s.Properties});
    return out;
}

// The first panel is required and therefore projected directly; the second keeps its absence. The
// role comes first in the initialiser, unlike in the other assignment kinds.
std::vector<PortAssignment>
projectPortAssignmentsV2(const std::optional<std::vector<AuthoringPortAssignmentV2>>& ports)
{
    std::vector<PortAssignment> out;
    for (const auto& port : listOf(ports))
        out.push_back({port.Role, port.ID, "port", nameOr(port.Name, port.Feature), port.Feature,
                       projectScope(port.Panel0, "boundary"),
                       projectOptional(port.Panel1, "boundary")});
    return out;
}

// Circuits have no scope of their own, only the two optional terminals, which default to the
// domain level.
std::vector<CircuitAssignment> projectCircuitAssignmentsV2(
    const std::optional<std::vector<AuthoringCircuitAssignmentV2>>& circuits)
{
    std::vector<CircuitAssignment> out;
    for (const auto& c : listOf(circuits))
        out.push_back({c.ID, "circuit", nameOr(c.Name, c.Feature), c.Feature,
                       projectOptional(c.Positive, "domain"), projectOptional(c.Negative, "domain"),
                       c.Properties});
    return out;
}

// A motion whose properties cannot be built is skipped without a diagnostic, because this function
// has no way to return one. The dimension and the coordinate systems are only passed through to
// motionProperties.
std::vector<MotionAssignment> projectMotionAssignmentsV2(
    const std::optional<std::vector<AuthoringMotionAssignmentV2>>& motions, std::int64_t dimension,
    const std::vector<AuthoringCoordinateSystem>& systems, const ParameterIdentities& parameters)
{
    std::vector<MotionAssignment> out;
    for (const auto& m : listOf(motions)) {
        auto properties = motionProperties(m, dimension, systems, parameters);
        if (properties)
            out.push_back({m.ID, "motion", nameOr(m.Name, "Motion"),
                           projectScope(m.Scope, "domain"), std::move(*properties)});
    }
    return out;
}

// Each record gets a scope of kind "all" at the domain level with no members, whatever was
// authored. The properties are passed on unchanged.
std::vector<InitialValueAssignment> projectInitialAssignmentsV2(
    const std::optional<std::vector<AuthoringScopedAssignmentV2>>& initialValues)
{
    std::vector<InitialValueAssignment> out;
    for (const auto& iv : listOf(initialValues))
        out.push_back({iv.ID, "initial_value", nameOr(iv.Name, "InitialValue"),
                       Scope{"all", "", "domain", {}}, iv.Properties});
    return out;
}

// No catalog is returned only if the text cannot be parsed or decoded. Errors in single requests
// come together with a full catalog, so the caller has to check the diagnostics before using it.
std::pair<std::optional<ResultControlCatalog>, std::vector<Diagnostic>>
projectResultControlAuthoringV2(const std::string& resultControlJSON,
                                const ParameterIdentities& parameters)
{
    std::vector<Diagnostic> out;
    auto parsed = json::parse(resultControlJSON);
    // A parse error is moved into the same result as a decode error, so one test below covers
    // both.
    Result<ResultControlAuthoringDocumentV2> doc;
    if (parsed.err)
        doc.err = parsed.err;
    else
        doc = decodeResultControlDocument(parsed.value);
    if (doc.err) {
        out.push_back(errorDiagnostic("result_control.invalid_catalog", "result_control",
                                      "decode authored result control: " + doc.err.text()));
        return {std::nullopt, out};
    }
    ResultControlCatalog catalog;
    catalog.SchemaVersion = 1;
    const auto& requests = doc.value.Requests;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const AuthoringResultRequestV2& q = requests[i];
        const std::string path = indexed("result_control.requests", i);
        ResultRequest item;
        item.ID = q.ID;
        item.Name = q.Name;
        item.Quantity = q.Quantity;
        item.Phase = q.Phase;
        item.CoreLossMethod = q.CoreLossMethod;
        // The coefficients are optional one by one, and an absent one stays absent instead of
        // becoming zero.
        if (q.CoreLossCoefficients_)
            item.CoreLossCoefficients = ResultCoreLossCoefficients{
                q.CoreLossCoefficients_->Kh, q.CoreLossCoefficients_->Kc,
                q.CoreLossCoefficients_->Ke, q.CoreLossCoefficients_->KcStein};
        item.ModalOrder = q.ModalOrder;
        // An unknown kind leaves the type unset but does not stop the request: target and sampling
        // are still checked, so their errors are reported in the same run.
        if (q.Kind == "field")
            item.Type = "FieldQuantity";
        else if (q.Kind == "global")
            item.Type = "GlobalQuantity";
        else
            out.push_back(errorDiagnostic("authoring_v2.invalid_result_kind", path + ".kind",
                                          "result kind must be field or global"));
        projectTarget(q, path, item, out);
        projectSampling(q, path, parameters, item, out);
        catalog.Items.push_back(std::move(item));
    }
    // Set from the finished list so that the stored count agrees with it.
    catalog.Num = static_cast<std::int64_t>(catalog.Items.size());
    return {std::move(catalog), out};
}

// Writes the projection in the fixed order that the digest is taken over. Moving a set or setList
// call changes the digest of unchanged input.
json::Value authoredInputJSON(const AuthoringProjection& p)
{
    Value v = Value::record();
    // The key is written even without a params document, using a default value.
    v.set("params", p.Params ? *p.Params : Value());
    // The only list written when empty; the other assignment lists leave out their key.
    setList(v, "material_assignments", p.Materials, materialJSON, false);
    setList(v, "boundary_assignments", p.BoundaryAssignments, [](const BoundaryAssignment& a) {
        Value r = head(a.ID, "boundary", a.Name);
        r.set("feature", a.Feature);
        setScope(r, "scope", a.Scope);
        setScope(r, "master", a.Master);
        setScope(r, "slave", a.Slave);
        setProperties(r, a.Properties);
        return r;
    });
    setList(v, "source_assignments", p.SourceAssignments, [](const SourceAssignment& a) {
        Value r = head(a.ID, "source", a.Name);
        r.set("feature", a.Feature);
        setScope(r, "scope", a.Scope);
        setScope(r, "positive", a.Positive);
        setScope(r, "negative", a.Negative);
        setScope(r, "domain", a.Domain);
        setScope(r, "boundary", a.Boundary);
        setProperties(r, a.Properties);
        return r;
    });
    // Does not use head because a role, if there is one, has to stand before the id.
    setList(v, "port_assignments", p.PortAssignments, [](const PortAssignment& a) {
        Value r = Value::record();
        if (!a.Role.empty())
            r.set("role", a.Role);
        r.set("id", a.ID);
        r.set("kind", "port");
        r.set("name", a.Name);
        r.set("feature", a.Feature);
        r.set("panel_0", scopeJSON(a.Panel0));
        setScope(r, "panel_1", a.Panel1);
        return r;
    });
    setList(v, "circuit_assignments", p.CircuitAssignments, [](const CircuitAssignment& a) {
        Value r = head(a.ID, "circuit", a.Name);
        r.set("feature", a.Feature);
        setScope(r, "positive", a.Positive);
        setScope(r, "negative", a.Negative);
        setProperties(r, a.Properties);
        return r;
    });
    setList(v, "motion_assignments", p.MotionAssignments, [](const MotionAssignment& a) {
        Value r = head(a.ID, "motion", a.Name);
        r.set("scope", scopeJSON(a.Scope));
        setProperties(r, a.Properties);
        return r;
    });
    setList(v, "initial_value_assignments", p.InitialAssignments,
            [](const InitialValueAssignment& a) {
                Value r = head(a.ID, "initial_value", a.Name);
                r.set("scope", scopeJSON(a.Scope));
                setProperties(r, a.Properties);
                return r;
            });
    // Absent if the projection has no catalog, for example after a decode error. A catalog without
    // requests still appears.
    if (p.ResultControl)
        v.set("result_control", resultControlCatalogJSON(*p.ResultControl));
    return v;
}

} // namespace kor::solverinput::detail

namespace kor::solverinput {

// Empty parts are left out: a scope of kind "all" at the domain level gives just {"kind": "all",
// "entity_level": "domain"}. Members are written in their stored order, so a different order gives
// a different digest.
json::Value scopeJSON(const Scope& scope)
{
    json::Value v = json::Value::record();
    v.set("kind", scope.Kind);
    if (!scope.MeshGenerationID.empty())
        v.set("mesh_generation_id", scope.MeshGenerationID);
    if (!scope.EntityLevel.empty())
        v.set("entity_level", scope.EntityLevel);
    if (!scope.Members.empty()) {
        json::Value members = json::Value::array();
        for (const MeshRegionMember& m : scope.Members) {
            json::Value one = json::Value::record();
            one.set("region_tag", static_cast<long long>(m.RegionTag));
            members.push_back(std::move(one));
        }
        v.set("members", std::move(members));
    }
    return v;
}

// "items" is written even when empty, but a count of zero is not. An empty catalog therefore has
// only "schema_version" and "items".
json::Value resultControlCatalogJSON(const ResultControlCatalog& catalog)
{
    json::Value v = json::Value::record();
    v.set("schema_version", static_cast<long long>(catalog.SchemaVersion));
    json::Value items = json::Value::array();
    // requestJSON sits in the unnamed namespace inside detail, so the qualified name works only
    // within this source file.
    for (const ResultRequest& r : catalog.Items)
        items.push_back(detail::requestJSON(r));
    v.set("items", std::move(items));
    if (catalog.Num != 0)
        v.set("num", static_cast<long long>(catalog.Num));
    return v;
}

} // namespace kor::solverinput
