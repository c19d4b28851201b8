// runnex's host objects on their own: the printed lines, the position
// throttle and the cancel flag.
#include "HostObjects.h"
#include "QuietOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

// Runs fill on an object writing to a temporary file; returns the text.
template <typename Fill> std::string printed(Fill fill)
{
    // tmpfile opens the stream for both writing and reading and deletes the file once it is
    // closed, so one handle serves fill and the read-back and nothing is left on disk.
    std::FILE* f = std::tmpfile();
    fill(f);
    // An update stream needs a reposition between its last write and its first read; this also
    // takes the reading back to the first byte.
    std::rewind(f);
    std::string text;
    char buffer[512];
    // A line of more than 511 characters arrives in pieces, which the appending joins again.
    while (std::fgets(buffer, sizeof buffer, f))
        text += buffer;
    std::fclose(f);
    return text;
}

} // namespace

// Over the range 0 to 100 a position shows once it is 5 past the last one shown: after 0, the
// values 1, 2 and 4 are dropped and 5 shows; 6 and 9 are dropped and 10 shows. 99 is only 2 past
// 97 and is dropped, while 100 shows as the end of the range although it is only 3 past. A
// repeated 0, 10 or 100 adds no second line.
TEST(HostProgress, PositionsAreThrottledButEndsAlwaysShow)
{
    const std::string text = printed([](std::FILE* f) {
        runnex::HostProgress p(f);
        p.setRangeMinimum(0);
        p.setRangeMaximum(100);
        for (const int position : {0, 0, 1, 2, 4, 5, 6, 9, 10, 10, 97, 99, 100, 100})
            p.setPosition(position);
    });
    EXPECT_EQ(text, "[progress] position 0\n[progress] position 5\n[progress] position 10\n"
                    "[progress] position 97\n[progress] position 100\n");
}

// A message that brings its own newline gets no second one, and the texts without one are still
// ended.
TEST(HostProgress, LinesNameTheirKindAndTheResidual)
{
    const std::string text = printed([](std::FILE* f) {
        runnex::HostProgress p(f);
        p.setMessage("Solving matrix equation(num_dof = 33) ...\n");
        p.setStatusText("Saving current solutions ...");
        p.logText("Time used: 0.125");
        p.iterationInfo(3, 1.5e-7);
        // NaN and infinity must both come out as the same words, not as printf's spelling of them.
        p.iterationInfo(4, std::nan(""));
        p.iterationInfo(5, INFINITY);
    });
    EXPECT_EQ(text, "[progress] Solving matrix equation(num_dof = 33) ...\n"
                    "[progress] status: Saving current solutions ...\n"
                    "[progress] Time used: 0.125\n"
                    "[progress] iteration 3, residual 1.500000e-07\n"
                    "[progress] iteration 4, residual not finite\n"
                    "[progress] iteration 5, residual not finite\n");
    EXPECT_EQ(text.find("nan"), std::string::npos);
}

TEST(HostLogger, OneLinePerCall)
{
    const std::string text = printed([](std::FILE* f) {
        runnex::HostLogger logger(f);
        logger.log("FEMSOLVER2D parser done\n");
        logger.log("runFem2d");
        // A null message still gives a line, the prefix with nothing after it.
        logger.log(nullptr);
    });
    EXPECT_EQ(text, "[log] FEMSOLVER2D parser done\n[log] runFem2d\n[log] \n");
}

TEST(HostCancel, TurnsTrueAfterSigterm)
{
    // The handlers must be in place before the raise below, since SIGTERM's default action would
    // end the whole test program.
    runnex::install_cancel_handlers();
    runnex::HostProgress p(stdout);
    EXPECT_FALSE(p.isCanceled());
    // raise returns only after the handler has run, so the flag can be checked at once without
    // waiting.
    std::raise(SIGTERM);
    EXPECT_TRUE(p.isCanceled());
    EXPECT_EQ(runnex::cancel_signal(), SIGTERM);
}

// The rejected lines include near misses: "totalQ:" against "Q:", and "energy" without a value of
// its own.
TEST(QuietOutput, PassesResultWarningAndErrorLinesOnly)
{
    struct Case {
        const char* line;
        bool own;
    };
    const Case cases[] = {
        {" energy = 2.213547e-11 J", true},
        {"  1 gap vacuum: energy = 2.213547e-11 J, diff_energy = 4.7e-27 J", true},
        {" energy in vacuum = 2.213547e-11 J/m", true},
        {"Torque = -1.5e-3 N m", true},
        {" voltage of conductor I (domain 1) = 1.234e-03 V/m, time=1.0e-04", true},
        {"The solving process is done.", true},
        {"Error: the linear solve failed", true},
        {"  Warning: the length of mu_r should be 1,3 or 9!", true},
        {"warning: no problem is indicated.", true},
        {"runnex: 2 processes: rank 0 reads", true},
        {"Note: the iterative solvers run on rank 0 alone", true},
        {"Q: 5.544831e-11, 0.000000e+00, 0.000000e+00, total: 5.544831e-11", true},
        {"totalQ: 5.544831e-11", false},
        {"********The flux is 0.000000e+00************** type = _one_f_energy_error", false},
        {"reading domain", false},
        {"Solving matrix equation(num_dof = 11) ...", false},
        {" INFOG(1)                                       =               0", false},
        {"fem_MSolver::Mumpsolver1360", false},
        {"energy integration", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runnex::is_own_line(c.line), c.own) << c.line;
}
