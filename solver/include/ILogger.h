// Log sink implemented by the solver host; the libraries keep the pointer
// and never free it.
#pragma once

namespace KOR {

class ILogger {
public:
    virtual void log(const char* line) = 0; // slot 0: one log line

protected:
    ILogger() = default;
    ILogger(const ILogger&) = default;
    ILogger& operator=(const ILogger&) = default;
    ~ILogger() = default;
};

} // namespace KOR
