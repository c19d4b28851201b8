// The CAD editing routes: the 2-D sketch solver.
#include "JsonResponse.h"
#include "RequestBody.h"
#include "Server.h"
#include "SketchSolver.h"

namespace kor::app {

// Solves one 2-D sketch sent in the request body and answers with the result, without touching any
// project. A sketch that cannot be decoded gets 400; one that decodes but has no solution gets 422
// with the solver's message.
void Server::solveCadSketch(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, cadedit::kMaxEditBodyBytes);
    if (body.status != BodyRead::Ok)
        return writeBodyError(res, body.status, "invalid sketch");
    auto sketch = cadedit::Sketch::fromJSON(body.value);
    if (sketch.err)
        return writeError(res, 400, "invalid sketch");
    auto solved =
        cadedit::SolveSketch(sketch.value.Segments, sketch.value.Points, sketch.value.Constraints);
    if (solved.err)
        return writeError(res, 422, solved.err.text());
    writeJSON(res, 200, solved.value.toJSON());
}

} // namespace kor::app
