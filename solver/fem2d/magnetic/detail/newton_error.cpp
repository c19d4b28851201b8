// The measure of a Newton pass and its printed lines.
#include "magnetic/detail/newton_error.h"

#include <cstdio>

namespace planix::magnetic {

NewtonError newton_error(const double* dx, const double* x, int n)
{
    NewtonError r;
    for (int k = 0; k < n; ++k) {
        const double d2 = dx[k] * dx[k];
        r.sum_dx += d2;
        r.sum_x += x[k] * x[k];
        // Strictly greater keeps the first of equal maxima: dx = (1, -3, 3) gives k_max 1, dx_max
        // 9 and sum_dx 19. A NaN never wins here but does spoil sum_dx.
        if (d2 > r.dx_max) {
            r.dx_max = d2;
            r.k_max = k;
        }
    }
    return r;
}

void print_newton_error(int pass, double error, const NewtonError& r, const double* x, int n)
{
    std::printf("iteration %d, error = %e\n", pass, error);
    // With n = 0, k_max is still 0, so the guard avoids reading x[0].
    std::printf("i_max = %d, dx_max = %e, x_max = %e\n", r.k_max, r.dx_max,
                n > 0 ? x[r.k_max] * x[r.k_max] : 0.0);
}

} // namespace planix::magnetic
