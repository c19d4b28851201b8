// Strict record decoding over parsed Values.
#include "JsonDecode.h"
#include "JsonText.h"

namespace kor::json {

const char* kind_name(const Value& v)
{
    switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Number: return "number";
    case Value::Kind::String: return "string";
    case Value::Kind::Array: return "array";
    case Value::Kind::Object: return "object";
    }
    return "value";
}

Result<RecordReader> RecordReader::open(const Value& v, std::string_view what)
{
    if (!v.is_object())
        return {RecordReader(nullptr, std::string(what)),
                Error::make("json: cannot unmarshal " + std::string(kind_name(v)) + " into " +
                            std::string(what))};
    return {RecordReader(&v, std::string(what)), Error()};
}

const Value* RecordReader::take(std::string_view key)
{
    seen_.emplace(key);
    const Value* v = value_ ? value_->find(key) : nullptr;
    return v && !v->is_null() ? v : nullptr;
}

const Value* RecordReader::raw(std::string_view key)
{
    return take(key);
}

Error RecordReader::type_error(std::string_view key, const Value& v, const char* want) const
{
    return Error::make("json: cannot unmarshal " + std::string(kind_name(v)) + " into " + what_ +
                       " field \"" + std::string(key) + "\" of type " + want);
}

Error RecordReader::text(std::string_view key, std::string& out)
{
    const Value* v = take(key);
    if (!v)
        return Error();
    if (!v->is_string())
        return type_error(key, *v, "string");
    out = v->text();
    return Error();
}

Error RecordReader::text(std::string_view key, std::optional<std::string>& out)
{
    std::string s;
    const bool present = take(key) != nullptr;
    if (Error e = text(key, s))
        return e;
    if (present)
        out = std::move(s);
    return Error();
}

Error RecordReader::integer(std::string_view key, std::int64_t& out)
{
    const Value* v = take(key);
    if (!v)
        return Error();
    const auto n = v->as_int64();
    if (!v->is_number() || !n)
        return type_error(key, *v, "integer");
    out = *n;
    return Error();
}

Error RecordReader::integer(std::string_view key, std::optional<std::int64_t>& out)
{
    std::int64_t n = 0;
    const bool present = take(key) != nullptr;
    if (Error e = integer(key, n))
        return e;
    if (present)
        out = n;
    return Error();
}

Error RecordReader::number(std::string_view key, double& out)
{
    const Value* v = take(key);
    if (!v)
        return Error();
    const auto x = v->as_double();
    if (!v->is_number() || !x)
        return type_error(key, *v, "number");
    out = *x;
    return Error();
}

Error RecordReader::number(std::string_view key, std::optional<double>& out)
{
    double x = 0;
    const bool present = take(key) != nullptr;
    if (Error e = number(key, x))
        return e;
    if (present)
        out = x;
    return Error();
}

Error RecordReader::boolean(std::string_view key, bool& out)
{
    const Value* v = take(key);
    if (!v)
        return Error();
    if (!v->is_bool())
        return type_error(key, *v, "bool");
    out = v->as_bool();
    return Error();
}

Error RecordReader::boolean(std::string_view key, std::optional<bool>& out)
{
    bool b = false;
    const bool present = take(key) != nullptr;
    if (Error e = boolean(key, b))
        return e;
    if (present)
        out = b;
    return Error();
}

Error RecordReader::texts(std::string_view key, std::vector<std::string>& out)
{
    const Value* v = take(key);
    if (!v)
        return Error();
    if (!v->is_array())
        return type_error(key, *v, "[]string");
    std::vector<std::string> list;
    for (const Value& item : v->items()) {
        if (!item.is_string())
            return type_error(key, item, "string");
        list.push_back(item.text());
    }
    out = std::move(list);
    return Error();
}

Error RecordReader::require(std::string_view key)
{
    if (!take(key))
        return Error::make("json: " + what_ + " field \"" + std::string(key) + "\" is required");
    return Error();
}

Error RecordReader::finish() const
{
    if (!value_)
        return Error();
    for (const Value::Member& m : value_->members())
        if (!seen_.count(m.first))
            return Error::make("json: unknown field \"" + m.first + "\"");
    return Error();
}

Result<Value> decode_body(std::string_view body)
{
    return parse(body);
}

}  // namespace kor::json
