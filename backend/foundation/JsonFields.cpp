// Typed reads of untrusted documents: each read checks the member's type
// and records the first mismatch with the member's path.
#include "JsonFields.h"
#include "JsonDecode.h"

namespace kor::json {

// Reads the members of one object into variables the caller owns, with a single error shared by
// all reads. The constructor keeps a pointer to the object, leaves it unset for null, or records
// an error for another kind. Readers look members up through get(), which finds nothing once an
// error is set, so a caller can issue a run of reads and check the error once at the end. An
// output keeps its old value when its member is absent, null or mismatched. Only a pointer to v is
// kept, so v must outlive this object.
Fields::Fields(const Value& v, std::string path) : path_(std::move(path))
{
    if (v.is_object())
        obj_ = &v;
    else if (!v.is_null())
        err_ = Error::make((path_.empty() ? std::string("document") : path_) +
                           ": expected an object, got " + kind_name(v));
}

std::string Fields::at(const char* key) const
{
    // Path "a.b" and key "c" give "a.b.c"; at the top level the key stands alone, without a
    // leading dot.
    return path_.empty() ? std::string(key) : path_ + "." + key;
}

const Value* Fields::get(const char* key)
{
    if (err_ || !obj_)
        return nullptr;
    const Value* v = obj_->find(key);
    // An explicit null counts as absent, so {"a":null} leaves the caller's default in place just
    // as {} does.
    return (v == nullptr || v->is_null()) ? nullptr : v;
}

void Fields::fail(const char* key, const char* want, const Value& got)
{
    if (!err_)
        err_ = Error::make(at(key) + ": expected " + want + ", got " + kind_name(got));
}

void Fields::text(const char* key, std::string& out)
{
    // The cast makes both branches void, as the conditional needs, since fail() returns nothing.
    if (const Value* v = get(key))
        v->is_string() ? void(out = v->text()) : fail(key, "a string", *v);
}

void Fields::number(const char* key, double& out)
{
    if (const Value* v = get(key)) {
        const auto x = v->is_number() ? v->as_double() : std::nullopt;
        x ? void(out = *x) : fail(key, "a number", *v);
    }
}

void Fields::uint64(const char* key, std::uint64_t& out)
{
    if (const Value* v = get(key)) {
        // -1 and 1.5 are numbers without a uint64 reading, so they fail here instead of being
        // wrapped or truncated.
        const auto n = v->is_number() ? v->as_uint64() : std::nullopt;
        n ? void(out = *n) : fail(key, "an unsigned integer", *v);
    }
}

void Fields::integer(const char* key, std::int64_t& out)
{
    if (const Value* v = get(key)) {
        const auto n = v->is_number() ? v->as_int64() : std::nullopt;
        n ? void(out = *n) : fail(key, "an integer", *v);
    }
}

namespace {

// The pointer argument is never read: it picks the overload by element type, which a return type
// alone cannot do.
std::optional<double> read(const Value& v, double*)
{
    return v.is_number() ? v.as_double() : std::nullopt;
}

std::optional<std::uint64_t> read(const Value& v, std::uint64_t*)
{
    return v.is_number() ? v.as_uint64() : std::nullopt;
}

std::optional<std::int64_t> read(const Value& v, std::int64_t*)
{
    return v.is_number() ? v.as_int64() : std::nullopt;
}

} // namespace

template <class T> void Fields::list(const char* key, std::vector<T>& out, const char* want)
{
    const Value* v = get(key);
    if (!v)
        return;
    if (!v->is_array())
        return fail(key, want, *v);
    // Items go to a local vector first, so a bad item halfway leaves out untouched. An empty array
    // does replace out.
    std::vector<T> values;
    values.reserve(v->items().size());
    for (const Value& item : v->items()) {
        // A null item has no reading and fails the whole list, unlike a null member, which is
        // skipped.
        const auto x = read(item, static_cast<T*>(nullptr));
        if (!x)
            return fail(key, want, item);
        values.push_back(*x);
    }
    out = std::move(values);
}

void Fields::numbers(const char* key, std::vector<double>& out)
{
    list(key, out, "a list of numbers");
}

void Fields::uint64s(const char* key, std::vector<std::uint64_t>& out)
{
    list(key, out, "a list of unsigned integers");
}

void Fields::integers(const char* key, std::vector<std::int64_t>& out)
{
    list(key, out, "a list of integers");
}

const Value* Fields::object(const char* key)
{
    const Value* v = get(key);
    // Absent, null and mismatched members all return nullptr; only the mismatch sets the error.
    if (v && !v->is_object()) {
        fail(key, "an object", *v);
        return nullptr;
    }
    return v;
}

void Fields::each(const char* key, const std::function<Error(const Value&, const std::string&)>& fn)
{
    const Value* v = get(key);
    if (!v)
        return;
    if (!v->is_array())
        return fail(key, "a list", *v);
    const std::string base = at(key);
    // The loop stops at the first error fn returns, so no later item can overwrite it. With path
    // "cfg" and key "rows", the third item is named "cfg.rows[2]".
    for (std::size_t i = 0; i < v->items().size() && !err_; ++i)
        err_ = fn(v->items()[i], base + "[" + std::to_string(i) + "]");
}

void Fields::members(
    const char* key,
    const std::function<Error(const std::string&, const Value&, const std::string&)>& fn)
{
    const Value* v = object(key);
    if (!v)
        return;
    const std::string base = at(key);
    for (const auto& [name, member] : v->members()) {
        if (err_)
            return;
        err_ = fn(name, member, base + "." + name);
    }
}

} // namespace kor::json
