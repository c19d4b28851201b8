// Cubic spline through sampled points, for B-H and core-loss curves and time
// tables. Kind 1 interpolates the reluctivity H/B over B, any other kind the
// second array over the first. The spline is clamped with the slopes of the
// first and last data segments and continues outside its range as a straight
// line with its end slope. The solver libraries read the members directly,
// so their order is fixed; every array is owned (new[]).
#pragma once

#include <vector>

class Fem_Matrix;

class Fem_Spline {
public:
    int count;                     // number of points n
    double* x;                     // n increasing abscissae
    double* y;                     // n ordinates
    double* slope;                 // n - 1 slope entries: [0] the first end slope, then per kind
    double* second_derivative;     // n second derivatives M, set by compute_coefficient
    double end_slope_first;        // slope of the first data segment
    double end_slope_last;         // slope of the last data segment
    int index;                     // position in the owning material's spline list
    std::vector<double> b_samples; // the second input array as given
    std::vector<double> h_samples; // the first input array as given

    Fem_Spline();
    Fem_Spline(const Fem_Spline& other); // copies every array
    ~Fem_Spline();
    Fem_Spline& operator=(const Fem_Spline& other);

    // Sets the spline through n points (first[i], second[i]) as the kind
    // says; replaces an earlier set-up. Throws for n < 2, missing arrays,
    // non-finite values or abscissae that do not increase.
    void set_function(int n, const double* first, const double* second, int kind);
    // The same with the test rules: any kind other than 1 interpolates
    // second / first over first.
    void set_function_test(int n, const double* first, const double* second, int kind);
    // The built-in curve: the default B-H table extended by three points
    // on the vacuum slope (41 points).
    void set_function(int kind);

    // Solves for the second derivatives; needs a set-up.
    void compute_coefficient();
    // Initiates the empty matrix A with the tridiagonal spline system.
    void build_matrix(Fem_Matrix* A) const;

    // Value and slope at the point at; needs compute_coefficient. A NaN
    // point gives NaN for both.
    void interpolation(double at, double* value, double* derivative) const;
    // The slope at the first and at the last point.
    double interpolation_first() const;
    double interpolation_last() const;

    // Energy density up to b (J/m^3): the integral of (H - H0) dB from the
    // first sample along the spline's curve (H = B nu(B) for kind 1, the
    // inverse of B(H) otherwise, continued as the spline is), 0 at or below
    // B0; without coefficients along the polyline of the samples. A b the
    // curve never reaches throws the data error.
    double BH_integration(double b) const;
    // Co-energy density up to h: the integral of (B - B0) dH likewise.
    double HB_integration(double h) const;

    // The input samples; an index outside them throws the range error.
    double valueB(int i) const;
    double valueH(int i) const;
};
