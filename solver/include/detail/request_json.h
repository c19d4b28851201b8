// Typed readers of the post-processing request "postprocessing.json" and
// the publication of its result files, shared by the 2-D and 3-D run
// wrappers. Every error names the key and its object (the request file is
// written by another program) and goes through the caller's fail(message),
// which throws the library's own exception and does not return.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace ydetail {

// Calls fail, which throws; never returns.
template <class Fail> [[noreturn]] void raise(Fail fail, const std::string& message)
{
    fail(message);
    std::abort();
}

template <class Fail>
[[noreturn]] void request_key_error(const char* key, const std::string& where, const char* what,
                                    Fail fail)
{
    raise(fail,
          "postprocessing.json: key \"" + std::string(key) + "\" of \"" + where + "\" " + what);
}

template <class Fail>
const nlohmann::json& request_member(const nlohmann::json& object, const char* key,
                                     const std::string& where, Fail fail)
{
    if (!object.is_object())
        raise(fail, "postprocessing.json: \"" + where + "\" is not an object");
    const auto it = object.find(key);
    if (it == object.end())
        request_key_error(key, where, "is missing", fail);
    return *it;
}

template <class Fail>
int request_int(const nlohmann::json& object, const char* key, const std::string& where, Fail fail)
{
    const nlohmann::json& v = request_member(object, key, where, fail);
    if (v.is_number_integer()) {
        const auto value = v.get<long long>();
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return static_cast<int>(value);
    }
    request_key_error(key, where, "is not an integer in the range of int", fail);
}

template <class Fail>
double request_double(const nlohmann::json& object, const char* key, const std::string& where,
                      Fail fail)
{
    const nlohmann::json& v = request_member(object, key, where, fail);
    if (!v.is_number())
        request_key_error(key, where, "is not a number", fail);
    return v.get<double>();
}

template <class Fail>
bool request_bool(const nlohmann::json& object, const char* key, const std::string& where,
                  Fail fail)
{
    const nlohmann::json& v = request_member(object, key, where, fail);
    if (!v.is_boolean())
        request_key_error(key, where, "is not true or false", fail);
    return v.get<bool>();
}

template <class Fail>
std::string request_text(const nlohmann::json& object, const char* key, const std::string& where,
                         Fail fail)
{
    const nlohmann::json& v = request_member(object, key, where, fail);
    if (!v.is_string())
        request_key_error(key, where, "is not a text", fail);
    return v.get<std::string>();
}

// 1-based ids of an array member, returned 0-based.
template <class Fail>
std::vector<int> request_ids(const nlohmann::json& object, const char* key,
                             const std::string& where, Fail fail)
{
    const nlohmann::json& v = request_member(object, key, where, fail);
    if (!v.is_array())
        request_key_error(key, where, "is not an array", fail);
    std::vector<int> ids;
    ids.reserve(v.size());
    for (const nlohmann::json& id : v) {
        if (!id.is_number_integer() || id.get<long long>() < 1 ||
            id.get<long long>() > std::numeric_limits<int>::max())
            request_key_error(key, where, "holds an id that is not a positive integer", fail);
        ids.push_back(static_cast<int>(id.get<long long>()) - 1);
    }
    return ids;
}

// The entry "postprocessing_<entry>" of the request file at path.
template <class Fail>
nlohmann::json read_request_entry(const std::string& path, int entry, Fail fail)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        raise(fail, "cannot open the post-processing request " + path);
    nlohmann::json root = nlohmann::json::parse(in, nullptr, false);
    if (root.is_discarded())
        raise(fail, "the post-processing request " + path + " is not valid JSON");
    const std::string key = "postprocessing_" + std::to_string(entry);
    if (!root.is_object() || !root.contains(key))
        raise(fail, "the post-processing request " + path + " has no entry \"" + key + "\"");
    return root[key];
}

// Writes the file through write(temporary path) and renames it into place,
// so readers see the whole file or none; a failed write removes the
// temporary file and passes the error on, a failed rename calls fail.
template <class Write, class Fail>
void publish_file(const std::string& path, Write write, Fail fail)
{
    const std::string part = path + ".part";
    try {
        write(part);
    } catch (...) {
        std::remove(part.c_str());
        throw;
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        raise(fail, "cannot write the file " + path);
    }
}

} // namespace ydetail
