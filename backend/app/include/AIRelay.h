// The AI chat relay's pieces: the request to the chat service, the
// reasoning text folded into an answer, the background tasks and the debug
// log beside the AI settings.
#pragma once

#include "AISettings.h"
#include "HttpClient.h"
#include "JsonValue.h"
#include "Rfc3339.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kor::app {

inline constexpr std::size_t kAIWholeAnswerLimit = std::size_t(16) << 20;
inline constexpr std::size_t kAIStreamLimit = std::size_t(64) << 20;
inline constexpr std::size_t kAIMaxRunningTasks = 64;
inline constexpr std::int64_t kAIDebugLogLimit = std::int64_t(4) << 20;

struct aiChatRequest {
    std::string Mode;
    json::Value Messages;
    bool Stream = false;
    json::Value ResponseFormat;
    long long MaxTokens = 0;
    json::Value Tools;
    json::Value ToolChoice;
};

// Decodes a chat request body; false when it is not one.
bool decodeAIChatRequest(const json::Value& body, aiChatRequest& out);
// The number of messages, -1 when "messages" is not an array.
int aiMessageCount(const aiChatRequest& req);
Result<outgoingRequest> buildAIUpstreamRequest(const aiSettings& settings,
                                               const aiChatRequest& req);
// Moves a choice's reasoning text into an empty "content" and drops
// "reasoning_content"; anything but a JSON object comes back unchanged.
std::string stripReasoningContent(const std::string& body);
// The answer text of a service status of 400 or more.
const char* aiStatusText(long status);

struct aiTask {
    std::string ID;
    SysTime CreatedAt;
    std::mutex mu;
    std::string Status = "pending";
    std::string Error;
    std::string Body;
};

class aiTaskRegistry {
public:
    // False when kAIMaxRunningTasks tasks are pending.
    bool add(const std::shared_ptr<aiTask>& task);
    std::shared_ptr<aiTask> get(const std::string& id) const;
    // Removes every task created more than 10 minutes before now.
    void cleanup(SysTime now);

private:
    mutable std::mutex mu_;
    std::map<std::string, std::shared_ptr<aiTask>> tasks_;
};

// One line "<local RFC 3339 time> <message>" appended to ai_debug.log in the
// folder of the settings path; before a line would carry it past 4 MiB the
// file moves to ai_debug.log.1 (replacing an older one).
void aiDebugLog(const std::string& settingsPath, const std::string& message);

} // namespace kor::app
