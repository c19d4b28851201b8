// Typed access to an operation's argument object.
#include "plugin_args.h"
#include "NativeCommands.h"

#include <charconv>
#include <string_view>

namespace kor::shell::detail {

namespace {

using nlohmann::json;

bool is_text(const json& v)
{
    return v.is_string();
}
bool is_flag(const json& v)
{
    return v.is_boolean();
}
bool is_integer(const json& v)
{
    return v.is_number_integer();
}
bool is_number(const json& v)
{
    return v.is_number();
}
bool is_array(const json& v)
{
    return v.is_array();
}

} // namespace

PluginArgs::PluginArgs(const json& args, std::string operation)
    : args_(args), operation_(std::move(operation))
{
}

bool PluginArgs::has(const char* key) const
{
    return args_.is_object() && args_.contains(key) && !args_.at(key).is_null();
}

json PluginArgs::raw(const char* key) const
{
    return has(key) ? args_.at(key) : json();
}

Error PluginArgs::invalid(const char* key, const std::string& message) const
{
    return Error::make(NativeCommands::invalid_args(key, operation_, message));
}

template <class T>
Result<T> PluginArgs::typed(const char* key, bool (*test)(const json&), const char* expected) const
{
    const Result<json> value = NativeCommands::argument(args_, operation_, key);
    if (value.err)
        return {{}, value.err};
    if (!test(value.value))
        return {{}, invalid(key, "invalid type: " + value.value.dump() + ", expected " + expected)};
    return {value.value.get<T>(), {}};
}

template <class T>
Result<std::optional<T>> PluginArgs::optional(const char* key,
                                              Result<T> (PluginArgs::*get)(const char*) const) const
{
    if (!has(key))
        return {std::nullopt, {}};
    Result<T> value = (this->*get)(key);
    if (value.err)
        return {{}, value.err};
    return {std::move(value.value), {}};
}

Result<std::string> PluginArgs::text(const char* key) const
{
    return typed<std::string>(key, is_text, "a string");
}

Result<bool> PluginArgs::flag(const char* key) const
{
    return typed<bool>(key, is_flag, "a boolean");
}

Result<long long> PluginArgs::integer(const char* key) const
{
    return typed<long long>(key, is_integer, "an integer");
}

Result<double> PluginArgs::number(const char* key) const
{
    return typed<double>(key, is_number, "a number");
}

Result<json> PluginArgs::array(const char* key) const
{
    return typed<json>(key, is_array, "a sequence");
}

Result<std::optional<std::string>> PluginArgs::optional_text(const char* key) const
{
    return optional<std::string>(key, &PluginArgs::text);
}

Result<std::optional<bool>> PluginArgs::optional_flag(const char* key) const
{
    return optional<bool>(key, &PluginArgs::flag);
}

Result<std::optional<long long>> PluginArgs::optional_integer(const char* key) const
{
    return optional<long long>(key, &PluginArgs::integer);
}

Result<long long> PluginArgs::callback(const char* key) const
{
    const Result<json> value = NativeCommands::argument(args_, operation_, key);
    if (value.err)
        return {{}, value.err};
    if (value.value.is_number_integer())
        return {value.value.get<long long>(), {}};
    constexpr std::string_view prefix = "__CHANNEL__:";
    const std::string text = value.value.is_string() ? value.value.get<std::string>() : "";
    long long id = 0;
    const char* end = text.data() + text.size();
    if (text.rfind(prefix, 0) == 0 && text.size() > prefix.size()) {
        const auto [stop, ec] = std::from_chars(text.data() + prefix.size(), end, id);
        if (ec == std::errc() && stop == end)
            return {id, {}};
    }
    return {{},
            invalid(key, "invalid value: " + value.value.dump() +
                             ", expected a callback id or a channel")};
}

Result<std::optional<long long>> PluginArgs::optional_callback(const char* key) const
{
    return optional<long long>(key, &PluginArgs::callback);
}

} // namespace kor::shell::detail
