// Structured logging: one line per event with time, level, message and the
// attributes as key=value pairs ("time=... level=INFO msg=... key=value").
// A Logger is a cheap handle: `with` returns one that adds attributes.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor {

enum class LogLevel { Debug = -4, Info = 0, Warn = 4, Error = 8 };

class Logger {
public:
    using Attr = std::pair<std::string, std::string>;
    using Attrs = std::vector<Attr>;

    // The process-wide default logger, writing to standard error at Info.
    static Logger& default_logger();
    // A logger writing to sink (not owned; must outlive every copy).
    explicit Logger(std::FILE* sink, LogLevel min_level = LogLevel::Info);

    Logger with(Attrs attrs) const;
    void log(LogLevel level, std::string_view msg, const Attrs& attrs = {}) const;
    void debug(std::string_view msg, const Attrs& attrs = {}) const
    {
        log(LogLevel::Debug, msg, attrs);
    }
    void info(std::string_view msg, const Attrs& attrs = {}) const
    {
        log(LogLevel::Info, msg, attrs);
    }
    void warn(std::string_view msg, const Attrs& attrs = {}) const
    {
        log(LogLevel::Warn, msg, attrs);
    }
    void error(std::string_view msg, const Attrs& attrs = {}) const
    {
        log(LogLevel::Error, msg, attrs);
    }
    void set_level(LogLevel level);

private:
    struct Sink {
        std::FILE* file;
        LogLevel min_level;
        std::mutex mu;
    };
    std::shared_ptr<Sink> sink_;
    Attrs attrs_;
};

} // namespace kor
