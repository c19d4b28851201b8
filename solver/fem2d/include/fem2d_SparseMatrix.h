// A compressed-row matrix view with conjugate-gradient solvers. The record
// does not own its arrays: row_start (n + 1 offsets), column and value
// belong to the caller.
#pragma once

class fem2d_SparseMatrix {
public:
    int n = 0;
    int* row_start = nullptr;
    int* column = nullptr;
    double* value = nullptr;

    // y = A x.
    void multiply(const double* x, double* y) const;
    // Conjugate gradients from the start x until |r| < tolerance or
    // max_iterations steps; returns the number of steps taken.
    int cg_solve(double* x, const double* b, int max_iterations, double tolerance) const;
    // The same on A A x = A b.
    int cg_normal_solve(double* x, const double* b, int max_iterations, double tolerance) const;
};
