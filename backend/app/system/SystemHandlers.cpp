// The system routes beside health and system information: storage usage,
// clearing the preview cache, the update check and the front end's error
// reports.
#include "ClientErrors.h"
#include "CloudUpdate.h"
#include "JsonResponse.h"
#include "RequestBody.h"
#include "Rfc3339.h"
#include "Server.h"

namespace kor::app {

namespace {

constexpr std::int64_t kClientErrorBodyLimit = 65536;
constexpr std::size_t kClientTextLimit = 4096;

// The text member of the report, or "" when absent or not a text.
std::string textMember(const json::Value& v, const char* key)
{
    const json::Value* m = v.find(key);
    return m && m->is_string() ? m->text() : "";
}

// Bounds a text for the report: the first 4096 bytes plus a 14-byte mark, so at most 4110 bytes. A
// text of exactly 4096 bytes stays as it is.
std::string cutText(std::string s)
{
    if (s.size() > kClientTextLimit) {
        s.resize(kClientTextLimit);
        s += "...(truncated)";
    }
    return s;
}

} // namespace

void Server::checkUpdate(HttpRequest&, HttpResponse& res)
{
    writeJSON(res, 200, checkForUpdates(cfg, *options_.time).toJSON());
}

void Server::getStorageUsage(HttpRequest&, HttpResponse& res)
{
    auto usage = store->StorageUsage();
    // The cause goes to the log only; the client gets a fixed text.
    if (usage.err) {
        logger.error("measure storage usage failed", {{"error", usage.err.text()}});
        writeError(res, 500, "measure storage usage failed");
        return;
    }
    writeJSON(res, 200, usage.value.toJSON());
}

void Server::clearStorageCache(HttpRequest&, HttpResponse& res)
{
    // Held only while the cache is being cleared; the early unlock keeps logging and writing the
    // response outside the lock.
    std::unique_lock lock(representationMu);
    auto cleared = store->ClearCache();
    lock.unlock();
    if (cleared.err) {
        logger.error("clear storage cache failed", {{"error", cleared.err.text()}});
        writeError(res, 500, "clear storage cache failed");
        return;
    }
    writeJSON(res, 200, cleared.value.toJSON());
}

// Builds a new report from known members of the request, saves it under ProjectsRoot and logs it.
// The answer is 202 with the log file, 400 for an unusable body or 500 when saving fails.
void Server::reportClientError(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, kClientErrorBodyLimit);
    // Each read failure, an oversized body included, gets the same 400 as JSON that is not an
    // object.
    if (body.status != BodyRead::Ok || !body.value.is_object()) {
        writeError(res, 400, "invalid JSON");
        return;
    }
    const json::Value& in = body.value;
    // message, component and url are cut to the text limit. The stacks, occurred_at and user_agent
    // are kept whole, bounded only by the limit on the body.
    std::string message = cutText(textMember(in, "message"));
    // message is the one client member that the report always has; a missing, empty or non-text
    // one becomes this placeholder.
    if (message.empty())
        message = "(empty)";
    const std::string stack = textMember(in, "stack");
    const std::string component = cutText(textMember(in, "component"));
    const std::string componentStack = textMember(in, "component_stack");
    const std::string url = cutText(textMember(in, "url"));

    json::Value report = json::Value::record();
    report.set("message", message);
    // textMember gives "" for absent and for wrongly typed members alike, so both leave their key
    // out of the report.
    const auto optional = [&report](const char* key, const std::string& value) {
        if (!value.empty())
            report.set(key, value);
    };
    optional("stack", stack);
    optional("component", component);
    optional("component_stack", componentStack);
    optional("url", url);
    optional("occurred_at", textMember(in, "occurred_at"));
    optional("user_agent", textMember(in, "user_agent"));
    // Copied as received, without a check of the elements; an empty list or another type is left
    // out.
    if (const json::Value* actions = in.find("actions");
        actions && actions->is_array() && !actions->items().empty())
        report.set("actions", *actions);
    // These two values come from the server. Members of the same name in the request are not
    // copied, so a client cannot set them.
    report.set("received_at", format_rfc3339(std::chrono::system_clock::now()));
    report.set("backend_version", kBuiltinVersion);

    const auto saved = saveClientError(cfg.ProjectsRoot, report);
    if (saved.err) {
        // Logs the message and both stacks with the cause, so the main content of the report
        // survives a failed save.
        logger.error("client error persistence failed", {{"error", saved.err.text()},
                                                         {"client_message", message},
                                                         {"stack", stack},
                                                         {"component_stack", componentStack}});
        writeError(res, 500, "save client error log failed");
        return;
    }
    logger.error("client error reported", {{"client_message", message},
                                           {"component", component},
                                           {"url", url},
                                           {"stack", stack},
                                           {"component_stack", componentStack},
                                           {"log_file", saved.value}});
    json::Value answer = json::Value::record();
    answer.set("log_file", saved.value);
    answer.set("status", "logged");
    writeJSON(res, 202, answer);
}

} // namespace kor::app
