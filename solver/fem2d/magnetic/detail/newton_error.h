// The measure of a Newton pass shared by the magnetic roads: the sums of
// dx^2 and x^2 (x after the update) and the unknown of the largest dx^2,
// with the two lines each pass prints. Each road decides what 0/0 means.
#pragma once

namespace planix::magnetic {

struct NewtonError {
    double sum_dx = 0.0; // sum dx^2
    double sum_x = 0.0;  // sum x^2
    int k_max = 0;       // first unknown of the largest dx^2 (0 when n is 0)
    double dx_max = 0.0; // that dx^2
};
NewtonError newton_error(const double* dx, const double* x, int n);

// "iteration %d, error = %e" and "i_max = %d, dx_max = %e, x_max = %e"
// (x_max the square of x at k_max, 0 when n is 0).
void print_newton_error(int pass, double error, const NewtonError& r, const double* x, int n);

} // namespace planix::magnetic
