/*
 * Keeps a process-wide diagnostics switch and, independently of it, prints the time between
 * successive phase ends, read from a clock the caller supplies.
 */
#include "fem_SolverOutput.h"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

std::atomic<bool> diagnostics{true};

// The phase clock and the end of the last phase; marked from the run's own
// thread only.
fem_PhaseClock phase_clock = nullptr;
double phase_mark = 0.0;

} // namespace

void fem_set_solver_diagnostics(bool on)
{
    // Relaxed order is enough for the flag alone; it publishes no other data to the reading
    // thread.
    diagnostics.store(on, std::memory_order_relaxed);
}

bool fem_solver_diagnostics()
{
    return diagnostics.load(std::memory_order_relaxed);
}

double fem_steady_seconds()
{
    // The epoch is arbitrary, so only differences between two readings mean anything.
    const std::chrono::duration<double> since = std::chrono::steady_clock::now().time_since_epoch();
    return since.count();
}

void fem_start_phases(fem_PhaseClock clock)
{
    phase_clock = clock;
    // A null clock leaves phases off, as after fem_stop_phases.
    phase_mark = clock ? clock() : 0.0;
}

void fem_stop_phases()
{
    phase_clock = nullptr;
}

bool fem_phases_on()
{
    return phase_clock != nullptr;
}

void fem_phase_done(const char* name)
{
    if (!phase_clock)
        return;
    const double now = phase_clock();
    std::printf("phase %s: %.3f s\n", name, now - phase_mark);
    std::fflush(stdout);
    // Reuses the reading taken before printing, so phases adjoin: a start at 2.0 and ends at 5.0
    // and 9.0 print 3.000 and 4.000.
    phase_mark = now;
}
