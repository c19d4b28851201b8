// Value steps shared by the problem reader's section files: ints that fit,
// owned name copies and the item count of a counted section ("num" with
// "items"), read with bounds checks so that no index passes the array.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace voluna::reader {

using json = nlohmann::json;

// A number or boolean as an int, a fraction cut: what the JSON library's
// int conversion does, refused with its out-of-range error when the value
// does not fit an int (where the library's own conversion is undefined).
// Other JSON types give the library's type error.
int to_int(const json& value);

// A zero-filled copy of text of its length + 4 bytes (new[]).
char* copy_name(const std::string& text);

// The number of items to read from a counted section: "num" (required).
// When it differs from the length of "items" the count line (may be null)
// is printed; a "num" past the end of "items" then fails with the JSON
// library's out-of-range error for the first missing item, so no item is
// ever read from outside the array. A "num" of 0 or less reads none.
int counted_items(const json& section, const char* count_line);

// The item of a counted section at index i (< counted_items).
const json& item_at(const json& section, int i);

// The value of a required key of the problem document. A missing key, or
// for required_string a value that is not a string, prints an "Error:" line
// and throws yException3D (3, 1050046) naming the key.
const json& required_key(const json& document, const char* key);
std::string required_string(const json& document, const char* key);
// The same refusal of a value of the problem document that names nothing
// the reader knows, with message.
[[noreturn]] void refuse_document_value(const std::string& message);

// Runs read, a section reader whose failures the system reports as
// yException3D (type, code): a JSON library error prints its what() line
// and gives json_text; our own yException3D prints "Error: " and its
// message and gives "other_text message"; any other exception gives
// "other_text: what()".
void guarded_section(int type, int code, const char* json_text, const char* other_text,
                     const std::function<void()>& read);

// Runs read, a step of the problem document's reading outside the guarded
// sections (the parse itself, an analysis object, "coupling_info"): a JSON
// library error (a malformed or cut document, a value of another type, a
// missing key) prints an "Error:" line and throws yException3D (3, 1050046)
// "<where>: <the library's text>"; other exceptions pass unchanged.
void guarded_document(const std::string& where, const std::function<void()>& read);

} // namespace voluna::reader
