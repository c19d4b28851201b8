// A command-line flag parser with the usual single-program rules: "-name"
// or "--name", the value after "=" or as the next argument, parsing stops
// at the first non-flag or after "--". Integer flags accept base prefixes
// (0x, 0o, 0b, leading 0). Errors are printed with the usage to a stream.
#pragma once

#include "Error.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kor::app::detail {

class FlagSet {
public:
    enum class Kind { Text, Integer, Real };

    FlagSet(std::string name, std::FILE* output) : name_(std::move(name)), output_(output) {}
    void declare(const std::string& name, Kind kind, const std::string& usage);
    // Parses args; on failure prints the message and the usage.
    Error parse(const std::vector<std::string>& args);

    // Values of the flags given (the last one wins).
    const std::string* text(const std::string& name) const;
    std::optional<std::int64_t> integer(const std::string& name) const;
    std::optional<double> real(const std::string& name) const;

private:
    struct Flag {
        Kind kind;
        std::string usage;
        std::string value;
        bool set = false;
        std::int64_t int_value = 0;
        double real_value = 0;
    };
    Error fail(const std::string& message);
    Error set_value(const std::string& name, Flag& flag, const std::string& value);
    void print_usage() const;

    std::string name_;
    std::FILE* output_;
    std::map<std::string, Flag> flags_;
};

} // namespace kor::app::detail
