// x-y tables: piecewise linear interpolation, periodic continuation by
// whole periods (computed with fmod, so a far-away abscissa costs no loop).
#include "fem_Table.h"

#include "detail/record_errors.h"
#include "detail/record_text.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Stores points in two owned arrays of equal length and evaluates them by interpolation.
// ftable_allocate sets the size, the setters fill in the points, and interpolation checks the
// table before it brings t into range and searches for its interval. Copies are deep, and
// assignment swaps with a complete copy.
constexpr const char* kNoPoints = "Table %s has no points to interpolate.";
constexpr const char* kBadPeriod =
    "Periodic table %s has the period %g; a period must be positive.";
constexpr const char* kNotIncreasing =
    "Table %s: the abscissa %g lies in no interval; the abscissae must increase.";
constexpr const char* kNegativeCount = "Table %s cannot hold %d points.";

// t moved by whole periods into [first, last]: up from below until it is at
// least first, down from above until it is at most last. fmod is exact, so
// this equals adding or subtracting the period one step at a time.
double wrap_into_period(double t, double first, double last)
{
    // interpolation has already made sure that this is positive.
    const double period = last - first;
    if (t < first) {
        // For the range 0 to 10, t = -3 leaves r = -3 and gives 0 + 10 - 3 = 7. The clamp catches
        // rounding in the sum that would step outside the range.
        const double r = std::fmod(t - first, period); // in (-period, 0]
        return r == 0.0 ? first : std::clamp(first + period + r, first, last);
    }
    // For the same range, t = 23 leaves r = fmod(13, 10) = 3 and gives 3, while t = 20 leaves 0
    // and gives last, not first.
    const double r = std::fmod(t - last, period); // in [0, period)
    return r == 0.0 ? last : std::clamp(last - period + r, first, last);
}

} // namespace

fem_Table::fem_Table() : periodic(false), name_text(nullptr), count(0), x(nullptr), y(nullptr) {}

fem_Table::fem_Table(const fem_Table& other)
    : periodic(other.periodic),
      name_text(other.name_text != nullptr ? corvex_detail::zero_filled_copy(other.name_text)
                                           : nullptr),
      count(other.count), x(corvex_detail::copied_values(other.x, other.count)),
      y(corvex_detail::copied_values(other.y, other.count))
{
}

fem_Table::~fem_Table()
{
    delete[] name_text;
    delete[] x;
    delete[] y;
}

fem_Table& fem_Table::operator=(const fem_Table& other)
{
    if (this != &other) {
        fem_Table copy(other);
        std::swap(periodic, copy.periodic);
        std::swap(name_text, copy.name_text);
        std::swap(count, copy.count);
        std::swap(x, copy.x);
        std::swap(y, copy.y);
    }
    return *this;
}

void fem_Table::ftable_allocate(int n)
{
    if (n < 0)
        corvex_detail::report_error(corvex_detail::kDataErrorType, corvex_detail::kDataErrorCode,
                                    kNegativeCount, corvex_detail::printable(name_text), n);
    // Both arrays exist before either old one is deleted, so a failed allocation keeps the points.
    // The new ones start at zero; old points are not carried over.
    auto new_x = std::make_unique<double[]>(n);
    auto new_y = std::make_unique<double[]>(n);
    delete[] x;
    delete[] y;
    x = new_x.release();
    y = new_y.release();
    count = n;
}

void fem_Table::set_name(const char* text)
{
    corvex_detail::replace_text(name_text, text);
}

void fem_Table::x_set_value(int i, double v)
{
    corvex_detail::check_index(i, count, "the abscissae of table", name_text);
    x[i] = v;
}

void fem_Table::y_set_value(int i, double v)
{
    corvex_detail::check_index(i, count, "the ordinates of table", name_text);
    y[i] = v;
}

double fem_Table::x_value(short i) const
{
    corvex_detail::check_index(i, count, "the abscissae of table", name_text);
    return x[i];
}

double fem_Table::y_value(short i) const
{
    corvex_detail::check_index(i, count, "the ordinates of table", name_text);
    return y[i];
}

double fem_Table::interpolation(double t) const
{
    using namespace corvex_detail;
    if (count <= 0)
        report_error(kDataErrorType, kDataErrorCode, kNoPoints, printable(name_text));
    const int last = count - 1;
    // Written as a negated comparison so that a NaN period is refused too. A periodic table with
    // one point has period 0 and also ends here.
    if (periodic && !(x[last] - x[0] > 0.0))
        report_error(kDataErrorType, kDataErrorCode, kBadPeriod, printable(name_text),
                     x[last] - x[0]);
    // A NaN would fail every comparison below, so it is passed through first.
    if (std::isnan(t))
        return t;
    if (t < x[0] || t > x[last]) {
        // Outside its range a table that is not periodic holds its end values.
        if (!periodic)
            return t < x[0] ? y[0] : y[last];
        t = wrap_into_period(t, x[0], x[last]);
        if (std::isnan(t))
            return t; // an infinite t has no place in the period
    }
    if (t == x[0])
        return y[0];
    // The search below uses half-open intervals, which never contain the last abscissa.
    if (t == x[last])
        return y[last];
    for (int i = 0; i < last; ++i) {
        // The weights are the distances to the opposite ends: for (0, 10) and (2, 20), t = 0.5
        // gives (0.5 * 20 + 1.5 * 10) / 2 = 12.5.
        if (x[i] <= t && t < x[i + 1])
            return ((t - x[i]) * y[i + 1] + (x[i + 1] - t) * y[i]) / (x[i + 1] - x[i]);
    }
    // A NaN abscissa between the ends can lead here. No return follows, so report_error must not
    // come back.
    report_error(kDataErrorType, kDataErrorCode, kNotIncreasing, printable(name_text), t);
}

void fem_Table::product(double f)
{
    for (int i = 0; i < count; ++i)
        y[i] *= f;
}

// Multiplies the ordinates by base to the power p, so base = 3 and p = 2 gives the factor 9;
// product takes its factor directly.
void fem_Table::scale(double base, int p)
{
    const double factor = p == 2 ? base * base : std::pow(base, p);
    for (int i = 0; i < count; ++i)
        y[i] *= factor;
}
