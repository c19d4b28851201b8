// Field readers shared by the job, mesh-task and project records.
#include "detail/record_fields.h"
#include "StoreFiles.h"

namespace kor::app::detail {

// Treats an absent key and a JSON null alike, and answers nullptr for every key once an error is
// stored. Later reads therefore only reset their outputs, and a record reader can call them in a
// row and check error() once at the end.
const json::Value* FieldReader::get(const char* key)
{
    if (err_)
        return nullptr;
    const json::Value* v = obj_.find(key);
    return (v == nullptr || v->is_null()) ? nullptr : v;
}

// Keeps the first failure only. With what_ "job" and key "size" an integer mismatch reads: decode
// job: member "size" is not an integer.
void FieldReader::fail(const char* key, const char* want)
{
    if (!err_)
        err_ = Error::make("decode " + what_ + ": member \"" + key + "\" is not " + want);
}

void FieldReader::text(const char* key, std::string& out)
{
    out.clear();
    if (const json::Value* v = get(key))
        v->is_string() ? void(out = v->text()) : fail(key, "a string");
}

void FieldReader::text(const char* key, std::optional<std::string>& out)
{
    out.reset();
    if (const json::Value* v = get(key))
        v->is_string() ? void(out = v->text()) : fail(key, "a string");
}

// Goes through the optional overload, so a missing key and a wrong type both leave 0 here; only
// error() tells them apart.
void FieldReader::integer(const char* key, std::int64_t& out)
{
    out = 0;
    std::optional<std::int64_t> o;
    integer(key, o);
    out = o.value_or(0);
}

void FieldReader::integer(const char* key, std::optional<std::int64_t>& out)
{
    out.reset();
    if (const json::Value* v = get(key)) {
        // A number for which as_int64() has no value fails in the same way as a string or a
        // boolean would.
        const auto n = v->is_number() ? v->as_int64() : std::nullopt;
        n ? void(out = *n) : fail(key, "an integer");
    }
}

void FieldReader::number(const char* key, std::optional<double>& out)
{
    out.reset();
    if (const json::Value* v = get(key)) {
        const auto x = v->is_number() ? v->as_double() : std::nullopt;
        x ? void(out = *x) : fail(key, "a number");
    }
}

void FieldReader::boolean(const char* key, bool& out)
{
    std::optional<bool> o;
    boolean(key, o);
    out = o.value_or(false);
}

void FieldReader::boolean(const char* key, std::optional<bool>& out)
{
    out.reset();
    if (const json::Value* v = get(key))
        v->is_bool() ? void(out = v->as_bool()) : fail(key, "a boolean");
}

void FieldReader::time(const char* key, SysTime& out)
{
    std::optional<SysTime> o;
    time(key, o);
    out = o.value_or(SysTime{});
}

void FieldReader::time(const char* key, std::optional<SysTime>& out)
{
    out.reset();
    const json::Value* v = get(key);
    if (v == nullptr)
        return;
    if (!v->is_string())
        return fail(key, "an RFC 3339 time");
    const auto t = parseStoreTime(v->text());
    // The parser's own error is replaced by one that names the key.
    t.err ? fail(key, "an RFC 3339 time") : void(out = t.value);
}

void FieldReader::texts(const char* key, std::optional<std::vector<std::string>>& out)
{
    out.reset();
    const json::Value* v = get(key);
    if (v == nullptr)
        return;
    if (!v->is_array())
        return fail(key, "an array of strings");
    // Collected aside so that a bad item leaves out without a value, never with part of the list.
    // An empty array still gives a present, empty list, unlike a missing key.
    std::vector<std::string> list;
    for (const json::Value& item : v->items()) {
        if (!item.is_string())
            return fail(key, "an array of strings");
        list.push_back(item.text());
    }
    out = std::move(list);
}

void FieldReader::integers(const char* key, std::vector<std::int64_t>& out)
{
    out.clear();
    const json::Value* v = get(key);
    if (v == nullptr)
        return;
    if (!v->is_array())
        return fail(key, "an array of integers");
    for (const json::Value& item : v->items()) {
        const auto n = item.is_number() ? item.as_int64() : std::nullopt;
        if (!n)
            return fail(key, "an array of integers");
        // Items go straight into out: for [1, 2, "x"] it holds 1 and 2 when the error is set, so
        // error() decides whether the list counts.
        out.push_back(*n);
    }
}

// The pointer leads into the document that the reader holds by reference, so it is valid only
// while that document lives unchanged.
const json::Value* FieldReader::object(const char* key)
{
    const json::Value* v = get(key);
    if (v != nullptr && !v->is_object()) {
        fail(key, "an object");
        return nullptr;
    }
    return v;
}

const json::Value* FieldReader::array(const char* key)
{
    const json::Value* v = get(key);
    if (v != nullptr && !v->is_array()) {
        fail(key, "an array");
        return nullptr;
    }
    return v;
}

// Takes the error over as it is, without adding what_, and ignores an empty one. Once stored, it
// stops the outer reader's further reads like an error of its own.
void FieldReader::nested(const Error& e)
{
    if (!err_ && e)
        err_ = e;
}

void FieldReader::raw(const char* key, json::Value& out, bool object)
{
    out = json::Value();
    if (const json::Value* v = get(key))
        (object && !v->is_object()) ? fail(key, "an object") : void(out = *v);
}

// A present but empty string is written as "", so it stays distinct from null when read back into
// an optional.
json::Value optional_text(const std::optional<std::string>& s)
{
    return s ? json::Value(*s) : json::Value();
}

json::Value optional_time(const std::optional<SysTime>& t)
{
    return t ? json::Value(formatStoreTime(*t)) : json::Value();
}

} // namespace kor::app::detail
