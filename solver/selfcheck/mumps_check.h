// The MUMPS self-test of Corvex, run by the self-check.
#pragma once

// Solves Corvex's fixed 3 x 3 system through MUMPS, echoes what it printed
// and returns true when that is the known solution line.
bool mumps_solves_known_system();
