// The project authoring and selections routes of a legacy project (workspace
// version below 3): read and save the parameters with the result control
// under the authoring version guard, and read and save the selection
// catalog. Handlers decode, call the store and encode; the store's own texts
// reach the client only for the layout and definition errors. A parameters
// document of the current form (schema version 2) that does not decode is
// refused as a simulation's is, and the answer to a save of one that decodes
// carries what a run of it would refuse; a document of an older form (no
// schema version, or 1) is kept as sent once the workspace migration could
// derive its simulation from it.
#include "AuthoringValidation.h"
#include "ConfigEnv.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "RequestBody.h"
#include "Server.h"
#include "SimulationWorkspace.h"
#include "StoreFiles.h"
#include "detail/authoring_answers.h"

namespace kor::app {

namespace {

constexpr std::int64_t kAuthoringBodyLimit = 37748736; // 36 MiB
constexpr std::int64_t kSelectionsBodyLimit = 4194304; // 4 MiB

constexpr const char* kGetAuthoringFailed = "get project authoring failed";
constexpr const char* kSaveAuthoringFailed = "save project authoring failed";
constexpr const char* kAuthoringChanged = "project authoring changed; refresh before saving";
constexpr const char* kGetSelectionsFailed = "get project selections failed";
constexpr const char* kSaveSelectionsFailed = "save project selections failed";
constexpr const char* kGetProjectFailed = "get project failed";

// The save request: "expected_authoring_version" (string), "params"
// (object), "result_control" (any JSON, kept as the bytes sent).
struct SaveAuthoringRequest {
    std::string expected;
    json::Value params; // null when absent
    std::optional<std::string> resultControl;
};

// A parameters document of a form older than the current one: no schema
// version (or null), or version 1. An empty document is one too.
bool isOlderAuthoringForm(const json::Value& params)
{
    const json::Value* schema = params.find("schema_version");
    if (!schema || schema->is_null())
        return true;
    const auto version = schema->is_number() ? schema->as_double() : std::nullopt;
    return version && *version == 1;
}

// A member of the wrong type, or a body that is no object, fails like a
// body that does not decode.
std::optional<SaveAuthoringRequest> decodeSaveRequest(const json::Value& body,
                                                      const std::string& raw)
{
    SaveAuthoringRequest req;
    if (body.is_null())
        return req;
    if (!body.is_object())
        return std::nullopt;
    if (const json::Value* v = body.find("expected_authoring_version"); v && !v->is_null()) {
        if (!v->is_string())
            return std::nullopt;
        req.expected = v->text();
    }
    if (const json::Value* v = body.find("params"); v && !v->is_null()) {
        if (!v->is_object())
            return std::nullopt;
        req.params = cloneParams(*v);
    }
    const auto members = json::raw_members(json::first_value_text(raw));
    if (members.err)
        return std::nullopt;
    for (const auto& [key, text] : members.value)
        if (key == "result_control")
            req.resultControl = text;
    return req;
}

} // namespace

void Server::getProjectAuthoring(HttpRequest& req, HttpResponse& res)
{
    const auto state = store->GetProjectAuthoring(req.param("projectID"));
    if (state.err && state.err.is(errSelectSimulation()))
        return writeError(res, 409, state.err.text());
    if (state.err) {
        logger.error("get project authoring", {{"error", state.err.text()}});
        return writeError(res, 500, kGetAuthoringFailed);
    }
    if (!state.found)
        return writeError(res, 404, kProjectNotFound);
    const std::string& stored = state.value.ResultControl;
    const auto resultControl =
        json::compact(stored.empty() ? std::string(kDefaultResultControl) : stored);
    if (resultControl.err) {
        logger.error("get project authoring", {{"error", resultControl.err.text()}});
        return writeError(res, 500, kGetAuthoringFailed);
    }
    json::Value answer = json::Value::map();
    answer.set("authoring_version", formatStoreTime(state.value.Project.AuthoringVersion));
    answer.set("params", state.value.Params.is_object() ? state.value.Params : json::Value::map());
    answer.set("result_control", json::Value::raw(resultControl.value));
    writeJSON(res, 200, answer);
}

void Server::saveProjectAuthoring(HttpRequest& req, HttpResponse& res)
{
    std::string raw;
    const auto body = readJSONBody(req, kAuthoringBodyLimit, &raw);
    if (body.status != BodyRead::Ok)
        return writeBodyError(res, body.status, kInvalidJSON);
    auto request = decodeSaveRequest(body.value, raw);
    if (!request)
        return writeError(res, 400, kInvalidJSON);
    const std::string expected = trimSpace(request->expected);
    if (expected.empty() || !request->params.is_object() || !request->resultControl)
        return writeError(res, 400, kIncompleteSnapshot);
    std::vector<solverinput::Diagnostic> findings;
    if (isOlderAuthoringForm(request->params)) {
        const LegacyDefinitionCheck legacy = checkLegacyDefinition(request->params);
        if (legacy.err)
            return detail::writeAuthoringRefusal(
                res, {solverinput::errorDiagnostic("legacy.invalid_definition", legacy.path,
                                                   legacy.err.text())});
    } else {
        auto check = solverinput::checkAuthoringAtSave(request->params);
        if (!check.Decoded)
            return detail::writeAuthoringRefusal(res, check.Diagnostics);
        findings = std::move(check.Diagnostics);
    }
    std::string resultControl = std::move(*request->resultControl);
    if (resultControl.size() > 2)
        resultControl = std::string(withoutByteOrderMark(resultControl));
    if (json::compact(resultControl).err)
        return writeError(res, 400, kInvalidJSON);
    const auto saved = store->SaveProjectAuthoring(req.param("projectID"), expected,
                                                   request->params, resultControl);
    if (saved.err) {
        if (saved.err.is(errSelectSimulation()) || saved.err.is(errProjectDefinitionChanged()))
            return writeError(res, 409, saved.err.text());
        if (saved.err.is(errProjectAuthoringVersionConflict()))
            return writeError(res, 409, kAuthoringChanged);
        if (saved.err.is(errNotExist()))
            return writeError(res, 404, kProjectNotFound);
        logger.error("save project authoring", {{"error", saved.err.text()}});
        return writeError(res, 500, kSaveAuthoringFailed);
    }
    json::Value answer = json::Value::map();
    answer.set("authoring_version", formatStoreTime(saved.value.AuthoringVersion));
    if (!findings.empty())
        answer.set("diagnostics", solverinput::diagnosticsJSON(findings));
    writeJSON(res, 200, answer);
}

void Server::getProjectSelections(HttpRequest& req, HttpResponse& res)
{
    const auto catalog = store->GetProjectSelections(req.param("projectID"));
    if (catalog.err) {
        logger.error("get project selections", {{"error", catalog.err.text()}});
        return writeError(res, 500, kGetSelectionsFailed);
    }
    if (!catalog.found)
        return writeError(res, 404, kProjectNotFound);
    writeJSON(res, 200, catalog.value.toJSON());
}

void Server::saveProjectSelections(HttpRequest& req, HttpResponse& res)
{
    const std::string id = req.param("projectID");
    const Found project = store->ProjectExists(id);
    if (project.err)
        return writeError(res, 500, kGetProjectFailed);
    if (!project.found)
        return writeError(res, 404, kProjectNotFound);
    const auto body = readJSONBody(req, kSelectionsBodyLimit);
    if (body.status != BodyRead::Ok)
        return writeBodyError(res, body.status, kInvalidJSON);
    const auto catalog = solverinput::SelectionCatalog::fromJSON(body.value);
    if (catalog.err)
        return writeError(res, 400, kInvalidJSON);
    if (Error e = store->SaveProjectSelections(id, catalog.value)) {
        if (e.is(errSelectSimulation()))
            return writeError(res, 409, e.text());
        logger.error("save project selections", {{"project_id", id}, {"error", e.text()}});
        return writeError(res, 500, kSaveSelectionsFailed);
    }
    writeJSON(res, 200, json::Value::map());
}

} // namespace kor::app
