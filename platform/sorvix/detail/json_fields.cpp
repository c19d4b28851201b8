/*
 * Reads single JSON values into C++ types and turns a mismatch into an ItemError that names the
 * key. Callers look a key up with find_key, treat null as absent, and pass the value on to a typed
 * read together with the key's name, which is used only for messages. Integers are range checked
 * before they are narrowed, and id lists go through that same check entry by entry.
 */
#include "detail/json_fields.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace sorvix::detail {

namespace {

[[noreturn]] void fail(const char* key, const char* expected, const nlohmann::json& value)
{
    throw ItemError(std::string("key \"") + key + "\": expected " + expected + ", found " +
                    value.type_name());
}

} // namespace

const nlohmann::json* find_key(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    // A key whose value is JSON null is still found, so the typed reads reject it instead of
    // treating it as absent.
    return it == object.end() ? nullptr : &*it;
}

double read_number(const nlohmann::json& value, const char* key)
{
    if (!value.is_number())
        fail(key, "a number", value);
    return value.get<double>();
}

int read_int(const nlohmann::json& value, const char* key)
{
    // Tested first because the library counts unsigned values as integers too. Read as a signed
    // 64-bit number, 18446744073709551615 would become -1 and pass the range check.
    if (value.is_number_unsigned()) {
        if (value.get<unsigned long long>() > static_cast<unsigned long long>(INT_MAX))
            throw ItemError(std::string("key \"") + key + "\": " + value.dump() +
                            " is out of the int range");
        return static_cast<int>(value.get<unsigned long long>());
    }
    if (value.is_number_integer()) {
        const long long wide = value.get<long long>();
        if (wide < INT_MIN || wide > INT_MAX)
            throw ItemError(std::string("key \"") + key + "\": " + value.dump() +
                            " is out of the int range");
        return static_cast<int>(wide);
    }
    if (value.is_number_float()) {
        const double x = value.get<double>();
        // Accepts 3.0 as 3 and rejects 3.5. The range is checked before the cast, because
        // converting a double that does not fit an int is undefined.
        if (x != std::trunc(x) || x < INT_MIN || x > INT_MAX)
            throw ItemError(std::string("key \"") + key + "\": " + value.dump() +
                            " is not an integer");
        return static_cast<int>(x);
    }
    fail(key, "an integer", value);
}

std::string read_text(const nlohmann::json& value, const char* key)
{
    if (!value.is_string())
        fail(key, "a string", value);
    return value.get<std::string>();
}

std::vector<int> read_ids(const nlohmann::json& value, const char* key)
{
    // A single number becomes a list of one, so callers need not tell the two forms apart.
    if (!value.is_array())
        return {read_int(value, key)};
    std::vector<int> ids;
    ids.reserve(value.size());
    for (const nlohmann::json& entry : value)
        ids.push_back(read_int(entry, key));
    return ids;
}

std::string read_expression(const nlohmann::json& value, const char* key)
{
    if (value.is_number())
        return value.dump();
    return read_text(value, key);
}

std::unique_ptr<char[]> copy_text(const std::string& text)
{
    // The extra byte is for the terminating zero, which c_str() supplies to the copy.
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

} // namespace sorvix::detail
