// runnex's host objects. Library texts often end with a line end of their
// own; it is dropped so that every host line is one line.
#include "HostObjects.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace runnex {

namespace {

// A signal handler may portably write only such a type. Nothing resets it, so a cancel request
// stays in force.
volatile std::sig_atomic_t g_cancel_signal = 0;

extern "C" void on_cancel_signal(int signal_number)
{
    g_cancel_signal = signal_number;
}

std::string one_line(const char* text)
{
    std::string line = text ? text : "";
    // Removes every trailing line end, so "done\r\n" becomes "done"; line ends inside the text
    // stay. A null text gives an empty line.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

} // namespace

void install_cancel_handlers()
{
    // The braces zero sa_flags, so SA_RESTART is off and a blocking call may return early with
    // EINTR.
    struct sigaction action {};
    action.sa_handler = on_cancel_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool cancel_requested()
{
    return g_cancel_signal != 0;
}

int cancel_signal()
{
    return g_cancel_signal;
}

void HostProgress::setMessage(const char* text)
{
    std::fprintf(out_, "[progress] %s\n", one_line(text).c_str());
}

void HostProgress::setPosition(int position)
{
    // Values beyond the range count as an end too.
    const bool at_end = position <= minimum_ || position >= maximum_;
    if (printed_any_ && position == last_printed_)
        return;
    // After 40, a 43 is skipped and a 45 printed. printed_any_ is needed because last_printed_
    // starts at -1: a first position of 2 would otherwise be only 3 away and be dropped.
    if (printed_any_ && !at_end && std::abs(position - last_printed_) < kPositionStep)
        return;
    printed_any_ = true;
    last_printed_ = position;
    std::fprintf(out_, "[progress] position %d\n", position);
}

void HostProgress::setStatusText(const char* text)
{
    std::fprintf(out_, "[progress] status: %s\n", one_line(text).c_str());
}

void HostProgress::logText(const char* text)
{
    std::fprintf(out_, "[progress] %s\n", one_line(text).c_str());
}

void HostProgress::iterationInfo(int iteration, double residual)
{
    if (std::isfinite(residual))
        std::fprintf(out_, "[progress] iteration %d, residual %.6e\n", iteration, residual);
    else
        std::fprintf(out_, "[progress] iteration %d, residual not finite\n", iteration);
}

void HostLogger::log(const char* line)
{
    std::fprintf(out_, "[log] %s\n", one_line(line).c_str());
}

} // namespace runnex
