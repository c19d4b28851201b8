// The parameter preview route: evaluates the global parameters of a params
// document sent by the editor and answers the values and every problem as
// diagnostics. The project named in the path is not looked up: the preview
// reads nothing stored and writes nothing.
#include "GlobalParameters.h"
#include "JsonResponse.h"
#include "RequestBody.h"
#include "Server.h"

namespace kor::app {

namespace {

constexpr std::int64_t kPreviewBodyLimit = 33554432; // 32 MiB
constexpr const char* kInvalidPreviewInput = "invalid parameter preview input";

// The body {"params": document}; a body or member of the wrong JSON type
// anywhere in the typed document fails. Null stands for an empty document.
std::optional<solverinput::ParamsAuthoringDocumentV2> decodePreviewRequest(const json::Value& body)
{
    if (body.is_null())
        return solverinput::ParamsAuthoringDocumentV2{};
    if (!body.is_object())
        return std::nullopt;
    const json::Value* params = body.find("params");
    if (!params || params->is_null())
        return solverinput::ParamsAuthoringDocumentV2{};
    auto doc = solverinput::decodeParamsDocument(*params);
    if (doc.err)
        return std::nullopt;
    return std::move(doc.value);
}

} // namespace

void Server::previewProjectParameters(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, kPreviewBodyLimit);
    if (body.status != BodyRead::Ok)
        return writeBodyError(res, body.status, kInvalidPreviewInput);
    const auto doc = decodePreviewRequest(body.value);
    if (!doc)
        return writeError(res, 400, kInvalidPreviewInput);
    writeJSON(res, 200, solverinput::PreviewGlobalParameters(*doc).toJSON());
}

} // namespace kor::app
