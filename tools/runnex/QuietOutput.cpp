/*
 * Puts a pipe in place of file descriptor 1 and lets one thread read its other end, cut the bytes
 * into lines and forward those that is_own_line accepts to a saved copy of the old descriptor; the
 * rest is dropped. The constructor builds this chain and the destructor takes it down. The thread
 * stops at the pipe's end of file, so descriptor 1 must be restored before the join, and the saved
 * copy must stay open until after it.
 */
#include "QuietOutput.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace runnex {

namespace {

constexpr std::string_view kDoneLine = "The solving process is done.";
// The boundary-element solve's charges by panel, its only report of them.
constexpr std::string_view kChargeLine = "Q: ";
// Compared with lowered text, so these entries and the quantities below must be in lower case; the
// two line starts above are matched with their case as written.
constexpr std::array<std::string_view, 5> kErrorStarts = {"error", "warning",
                                                          "note:", "runnex:", "exception"};
constexpr std::array<std::string_view, 9> kQuantities = {
    "energy",     "torque",       "force",      "loss",   "capacitance",
    "inductance", "flux linkage", "resistance", "voltage"};

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void write_all(int fd, const char* data, std::size_t size)
{
    // write may take fewer bytes than it was given, so the loop goes on from where it stopped.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue; // a cancel signal arrived
        if (n < 0)
            return; // the real output is gone: nothing left to tell
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Reads the pipe until every writer has closed it, passing own lines on.
void filter_lines(int from, int to)
{
    // Holds the unfinished line between reads: "ener" and then "gy = 3\n" are judged together as
    // one line.
    std::string pending;
    char buffer[4096];
    const auto pass = [&](std::string_view line) {
        if (is_own_line(line)) {
            write_all(to, line.data(), line.size());
            write_all(to, "\n", 1);
        }
    };
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue; // a cancel signal arrived: the run goes on to its end
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1)
            pass(std::string_view(pending).substr(start, end - start));
        pending.erase(0, start);
    }
    // A last line without a newline is judged too, and gains one when passed on.
    if (!pending.empty())
        pass(pending);
    ::close(from);
}

} // namespace

bool is_own_line(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    // Only this copy of the view loses its indentation; the caller writes the line out with it.
    line.remove_prefix(first);
    if (line.starts_with(kDoneLine) || line.starts_with(kChargeLine))
        return true;
    const std::string text = lowered(line);
    for (const std::string_view start : kErrorStarts)
        if (text.starts_with(start))
            return true;
    // A banner of stars is a trace, whatever it names.
    if (line.front() == '*')
        return false;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    const std::size_t value = text.find_first_not_of(" \t", equals + 1);
    if (value == std::string::npos || !(std::isdigit(static_cast<unsigned char>(text[value])) ||
                                        text[value] == '-' || text[value] == '+'))
        return false;
    // "Magnetic energy = 3" passes: the name starts at 9, before the "=" at 16. A name that is
    // absent gives npos, which is never below equals.
    for (const std::string_view quantity : kQuantities)
        if (text.find(quantity) < equals)
            return true;
    return false;
}

QuietOutput::QuietOutput()
{
    // Text buffered before the redirection goes to the real output unfiltered.
    std::fflush(stdout);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make the pipe of the quiet output");
    saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ < 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        // A constructor that throws gets no destructor call, so the descriptors are closed here.
        if (saved_ >= 0)
            ::close(saved_);
        throw std::runtime_error("cannot redirect the standard output of a quiet run");
    }
    ::close(ends[1]);
    filter_ = std::thread(filter_lines, ends[0], saved_);
}

QuietOutput::~QuietOutput()
{
    // Must come before the dup2: text still buffered would otherwise reach the real output without
    // passing the filter.
    std::fflush(stdout);
    // Standard output back on its own file: the pipe's last writer closes.
    ::dup2(saved_, STDOUT_FILENO);
    filter_.join();
    ::close(saved_);
}

} // namespace runnex
