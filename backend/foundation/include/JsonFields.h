// Typed reading of documents that other programs write (manifests, result
// files): an absent or null member leaves its field as it was, a member of
// another type is an error that names its path, unknown members are
// ignored. The first error sticks; later reads do nothing.
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kor::json {

class Fields {
public:
    // Reads the members of v; a v that is neither an object nor null is an
    // error. path names the object in messages ("definitions.D1").
    Fields(const Value& v, std::string path);

    void text(const char* key, std::string& out);
    void number(const char* key, double& out);
    // A non-negative integer literal in range.
    void uint64(const char* key, std::uint64_t& out);
    void integer(const char* key, std::int64_t& out);
    void numbers(const char* key, std::vector<double>& out);
    void uint64s(const char* key, std::vector<std::uint64_t>& out);
    void integers(const char* key, std::vector<std::int64_t>& out);
    // The member when it is an object; nullptr when absent or null.
    const Value* object(const char* key);
    // Each item of a list member, with its path ("bodies[2]"); the first
    // error that fn returns ends the walk.
    void each(const char* key, const std::function<Error(const Value&, const std::string&)>& fn);
    // Each member of an object member, with its path ("definitions.D1").
    void
    members(const char* key,
            const std::function<Error(const std::string&, const Value&, const std::string&)>& fn);
    const Error& error() const { return err_; }

private:
    const Value* get(const char* key);
    void fail(const char* key, const char* want, const Value& got);
    std::string at(const char* key) const;
    template <class T> void list(const char* key, std::vector<T>& out, const char* want);

    const Value* obj_ = nullptr;
    std::string path_;
    Error err_;
};

} // namespace kor::json
