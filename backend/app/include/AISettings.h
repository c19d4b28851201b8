// The AI assistant's settings and session files, and the user's API key.
// The key is never written to the settings file: it lives in the process's
// key store (see aiKeyStore) and only its masked form leaves the backend.
#pragma once

#include "Config.h"
#include "Error.h"
#include "JsonValue.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kor::app {

inline constexpr const char* kDefaultAIBaseURL = "https://api.deepseek.com/v1";

struct aiSettings {
    std::string Provider = "openai";
    std::string BaseUrl = kDefaultAIBaseURL;
    std::string ChatModel = "deepseek-v4-flash";
    std::string DiagnoseModel = "deepseek-v4-pro";
    std::string ContextConsent = "ask";
    std::string ApiKey;

    bool configured() const;
};

// Where the key is kept: the desktop's Secret Service, or memory for the
// process's life where none answers (see AIKeyStorage.h, which also names
// the storage shown beside the masked key). key_ is the key this process set.
class aiKeyStore {
public:
    std::optional<std::string> get() const;
    void set(const std::string& key);
    void clear();

private:
    mutable std::mutex mu_;
    std::optional<std::string> key_;
};

std::string aiSettingsPath(const Config& cfg);
std::string aiSessionPath(const Config& cfg);

// The settings with defaults, the key from the key store or, when it holds
// none, from an older build's settings file. A settings file that still
// holds a key is rewritten at once without it (the key moves to the store).
aiSettings readAISettings(const Config& cfg, aiKeyStore& keys);
Error writeAISettings(const Config& cfg, aiKeyStore& keys, const aiSettings& s);

std::string maskAPIKey(const std::string& key);
bool validAIBaseURL(const std::string& url);

// The session: {"messages": [...], "consented_projects": [...]}, never null lists.
json::Value readAISession(const Config& cfg);
Error writeAISession(const Config& cfg, const json::Value& session);

} // namespace kor::app
