// The PARDISO sparse direct solver entry point (32-bit integers), as the
// solver libraries call it. Backed by UMFPACK; supports real unsymmetric
// (mtype 11) and real symmetric indefinite (mtype -2, upper triangle given)
// matrices in 1-based compressed rows with one right-hand side.
#pragma once

#include "mkl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// pt: the caller's array of 64 pointers, all null before the first phase 11;
// the factorisation state lives behind it until phase -1 releases it.
// phase 11 analysis (reads n, ia, ja), 22 numerical factorisation (reads a),
// 33 solve of A x = b (iparm[11] must be 0), -1 release.
// iparm[17] < 0 and iparm[18] < 0 on entry to phase 11 ask for the factor's
// non-zeros and the factorisation MFLOPS, written back there (iparm[17] is
// made exact by phase 22). msglvl 1 prints statistics to standard output.
// error on return: 0 success; -1 inconsistent input (arguments, unsorted or
// out-of-range indices, lower-triangle entries for mtype -2, phases out of
// order, non-finite right-hand side); -2 not enough memory; -3 the pattern is
// structurally singular (a row or column without entries); -4 zero pivot (the
// matrix is numerically singular) or a non-finite solution; -5 internal error.
void pardiso(void* pt, const MKL_INT* maxfct, const MKL_INT* mnum, const MKL_INT* mtype,
             const MKL_INT* phase, const MKL_INT* n, const void* a, const MKL_INT* ia,
             const MKL_INT* ja, MKL_INT* perm, const MKL_INT* nrhs, MKL_INT* iparm,
             const MKL_INT* msglvl, void* b, void* x, MKL_INT* error);

#ifdef __cplusplus
}
#endif
