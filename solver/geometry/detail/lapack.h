// The two Fortran routines of LAPACK and BLAS that the dense SVD calls.
#pragma once

extern "C" {
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
             double* work, const int* lwork, int* info);
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
}
