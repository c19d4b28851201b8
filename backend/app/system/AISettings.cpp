// The AI settings and session files (see AISettings.h).
#include "AISettings.h"

#include "AtomicFile.h"
#include "ConfigEnv.h"
#include "JsonText.h"
#include "Paths.h"
#include "StoreFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

std::string besideProjectsRoot(const Config& cfg, const char* name)
{
    const std::string root = cleanPath(cfg.ProjectsRoot.empty() ? "." : cfg.ProjectsRoot);
    return (fs::path(root).parent_path().empty() ? fs::path(".") : fs::path(root).parent_path())
        .append(name)
        .string();
}

std::string lowerASCII(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Writes the value indented with "\n" atomically, owner-only (0600), the
// folder made 0755 when missing.
Error writePrivateJSON(const std::string& path, const json::Value& value)
{
    std::error_code ec;
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            return Error::make("mkdir " + folder.string() + ": " + ec.message());
        fs::permissions(folder, fs::perms(0755), fs::perm_options::replace, ec);
    }
    std::string text;
    if (Error e = json::write_indented(value, text))
        return e;
    text += "\n";
    return write_file_atomic(path, text, 0600);
}

json::Value settingsDocument(const aiSettings& s)
{
    json::Value v = json::Value::record();
    v.set("provider", s.Provider);
    v.set("base_url", s.BaseUrl);
    v.set("chat_model", s.ChatModel);
    v.set("diagnose_model", s.DiagnoseModel);
    v.set("context_consent", s.ContextConsent);
    v.set("api_key", "");
    return v;
}

json::Value stringsOrEmpty(const json::Value* v)
{
    return v && v->is_array() ? *v : json::Value::array();
}

} // namespace

bool aiSettings::configured() const
{
    return !trimSpace(ApiKey).empty() && !trimSpace(BaseUrl).empty();
}

std::string aiSettingsPath(const Config& cfg)
{
    return trimSpace(cfg.AiSettingsPath).empty() ? besideProjectsRoot(cfg, "ai_settings.json")
                                                 : cfg.AiSettingsPath;
}
std::string aiSessionPath(const Config& cfg)
{
    return trimSpace(cfg.AiSessionPath).empty() ? besideProjectsRoot(cfg, "ai_session.json")
                                                : cfg.AiSessionPath;
}

aiSettings readAISettings(const Config& cfg, aiKeyStore& keys)
{
    aiSettings s;
    std::string fileKey;
    const std::string path = aiSettingsPath(cfg);
    auto bytes = readFileBytes(path);
    auto doc = bytes.err ? Result<json::Value>{{}, bytes.err} : json::parse(bytes.value);
    if (!doc.err && doc.value.is_object()) {
        const auto text = [&](const char* key, std::string& field) {
            const json::Value* v = doc.value.find(key);
            if (v && v->is_string() && !trimSpace(v->text()).empty())
                field = v->text();
        };
        text("provider", s.Provider);
        text("base_url", s.BaseUrl);
        text("chat_model", s.ChatModel);
        text("diagnose_model", s.DiagnoseModel);
        text("context_consent", s.ContextConsent);
        if (const json::Value* k = doc.value.find("api_key"); k && k->is_string())
            fileKey = k->text();
    }
    if (auto stored = keys.get()) {
        s.ApiKey = *stored;
    } else {
        s.ApiKey = fileKey;
    }
    // An older build's file kept the key in the clear: move it into the
    // key store and rewrite the file without it now.
    if (!fileKey.empty()) {
        if (!keys.get())
            keys.set(fileKey);
        writePrivateJSON(path, settingsDocument(s));
    }
    return s;
}

Error writeAISettings(const Config& cfg, aiKeyStore& keys, const aiSettings& s)
{
    if (Error e = writePrivateJSON(aiSettingsPath(cfg), settingsDocument(s)))
        return e;
    if (s.ApiKey.empty())
        keys.clear();
    else
        keys.set(s.ApiKey);
    return {};
}

std::string maskAPIKey(const std::string& key)
{
    const std::string k = trimSpace(key);
    if (k.empty())
        return "";
    if (k.size() > 8)
        return k.substr(0, 4) + "****" + k.substr(k.size() - 4);
    return "****";
}

bool validAIBaseURL(const std::string& url)
{
    const std::string u = lowerASCII(trimSpace(url));
    if (u.rfind("https://", 0) == 0)
        return true;
    for (const char* local : {"http://localhost", "http://127.0.0.1", "http://[::1]"}) {
        const std::size_t n = std::strlen(local);
        if (u.rfind(local, 0) == 0 && (u.size() == n || u[n] == ':' || u[n] == '/'))
            return true;
    }
    return false;
}

json::Value readAISession(const Config& cfg)
{
    json::Value session = json::Value::record();
    auto bytes = readFileBytes(aiSessionPath(cfg));
    auto doc = bytes.err ? Result<json::Value>{{}, bytes.err} : json::parse(bytes.value);
    const bool ok = !doc.err && doc.value.is_object();
    session.set("messages", stringsOrEmpty(ok ? doc.value.find("messages") : nullptr));
    session.set("consented_projects",
                stringsOrEmpty(ok ? doc.value.find("consented_projects") : nullptr));
    return session;
}

Error writeAISession(const Config& cfg, const json::Value& session)
{
    return writePrivateJSON(aiSessionPath(cfg), session);
}

} // namespace kor::app
