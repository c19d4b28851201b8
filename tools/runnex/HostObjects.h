// The host objects runnex hands to the solver library: a progress object
// that prints "[progress] ..." lines (or, for a quiet run, one that prints
// nothing), a context, a cancel flag set by SIGINT and SIGTERM, and a
// logger that prints "[log] ..." lines. The library keeps pointers to them
// for the run and never frees them.
#pragma once

#include "ILogger.h"
#include "ISolverContext.h"
#include "ISolverProgress.h"

#include <cstdio>

namespace runnex {

// Installs SIGINT and SIGTERM handlers that set the cancel flag.
void install_cancel_handlers();
// True once SIGINT or SIGTERM arrived; the signal number, or 0.
bool cancel_requested();
int cancel_signal();

class HostContext final : public ISolverContext {};

// Position lines are printed only when the position moves by at least
// kPositionStep or reaches either end of the range; iteration lines name
// the residual (a non-finite one is printed as "not finite").
class HostProgress final : public ISolverProgress {
public:
    static constexpr int kPositionStep = 5;

    explicit HostProgress(std::FILE* out) : out_(out) {}

    void setMessage(const char* text) override;
    void step() override {}
    bool isCanceled() override { return cancel_requested(); }
    void setRangeMaximum(int maximum) override { maximum_ = maximum; }
    void setRangeMinimum(int minimum) override { minimum_ = minimum; }
    void setPosition(int position) override;
    void setStatusText(const char* text) override;
    void logText(const char* text) override;
    void iterationInfo(int iteration, double residual) override;

private:
    std::FILE* out_;
    int minimum_ = 0;
    int maximum_ = 100;
    int last_printed_ = -1;
    bool printed_any_ = false;
};

// The progress of a quiet run: it prints nothing and answers only the
// cancel query, so that the library stops at its checkpoints as it does
// for a run that prints.
class QuietProgress final : public ISolverProgress {
public:
    void setMessage(const char*) override {}
    void step() override {}
    bool isCanceled() override { return cancel_requested(); }
    void setRangeMaximum(int) override {}
    void setRangeMinimum(int) override {}
    void setPosition(int) override {}
    void setStatusText(const char*) override {}
    void logText(const char*) override {}
    void iterationInfo(int, double) override {}
};

class HostLogger final : public KOR::ILogger {
public:
    explicit HostLogger(std::FILE* out) : out_(out) {}
    void log(const char* line) override;

private:
    std::FILE* out_;
};

} // namespace runnex
