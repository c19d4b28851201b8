// The rules shared by every simulation operation of both stores: record
// JSON, validation, version advance and match, deep copies with the legacy
// coupling rewrite, authoring extras, mesh selection, and the one mapping
// of simulation store errors to HTTP answers.
#include "JsonResponse.h"
#include "JsonText.h"
#include "ProjectAuthoring.h"
#include "Simulation.h"
#include "StoreFiles.h"
#include "detail/record_fields.h"

#include <algorithm>
#include <cstdio>

namespace kor::app {

namespace {

constexpr const char* kNeedsIdentity = "simulation requires a project, ID and name";
constexpr const char* kUnsupportedSource = "unsupported simulation source";
constexpr const char* kNeedsGeometry = "geometry simulation requires a fixed geometry version";
constexpr const char* kIncomplete = "complete simulation authoring is required";
constexpr const char* kInvalidSelections = "invalid simulation selections";
constexpr const char* kInvalidMeshSettings = "invalid simulation mesh settings";
constexpr const char* kNeedsBinding = "mesh generation requires identity and region binding";
constexpr const char* kNoSolverMesh = "mesh generation has no solver mesh";
constexpr const char* kSaveMeshFailed = "save simulation mesh failed";
constexpr const char* kReadFailed = "read simulation failed";
constexpr const char* kProjectGone = "project not found";
constexpr const char* kSimulationExists = "simulation already exists";

// Empty text counts as blank too, since the search then finds nothing. Only ASCII white space is
// skipped.
bool blank(const std::string& s)
{
    return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

bool valid_json(const std::string& text)
{
    return !text.empty() && !json::parse(text).err;
}

// The extension from the last "." after the last separator, lower-cased.
std::string lower_extension(const std::string& name)
{
    // A dot inside a folder name is no extension: "a.b/mesh" gives empty text, while
    // "a/Mesh.PRBMSH" gives ".prbmsh".
    const auto sep = name.find_last_of("/\\");
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return "";
    std::string ext = name.substr(dot);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold for non-ASCII bytes.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The printed form of a "dimension" member: a number's shortest decimal, a
// text itself, anything else nothing.
std::optional<std::string> printed_dimension(const json::Value& d)
{
    // Both forms end as text so that validateSimulation can compare them with the record: 3 and
    // "3" match a dimension of 3, while 2.5 matches no integer.
    if (d.is_string())
        return d.text();
    if (!d.is_number())
        return std::nullopt;
    const auto x = d.as_double();
    return x ? std::optional<std::string>(json::format_double(*x)) : std::nullopt;
}

// A missing or null member leaves the zero time and is no error. Once the reader holds an error,
// further times are not parsed.
void read_time(detail::FieldReader& r, const json::Value& v, const char* key, RecordTime& out)
{
    out = {};
    const json::Value* t = v.find(key);
    if (t == nullptr || t->is_null() || r.error())
        return;
    // A value that is not text gets a made-up error, so that it takes the same path as text that
    // does not parse.
    const auto parsed =
        t->is_string() ? parseRecordTime(t->text()) : Result<RecordTime>{{}, Error::make("")};
    if (parsed.err)
        return r.nested(Error::make(std::string("decode simulation: member \"") + key +
                                    "\" is not an RFC 3339 time"));
    out = parsed.value;
}

} // namespace

// Like the errors below, this one is a function-local static: it is built on first use, and each
// call returns the same object.
const Error& errSimulationDefinitionChanged()
{
    static const Error e =
        Error::make("simulation problem type and dimension cannot be changed after creation");
    return e;
}

const Error& errSimulationNotFound()
{
    static const Error e = Error::make("simulation not found");
    return e;
}

// Chained by addSimulationMesh behind the generation's ID, and turned into 409 by
// writeCreateSimulationRefusal.
const Error& errAlreadyExists()
{
    static const Error e = Error::make("file already exists");
    return e;
}

const Error& errMeshNotInSimulation()
{
    static const Error e = Error::make("mesh does not belong to this simulation");
    return e;
}

// Built on errInvalidArgument as its cause. requestFaultOr looks for this error to show its text
// in place of the route's general one.
const Error& errUnsafeSimulationID()
{
    static const Error e =
        Error::chain("project or simulation id is not a safe id", errInvalidArgument());
    return e;
}

const Error& errSimulationActiveTasks()
{
    static const Error e =
        Error::make("finish or cancel this simulation's active tasks before deleting it");
    return e;
}

// The inverse of parseRecordTime, keeping the offset the time was written with. The result also
// serves as a version token that is compared as text, so a change of format would make versions
// held by clients stop matching.
std::string formatRecordTime(const RecordTime& t)
{
    if (t.isZero() || t.offsetMinutes == 0)
        return formatStoreTime(t.instant);
    // The instant is shifted by the offset and printed as if it were UTC, then the "Z" is swapped
    // for the offset. With an offset of -330 minutes, 10:00 UTC prints as 04:30 followed by
    // "-05:30".
    std::string text = format_rfc3339(t.instant + std::chrono::minutes(t.offsetMinutes));
    text.pop_back(); // the "Z"
    // The sign is taken off first, so that division and remainder work on a positive number: 330
    // gives 05 and 30.
    const int m = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
    char offset[16];
    std::snprintf(offset, sizeof offset, "%c%02d:%02d", t.offsetMinutes < 0 ? '-' : '+', m / 60,
                  m % 60);
    return text + offset;
}

Result<RecordTime> parseRecordTime(std::string_view text)
{
    const auto t = parseStoreTime(text);
    if (t.err)
        return {{}, t.err};
    RecordTime out{t.value, 0};
    // The text has already parsed as a time, so a sign six places from the end starts an offset
    // and the digits are read unchecked. "-05:30" gives -1 * (5 * 60 + 30) = -330; text ending in
    // "Z" has no sign there and keeps 0.
    if (text.size() >= 6 && (text[text.size() - 6] == '+' || text[text.size() - 6] == '-')) {
        const int h = (text[text.size() - 5] - '0') * 10 + (text[text.size() - 4] - '0');
        const int m = (text[text.size() - 2] - '0') * 10 + (text[text.size() - 1] - '0');
        out.offsetMinutes = (text[text.size() - 6] == '-' ? -1 : 1) * (h * 60 + m);
    }
    // A zero time drops its offset, as formatRecordTime ignores it too, so both sides agree on one
    // form.
    if (out.isZero())
        out.offsetMinutes = 0;
    return {out, Error()};
}

json::Value Simulation::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("simulation_id", SimulationID);
    v.set("project_id", ProjectID);
    v.set("name", Name);
    v.set("source_kind", SourceKind);
    // The member is left out, not written as null, when the simulation has no geometry.
    if (Geometry)
        v.set("geometry", Geometry->toJSON());
    v.set("problem_type", ProblemType);
    v.set("dimension", static_cast<long long>(Dimension));
    v.set("created_at", formatRecordTime(CreatedAt));
    v.set("updated_at", formatRecordTime(UpdatedAt));
    v.set("edit_version", formatRecordTime(EditVersion));
    v.set("authoring_version", formatRecordTime(AuthoringVersion));
    v.set("authoring_revision", AuthoringRevision);
    return v;
}

Result<Simulation> Simulation::fromJSON(const json::Value& v)
{
    if (!v.is_object())
        return {{}, Error::make("decode simulation: not an object")};
    Simulation s;
    // The reader keeps its error while the fields are read one after another, so a single test at
    // the end is enough and a partly read simulation is never returned.
    detail::FieldReader r(v, "simulation");
    r.text("simulation_id", s.SimulationID);
    r.text("project_id", s.ProjectID);
    r.text("name", s.Name);
    r.text("source_kind", s.SourceKind);
    if (const json::Value* g = r.object("geometry")) {
        auto ref = SimulationGeometryReference::fromJSON(*g);
        // Passed on whether or not it is set. The value moved below does no harm after an error,
        // since the whole result is then dropped.
        r.nested(ref.err);
        s.Geometry = std::move(ref.value);
    }
    r.text("problem_type", s.ProblemType);
    r.integer("dimension", s.Dimension);
    read_time(r, v, "created_at", s.CreatedAt);
    read_time(r, v, "updated_at", s.UpdatedAt);
    read_time(r, v, "edit_version", s.EditVersion);
    read_time(r, v, "authoring_version", s.AuthoringVersion);
    r.text("authoring_revision", s.AuthoringRevision);
    if (r.error())
        return {{}, r.error()};
    return {std::move(s), Error()};
}

json::Value SimulationAuthoringState::toJSON() const
{
    json::Value v = json::Value::record();
    // These two hold JSON as text and are embedded raw. Empty text means not set, and the member
    // is left out.
    if (!MeshSettings.empty())
        v.set("mesh_settings", json::Value::raw(json::compact(MeshSettings).value));
    if (!Selections.empty())
        v.set("selections", json::Value::raw(json::compact(Selections).value));
    v.set("simulation", Simulation.toJSON());
    v.set("params", Params);
    // Unlike the two above, this member is present in every answer: text that is not JSON is
    // written as null.
    const auto rc = json::compact(ResultControl);
    v.set("result_control", rc.err ? json::Value() : json::Value::raw(rc.value));
    v.set("mesh", Mesh.toJSON());
    return v;
}

// Checks in a fixed order and returns the first failure: identity, source, completeness, then
// agreement of the params with the record. An empty Error means valid.
Error validateSimulation(const json::Value& params, const std::string& resultControl,
                         const Simulation& sim)
{
    if (!isSafeStoreID(sim.ProjectID) || !isSafeStoreID(sim.SimulationID) || blank(sim.Name))
        return Error::make(kNeedsIdentity);
    // A "geometry" source must carry a reference with usable IDs, and an "imported" one must carry
    // none. Any other kind is refused.
    if (sim.SourceKind == "geometry") {
        if (!sim.Geometry || !isSafeStoreID(sim.Geometry->GeometryID) ||
            !isSafeStoreID(sim.Geometry->Generation))
            return Error::make(kNeedsGeometry);
    } else if (sim.SourceKind != "imported" || sim.Geometry) {
        return Error::make(kUnsupportedSource);
    }
    if (!valid_json(resultControl) || !params.is_object())
        return Error::make(kIncomplete);
    // Type and dimension are stored twice, in the record and in the params' model. A missing or
    // differing model member is reported as a changed definition, so an edit of the params cannot
    // move a simulation to another problem type.
    const json::Value* model = params.find("model");
    const json::Value* type = model && model->is_object() ? model->find("problem_type") : nullptr;
    const json::Value* dim = model && model->is_object() ? model->find("dimension") : nullptr;
    const auto printed = dim ? printed_dimension(*dim) : std::nullopt;
    if (!type || !type->is_string() || type->text() != sim.ProblemType || !printed ||
        *printed != std::to_string(sim.Dimension))
        return errSimulationDefinitionChanged();
    return Error();
}

// Works on its own copy and returns it; the caller has to save the result. All three version times
// get one value, and the revision gets a new ID.
Simulation nextSimulationVersion(Simulation sim)
{
    SysTime t = nowUTC();
    // Versions must rise strictly even when the clock stands still or goes back. If the stored
    // version is at nanosecond 100 and the clock says 100 or less, the next one is 101; otherwise
    // two edits could share a version and a conflict would go unseen.
    if (t <= sim.AuthoringVersion.instant)
        t = sim.AuthoringVersion.instant + std::chrono::nanoseconds(1);
    const RecordTime now = RecordTime::utc(t);
    // Set only for a simulation that has no creation time yet, so later versions keep the
    // original.
    if (sim.CreatedAt.isZero())
        sim.CreatedAt = now;
    sim.UpdatedAt = sim.EditVersion = sim.AuthoringVersion = now;
    sim.AuthoringRevision = newID();
    return sim;
}

// Accepts either version of the record. While EditVersion is zero, AuthoringVersion takes its
// place, so the text of a zero time never matches by that route.
bool matchesSimulationEditVersion(const std::string& expected, const Simulation& sim)
{
    const RecordTime& edit = sim.EditVersion.isZero() ? sim.AuthoringVersion : sim.EditVersion;
    return expected == formatRecordTime(edit) || expected == formatRecordTime(sim.AuthoringVersion);
}

// Acts only when the model type is "ms" and the coupling kind is "magnetic_force"; other params
// stay as they are. A second call changes nothing, because the type is no longer "ms". Passing
// null for sim rewrites the params alone.
void applyLegacyCouplingRewrite(json::Value& params, Simulation* sim)
{
    if (!params.is_object())
        return;
    const json::Value* model = params.find("model");
    const json::Value* coupling = params.find("coupling");
    const json::Value* type = model && model->is_object() ? model->find("problem_type") : nullptr;
    const json::Value* kind = coupling && coupling->is_object() ? coupling->find("kind") : nullptr;
    if (!type || !type->is_string() || type->text() != "ms" || !kind || !kind->is_string() ||
        kind->text() != "magnetic_force")
        return;
    // The model pointer leads into params, so the change is made on a copy and then set back in
    // place of the old member.
    json::Value rewritten = *model;
    rewritten.set("problem_type", "mp-ms-elst");
    params.set("model", std::move(rewritten));
    // The record has to follow the params, or validateSimulation would report a changed
    // definition.
    if (sim)
        sim->ProblemType = "mp-ms-elst";
}

SimulationAuthoringState cloneSimulationState(const SimulationAuthoringState& state)
{
    SimulationAuthoringState copy;
    copy.MeshSettings = state.MeshSettings;
    copy.Selections = state.Selections;
    copy.Simulation = state.Simulation;
    // Params that are not an object are copied plainly and are also skipped by the rewrite. The
    // record is copied above, because the rewrite may change its problem type.
    copy.Params = state.Params.is_object() ? cloneParams(state.Params) : state.Params;
    applyLegacyCouplingRewrite(copy.Params, &copy.Simulation);
    copy.ResultControl = state.ResultControl;
    // The manifest is copied by way of its JSON, so a new manifest field reaches the copy only if
    // both toJSON and fromJSON handle it.
    copy.Mesh = meshManifest::fromJSON(state.Mesh.toJSON()).value;
    return copy;
}

// Only the first entry is used. Empty text in it means leave unchanged, so this function cannot
// clear a stored value.
Error applySimulationAuthoringExtras(SimulationAuthoringState& state,
                                     const std::vector<SimulationAuthoringExtras>& extras)
{
    if (extras.empty())
        return Error();
    const SimulationAuthoringExtras& first = extras.front();
    if (!first.Selections.empty()) {
        if (!valid_json(first.Selections))
            return Error::make(kInvalidSelections);
        state.Selections = first.Selections;
    }
    // Selections are already applied at this point. If the mesh settings are then refused, the
    // caller should drop the state instead of saving it.
    if (!first.MeshSettings.empty()) {
        if (!valid_json(first.MeshSettings))
            return Error::make(kInvalidMeshSettings);
        state.MeshSettings = first.MeshSettings;
    }
    return Error();
}

// Makes a generation the active one by rebuilding the manifest from its fields. Both searches come
// before the first change, so on an error the state is as it was.
Error selectSimulationMesh(SimulationAuthoringState& state, const std::string& generationID)
{
    const meshGeneration* chosen = nullptr;
    for (const meshGeneration& g : state.Mesh.Generations)
        if (g.ID == generationID) {
            chosen = &g;
            break;
        }
    if (chosen == nullptr)
        return errMeshNotInSimulation();
    // The first file with the extension wins, whatever its case. Without one there is nothing to
    // give the solver, and the selection fails.
    const assetFileEntry* solverMesh = nullptr;
    for (const assetFileEntry& f : chosen->Files)
        if (lower_extension(f.Name) == ".prbmsh") {
            solverMesh = &f;
            break;
        }
    if (solverMesh == nullptr)
        return Error::make(kNoSolverMesh);
    meshManifest next;
    next.Version = 2;
    next.ActiveMeshFile = solverMesh->Name;
    next.SourceSHA256 = solverMesh->SHA256;
    next.SourceKind = chosen->SourceKind;
    next.SourceCaseID = chosen->SourceCaseID;
    next.GeneratedFrom = chosen->GeneratedFrom;
    next.PreviewResultFile = chosen->PreviewResultFile;
    next.PreviewBoundaryFile = chosen->PreviewBoundaryFile;
    next.PreviewEdgeFile = chosen->PreviewEdgeFile;
    next.PreviewPointFile = chosen->PreviewPointFile;
    next.MeshBindingFile = chosen->MeshBindingFile;
    next.MeshBindingSHA256 = chosen->MeshBindingSHA256;
    next.UpdatedAt = formatStoreTime(nowUTC());
    next.Active = generationID;
    // chosen and solverMesh point into this list, so their fields are copied out before it is
    // moved. The full list is carried over; selecting drops no generation.
    next.Generations = std::move(state.Mesh.Generations);
    state.Mesh = std::move(next);
    return Error();
}

// The first mesh of a simulation also becomes its active one; later ones are only added and leave
// the current choice alone.
Error addSimulationMesh(SimulationAuthoringState& state, const meshGeneration& generation)
{
    if (!isSafeStoreID(generation.ID) || generation.MeshBindingFile.empty())
        return Error::make(kNeedsBinding);
    // IDs must be unique, since selection stops at the first match and a duplicate could never be
    // chosen.
    for (const meshGeneration& g : state.Mesh.Generations)
        if (g.ID == generation.ID)
            return Error::chain("mesh generation " + generation.ID + ": " +
                                    errAlreadyExists().text(),
                                errAlreadyExists());
    // Added before it is selected, because selectSimulationMesh searches the list. If that fails
    // for want of a solver mesh, the entry is still in the state, which should then not be saved.
    state.Mesh.Generations.push_back(generation);
    if (!state.Mesh.Active.empty())
        return Error();
    return selectSimulationMesh(state, generation.ID);
}

// Instants are compared without their offsets. The ID settles ties, so equal creation times still
// give a steady order.
void sortSimulationsByCreation(std::vector<Simulation>& list)
{
    std::sort(list.begin(), list.end(), [](const Simulation& a, const Simulation& b) {
        return a.CreatedAt.instant != b.CreatedAt.instant
                   ? a.CreatedAt.instant < b.CreatedAt.instant
                   : a.SimulationID < b.SimulationID;
    });
}

namespace {

// The text of a store failure: what was wrong with the request when its ids
// were unsafe, else the route's own fixed text.
std::string requestFaultOr(const Error& err, const char* otherwise)
{
    return err.is(errUnsafeSimulationID()) ? errUnsafeSimulationID().text() : otherwise;
}

} // namespace

// Only known errors show their own text with 404 or 409. Others get 500 and a fixed message;
// unsafe IDs change that message but not the status.
void writeSimulationMutationError(HttpResponse& res, const Error& err)
{
    if (err.is(errNotExist()) || err.is(errMeshNotInSimulation()))
        return writeError(res, 404, err.text());
    if (err.is(errProjectAuthoringVersionConflict()) || err.is(errSimulationActiveTasks()))
        return writeError(res, 409, err.text());
    writeError(res, 500, requestFaultOr(err, kSaveMeshFailed));
}

// Has no 404 case: the mesh file route, which uses it, tests found itself.
void writeSimulationReadError(HttpResponse& res, const Error& err)
{
    writeError(res, 500, requestFaultOr(err, kReadFailed));
}

// Returns true only when it has written the answer. On false nothing was sent, and the caller must
// answer.
bool writeCreateSimulationRefusal(HttpResponse& res, const Error& err)
{
    if (err.is(errNotExist()))
        writeError(res, 404, kProjectGone);
    else if (err.is(errAlreadyExists()))
        writeError(res, 409, kSimulationExists);
    else
        return false;
    return true;
}

} // namespace kor::app
