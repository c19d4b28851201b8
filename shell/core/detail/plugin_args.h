// Reading one plugin operation's arguments with the bridge's rejection
// texts: a missing key and a value of the wrong type name the key and the
// operation, as the native commands do.
#pragma once

#include "Error.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

namespace kor::shell::detail {

class PluginArgs {
public:
    PluginArgs(const nlohmann::json& args, std::string operation);

    Result<std::string> text(const char* key) const;
    Result<bool> flag(const char* key) const;
    Result<long long> integer(const char* key) const;
    Result<double> number(const char* key) const;
    Result<nlohmann::json> array(const char* key) const;

    // Absent and null keys give nothing; a present key must have the type.
    Result<std::optional<std::string>> optional_text(const char* key) const;
    Result<std::optional<bool>> optional_flag(const char* key) const;
    Result<std::optional<long long>> optional_integer(const char* key) const;
    // A page callback: its id, or a channel written as "__CHANNEL__:<id>".
    Result<long long> callback(const char* key) const;
    Result<std::optional<long long>> optional_callback(const char* key) const;
    bool has(const char* key) const;
    // The value under key, null when absent.
    nlohmann::json raw(const char* key) const;

    // The "invalid args" rejection of key.
    Error invalid(const char* key, const std::string& message) const;
    const std::string& operation() const { return operation_; }

private:
    template <class T>
    Result<T> typed(const char* key, bool (*test)(const nlohmann::json&),
                    const char* expected) const;
    template <class T>
    Result<std::optional<T>> optional(const char* key,
                                      Result<T> (PluginArgs::*get)(const char*) const) const;

    const nlohmann::json& args_;
    std::string operation_;
};

// A plugin operation's answer: a JSON value, or its refusal.
inline Result<std::string> json_answer(const nlohmann::json& v)
{
    return {v.dump(), {}};
}

inline Result<std::string> refusal(Error e)
{
    return {{}, std::move(e)};
}

inline Result<std::string> refusal(std::string text)
{
    return {{}, Error::make(std::move(text))};
}

} // namespace kor::shell::detail
