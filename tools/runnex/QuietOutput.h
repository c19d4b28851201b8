// The standard output of a quiet run: while a QuietOutput lives, every
// line written to file descriptor 1 (the libraries' prints included) goes
// through a filter thread that passes only the run's own result and error
// lines (is_own_line) to the real standard output.
#pragma once

#include <string_view>
#include <thread>

namespace runnex {

// Errors, warnings and notes (also "runnex:" lines), the completion line, and
// result lines: a name of a global quantity, an "=" and a number, and the
// boundary-element charges ("Q: ...").
bool is_own_line(std::string_view line);

class QuietOutput {
public:
    QuietOutput();
    ~QuietOutput();
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    int saved_ = -1; // the real standard output
    std::thread filter_;
};

} // namespace runnex
