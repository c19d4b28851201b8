// Flag parsing. Numbers are read from the whole text: a sign, then for
// integers an optional base prefix and digits (with "_" between digits
// only after a prefix), for reals what strtod reads.
#include "detail/flag_set.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kor::app::detail {

namespace {

// Parses command-line flags into typed values that are looked up by name. FlagSet::parse splits
// each argument, finds the declared flag and passes its text to set_value, which uses parse_int or
// parse_real for numbers. Flags must be declared before parse, and the getters report a flag as
// absent until parse has set it.
std::optional<std::int64_t> parse_int(std::string s)
{
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    int base = 10;
    bool prefixed = false;
    // A leading zero with more text after it selects the base: 0x1F is 31, 0b101 is 5, and both
    // 0o17 and 017 are 15. A lone 0 stays decimal.
    if (s.size() > 1 && s[0] == '0') {
        // Setting bit 0x20 lowers an ASCII letter, so 0X works like 0x.
        const char p = static_cast<char>(s[1] | 0x20);
        base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 8;
        prefixed = true;
        s.erase(0, (p == 'x' || p == 'o' || p == 'b') ? 2 : 1);
    }
    std::string digits;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a single underscore between other characters is dropped. Any other one stays in
        // digits and fails the digit test below, so 0x1_0 is 16 while 1_0 is rejected.
        if (s[i] == '_' && prefixed && i > 0 && i + 1 < s.size() && s[i - 1] != '_')
            continue;
        digits += s[i];
    }
    if (digits.empty())
        return std::nullopt;
    unsigned long long magnitude = 0;
    for (const char c : digits) {
        const int d = (c >= '0' && c <= '9')   ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : 99;
        if (d >= base)
            return std::nullopt;
        // Tested before multiplying, because unsigned arithmetic would wrap without notice.
        if (magnitude > (std::numeric_limits<unsigned long long>::max() - d) / base)
            return std::nullopt;
        magnitude = magnitude * base + d;
    }
    const unsigned long long limit = std::numeric_limits<std::int64_t>::max();
    // The negative side reaches one further: 9223372036854775808 is accepted only with a minus
    // sign, and gives the smallest 64-bit value.
    if (magnitude > limit + (negative ? 1 : 0))
        return std::nullopt;
    return negative ? static_cast<std::int64_t>(0 - magnitude)
                    : static_cast<std::int64_t>(magnitude);
}

std::optional<double> parse_real(const std::string& s)
{
    // strtod would skip leading blanks by itself, so they are refused here.
    if (s.empty() || s[0] == ' ' || s[0] == '\t')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double x = std::strtod(s.c_str(), &end);
    // The whole text must be used, so 1.5x fails, as does a number out of double's range.
    if (end != s.c_str() + s.size() || errno == ERANGE)
        return std::nullopt;
    return x;
}

} // namespace

void FlagSet::declare(const std::string& name, Kind kind, const std::string& usage)
{
    // Declaring a name again replaces the flag and clears any value it held.
    flags_[name] = Flag{kind, usage, {}, false, 0, 0};
}

// Prints the message and the usage, and returns the same message, so callers can simply return the
// result.
Error FlagSet::fail(const std::string& message)
{
    std::fprintf(output_, "%s\n", message.c_str());
    print_usage();
    return Error::make(message);
}

void FlagSet::print_usage() const
{
    std::fprintf(output_, "Usage of %s:\n", name_.c_str());
    for (const auto& [name, flag] : flags_) {
        const char* type = flag.kind == Kind::Text      ? "string"
                           : flag.kind == Kind::Integer ? "int"
                                                        : "float";
        std::fprintf(output_, "  -%s %s\n    \t%s\n", name.c_str(), type, flag.usage.c_str());
    }
}

Error FlagSet::set_value(const std::string& name, Flag& flag, const std::string& value)
{
    if (flag.kind == Kind::Integer) {
        const auto n = parse_int(value);
        if (!n)
            return fail("invalid value \"" + value + "\" for flag -" + name + ": parse error");
        flag.int_value = *n;
    } else if (flag.kind == Kind::Real) {
        const auto x = parse_real(value);
        if (!x)
            return fail("invalid value \"" + value + "\" for flag -" + name + ": parse error");
        flag.real_value = *x;
    }
    // Stored only after a number has parsed, so a bad value leaves the flag as it was. When a flag
    // is repeated, the last one wins.
    flag.value = value;
    flag.set = true;
    return Error();
}

Error FlagSet::parse(const std::vector<std::string>& args)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The first argument that is not a flag, including a lone "-", ends parsing without an
        // error; what follows is not looked at.
        if (arg.size() < 2 || arg[0] != '-')
            return Error();
        size_t dashes = 1;
        if (arg[1] == '-') {
            dashes = 2;
            if (arg.size() == 2)
                return Error(); // "--" ends the flags
        }
        std::string name = arg.substr(dashes);
        if (name.empty() || name[0] == '-' || name[0] == '=')
            return fail("bad flag syntax: " + arg);
        std::optional<std::string> value;
        // Split at the first equals sign, so -a=b=c sets a to b=c, and -a= sets it to empty text.
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto it = flags_.find(name);
        if (it == flags_.end()) {
            // Reached only for undeclared names, so a program can declare its own h or help flag.
            if (name == "help" || name == "h") {
                print_usage();
                return Error::make("flag: help requested");
            }
            return fail("flag provided but not defined: -" + name);
        }
        if (!value) {
            if (i + 1 >= args.size())
                return fail("flag needs an argument: -" + name);
            // The next argument is taken whatever it looks like, which lets -n -5 pass a negative
            // number.
            value = args[++i];
        }
        if (Error e = set_value(name, it->second, *value))
            return e;
    }
    return Error();
}

// Returns the text as given, for any kind of flag. The pointer refers to the stored flag, so it
// must not outlive this set.
const std::string* FlagSet::text(const std::string& name) const
{
    const auto it = flags_.find(name);
    return it != flags_.end() && it->second.set ? &it->second.value : nullptr;
}

std::optional<std::int64_t> FlagSet::integer(const std::string& name) const
{
    const auto it = flags_.find(name);
    if (it == flags_.end() || !it->second.set)
        return std::nullopt;
    return it->second.int_value;
}

std::optional<double> FlagSet::real(const std::string& name) const
{
    const auto it = flags_.find(name);
    if (it == flags_.end() || !it->second.set)
        return std::nullopt;
    return it->second.real_value;
}

} // namespace kor::app::detail
