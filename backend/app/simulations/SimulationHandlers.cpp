// The simulation lifecycle and authoring routes: list, create, rename, copy
// and set the fixed geometry version of a simulation, read and save its
// authoring documents. Lifecycle changes hold cadEditMu for the whole
// request; the authoring routes meet other work only at the store's lock.
#include "AuthoringCapabilities.h"
#include "AuthoringValidation.h"
#include "ConfigEnv.h"
#include "GeometryLibrary.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "RequestBody.h"
#include "Server.h"
#include "detail/authoring_answers.h"

namespace kor::app {

namespace {

// Turns HTTP requests on simulations into store calls and store errors into status codes. Each
// handler that takes a body decodes it into text or a small struct first, refuses what is
// incomplete, and only then calls the store. The version a client read travels with the changes to
// an existing simulation and comes back as a conflict when it is stale. The create and geometry
// routes also consult the geometry library, so that a simulation is tied to a generation that the
// library currently holds.
constexpr std::int64_t kSimulationBodyLimit = 1048576;       // 1 MiB
constexpr std::int64_t kSimulationAuthoringLimit = 37748736; // 36 MiB

constexpr const char* kReadProjectFailed = "read project failed";
constexpr const char* kInvalidInput = "invalid simulation input";
constexpr const char* kReadGeometryFailed = "read geometry failed";
constexpr const char* kSelectGeometry = "select a geometry model from this project";
constexpr const char* kGeometryEmptyPublish =
    "geometry model is empty; publish geometry before creating a simulation";
constexpr const char* kGeometryEmpty = "geometry model is empty";
constexpr const char* kGeometryChanged =
    "geometry version changed; select the current model version";
constexpr const char* k2DGeometry = "2D geometry requires a 2D simulation";
constexpr const char* kSelectSource = "select geometry or imported simulation source";
constexpr const char* kCreateFailed = "create simulation failed";
constexpr const char* kReadSimulationFailed = "read simulation failed";
constexpr const char* kListFailed = "list simulations failed";
constexpr const char* kNameAndVersion = "name and authoring version are required";
constexpr const char* kVersionRequired = "authoring version is required";
constexpr const char* kGeometryAndVersion = "geometry reference and authoring version are required";
constexpr const char* kSimulationNotFound = "simulation not found";
constexpr const char* kInvalidAuthoring = "invalid simulation authoring";
constexpr const char* kSaveFailed = "save simulation failed";

// The text members of a request body: a missing or null member reads as
// empty; a body that is no object (null aside) or a member of another type
// fails to decode.
bool readTexts(const json::Value& body,
               std::initializer_list<std::pair<const char*, std::string*>> fields)
{
    // A null body succeeds and leaves the outputs as they were, so callers that need a member must
    // test it for being empty.
    if (body.is_null())
        return true;
    if (!body.is_object())
        return false;
    // Members are written as they are reached: {"name": "a", "source_kind": 5} fills the name and
    // then fails. The outputs are usable only after true.
    for (const auto& [key, out] : fields) {
        const json::Value* v = body.find(key);
        if (v == nullptr || v->is_null())
            continue;
        if (!v->is_string())
            return false;
        *out = v->text();
    }
    return true;
}

// The result points into library.Items and is valid only while that library lives and its list is
// unchanged; nullptr means no item has the id.
const geometryItem* findGeometryItem(const geometryLibrary& library, const std::string& id)
{
    for (const geometryItem& item : library.Items)
        if (item.ID == id)
            return &item;
    return nullptr;
}

// The model dimension of an item's CAD edit document; 0 without one.
std::int64_t cadModelDimension(const geometryItem& item)
{
    const json::Value* d =
        item.CADDocument.is_object() ? item.CADDocument.find("model_dimension") : nullptr;
    // A dimension that is no number, or does not convert to an integer, also gives 0. Callers
    // compare with 2 only, so 0 sets no limit on the simulation.
    return d && d->is_number() ? d->as_int64().value_or(0) : 0;
}

// Members absent from the body stay empty or 0 here; createSimulation decides which of them it can
// do without.
struct CreateRequest {
    std::string name, sourceKind, geometryID, problemType;
    std::int64_t dimension = 0;
};

std::optional<CreateRequest> decodeCreate(const json::Value& body)
{
    CreateRequest r;
    if (!readTexts(body, {{"name", &r.name},
                          {"source_kind", &r.sourceKind},
                          {"geometry_id", &r.geometryID},
                          {"problem_type", &r.problemType}}))
        return std::nullopt;
    // A null or missing dimension stays 0 and is left for NewProjectParams to judge, whereas
    // {"dimension": "2"} fails to decode because a string is no number.
    const json::Value* d = body.is_object() ? body.find("dimension") : nullptr;
    if (d != nullptr && !d->is_null()) {
        const auto n = d->is_number() ? d->as_int64() : std::nullopt;
        if (!n)
            return std::nullopt;
        r.dimension = *n;
    }
    return r;
}

// The body of a rename or copy: a name that is not blank and an expected
// version that is not empty, else nothing.
struct NamedRequest {
    // The name is kept untrimmed; the test in decodeNamed only makes sure that something is left
    // after trimming.
    std::string name, expected;
};

std::optional<NamedRequest> decodeNamed(const json::Value& body)
{
    NamedRequest r;
    if (!readTexts(body, {{"name", &r.name}, {"expected_authoring_version", &r.expected}}) ||
        trimSpace(r.name).empty() || r.expected.empty())
        return std::nullopt;
    return r;
}

// The saved versions, and the document check's findings when there are
// any: the save keeps the document, a run of it is refused.
void writeVersions(HttpResponse& res, const Simulation& sim,
                   const std::vector<solverinput::Diagnostic>& findings)
{
    json::Value answer = json::Value::record();
    answer.set("authoring_version", formatRecordTime(sim.AuthoringVersion));
    // A simulation without an edit version of its own reports the authoring version in its place,
    // so the client gets a value for both members.
    answer.set("edit_version",
               formatRecordTime(sim.EditVersion.isZero() ? sim.AuthoringVersion : sim.EditVersion));
    if (!findings.empty())
        answer.set("diagnostics", solverinput::diagnosticsJSON(findings));
    writeJSON(res, 200, answer);
}

// The save request's members; params as a generic object, the others as
// the bytes sent (empty when absent).
struct SaveRequest {
    std::string expected;
    json::Value params;
    std::string resultControl, selections, meshSettings;
};

// Works on two views of one body: the parsed value gives the version and params, the raw text
// gives the members that must keep their exact bytes.
std::optional<SaveRequest> decodeSave(const json::Value& body, const std::string& raw)
{
    SaveRequest r;
    if (!readTexts(body, {{"expected_authoring_version", &r.expected}}))
        return std::nullopt;
    if (const json::Value* p = body.is_object() ? body.find("params") : nullptr;
        p && !p->is_null()) {
        if (!p->is_object())
            return std::nullopt;
        r.params = *p;
    }
    const auto members = json::raw_members(json::first_value_text(raw));
    // A null body has no members to list, yet it decodes to an empty request;
    // saveSimulationAuthoring then refuses it as an incomplete snapshot, not as invalid authoring.
    if (members.err)
        return body.is_null() ? std::optional<SaveRequest>(r) : std::nullopt;
    // Other keys are ignored, and a later entry with the same key replaces an earlier one.
    for (const auto& [key, text] : members.value) {
        if (key == "result_control")
            r.resultControl = text;
        else if (key == "selections")
            r.selections = text;
        else if (key == "mesh_settings")
            r.meshSettings = text;
    }
    return r;
}

} // namespace

void Server::listSimulations(HttpRequest& req, HttpResponse& res)
{
    const auto list = store->ListSimulations(req.param("projectID"));
    if (list.err) {
        logger.error("list simulations", {{"error", list.err.text()}});
        return writeError(res, 500, kListFailed);
    }
    if (!list.found)
        return writeError(res, 404, kProjectNotFound);
    // Starting from an array makes a project without simulations answer [] with 200; 404 is kept
    // for a missing project.
    json::Value answer = json::Value::array();
    for (const Simulation& sim : list.value)
        answer.push_back(sim.toJSON());
    writeJSON(res, 200, answer);
}

void Server::createSimulation(HttpRequest& req, HttpResponse& res)
{
    // Held up to the return, so no other holder of cadEditMu can come between reading the geometry
    // library and storing the simulation that refers to it.
    std::lock_guard cadEdit(cadEditMu);
    const std::string projectID = req.param("projectID");
    const Found project = store->ProjectExists(projectID);
    if (project.err)
        return writeError(res, 500, kReadProjectFailed);
    if (!project.found)
        return writeError(res, 404, kProjectNotFound);
    const auto body = readJSONBody(req, kSimulationBodyLimit);
    // Only a body over the limit keeps its own answer; every other read failure joins the decode
    // failures below as a 400.
    if (body.status == BodyRead::TooLarge)
        return writeBodyError(res, body.status, kInvalidInput);
    const auto input = body.status == BodyRead::Ok ? decodeCreate(body.value) : std::nullopt;
    if (!input)
        return writeError(res, 400, kInvalidInput);
    // The problem type and dimension are judged first, so a request that is wrong there and also
    // has a blank name hears about the former.
    const auto params = solverinput::NewProjectParams(input->problemType, input->dimension);
    if (params.err)
        return writeError(res, 400, params.err.text());
    Simulation sim;
    sim.SimulationID = newID();
    sim.Name = trimSpace(input->name);
    if (sim.Name.empty())
        return writeError(res, 400, errSimulationNameRequired().text());
    if (input->sourceKind == "geometry") {
        const auto read = app::readGeometryLibrary(*store, projectID);
        if (read.err)
            return writeError(res, 500, kReadGeometryFailed);
        const geometryItem* item = findGeometryItem(read.library, input->geometryID);
        if (!item)
            return writeError(res, 400, kSelectGeometry);
        // An item without a generation has no version to refer to, and the reference built below
        // needs one.
        if (item->Generation.empty())
            return writeError(res, 400, kGeometryEmptyPublish);
        // The test works one way: a 2D model with dimension 3 is refused, while a model of
        // dimension 3, or of none recorded, passes here with any dimension.
        if (cadModelDimension(*item) == 2 && input->dimension != 2)
            return writeError(res, 400, k2DGeometry);
        // The request names only the item; the generation, source name and files come from the
        // library as it is now.
        sim.Geometry =
            SimulationGeometryReference{item->ID, item->Generation, item->SourceName, item->Files};
    } else if (input->sourceKind != "imported" || !input->geometryID.empty()) {
        // Reached for an unknown source kind, and also for "imported" sent together with a
        // geometry_id, since an imported simulation must not name a geometry.
        return writeError(res, 400, kSelectSource);
    }
    sim.ProjectID = projectID;
    sim.SourceKind = input->sourceKind;
    sim.ProblemType = input->problemType;
    sim.Dimension = input->dimension;
    if (Error e = store->CreateSimulation(sim, params.value, kDefaultSimulationResultControl, {})) {
        // True means the refusal has already been written to the response, so the handler must
        // stop without answering again.
        if (writeCreateSimulationRefusal(res, e))
            return;
        logger.error("create simulation", {{"project_id", projectID}, {"error", e.text()}});
        return writeError(res, 500, kCreateFailed);
    }
    // The answer is built from what the store holds, not from the local record, which never had
    // its times set here. A 500 at this point comes after the simulation was stored.
    const auto state = store->GetSimulationAuthoring(projectID, sim.SimulationID);
    if (state.err || !state.found)
        return writeError(res, 500, kReadSimulationFailed);
    writeJSON(res, 201, state.value.Simulation.toJSON());
}

void Server::renameSimulation(HttpRequest& req, HttpResponse& res)
{
    std::lock_guard cadEdit(cadEditMu);
    const auto body = readJSONBody(req, kSimulationBodyLimit);
    // A failed read and a body without a usable name or version both end as an empty input, so one
    // branch answers them; the read status tells writeBodyError which it was.
    const auto input = body.status == BodyRead::Ok ? decodeNamed(body.value) : std::nullopt;
    if (!input)
        return writeBodyError(res, body.status, kNameAndVersion);
    // The version is not compared here: the store gets it with the name, and its conflict comes
    // back through writeSimulationMutationError.
    const auto renamed = store->RenameSimulation(req.param("projectID"), req.param("simulationID"),
                                                 input->expected, input->name);
    if (renamed.err)
        return writeSimulationMutationError(res, renamed.err);
    writeJSON(res, 200, renamed.value.toJSON());
}

void Server::copySimulation(HttpRequest& req, HttpResponse& res)
{
    std::lock_guard cadEdit(cadEditMu);
    const auto body = readJSONBody(req, kSimulationBodyLimit);
    const auto input = body.status == BodyRead::Ok ? decodeNamed(body.value) : std::nullopt;
    if (!input)
        return writeBodyError(res, body.status, kNameAndVersion);
    // The expected version belongs to the simulation being copied, so a copy is not made from a
    // state the client has not seen. The answer is 201 because a new simulation results.
    const auto copy = store->CopySimulation(req.param("projectID"), req.param("simulationID"),
                                            input->expected, input->name);
    if (copy.err)
        return writeSimulationMutationError(res, copy.err);
    writeJSON(res, 201, copy.value.toJSON());
}

void Server::deleteSimulation(HttpRequest& req, HttpResponse& res)
{
    std::lock_guard cadEdit(cadEditMu);
    const auto body = readJSONBody(req, kSimulationBodyLimit);
    // The pointer refers into body, which must stay alive until the store call. It is null for a
    // failed read, a body that is no object, or a missing member, so one test covers them.
    const json::Value* expected = body.status == BodyRead::Ok && body.value.is_object()
                                      ? body.value.find("expected_authoring_version")
                                      : nullptr;
    if (!expected || !expected->is_string() || expected->text().empty())
        return writeBodyError(res, body.status, kVersionRequired);
    if (Error e = store->DeleteSimulation(req.param("projectID"), req.param("simulationID"),
                                          expected->text()))
        return writeSimulationMutationError(res, e);
    json::Value answer = json::Value::record();
    answer.set("deleted", true);
    writeJSON(res, 200, answer);
}

// Ties a simulation to the library's current generation of a geometry item. The client's
// generation is checked against the library and its authoring version by the store, so either one
// being stale stops the change.
void Server::setSimulationGeometry(HttpRequest& req, HttpResponse& res)
{
    std::lock_guard cadEdit(cadEditMu);
    const auto body = readJSONBody(req, kSimulationBodyLimit);
    std::string geometryID, generation, expected;
    if (body.status != BodyRead::Ok)
        return writeBodyError(res, body.status, kGeometryAndVersion);
    if (!readTexts(body.value, {{"geometry_id", &geometryID},
                                {"generation", &generation},
                                {"expected_authoring_version", &expected}}) ||
        expected.empty())
        return writeError(res, 400, kGeometryAndVersion);
    const std::string projectID = req.param("projectID"), simulationID = req.param("simulationID");
    const auto read = app::readGeometryLibrary(*store, projectID);
    if (read.err)
        return writeError(res, 500, kReadGeometryFailed);
    const geometryItem* item = findGeometryItem(read.library, geometryID);
    if (!item)
        return writeError(res, 400, kSelectGeometry);
    if (item->Generation.empty())
        return writeError(res, 400, kGeometryEmpty);
    // With the library at generation B and the request still naming A, the client gets 409 and has
    // to look at the model again. The empty case is answered before this, so it is not mistaken
    // for a version change.
    if (item->Generation != generation)
        return writeError(res, 409, kGeometryChanged);
    // Only a 2D model needs the simulation's own dimension, so only then is the simulation read
    // before the update; 3 here would be refused, 2 goes on.
    if (cadModelDimension(*item) == 2) {
        const auto state = store->GetSimulationAuthoring(projectID, simulationID);
        if (state.err)
            return writeSimulationReadError(res, state.err);
        if (!state.found)
            return writeError(res, 404, kSimulationNotFound);
        if (state.value.Simulation.Dimension != 2)
            return writeError(res, 400, k2DGeometry);
    }
    // The item's own fields make up the reference, so its source name and files are not taken from
    // the client.
    const auto updated = store->SetSimulationGeometry(
        projectID, simulationID, expected,
        SimulationGeometryReference{item->ID, item->Generation, item->SourceName, item->Files});
    if (updated.err)
        return writeSimulationMutationError(res, updated.err);
    writeJSON(res, 200, updated.value.toJSON());
}

void Server::getSimulationAuthoring(HttpRequest& req, HttpResponse& res)
{
    const auto state =
        store->GetSimulationAuthoring(req.param("projectID"), req.param("simulationID"));
    if (state.err) {
        logger.error("read simulation authoring", {{"error", state.err.text()}});
        return writeSimulationReadError(res, state.err);
    }
    if (!state.found)
        return writeError(res, 404, kSimulationNotFound);
    writeJSON(res, 200, state.value.toJSON());
}

void Server::saveSimulationAuthoring(HttpRequest& req, HttpResponse& res)
{
    std::string raw;
    const auto body = readJSONBody(req, kSimulationAuthoringLimit, &raw);
    // The raw text is needed beside the parsed body, because decodeSave cuts result_control,
    // selections and mesh_settings out of it unchanged.
    const auto request = body.status == BodyRead::Ok ? decodeSave(body.value, raw) : std::nullopt;
    if (!request)
        return writeBodyError(res, body.status, kInvalidAuthoring);
    // result_control has to be present and parse as JSON; the text null would do. The selections
    // and mesh settings are not tested here and go to the store as sent, or as empty text when
    // absent.
    if (trimSpace(request->expected).empty() || !request->params.is_object() ||
        request->resultControl.empty() || json::parse(request->resultControl).err)
        return writeError(res, 400, kIncompleteSnapshot);
    // Two outcomes are kept apart: a document that does not decode is refused and nothing is
    // stored, while one that decodes is saved and its findings go out with the answer.
    const auto check = solverinput::checkAuthoringAtSave(request->params);
    if (!check.Decoded)
        return detail::writeAuthoringRefusal(res, check.Diagnostics);
    const auto saved = store->SaveSimulationAuthoring(
        req.param("projectID"), req.param("simulationID"), request->expected, request->params,
        request->resultControl, {{request->selections, request->meshSettings}});
    if (saved.err) {
        // Expected refusals are answered without a log entry; only an error outside these kinds is
        // logged, and its text is withheld from the client.
        if (saved.err.is(errNotExist()))
            return writeError(res, 404, kSimulationNotFound);
        if (saved.err.is(errProjectAuthoringVersionConflict()) ||
            saved.err.is(errSimulationDefinitionChanged()))
            return writeError(res, 409, saved.err.text());
        logger.error("save simulation authoring", {{"error", saved.err.text()}});
        return writeError(res, 500, kSaveFailed);
    }
    // The versions come from the saved record, so the client can use them as the expected version
    // of its next save.
    writeVersions(res, saved.value, check.Diagnostics);
}

} // namespace kor::app
