// Text dumps of vectors and matrices, and the field of a fixed test coil.
#include "fem2d_MatrixUtil.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr char kCannotOpen[] = "can not open %s!\n";

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Prints the failure to standard output and hands back an empty handle, so a caller must test the
// result before it uses get(). Ownership moves out with the return value, and the stream closes
// when the caller's handle leaves scope.
File open_or_report(const char* path, const char* mode)
{
    File file(std::fopen(path, mode));
    if (!file)
        std::printf(kCannotOpen, path);
    return file;
}

} // namespace

// Writes the count, then one "abscissa value" pair per line. With step 0.5 the abscissas are 0,
// 0.5, 1.0 and so on. An existing file is overwritten.
void write_sampled_vector(const char* path, const double* v, int n, double step)
{
    const File file = open_or_report(path, "w");
    if (!file)
        return;
    std::fprintf(file.get(), "%d\n", n);
    for (int i = 0; i < n; ++i)
        std::fprintf(file.get(), "%f %18.15lf\n", step * i, v[i]);
}

// MATLAB counts from one, so v[0] becomes name(1, 1). There is no count line, and the assignments
// go element by element, so a longer variable of the same name in the workspace keeps its tail.
void write_matlab_vector(const char* path, const char* name, const double* v, int n)
{
    const File file = open_or_report(path, "w");
    if (!file)
        return;
    for (int i = 0; i < n; ++i)
        std::fprintf(file.get(), "%s(%d, 1) = %18.15lf;\n", name, i + 1, v[i]);
}

// This is the layout that read_vector takes back: the count, then one value per line.
void write_vector(const char* path, const double* v, int n)
{
    const File file = open_or_report(path, "w");
    if (!file)
        return;
    std::fprintf(file.get(), "%d\n", n);
    for (int i = 0; i < n; ++i)
        std::fprintf(file.get(), "%18.15lf\n", v[i]);
}

// Returns the number of values read, or -1 on failure. A count of 0 is valid and returns 0. After
// a failure part way through, v already holds the values that came before the bad one.
int read_vector(const char* path, double* v, int capacity)
{
    const File file = open_or_report(path, "r");
    if (!file)
        return -1;
    int n = 0;
    // The count is checked against capacity before the first store, so a longer file is rejected
    // as a whole instead of being cut short.
    if (std::fscanf(file.get(), "%d", &n) != 1 || n < 0 || n > capacity)
        return -1;
    for (int i = 0; i < n; ++i)
        if (std::fscanf(file.get(), "%lf\n", &v[i]) != 1)
            return -1;
    return n;
}

// Both dimensions come first, then the entries row by row. The exponent format keeps 16
// significant digits at any magnitude, unlike the fixed 15 decimals of the vector dumps.
void write_matrix(const char* path, double** m, int rows, int cols)
{
    const File file = open_or_report(path, "w");
    if (!file)
        return;
    std::fprintf(file.get(), "%d\n", rows);
    std::fprintf(file.get(), "%d\n", cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            std::fprintf(file.get(), "%18.15e\n", m[i][j]);
}

// Indices are zero-based here, unlike in write_matlab_vector. The return value is n itself, not a
// count of characters.
int print_vector(const char* name, const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        std::printf("%s(%d) = %g\n", name, i, v[i]);
    return n;
}

// Overwrites b, and a as well unless it is null, with sums over 100 point-like current elements.
// The distance to each element is a divisor, so p must not coincide with one of them.
void test_coil_field(const double* p, double* b, double* a)
{
    // Coil: 27 turns, diameters 0.022 / 0.02 m, height 0.0242 m, lower end
    // at z = 0.0095 m; 10 x 10 current elements on the mean radius. The
    // rounded constants are those of the coil's definition.
    constexpr int kDivisions = 10;
    constexpr double kTurns = 27.0, kHeight = 0.0242, kBottom = 0.0095;
    constexpr double kOuter = 0.011, kInner = 0.01, kMean = 0.0105;
    constexpr double kPi = 3.1415926535898, kTwoPi = 6.2831853071796, kHalfPi = 1.5707963267949;
    // Turns per cross-section area times the volume of one element. The height cancels, leaving 27
    // * pi * 0.021 / 100, about 0.0178, which is the wire length that one element stands for.
    const double weight =
        (kTurns / ((kOuter - kInner) * kHeight)) *
        (kPi * (kOuter * kOuter - kInner * kInner) * kHeight / (kDivisions * kDivisions));
    b[0] = b[1] = 0.0;
    if (a)
        a[0] = a[1] = 0.0;
    for (int i = 0; i < kDivisions; ++i) {
        // The 0.5 puts an element at the middle of its sector: i = 0 gives 18 degrees, not 0. The
        // height is treated alike, so j = 0 lies at 0.0095 + 0.00121 = 0.01071.
        const double theta = (i + 0.5) * kTwoPi / kDivisions;
        const double phi = theta - kHalfPi;
        for (int j = 0; j < kDivisions; ++j) {
            const double element[3] = {kMean * std::cos(theta), kMean * std::sin(theta),
                                       kBottom + (j + 0.5) * kHeight / kDivisions};
            const double rho = point_distance(p, element);
            const double f = weight * element[2] / (rho * rho * rho);
            b[0] += f * std::sin(phi);
            b[1] -= f * std::cos(phi);
            if (a) {
                a[0] += (weight / rho) * std::cos(phi);
                a[1] += (weight / rho) * std::sin(phi);
            }
        }
    }
}
