// The AI assistant's settings and session routes. The key is answered only
// masked; "api_key_storage" says where it is kept.
#include "AIKeyStorage.h"
#include "AIRelay.h"
#include "AISettings.h"
#include "ConfigEnv.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "RequestBody.h"
#include "Server.h"

#include <condition_variable>
#include <deque>
#include <thread>

namespace kor::app {

namespace {

constexpr std::int64_t kAIConfigBodyLimit = 65536;
constexpr std::int64_t kAISessionBodyLimit = std::int64_t(64) << 20;
constexpr const char* kInvalidBody = "invalid request body";
constexpr const char* kBadBaseURL = "baseUrl 必须以 https:// 开头（本地模型可用 http://localhost）";

json::Value configAnswer(const aiSettings& s)
{
    json::Value v = json::Value::record();
    v.set("configured", s.configured());
    v.set("provider", s.Provider);
    v.set("base_url", s.BaseUrl);
    v.set("chat_model", s.ChatModel);
    v.set("diagnose_model", s.DiagnoseModel);
    v.set("context_consent", s.ContextConsent);
    v.set("api_key_masked", maskAPIKey(s.ApiKey));
    v.set("api_key_storage", aiKeyStorageKind());
    return v;
}

// A member that is absent or null, or a text; false for anything else.
bool optionalText(const json::Value& body, const char* key, std::optional<std::string>& out)
{
    const json::Value* v = body.find(key);
    if (v == nullptr || v->is_null())
        return true;
    if (!v->is_string())
        return false;
    out = v->text();
    return true;
}

} // namespace

void Server::getAIConfig(HttpRequest&, HttpResponse& res)
{
    writeJSON(res, 200, configAnswer(readAISettings(cfg, aiKeys)));
}

void Server::setAIConfig(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, kAIConfigBodyLimit);
    if (body.status != BodyRead::Ok || !body.value.is_object()) {
        writeError(res, 400, kInvalidBody);
        return;
    }
    std::optional<std::string> provider, baseURL, chatModel, diagnoseModel, consent, apiKey;
    if (!optionalText(body.value, "provider", provider) ||
        !optionalText(body.value, "base_url", baseURL) ||
        !optionalText(body.value, "chat_model", chatModel) ||
        !optionalText(body.value, "diagnose_model", diagnoseModel) ||
        !optionalText(body.value, "context_consent", consent) ||
        !optionalText(body.value, "api_key", apiKey)) {
        writeError(res, 400, kInvalidBody);
        return;
    }
    aiSettings s = readAISettings(cfg, aiKeys);
    const std::string base = trimSpace(baseURL.value_or(""));
    if (!base.empty() && !validAIBaseURL(base)) {
        writeError(res, 400, kBadBaseURL);
        return;
    }
    const auto keepUnlessBlank = [](const std::optional<std::string>& v, std::string& field) {
        if (v && !trimSpace(*v).empty())
            field = trimSpace(*v);
    };
    keepUnlessBlank(provider, s.Provider);
    keepUnlessBlank(chatModel, s.ChatModel);
    keepUnlessBlank(diagnoseModel, s.DiagnoseModel);
    if (!base.empty()) {
        std::string b = base;
        while (!b.empty() && b.back() == '/')
            b.pop_back();
        s.BaseUrl = b;
    }
    if (consent && !consent->empty())
        s.ContextConsent = trimSpace(*consent) == "off" ? "off" : "ask";
    if (apiKey)
        s.ApiKey = trimSpace(*apiKey);
    if (Error e = writeAISettings(cfg, aiKeys, s)) {
        logger.error("save ai settings failed", {{"error", e.text()}});
        writeError(res, 500, "无法保存 AI 设置");
        return;
    }
    writeJSON(res, 200, configAnswer(readAISettings(cfg, aiKeys)));
}

void Server::getAISession(HttpRequest&, HttpResponse& res)
{
    writeJSON(res, 200, readAISession(cfg));
}

