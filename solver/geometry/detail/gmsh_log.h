// gmsh's log lines after a mesher run: gmsh 4.8 keeps them until asked, so
// they reach the host after each generation, never live during it.
#pragma once

class ISolverProgress;

namespace shapel_detail {

// Sends every line logged since the logger started to the progress
// object's log slot, or to standard output when it is null; stops logging.
// A failure to read the log is reported on standard output, never thrown.
void forward_gmsh_log(ISolverProgress* progress);

// Forwards the log once, at flush or, while gmsh is still open, when it
// goes out of scope: every exit of a mesher run hands its lines over.
class GmshLogForward {
public:
    explicit GmshLogForward(ISolverProgress* progress) : progress_(progress) {}
    GmshLogForward(const GmshLogForward&) = delete;
    GmshLogForward& operator=(const GmshLogForward&) = delete;
    ~GmshLogForward();
    void flush();

private:
    ISolverProgress* progress_;
    bool flushed_ = false;
};

} // namespace shapel_detail
