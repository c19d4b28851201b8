// The solvers' diagnostics switch: the linear solvers' own statistics
// (MUMPS's ICNTL(3) and ICNTL(4) streams) and the solver front end's
// trace lines print only while it is on. On by default; a host turns it
// off for the whole process (every rank sets its own).
#pragma once

void fem_set_solver_diagnostics(bool on);
bool fem_solver_diagnostics();

// The phase lines of a run: once a host starts them, each
// fem_phase_done(name) prints "phase <name>: <seconds> s" on standard
// output, the seconds by clock from the end of the previous phase (or from
// the start), so that the lines add up to the run. Off until started and
// after fem_stop_phases(); a host starts them on one rank only.
using fem_PhaseClock = double (*)(); // seconds on a steady scale
double fem_steady_seconds();
void fem_start_phases(fem_PhaseClock clock = fem_steady_seconds);
void fem_stop_phases();
bool fem_phases_on();
void fem_phase_done(const char* name);