void Server::putAISession(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, kAISessionBodyLimit);
    if (body.status != BodyRead::Ok || !body.value.is_object()) {
        writeError(res, 400, kInvalidBody);
        return;
    }
    const json::Value* messages = body.value.find("messages");
    const json::Value* projects = body.value.find("consented_projects");
    const auto listOrNull = [](const json::Value* v) {
        return v == nullptr || v->is_null() || v->is_array();
    };
    bool ok = listOrNull(messages) && listOrNull(projects);
    if (ok && projects && projects->is_array())
        for (const json::Value& p : projects->items())
            ok = ok && p.is_string();
    if (!ok) {
        writeError(res, 400, kInvalidBody);
        return;
    }
    json::Value session = json::Value::record();
    session.set("messages", messages && messages->is_array() ? *messages : json::Value::array());
    session.set("consented_projects",
                projects && projects->is_array() ? *projects : json::Value::array());
    if (Error e = writeAISession(cfg, session)) {
        logger.error("save ai session failed", {{"error", e.text()}});
        writeError(res, 500, "无法保存 AI 会话");
        return;
    }
    writeJSON(res, 200, readAISession(cfg));
}

} // namespace kor::app

// The chat relay's routes.
namespace kor::app {

namespace {

constexpr std::int64_t kAIChatBodyLimit = std::int64_t(16) << 20;
constexpr auto kInteractiveReadTimeout = std::chrono::seconds(120);
constexpr auto kBackgroundTimeout = std::chrono::seconds(120);
constexpr std::size_t kRelayQueueLimit = std::size_t(1) << 20;
constexpr const char* kNotConfigured = "AI 未配置，请先在设置页填写 API Key";
constexpr const char* kBuildFailed = "构建 AI 请求失败";
constexpr const char* kUnreachable = "无法连接 AI 服务，请检查网络或 baseUrl";

// A chat request from the body and the settings it goes out with; nullopt
// after answering the refusal.
struct chatCall {
    aiChatRequest chat;
    aiSettings settings;
};
std::optional<chatCall> decodeChat(HttpRequest& req, HttpResponse& res, const Config& cfg,
                                   aiKeyStore& keys)
{
    const auto body = readJSONBody(req, kAIChatBodyLimit);
    chatCall call;
    aiChatRequest& chat = call.chat;
    if (body.status != BodyRead::Ok || !decodeAIChatRequest(body.value, chat)) {
        writeError(res, 400, kInvalidBody);
        return std::nullopt;
    }
    if (chat.Messages.is_null() || (chat.Messages.is_array() && chat.Messages.items().empty()) ||
        (chat.Messages.is_string() && chat.Messages.text().empty())) {
        writeError(res, 400, "messages required");
        return std::nullopt;
    }
    call.settings = readAISettings(cfg, keys);
    if (!call.settings.configured()) {
        writeError(res, 503, kNotConfigured);
        return std::nullopt;
    }
    return call;
}

// What the service streams, handed from the transfer's thread to the answer.
struct relayStream {
    std::mutex mu;
    std::condition_variable cv;
    bool headReady = false;
    long status = 0;
    std::string contentType;
    std::deque<std::string> pieces;
    std::size_t queued = 0;
    std::size_t total = 0;
    bool done = false;
    bool capped = false;
    bool cancelled = false;
    Error err;

