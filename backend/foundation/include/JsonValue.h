// A JSON value that keeps number literals as written (a parsed "1.000" or a
// 30-digit integer is written back unchanged) and knows whether an object is
// a record (members in insertion order) or a map (keys written in ascending
// byte order). Values are plain data: copies are deep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::json {

class Value {
public:
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object, Raw };
    using Member = std::pair<std::string, Value>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : kind_(Kind::Bool), bool_(b) {}
    Value(int n) : Value(static_cast<long long>(n)) {}
    Value(long n) : Value(static_cast<long long>(n)) {}
    Value(long long n);
    Value(unsigned n) : Value(static_cast<unsigned long long>(n)) {}
    Value(unsigned long n) : Value(static_cast<unsigned long long>(n)) {}
    Value(unsigned long long n);
    // Written in the shortest form that reads back to the same double; NaN
    // and infinities cannot be written (the writer fails).
    Value(double x);
    Value(const char* s) : kind_(Kind::String), text_(s) {}
    Value(std::string s) : kind_(Kind::String), text_(std::move(s)) {}
    Value(std::string_view s) : kind_(Kind::String), text_(s) {}

    // A number from its literal; nullopt when the text is not a JSON number.
    static std::optional<Value> number_literal(std::string_view literal);
    static Value array() { return Value(Kind::Array); }
    // An object whose members are written in insertion order.
    static Value record() { return Value(Kind::Object); }
    // An object whose keys are written in ascending byte order.
    static Value map();
    // Text that is already compact JSON (see json::compact), written as it is.
    static Value raw(std::string compactText);

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool is_bool() const { return kind_ == Kind::Bool; }
    bool is_number() const { return kind_ == Kind::Number; }
    bool is_string() const { return kind_ == Kind::String; }
    bool is_array() const { return kind_ == Kind::Array; }
    bool is_object() const { return kind_ == Kind::Object; }
    bool is_raw() const { return kind_ == Kind::Raw; }
    bool sorted_keys() const { return sorted_; }
    // False only for a number made from NaN or an infinity.
    bool writable_number() const { return kind_ != Kind::Number || finite_; }
    // True for a number the program made from a double (not read from text
    // and not made from an integer): the readers of untyped documents treat
    // such a number by its double value rather than by its literal.
    bool from_double() const { return from_double_; }

    bool as_bool() const { return bool_; }
    // The text of a string, the literal of a number, or raw JSON text.
    const std::string& text() const { return text_; }
    // Integer readings of a number whose literal is an integer in range.
    std::optional<std::int64_t> as_int64() const;
    std::optional<std::uint64_t> as_uint64() const;
    std::optional<double> as_double() const;

    const std::vector<Value>& items() const { return items_; }
    std::vector<Value>& items() { return items_; }
    Value& push_back(Value v);
    const std::vector<Member>& members() const { return members_; }
    std::vector<Member>& members() { return members_; }
    // Sets a member, replacing one of the same key in place.
    Value& set(std::string key, Value v);
    // Removes a member; false when there was none.
    bool erase(std::string_view key);
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);

    bool operator==(const Value& other) const;

private:
    explicit Value(Kind k) : kind_(k) {}
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    bool sorted_ = false;
    bool finite_ = true;
    bool from_double_ = false;
    std::string text_;
    std::vector<Value> items_;
    std::vector<Member> members_;
};

} // namespace kor::json
