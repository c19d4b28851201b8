// The CAD assembly routes: start or join an import, read the view, resolve
// a pick, cancel a task and download a published resource; and the rule
// that picks the generation a request is about (a simulation's geometry
// reference, else the project's active geometry item). The HTTP layer has
// no notice of a client that goes away: module calls run without deadline.
#include "CadAssembly.h"
#include "CadAssemblyAdapters.h"
#include "GeometryLibrary.h"
#include "JsonResponse.h"
#include "Reader.h"
#include "RequestBody.h"
#include "Server.h"

namespace kor::app {

namespace {

constexpr const char* kModuleUnavailable = "CAD assembly module unavailable";
constexpr const char* kInvalidResolve = "invalid CAD assembly resolve request";
constexpr const char* kNotPublished = "CAD assembly resource not published";
// 1 << 20 is 1048576 bytes, or 1 MiB.
constexpr std::int64_t kResolveBodyLimit = 1 << 20;

} // namespace

// True means the 503 answer has already been written, so a handler must return at once and must
// not touch the response again. Each handler calls this before it uses the module pointer.
bool Server::cadAssemblyMissing(HttpResponse& res)
{
    if (cadAssembly)
        return false;
    // A stored module error is preferred, since it tells why the module is absent; the fixed text
    // is the fallback.
    writeError(res, 503, cadAssemblyErr ? cadAssemblyErr.text() : kModuleUnavailable);
    return true;
}

// Builds the reference for requests without a simulation. An active item with an empty generation
// is refused, because there would be nothing to compare later on.
Result<cadassembly::GenerationRef> Server::activeCadAssemblyRef(const std::string& projectID)
{
    const auto read = app::readGeometryLibrary(*store, projectID);
    if (read.err)
        return {{}, read.err};
    if (!read.found)
        return {{}, Error::make("geometry not available")};
    const geometryItem* item = read.library.activeItem();
    if (!item || item->Generation.empty())
        return {{}, Error::make("active geometry generation not available")};
    // The empty first field is the simulation ID. The source resolver reads it as "compare with
    // the project's active item".
    return {{"", projectID, item->ID, item->Generation}, Error()};
}

// A given simulation ID is binding: if that simulation or its geometry isn't found, the result is
// an error, never a fallback to the active item.
Result<cadassembly::GenerationRef> Server::requestedCadAssemblyRef(HttpRequest& req)
{
    const std::string projectID = req.param("projectID");
    const std::string simulationID = req.query_value("simulation_id");
    if (simulationID.empty())
        return activeCadAssemblyRef(projectID);
    const auto state = store->GetSimulationAuthoring(projectID, simulationID);
    if (state.err)
        return {{}, state.err};
    if (!state.found || !state.value.Simulation.Geometry)
        return {{}, Error::make("simulation geometry not available")};
    const SimulationGeometryReference& g = *state.value.Simulation.Geometry;
    return {{simulationID, projectID, g.GeometryID, g.Generation}, Error()};
}

// Starts or joins the import without waiting for it to be complete; the status code tells the
// client whether to ask again.
void Server::ensureCadAssembly(HttpRequest& req, HttpResponse& res)
{
    if (cadAssemblyMissing(res))
        return;
    const auto ref = requestedCadAssemblyRef(req);
    if (ref.err)
        return writeError(res, 404, ref.err.text());
    const auto view = cadAssembly->Ensure(Context::background(), ref.value);
    if (view.err)
        return writeCadAssemblyError(res, view.err);
    // Either part still running is enough for 202. With the assembly done and the links still
    // processing, the client gets 202 along with the view as it stands.
    const bool processing =
        view.value.State.Assembly == "processing" || view.value.State.TopologyLinks == "processing";
    writeJSON(res, processing ? 202 : 200, view.value.toJSON());
}

// Differs from ensureCadAssembly in calling Get, and in answering 200 for any view, so a client
// must read the state in the body to see whether work is going on.
void Server::getCadAssembly(HttpRequest& req, HttpResponse& res)
{
    if (cadAssemblyMissing(res))
        return;
    const auto ref = requestedCadAssemblyRef(req);
    if (ref.err)
        return writeError(res, 404, ref.err.text());
    const auto view = cadAssembly->Get(Context::background(), ref.value);
    if (view.err)
        return writeCadAssemblyError(res, view.err);
    writeJSON(res, 200, view.value.toJSON());
}

void Server::resolveCadAssembly(HttpRequest& req, HttpResponse& res)
{
    if (cadAssemblyMissing(res))
        return;
    const JSONRequestBody body = readJSONBody(req, kResolveBodyLimit);
    // An oversized body goes through writeBodyError, which receives the read status; all other bad
    // bodies get the plain 400 below. A JSON null is accepted and treated like an object without
    // fields.
    if (body.status == BodyRead::TooLarge)
        return writeBodyError(res, body.status, kInvalidResolve);
    if (body.status != BodyRead::Ok || !(body.value.is_object() || body.value.is_null()))
        return writeError(res, 400, kInvalidResolve);
    std::string fields[3];
    const char* const keys[3] = {"view_id", "node_id", "intent"};
    // A missing or null field stays an empty string and is left for the module to judge, while any
    // other non-string is a 400. For {"view_id":"v1","node_id":null} the module receives "v1", ""
    // and "". The order of keys must match the argument order of Resolve below.
    for (int i = 0; i < 3; ++i)
        if (const json::Value* v = body.value.is_object() ? body.value.find(keys[i]) : nullptr;
            v && !v->is_null()) {
            if (!v->is_string())
                return writeError(res, 400, kInvalidResolve);
            fields[i] = v->text();
        }
    const auto ref = requestedCadAssemblyRef(req);
    if (ref.err)
        return writeError(res, 404, ref.err.text());
    const auto target =
        cadAssembly->Resolve(Context::background(), ref.value, fields[0], fields[1], fields[2]);
    if (target.err)
        return writeCadAssemblyError(res, target.err);
    writeJSON(res, 200, target.value.toJSON());
}

// The task ID alone names the work, so no geometry reference is looked up. Every error from Cancel
// answers 404, and success has no body.
void Server::cancelCadAssemblyTask(HttpRequest& req, HttpResponse& res)
{
    if (cadAssemblyMissing(res))
        return;
    if (Error e = cadAssembly->Cancel(Context::background(), req.param("taskID")))
        return writeError(res, 404, e.text());
    res.write_status(204);
}

void Server::getCadAssemblyResource(HttpRequest& req, HttpResponse& res)
{
    if (cadAssemblyMissing(res))
        return;
    const auto ref = requestedCadAssemblyRef(req);
    if (ref.err)
        return writeError(res, 404, ref.err.text());
    std::string path = req.param("*");
    // The wildcard may begin with a slash, and one is removed to get a relative path: "/a/b"
    // becomes "a/b".
    if (!path.empty() && path[0] == '/')
        path.erase(0, 1);
    auto opened = cadAssembly->OpenResource(Context::background(), ref.value,
                                            req.query_value("view_id"), path);
    // A file an import has not written yet (its manifest, the snapshot the
    // closure is read from) is missing, not a fault of the server.
    if (opened.err.is(errNoSuchFile()))
        return writeError(res, 404, kNotPublished);
    // Must come after the missing-file test, since writeCadAssemblyError would turn that error
    // into a 500.
    if (opened.err)
        return writeCadAssemblyError(res, opened.err);
    res.set_header("Content-Type", opened.value.ContentType);
    res.write_status(200);
    res.stream_length = opened.value.Size;
    // The stream callback is stored in the response and may run after this handler has returned,
    // so it holds its own share of the reader. Capturing the local result by reference would leave
    // it dangling.
    std::shared_ptr<FdReader> body = std::move(opened.value.Body);
    // Sends the file in pieces of at most 65536 bytes; with full reads, 150000 bytes go out as
    // 65536, 65536 and 18928. A read of zero bytes is the normal end. The status is set before any
    // reading, so a later read or write failure can only be reported by returning false.
    res.stream = [body](const ChunkWriter& write) {
        char buf[65536];
        for (;;) {
            const auto got = body->read(buf, sizeof buf);
            if (got.err)
                return false;
            if (got.value == 0)
                return true;
            if (!write(std::string_view(buf, got.value)))
                return false;
        }
    };
}

} // namespace kor::app
