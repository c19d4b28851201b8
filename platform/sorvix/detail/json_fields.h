// Typed reads of the keys of a problem-file item. A value of the wrong type
// throws ItemError naming the key; the record parsers turn it into their
// error result.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvix::detail {

class ItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value of key in object, or null when absent.
const nlohmann::json* find_key(const nlohmann::json& object, const char* key);

double read_number(const nlohmann::json& value, const char* key);
// A number with an integral value within the int range.
int read_int(const nlohmann::json& value, const char* key);
std::string read_text(const nlohmann::json& value, const char* key);
// One integer or an array of integers.
std::vector<int> read_ids(const nlohmann::json& value, const char* key);
// Expression text: a string, or a number written as its text.
std::string read_expression(const nlohmann::json& value, const char* key);

// Whether ids holds id.
inline bool contains(const std::vector<int>& ids, int id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A zero-terminated copy of text.
std::unique_ptr<char[]> copy_text(const std::string& text);

} // namespace sorvix::detail
