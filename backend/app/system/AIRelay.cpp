// The AI chat relay's pieces (see AIRelay.h). Neither the messages, the
// answers nor the key reach the debug log.
#include "AIRelay.h"

#include "ConfigEnv.h"
#include "JsonText.h"

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

constexpr auto kTaskLifetime = std::chrono::minutes(10);

bool present(const json::Value* v)
{
    return v != nullptr && !v->is_null();
}

// Empty arrays, objects and texts are not sent.
bool nonEmpty(const json::Value& v)
{
    if (v.is_null())
        return false;
    if (v.is_array())
        return !v.items().empty();
    if (v.is_object())
        return !v.members().empty();
    if (v.is_string())
        return !v.text().empty();
    return true;
}

std::string localTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
    std::string t = buf;
    // "+0100" -> "+01:00", "+0000" -> "Z".
    if (t.size() >= 5) {
        const std::string zone = t.substr(t.size() - 5);
        t.resize(t.size() - 5);
        t += zone == "+0000" ? "Z" : zone.substr(0, 3) + ":" + zone.substr(3);
    }
    return t;
}

} // namespace

bool decodeAIChatRequest(const json::Value& body, aiChatRequest& out)
{
    if (!body.is_object())
        return false;
    const json::Value* mode = body.find("mode");
    const json::Value* stream = body.find("stream");
    const json::Value* format = body.find("response_format");
    const json::Value* maxTokens = body.find("max_tokens");
    if ((present(mode) && !mode->is_string()) || (present(stream) && !stream->is_bool()) ||
        (present(format) && !format->is_object()) ||
        (present(maxTokens) && !(maxTokens->is_number() && maxTokens->as_int64())))
        return false;
    out.Mode = present(mode) ? mode->text() : "";
    out.Stream = present(stream) && stream->as_bool();
    out.ResponseFormat = present(format) ? *format : json::Value();
    out.MaxTokens = present(maxTokens) ? *maxTokens->as_int64() : 0;
    if (const json::Value* m = body.find("messages"))
        out.Messages = *m;
    if (const json::Value* t = body.find("tools"))
        out.Tools = *t;
    if (const json::Value* t = body.find("tool_choice"))
        out.ToolChoice = *t;
    return true;
}

int aiMessageCount(const aiChatRequest& req)
{
    return req.Messages.is_array() ? static_cast<int>(req.Messages.items().size()) : -1;
}

Result<outgoingRequest> buildAIUpstreamRequest(const aiSettings& settings, const aiChatRequest& req)
{
    const bool diagnose = req.Mode == "diagnose";
    json::Value body = json::Value::record();
    body.set("model", diagnose && !trimSpace(settings.DiagnoseModel).empty()
                          ? settings.DiagnoseModel
                          : settings.ChatModel);
    body.set("messages", req.Messages);
    body.set("stream", req.Stream);
    if (req.Stream) {
        json::Value options = json::Value::record();
        options.set("include_usage", true);
        body.set("stream_options", std::move(options));
    }
    if (!req.ResponseFormat.is_null())
        body.set("response_format", req.ResponseFormat);
    if (req.MaxTokens > 0)
        body.set("max_tokens", req.MaxTokens);
    if (diagnose) {
        json::Value thinking = json::Value::record();
        thinking.set("type", "enabled");
        body.set("thinking", std::move(thinking));
    }
    if (nonEmpty(req.Tools))
        body.set("tools", req.Tools);
    if (nonEmpty(req.ToolChoice))
        body.set("tool_choice", req.ToolChoice);
    outgoingRequest out;
    if (Error e = json::write(body, out.body))
        return {{}, e};
    std::string base = settings.BaseUrl;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    out.url = base + "/chat/completions";
    out.headers = {{"Content-Type", "application/json"},
                   {"Authorization", "Bearer " + settings.ApiKey}};
    return {std::move(out), {}};
}

std::string stripReasoningContent(const std::string& body)
{
    auto doc = json::parse(body);
    if (doc.err || !doc.value.is_object())
        return body;
    json::Value* choices = doc.value.find("choices");
    if (choices && choices->is_array())
        for (json::Value& choice : choices->items()) {
            json::Value* message = choice.is_object() ? choice.find("message") : nullptr;
            if (message == nullptr || !message->is_object())
                continue;
            const json::Value* content = message->find("content");
            const json::Value* reasoning = message->find("reasoning_content");
            const bool emptyContent = content == nullptr || content->is_null() ||
                                      (content->is_string() && trimSpace(content->text()).empty());
            if (emptyContent && reasoning && reasoning->is_string() &&
                !trimSpace(reasoning->text()).empty())
                message->set("content", json::Value(reasoning->text()));
            message->erase("reasoning_content");
        }
    std::string out;
    if (json::write(doc.value, out))
        return body;
    return out;
}

const char* aiStatusText(long status)
{
    if (status == 401 || status == 403)
        return "AI 密钥无效（401），请检查 API Key";
    if (status == 404)
        return "AI 接口不存在（404），请检查 baseUrl 是否为 OpenAI 兼容端点";
    if (status == 429)
        return "AI 服务限流（429），请稍后再试";
    return "AI 服务返回错误，请稍后再试";
}

bool aiTaskRegistry::add(const std::shared_ptr<aiTask>& task)
{
    std::lock_guard lock(mu_);
    std::size_t pending = 0;
    for (const auto& [id, t] : tasks_) {
        std::lock_guard taskLock(t->mu);
        pending += t->Status == "pending";
    }
    if (pending >= kAIMaxRunningTasks)
        return false;
    tasks_[task->ID] = task;
    return true;
}

std::shared_ptr<aiTask> aiTaskRegistry::get(const std::string& id) const
{
    std::lock_guard lock(mu_);
    const auto it = tasks_.find(id);
    return it == tasks_.end() ? nullptr : it->second;
}

void aiTaskRegistry::cleanup(SysTime now)
{
    const SysTime cutoff = now - std::chrono::duration_cast<SysTime::duration>(kTaskLifetime);
    std::lock_guard lock(mu_);
    std::erase_if(tasks_, [&](const auto& entry) { return entry.second->CreatedAt < cutoff; });
}

void aiDebugLog(const std::string& settingsPath, const std::string& message)
{
    // One process writes the log; its lines and rotation do not interleave.
    static std::mutex mu;
    std::lock_guard lock(mu);
    const fs::path folder = fs::path(settingsPath).parent_path();
    const std::string path =
        (folder.empty() ? fs::path("ai_debug.log") : folder / "ai_debug.log").string();
    const std::string line = localTimeText() + " " + message + "\n";
    // A line that would carry the file past the bound starts a new file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        st.st_size + static_cast<std::int64_t>(line.size()) > kAIDebugLogLimit)
        ::rename(path.c_str(), (path + ".1").c_str());
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

} // namespace kor::app