    void cancel()
    {
        std::lock_guard lock(mu);
        cancelled = true;
        cv.notify_all();
    }
};

void runRelayTransfer(const std::shared_ptr<relayStream>& s, const outgoingRequest& request)
{
    streamCallbacks callbacks;
    callbacks.head = [&s](long status, const std::string& type) {
        std::lock_guard lock(s->mu);
        s->headReady = true;
        s->status = status;
        s->contentType = type;
        s->cv.notify_all();
        return status < 400 && !s->cancelled;
    };
    callbacks.piece = [&s](std::string_view piece) {
        std::unique_lock lock(s->mu);
        s->cv.wait(lock, [&] { return s->cancelled || s->queued < kRelayQueueLimit; });
        if (s->cancelled)
            return false;
        s->total += piece.size();
        if (s->total > kAIStreamLimit) {
            s->capped = true;
            return false;
        }
        s->pieces.emplace_back(piece);
        s->queued += piece.size();
        s->cv.notify_all();
        return true;
    };
    const Error e = streamRequest(request, callbacks);
    std::lock_guard lock(s->mu);
    s->done = true;
    s->err = e;
    s->cv.notify_all();
}

} // namespace

void Server::aiChat(HttpRequest& req, HttpResponse& res)
{
    auto call = decodeChat(req, res, cfg, aiKeys);
    if (!call)
        return;
    const aiSettings& settings = call->settings;
    aiChatRequest* chat = &call->chat;
    const std::string logPath = aiSettingsPath(cfg);
    aiDebugLog(logPath, "arrive mode=" + chat->Mode +
                            " stream=" + (chat->Stream ? "true" : "false") +
                            " msgs=" + std::to_string(aiMessageCount(*chat)));
    auto built = buildAIUpstreamRequest(settings, *chat);
    if (built.err) {
        writeError(res, 500, kBuildFailed);
        return;
    }
    outgoingRequest request = std::move(built.value);
    request.timeout = std::chrono::milliseconds(0);
    request.idle_timeout = kInteractiveReadTimeout;

    if (!chat->Stream) {
        request.max_body = kAIWholeAnswerLimit;
        auto answer = sendRequest(request);
        if (answer.err) {
            aiDebugLog(logPath, "upstream error: " + answer.err.text());
            writeError(res, 502, kUnreachable);
            return;
        }
        aiDebugLog(logPath, "upstream status=" + std::to_string(answer.value.status));
        if (answer.value.status >= 400) {
            writeError(res, 502, aiStatusText(answer.value.status));
            return;
        }
        if (answer.value.truncated) {
            aiDebugLog(logPath, "read upstream body error: answer over " +
                                    std::to_string(kAIWholeAnswerLimit) + " bytes");
            writeError(res, 502, aiStatusText(500));
            return;
        }
        if (!answer.value.contentType.empty())
            res.set_header("Content-Type", answer.value.contentType);
        res.set_header("Cache-Control", "no-cache");
        res.status = static_cast<int>(answer.value.status);
        res.body = stripReasoningContent(answer.value.body);
        aiDebugLog(logPath, "done bytes=" + std::to_string(answer.value.body.size()));
        return;
    }

    auto stream = std::make_shared<relayStream>();
    std::thread([stream, request] { runRelayTransfer(stream, request); }).detach();
    std::unique_lock lock(stream->mu);
    stream->cv.wait(lock, [&] { return stream->headReady || stream->done; });
    if (!stream->headReady) {
        aiDebugLog(logPath, "upstream error: " + stream->err.text());
        lock.unlock();
        writeError(res, 502, kUnreachable);
        return;
    }
    const long status = stream->status;
    const std::string type = stream->contentType;
    lock.unlock();
    aiDebugLog(logPath, "upstream status=" + std::to_string(status));
    if (status >= 400) {
        stream->cancel();
        writeError(res, 502, aiStatusText(status));
        return;
    }
    if (!type.empty())
        res.set_header("Content-Type", type);
    res.set_header("Cache-Control", "no-cache");
    res.status = static_cast<int>(status);
    res.stream_length = -1;
    // An answer that is never written still ends the transfer.
    std::shared_ptr<void> cancelOnDrop(nullptr, [stream](void*) { stream->cancel(); });
    res.stream = [stream, cancelOnDrop](const ChunkWriter& write) {
        for (;;) {
            std::unique_lock l(stream->mu);
            stream->cv.wait(
                l, [&] { return stream->cancelled || !stream->pieces.empty() || stream->done; });
            if (stream->cancelled)
                return false;
            if (stream->pieces.empty()) {
                const bool capped = stream->capped;
                const bool failed = static_cast<bool>(stream->err);
                l.unlock();
                if (capped) {
                    json::Value error = json::Value::record();
                    error.set("error", aiStatusText(500));
                    return write("data: " + json::to_string(error) + "\n\n");
                }
                return !failed;
            }
            std::string piece = std::move(stream->pieces.front());
            stream->pieces.pop_front();
            stream->queued -= piece.size();
            stream->cv.notify_all();
            l.unlock();
            if (!write(piece)) {
                stream->cancel();
                return false;
            }
        }
    };
}

void Server::aiChatTask(HttpRequest& req, HttpResponse& res)
{
    auto call = decodeChat(req, res, cfg, aiKeys);
    if (!call)
        return;
    const aiSettings& settings = call->settings;
    aiChatRequest* chat = &call->chat;
    auto task = std::make_shared<aiTask>();
    task->ID = newID();
    task->CreatedAt = options_.time->wall_now();
    if (!aiTasks.add(task)) {
        writeError(res, 503, "too many AI tasks running, try again later");
        return;
    }
    std::thread([task, settings, chat = std::move(*chat), logPath = aiSettingsPath(cfg)] {
        const auto finish = [&task](const char* status, std::string error, std::string body) {
            std::lock_guard lock(task->mu);
            task->Status = status;
            task->Error = std::move(error);
            task->Body = std::move(body);
        };
        auto built = buildAIUpstreamRequest(settings, chat);
        if (built.err)
            return finish("error", kBuildFailed, "");
        built.value.timeout = kBackgroundTimeout;
        built.value.max_body = kAIWholeAnswerLimit;
        auto answer = sendRequest(built.value);
        if (answer.err)
            return finish("error", kUnreachable, "");
        if (answer.value.status >= 400)
            return finish("error", aiStatusText(answer.value.status), "");
        if (answer.value.truncated)
            return finish("error", aiStatusText(500), "");
        std::string body = stripReasoningContent(answer.value.body);
        const std::size_t size = body.size();
        finish("done", "", std::move(body));
        aiDebugLog(logPath, "task done id=" + task->ID + " bytes=" + std::to_string(size));
    }).detach();
    json::Value v = json::Value::record();
    v.set("task_id", task->ID);
    writeJSON(res, 202, v);
}

void Server::getAIChatTask(HttpRequest& req, HttpResponse& res)
{
    const auto task = aiTasks.get(req.param("taskID"));
    if (!task) {
        writeError(res, 404, "task not found");
        return;
    }
    json::Value v = json::Value::record();
    std::lock_guard lock(task->mu);
    v.set("status", task->Status == "done" || task->Status == "error" ? task->Status : "pending");
    if (task->Status == "done") {
        // A body that is not one JSON value (a streamed answer) is kept as text.
        auto doc = json::parse(task->Body);
        v.set("body",
              doc.err ? json::Value(task->Body) : json::Value::raw(json::to_string(doc.value)));
    } else if (task->Status == "error") {
        v.set("error", task->Error);
    }
    writeJSON(res, 200, v);
}

void Server::aiTest(HttpRequest&, HttpResponse& res)
{
    json::Value v = json::Value::record();
    const auto fail = [&](const char* text) {
        v.set("ok", false);
        v.set("error", text);
        writeJSON(res, 200, v);
    };
    const aiSettings settings = readAISettings(cfg, aiKeys);
    if (!settings.configured())
        return fail("AI 未配置");
    aiChatRequest chat;
    chat.Mode = "chat";
    chat.Messages = json::Value::array();
    json::Value ping = json::Value::record();
    ping.set("role", "user");
    ping.set("content", "ping");
    chat.Messages.push_back(std::move(ping));
    chat.MaxTokens = 1;
    auto built = buildAIUpstreamRequest(settings, chat);
    if (built.err)
        return fail("构建请求失败");
    built.value.timeout = std::chrono::milliseconds(0);
    built.value.idle_timeout = kInteractiveReadTimeout;
    built.value.max_body = 65536;
    auto answer = sendRequest(built.value);
    if (answer.err)
        return fail(kUnreachable);
    if (answer.value.status >= 400)
        return fail(aiStatusText(answer.value.status));
    v.set("ok", true);
    writeJSON(res, 200, v);
}

std::thread Server::startAITaskCleanupTicker(const Context& ctx)
{
    return std::thread([this, ctx] {
        while (!ctx.wait_for(std::chrono::minutes(10)))
            aiTasks.cleanup(ctx.time().wall_now());
    });
}

} // namespace kor::app
