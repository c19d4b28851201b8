// JSON answers and names. The extension of a name runs from its last "."
// to the end, provided no "/" or "\" follows that ".".
#include "JsonResponse.h"
#include "ConfigEnv.h"
#include "Ids.h"
#include "JsonText.h"
#include "Logger.h"

#include <cctype>

namespace kor::app {

namespace {

// Position of the extension's ".", or npos.
size_t extension_start(std::string_view name)
{
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos)
        return dot;
    // A dot before the last separator belongs to a folder: in "run.v1/mesh" the dot is at 3 and
    // the separator at 6, so there is no extension.
    const size_t sep = name.find_last_of("/\\");
    return sep != std::string_view::npos && sep > dot ? std::string_view::npos : dot;
}

} // namespace

void writeJSON(HttpResponse& res, int status, const json::Value& value)
{
    res.set_header("Content-Type", "application/json");
    res.write_status(status);
    std::string body;
    // On an encoding failure the response keeps the status already set and whatever text was
    // produced, without the closing newline. The caller gets no error; the debug log is the one
    // trace.
    if (Error e = json::write(value, body)) {
        res.body = std::move(body);
        Logger::default_logger().debug("writeJSON encode failed",
                                       {{"status", std::to_string(status)}, {"error", e.text()}});
        return;
    }
    body += '\n';
    res.body = std::move(body);
}

json::Value errorBody(std::string_view message)
{
    json::Value v = json::Value::map();
    v.set("error", std::string(message));
    return v;
}

void writeError(HttpResponse& res, int status, std::string_view message)
{
    writeJSON(res, status, errorBody(message));
}

// Answers in plain text rather than the JSON error form. nosniff keeps the browser from guessing
// another type.
void writePlainNotFound(HttpResponse& res)
{
    res.status = 404;
    res.set_header("Content-Type", "text/plain; charset=utf-8");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.body = "404 page not found\n";
}

std::string newID()
{
    return new_id();
}

// Case is ignored, so "mesh.VTU" qualifies, while "mesh.vtp" does not.
bool isVTKPreviewSource(std::string_view name)
{
    const size_t dot = extension_start(name);
    if (dot == std::string_view::npos)
        return false;
    const std::string ext = toLowerASCII(name.substr(dot));
    return ext == ".vtk" || ext == ".vtu";
}

std::string cachePreviewDownloadName(std::string_view name)
{
    // Only the last extension is replaced: "part.stl" gives "part.vtp" and "a.b.vtu" gives
    // "a.b.vtp". A name without one, such as "part", just gains ".vtp".
    const size_t dot = extension_start(name);
    return std::string(name.substr(0, dot == std::string_view::npos ? name.size() : dot)) + ".vtp";
}

} // namespace kor::app
