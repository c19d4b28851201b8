// The AI assistant's settings and session routes. The key is answered only
// masked; "api_key_storage" says where it is kept.
#include "AISettings.h"
#include "ConfigEnv.h"
#include "JsonResponse.h"
#include "RequestBody.h"
#include "Server.h"

namespace kor::app {

namespace {

// Answers reads and updates of the assistant's settings, and reads and writes of its session. A
// settings update is checked, merged over the stored settings, written and then read back for the
// answer, so the client sees what is now stored rather than what it sent. A session write replaces
// the stored session with the two lists of the request. Requests that fail a check get a 400
// before anything is written; a failed write is logged and answered with 500.
constexpr std::int64_t kAIConfigBodyLimit = 65536;
// 64 << 20 is 67108864 bytes, 1024 times the settings limit, since a session arrives with its
// whole message list in one body.
constexpr std::int64_t kAISessionBodyLimit = std::int64_t(64) << 20;
constexpr const char* kInvalidBody = "invalid request body";
constexpr const char* kBadBaseURL = "baseUrl 必须以 https:// 开头（本地模型可用 http://localhost）";

json::Value configAnswer(const aiSettings& s, const aiKeyStore& keys)
{
    json::Value v = json::Value::record();
    v.set("configured", s.configured());
    v.set("provider", s.Provider);
    v.set("base_url", s.BaseUrl);
    v.set("chat_model", s.ChatModel);
    v.set("diagnose_model", s.DiagnoseModel);
    v.set("context_consent", s.ContextConsent);
    v.set("api_key_masked", maskAPIKey(s.ApiKey));
    v.set("api_key_storage", keys.kind());
    return v;
}

// A member that is absent or null, or a text; false for anything else.
bool optionalText(const json::Value& body, const char* key, std::optional<std::string>& out)
{
    const json::Value* v = body.find(key);
    // out stays unset here, which lets the caller tell a field to leave alone from a text that was
    // sent empty.
    if (v == nullptr || v->is_null())
        return true;
    if (!v->is_string())
        return false;
    out = v->text();
    return true;
}

}  // namespace

void Server::getAIConfig(HttpRequest&, HttpResponse& res)
{
    writeJSON(res, 200, configAnswer(readAISettings(cfg, aiKeys), aiKeys));
}

void Server::setAIConfig(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, kAIConfigBodyLimit);
    if (body.status != BodyRead::Ok || !body.value.is_object()) {
        writeError(res, 400, kInvalidBody);
        return;
    }
    std::optional<std::string> provider, baseURL, chatModel, diagnoseModel, consent, apiKey;
    // One member of the wrong type, such as a number for chat_model, rejects the whole update
    // before the settings are even read.
    if (!optionalText(body.value, "provider", provider) || !optionalText(body.value, "base_url", baseURL) ||
        !optionalText(body.value, "chat_model", chatModel) ||
        !optionalText(body.value, "diagnose_model", diagnoseModel) ||
        !optionalText(body.value, "context_consent", consent) || !optionalText(body.value, "api_key", apiKey)) {
        writeError(res, 400, kInvalidBody);
        return;
    }
    // Merging starts from the stored settings, so members the request omits keep their values.
    aiSettings s = readAISettings(cfg, aiKeys);
    const std::string base = trimSpace(baseURL.value_or(""));
    if (!base.empty() && !validAIBaseURL(base)) {
        writeError(res, 400, kBadBaseURL);
        return;
    }
    // A text of " m1 " is stored as "m1"; an absent, null or blank one leaves the field as it was,
    // so these fields cannot be emptied through this route.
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
    // The comparison is case sensitive and "ask" is the fallback: " off " turns consent off, while
    // "OFF" or a text of blanks gives "ask".
    if (consent && !consent->empty())
        s.ContextConsent = trimSpace(*consent) == "off" ? "off" : "ask";
    // Unlike the fields above, an empty text is stored and clears the key; only an absent or null
    // member keeps it. The masked key of an answer must not be sent back, as it would replace the
    // real one.
    if (apiKey)
        s.ApiKey = trimSpace(*apiKey);
    if (Error e = writeAISettings(cfg, aiKeys, s)) {
        logger.error("save ai settings failed", {{"error", e.text()}});
        writeError(res, 500, "无法保存 AI 设置");
        return;
    }
    writeJSON(res, 200, configAnswer(readAISettings(cfg, aiKeys), aiKeys));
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
    const auto listOrNull = [](const json::Value* v) { return v == nullptr || v->is_null() || v->is_array(); };
    bool ok = listOrNull(messages) && listOrNull(projects);
    // Projects must all be strings; the elements of messages are stored without a look at their
    // type.
    if (ok && projects && projects->is_array())
        for (const json::Value& p : projects->items())
            ok = ok && p.is_string();
    if (!ok) {
        writeError(res, 400, kInvalidBody);
        return;
    }
    // Built afresh, so other members of the body are dropped, and a list that is absent or null is
    // stored empty instead of keeping its earlier content.
    json::Value session = json::Value::record();
    session.set("messages", messages && messages->is_array() ? *messages : json::Value::array());
    session.set("consented_projects", projects && projects->is_array() ? *projects : json::Value::array());
    if (Error e = writeAISession(cfg, session)) {
        logger.error("save ai session failed", {{"error", e.text()}});
        writeError(res, 500, "无法保存 AI 会话");
        return;
    }
    writeJSON(res, 200, readAISession(cfg));
}

}  // namespace kor::app
