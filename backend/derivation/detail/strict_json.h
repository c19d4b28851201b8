// Strict reading helpers over json::RecordReader: records whose every member
// must be asked for, and typed lists.
#pragma once

#include "Error.h"
#include "JsonDecode.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kor::derivation::detail {

using json::RecordReader;

inline Error list_type_error(std::string_view key, const json::Value& v, const char* want)
{
    return Error::make("json: cannot unmarshal " + std::string(json::kind_name(v)) +
                       " into field \"" + std::string(key) + "\" of type " + want);
}

// While set on a thread, read_record lets unknown keys pass.
inline thread_local bool tIgnoreUnknown = false;

struct IgnoreUnknownKeys {
    bool was = tIgnoreUnknown;
    explicit IgnoreUnknownKeys(bool on) { tIgnoreUnknown = was || on; }
    ~IgnoreUnknownKeys() { tIgnoreUnknown = was; }
};

// Runs the member reads of one record, then refuses unknown keys.
template <class Reads> Error read_record(const json::Value& v, const char* what, const Reads& reads)
{
    auto r = RecordReader::open(v, what);
    if (r.err)
        return r.err;
    if (Error e = reads(r.value))
        return e;
    return tIgnoreUnknown ? Error() : r.value.finish();
}

// An array member item by item; absent or null leaves out unchanged.
template <class T, class ReadItem>
Error read_list(RecordReader& r, std::string_view key, const char* want, std::vector<T>& out,
                const ReadItem& read_item)
{
    const json::Value* v = r.raw(key);
    if (!v || v->is_null())
        return Error();
    if (!v->is_array())
        return list_type_error(key, *v, want);
    std::vector<T> list;
    list.reserve(v->items().size());
    for (const json::Value& item : v->items()) {
        T t{};
        if (Error e = read_item(item, t))
            return e;
        list.push_back(std::move(t));
    }
    out = std::move(list);
    return Error();
}

inline Error read_numbers(RecordReader& r, std::string_view key, std::vector<double>& out)
{
    return read_list(r, key, "[]float64", out, [&](const json::Value& item, double& x) {
        const auto d = item.as_double();
        if (!item.is_number() || !d)
            return list_type_error(key, item, "float64");
        x = *d;
        return Error();
    });
}

inline Error read_integers(RecordReader& r, std::string_view key, std::vector<std::int64_t>& out)
{
    return read_list(r, key, "[]int64", out, [&](const json::Value& item, std::int64_t& n) {
        const auto i = item.as_int64();
        if (!item.is_number() || !i)
            return list_type_error(key, item, "int64");
        n = *i;
        return Error();
    });
}

} // namespace kor::derivation::detail
