// Logger: lines are formatted completely, then written under the sink's lock
// so that lines from several threads never interleave. Values that hold
// blanks, quotes, "=" or control characters are quoted.
#include "Logger.h"
#include "Rfc3339.h"

#include <chrono>

namespace kor {

namespace {

// Writes log lines of key=value pairs to a stdio stream. log() drops a message below the minimum
// level, then builds the line with append_value and writes it in one call. The stream, the level
// and the mutex sit in a shared Sink, so set_level() on one logger also affects the copies that
// with() made, while each copy has its own attributes.
const char* level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Warn:
        return "WARN";
    case LogLevel::Error:
        return "ERROR";
    }
    return "INFO";
}

void append_value(std::string_view v, std::string& out)
{
    // An empty value prints as "" so that something visible follows the "=".
    bool quote = v.empty();
    for (const char c : v)
        if (c == ' ' || c == '"' || c == '=' || static_cast<unsigned char>(c) < 0x20)
            quote = true;
    if (!quote) {
        out += v;
        return;
    }
    out += '"';
    for (const char c : v) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Tabs, carriage returns and other control characters become blanks, so a value cannot
            // break the line.
            out += ' ';
        } else {
            out += c;
        }
    }
    out += '"';
}

} // namespace

Logger& Logger::default_logger()
{
    // Built on first use, and only once even when several threads arrive together.
    static Logger logger(stderr);
    return logger;
}

Logger::Logger(std::FILE* sink, LogLevel min_level) : sink_(std::make_shared<Sink>())
{
    sink_->file = sink;
    sink_->min_level = min_level;
}

Logger Logger::with(Attrs attrs) const
{
    Logger copy = *this;
    // New attributes follow the inherited ones; a repeated key is printed twice, not replaced.
    copy.attrs_.insert(copy.attrs_.end(), attrs.begin(), attrs.end());
    return copy;
}

void Logger::set_level(LogLevel level)
{
    std::lock_guard lock(sink_->mu);
    sink_->min_level = level;
}

void Logger::log(LogLevel level, std::string_view msg, const Attrs& attrs) const
{
    {
        // The lock is released after the level check, so other threads are not held up while this
        // line is formatted.
        std::lock_guard lock(sink_->mu);
        if (level < sink_->min_level)
            return;
    }
    std::string line = "time=" + format_rfc3339(std::chrono::system_clock::now());
    line += " level=";
    line += level_name(level);
    line += " msg=";
    append_value(msg, line);
    for (const Attrs* list : {&attrs_, &attrs})
        for (const Attr& a : *list) {
            line += ' ';
            line += a.first;
            line += '=';
            append_value(a.second, line);
        }
    line += '\n';
    std::lock_guard lock(sink_->mu);
    std::fwrite(line.data(), 1, line.size(), sink_->file);
    std::fflush(sink_->file);
}

} // namespace kor
