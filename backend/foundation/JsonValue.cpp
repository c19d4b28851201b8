// JSON value: numbers are held as their literal text; integer and double
// readings parse that text on demand.
#include "JsonValue.h"
#include "JsonText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kor::json {

namespace {

// The number the whole text reads as in T; none when it does not convert or
// leaves characters over (a fraction read as an integer, an out-of-range value).
template <typename T> std::optional<T> parse_whole(std::string_view text)
{
    T n{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    // Read as an integer, 1.5 converts to 1 and leaves ".5", so the pointer check refuses it even
    // though ec reports success.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return n;
}

// JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_number_literal(std::string_view s)
{
    size_t i = 0;
    const auto digits = [&] {
        // Moves i past a run of digits and tells whether there was at least one, as the integer,
        // fraction and exponent parts each require.
        const size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < s.size() && s[i] == '-')
        ++i;
    // A leading zero stands alone: in 012 the scan stops at the 1, and the length check at the end
    // fails.
    if (i < s.size() && s[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == s.size();
}

} // namespace

Value::Value(long long n) : kind_(Kind::Number), text_(std::to_string(n)) {}

Value::Value(unsigned long long n) : kind_(Kind::Number), text_(std::to_string(n)) {}

Value::Value(double x) : kind_(Kind::Number), finite_(std::isfinite(x)), from_double_(true)
{
    if (finite_)
        text_ = format_double(x);
    else
        text_ = std::isnan(x) ? "NaN" : (x > 0 ? "+Inf" : "-Inf");
}

std::optional<Value> Value::number_literal(std::string_view literal)
{
    if (!is_number_literal(literal))
        return std::nullopt;
    Value v(Kind::Number);
    v.text_ = std::string(literal);
    return v;
}

Value Value::map()
{
    Value v(Kind::Object);
    // The flag does not reorder anything here; set() still appends in order of arrival.
    v.sorted_ = true;
    return v;
}

Value Value::raw(std::string compactText)
{
    Value v(Kind::Raw);
    // The text is stored as given and later written unchanged, so the caller has to supply
    // finished JSON.
    v.text_ = std::move(compactText);
    return v;
}

std::optional<std::int64_t> Value::as_int64() const
{
    if (kind_ != Kind::Number)
        return std::nullopt;
    // The spelling decides, not the value: 1.0 and 1e3 have no integer reading although both are
    // whole.
    return parse_whole<std::int64_t>(text_);
}

std::optional<std::uint64_t> Value::as_uint64() const
{
    if (kind_ != Kind::Number)
        return std::nullopt;
    return parse_whole<std::uint64_t>(text_);
}

std::optional<double> Value::as_double() const
{
    // from_chars itself accepts texts such as NaN and -Inf, so finite_ has to be checked before
    // parsing.
    if (kind_ != Kind::Number || !finite_)
        return std::nullopt;
    return parse_whole<double>(text_);
}

Value& Value::push_back(Value v)
{
    items_.push_back(std::move(v));
    return items_.back();
}

Value& Value::set(std::string key, Value v)
{
    // The search keeps keys unique, at a cost that grows with the member count. A replaced value
    // keeps the position of the first one.
    for (Member& m : members_)
        if (m.first == key) {
            m.second = std::move(v);
            return m.second;
        }
    members_.emplace_back(std::move(key), std::move(v));
    return members_.back().second;
}

const Value* Value::find(std::string_view key) const
{
    // A member whose value is null is still found; only a missing key gives nullptr.
    for (const Member& m : members_)
        if (m.first == key)
            return &m.second;
    return nullptr;
}

Value* Value::find(std::string_view key)
{
    for (Member& m : members_)
        if (m.first == key)
            return &m.second;
    return nullptr;
}

bool Value::erase(std::string_view key)
{
    for (auto it = members_.begin(); it != members_.end(); ++it)
        if (it->first == key) {
            // erase() invalidates the iterator, so the loop is left at once. One removal is enough
            // because set() keeps keys unique.
            members_.erase(it);
            return true;
        }
    return false;
}

bool Value::operator==(const Value& other) const
{
    // Numbers compare by text, so 1 and 1.0 differ. Member order counts too, even when the sorted
    // flag is set.
    return kind_ == other.kind_ && bool_ == other.bool_ && sorted_ == other.sorted_ &&
           text_ == other.text_ && items_ == other.items_ && members_ == other.members_;
}

} // namespace kor::json
