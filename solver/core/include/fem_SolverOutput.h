// The solvers' diagnostics switch: the linear solvers' own statistics
// (MUMPS's ICNTL(3) and ICNTL(4) streams) and the solver front end's
// trace lines print only while it is on. On by default; a host turns it
// off for the whole process (every rank sets its own).
#pragma once

void fem_set_solver_diagnostics(bool on);
bool fem_solver_diagnostics();
