// Strict record decoding over parsed Values.
#include "JsonDecode.h"
#include "JsonText.h"

namespace kor::json {

namespace {

// An optional member read through its plain reader: out is set only when
// the member was present (not absent, not null).
template <typename T, typename Read>
Error read_optional(bool present, std::optional<T>& out, const Read& read)
{
    // A failed read returns before out is touched; for an absent member the reader succeeds and
    // the default value is discarded.
    T value{};
    if (Error e = read(value))
        return e;
    if (present)
        out = std::move(value);
    return Error();
}

} // namespace

const char* kind_name(const Value& v)
{
    switch (v.kind()) {
    case Value::Kind::Null:
        return "null";
    case Value::Kind::Bool:
        return "bool";
    case Value::Kind::Number:
        return "number";
    case Value::Kind::String:
        return "string";
    case Value::Kind::Array:
        return "array";
    case Value::Kind::Object:
        return "object";
    case Value::Kind::Raw:
        return "raw";
    }
    return "value";
}

// The reader keeps a pointer to v, so v must outlive it. For a non-object the pointer is null:
// reads then find nothing and finish() succeeds, so the error returned here is the one to check.
Result<RecordReader> RecordReader::open(const Value& v, std::string_view what)
{
    if (!v.is_object())
        return {RecordReader(nullptr, std::string(what)),
                Error::make("json: cannot unmarshal " + std::string(kind_name(v)) + " into " +
                            std::string(what))};
    return {RecordReader(&v, std::string(what)), Error()};
}

// Marks key as known even when it is absent, because finish() rejects members that were not asked
// for. An explicit null counts as absent.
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

// With what_ "Item", a string under "age" read as an integer gives: json: cannot unmarshal string
// into Item field "age" of type integer.
Error RecordReader::type_error(std::string_view key, const Value& v, const char* want) const
{
    return Error::make("json: cannot unmarshal " + std::string(kind_name(v)) + " into " + what_ +
                       " field \"" + std::string(key) + "\" of type " + want);
}

// An absent or null member leaves out as it was, so a default set by the caller survives; the
// other readers of plain types do likewise.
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
    // The plain reader reports success for an absent member too, so presence has to be asked for
    // separately.
    const bool present = take(key) != nullptr;
    return read_optional(present, out, [&](std::string& s) { return text(key, s); });
}

Error RecordReader::integer(std::string_view key, std::int64_t& out)
{
    const Value* v = take(key);
    if (!v)
        return Error();
    const auto n = v->as_int64();
    // A number that as_int64() cannot give as an integer fails as well; the message then names
    // "number" as the kind found.
    if (!v->is_number() || !n)
        return type_error(key, *v, "integer");
    out = *n;
    return Error();
}

Error RecordReader::integer(std::string_view key, std::optional<std::int64_t>& out)
{
    const bool present = take(key) != nullptr;
    return read_optional(present, out, [&](std::int64_t& n) { return integer(key, n); });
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
    const bool present = take(key) != nullptr;
    return read_optional(present, out, [&](double& x) { return number(key, x); });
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
    const bool present = take(key) != nullptr;
    return read_optional(present, out, [&](bool& b) { return boolean(key, b); });
}

Error RecordReader::texts(std::string_view key, std::vector<std::string>& out)
{
    const Value* v = take(key);
    if (!v)
        return Error();
    if (!v->is_array())
        return type_error(key, *v, "[]string");
    // Filled apart from out, so a bad item leaves out unchanged. A null item is an error here, not
    // an absent value, and an empty array replaces out with an empty list.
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
    // An explicit null fails here too, since take() treats it as absent.
    if (!take(key))
        return Error::make("json: " + what_ + " field \"" + std::string(key) + "\" is required");
    return Error();
}

// Belongs after the last read, when seen_ holds all the keys the caller knows; called earlier, it
// would report a member not yet read as unknown.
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

Result<Value> decode_first_value(std::string_view body)
{
    return parse_first(with_replacement_characters(body));
}

} // namespace kor::json
