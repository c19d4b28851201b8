// Value steps shared by the problem reader's section files.
#include "reader/detail/json_items.h"

#include "yException3D.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace voluna::reader {

namespace {

constexpr int kOutOfRange = 406; // the JSON library's number-range error id
constexpr int kDocumentType = 3;
constexpr int kDocumentCode = 1050046;

// format must contain exactly one %s. The exception is built first so that the printed line and
// the thrown error carry the same text.
[[noreturn]] void refuse_key(const char* format, const char* key)
{
    const yException3D e(kDocumentType, kDocumentCode, format, key);
    std::printf("Error: %s\n", e.message.c_str());
    throw e;
}

[[noreturn]] void too_large(const json& value)
{
    throw json::out_of_range::create(kOutOfRange, "number " + value.dump() + " does not fit an int",
                                     &value);
}

} // namespace

int to_int(const json& value)
{
    constexpr auto kMin = std::numeric_limits<int>::min();
    constexpr auto kMax = std::numeric_limits<int>::max();
    // Has to precede the signed test, because the library also reports unsigned numbers as
    // integers. Read as signed, 2^64 - 1 would turn into -1 and pass the range check.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(kMax))
            too_large(value);
        return static_cast<int>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < kMin || v > kMax)
            too_large(value);
        return static_cast<int>(v);
    }
    if (value.is_number_float()) {
        // Cutting before the range check lets 2147483647.9 through as 2147483647, and -0.5 becomes
        // 0.
        const double cut = std::trunc(value.get<double>());
        if (!(cut >= kMin && cut <= kMax)) // NaN fails too
            too_large(value);
        return static_cast<int>(cut);
    }
    return value.get<int>(); // booleans; the library's type error otherwise
}

char* copy_name(const std::string& text)
{
    // The trailing parentheses zero the array, so the four spare bytes terminate the string. The
    // caller owns the copy and releases it with delete[].
    char* copy = new char[text.size() + 4]();
    std::memcpy(copy, text.data(), text.size());
    return copy;
}

int counted_items(const json& section, const char* count_line)
{
    const int num = to_int(section.at("num"));
    const json& items = section.at("items");
    // An "items" value that is not an array counts as empty, so a positive "num" then fails below.
    const std::size_t size = items.is_array() ? items.size() : 0;
    if (count_line && (num < 0 || static_cast<std::size_t>(num) != size))
        std::printf("%s", count_line);
    // With "num" 5 and three items, at(3) throws. The sign test comes first because a negative num
    // would become a huge size in the cast. A "num" of 2 with five items passes and reads the
    // first two.
    if (num > 0 && static_cast<std::size_t>(num) > size)
        (void)items.at(size); // the library's error naming the first missing item
    return num > 0 ? num : 0;
}

const json& item_at(const json& section, int i)
{
    return section.at("items").at(static_cast<std::size_t>(i));
}

const json& required_key(const json& document, const char* key)
{
    // find also returns end() when the document is not an object, so that case is reported as a
    // missing key. The returned reference points into document and lives no longer than it.
    const auto found = document.find(key);
    if (found == document.end())
        refuse_key("the problem document has no \"%s\" key", key);
    return *found;
}

std::string required_string(const json& document, const char* key)
{
    const json& value = required_key(document, key);
    if (!value.is_string())
        refuse_key("the problem document's \"%s\" is not a string", key);
    return value.get<std::string>();
}

void refuse_document_value(const std::string& message)
{
    // The message is passed as an argument, not as the format, so a percent sign in it is printed
    // literally.
    refuse_key("%s", message.c_str());
}

void guarded_section(int type, int code, const char* json_text, const char* other_text,
                     const std::function<void()>& read)
{
    // The library's exceptions derive from std::exception, so their handler must stand before the
    // general one. An error thrown inside one handler is not caught by the others of the same try.
    try {
        read();
    } catch (const json::exception& e) {
        std::printf("%s\n", e.what());
        throw yException3D(type, code, "%s", json_text);
    } catch (const yException3D& e) {
        // The section's own error says what was wrong (the material and the property, ...).
        std::printf("Error: %s\n", e.message.c_str());
        throw yException3D(type, code, "%s %s", other_text, e.message.c_str());
    } catch (const std::exception& e) {
        throw yException3D(type, code, "%s: %s", other_text, e.what());
    }
}

void guarded_document(const std::string& where, const std::function<void()>& read)
{
    try {
        read();
    } catch (const json::exception& e) {
        // The line is printed whole; the exception's message holds 254 characters.
        const std::string text = where + ": " + e.what();
        std::printf("Error: %s\n", text.c_str());
        throw yException3D(kDocumentType, kDocumentCode, "%s", text.c_str());
    }
}

} // namespace voluna::reader
