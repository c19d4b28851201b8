// The settings of an iterative solve that the problem asked for, and the
// switch to them that a road makes when it solves a system iteratively
// whatever the problem asked (the dual systems). Fem_Sys's construction
// values (1000 steps, tolerance 1e-15) are below what a conjugate gradient
// reaches on a mesh in double precision; the readers never leave them on
// a problem that asks for an iterative solver.
#pragma once

class Fem_Sys;

// An iterative solver as a problem's "iterative" block starts it: the
// direct flag cleared, SSOR-CG, at most 10000 steps, tolerance 1e-12,
// GMRES restart 200. The reader then applies the block's own settings.
void fem_set_iterative_defaults(Fem_Sys& sys);

// Clears the direct flag of sys for a solve that always runs iteratively.
// Iterative settings that no reader gave (still Fem_Sys's construction
// values: the problem asked for a direct solver) become the limit and
// tolerance of fem_set_iterative_defaults; given ones stay. The solver kind
// stays: a direct kind 0 (MUMPS) reads as CG, 1 (PARDISO) as SSOR-CG.
void fem_switch_to_iterative(Fem_Sys& sys);
