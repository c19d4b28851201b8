// Environment readers of the configuration. Numbers go through from_chars,
// so no locale, leading blanks or trailing text are accepted.
#include "ConfigEnv.h"
#include "JsonText.h"
#include "Paths.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kor::app {

namespace {

// Reads environment variables as text, switches, numbers, paths and argument lists, and holds the
// text helpers these readers share. The readers go through env_value, which trims, so an unset
// variable and a blank one look the same. A value that does not parse or is out of range gives the
// caller's default or an empty optional, not an error. Nothing is cached, so each call sees the
// environment as it is then.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string env_value(const char* name)
{
    const char* v = std::getenv(name);
    return v ? trimSpace(v) : std::string();
}

template <class T> std::optional<T> parse_decimal(const std::string& s)
{
    T n{};
    const char* begin = s.data();
    // from_chars takes a minus but no plus, so the plus is skipped by hand.
    if (!s.empty() && s[0] == '+')
        ++begin;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(begin, end, n);
    // Trailing text as in "12ms", a number too large for T and a lone "+" are all refused.
    if (ec != std::errc() || ptr != end || begin == end)
        return std::nullopt;
    return n;
}

} // namespace

std::string trimSpace(std::string_view s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && is_space(s[b]))
        ++b;
    while (e > b && is_space(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

std::string_view dropUTF8BOM(std::string_view s)
{
    // The result is a view into the caller's text, which must outlive it.
    return s.starts_with("\xEF\xBB\xBF") ? s.substr(3) : s;
}

std::string toLowerASCII(std::string_view s)
{
    std::string out(s);
    // Bytes outside A to Z stay as they are, so UTF-8 text is not damaged.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Only these spellings count; "yes", "on" and "tRUE" give no value.
std::optional<bool> parseBool(std::string_view s)
{
    for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
        if (s == t)
            return true;
    for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
        if (s == f)
            return false;
    return std::nullopt;
}

std::string getenv(const char* name, const std::string& def)
{
    const std::string v = env_value(name);
    return v.empty() ? def : v;
}

bool getenvBool(const char* name, bool def)
{
    return parseBool(env_value(name)).value_or(def);
}

std::optional<bool> getenvOptionalBool(const char* name)
{
    return parseBool(env_value(name));
}

int getenvInt(const char* name, int def)
{
    const auto n = parse_decimal<int>(env_value(name));
    return n && *n > 0 ? *n : def;
}

std::int64_t getenvInt64(const char* name, std::int64_t def)
{
    const auto n = parse_decimal<std::int64_t>(env_value(name));
    return n && *n > 0 ? *n : def;
}

double getenvFloat(const char* name, double def)
{
    const std::string v = env_value(name);
    if (v.empty())
        return def;
    char* end = nullptr;
    const double x = std::strtod(v.c_str(), &end);
    // The whole text must be a number above zero: "0.5mm", "0" and "-1" all give the default.
    if (end != v.c_str() + v.size() || std::isnan(x) || !(x > 0))
        return def;
    return x;
}

std::chrono::milliseconds getenvDurationMillis(const char* name, std::chrono::milliseconds def)
{
    const auto n = parse_decimal<std::int64_t>(env_value(name));
    return n && *n >= 0 ? std::chrono::milliseconds(*n) : def;
}

std::vector<std::string> getenvPathList(const char* name)
{
    const std::string v = env_value(name);
    std::vector<std::string> out;
    size_t i = 0;
    while (!v.empty() && i <= v.size()) {
        // Without another colon, find returns npos and min turns it into the end, so the last item
        // is read too. "/a::/b" gives /a and /b, as blank items are dropped.
        const size_t j = std::min(v.find(':', i), v.size());
        const std::string item = trimSpace(std::string_view(v).substr(i, j - i));
        i = j + 1;
        if (!item.empty())
            out.push_back(cleanPath(item));
    }
    return out;
}

std::vector<std::string> getenvToolArgs(const char* name)
{
    // The _JSON variant can carry arguments that contain spaces, and it wins over the plain
    // variable when valid.
    const std::string json_text = env_value((std::string(name) + "_JSON").c_str());
    if (!json_text.empty()) {
        const auto parsed = json::parse(json_text);
        // One element that is not text rejects the whole list, and the plain variable is read
        // instead. An empty array is valid and means no arguments.
        bool texts = !parsed.err && parsed.value.is_array();
        std::vector<std::string> list;
        if (texts)
            for (const json::Value& item : parsed.value.items()) {
                texts = texts && item.is_string();
                list.push_back(item.text());
            }
        if (texts)
            return resolveScriptArg(std::move(list));
    }
    return resolveScriptArg(splitEnvArgs(env_value(name)));
}

std::vector<std::string> splitEnvArgs(std::string_view s)
{
    std::vector<std::string> out;
    size_t i = 0;
    // Quotes have no meaning here: -a "b c" becomes three arguments, with the quote marks kept.
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i]))
            ++i;
        const size_t start = i;
        while (i < s.size() && !is_space(s[i]))
            ++i;
        if (i > start)
            out.emplace_back(s.substr(start, i - start));
    }
    return out;
}

std::string cleanOptionalPath(std::string_view s)
{
    const std::string t = trimSpace(s);
    return t.empty() ? t : cleanPath(t);
}

std::vector<std::string> resolveScriptArg(std::vector<std::string> args)
{
    // A relative script path would break once the tool runs in another folder. An option such as
    // -m stays as it is unless a file has that name.
    if (!args.empty() && !isAbsPath(args[0]) && fileExists(args[0]))
        args[0] = absPath(args[0]);
    return args;
}

} // namespace kor::app
