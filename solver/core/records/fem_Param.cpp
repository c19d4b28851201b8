// Problem parameters: sampling of the range (linear, logarithmic or from a
// table of values). A new sample array is built completely before it
// replaces the old one, so a refused request leaves the parameter as it was.
#include "fem_Param.h"

#include "detail/record_errors.h"
#include "detail/record_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Holds a parameter's range, its samples and a pointer to the value it drives. sampling picks one
// of three ways to fill a new array and then sets n_samples and stored_samples together; both
// resampling methods change n_samples first and then call it. The name and the sample array are
// owned and deep-copied, while value_ptr is shared by copies.
constexpr const char* kEqualSpaced = "equal-spaced";
constexpr const char* kEqualSpacedLog = "equal-spaced (log)";
constexpr const char* kTable = "table";
constexpr const char* kUnknownType =
    "Warning: The type %s is not defined, set as uniform by default!\n";
constexpr const char* kBadInput = "The input is problematic!\n";
constexpr const char* kNoDrivenValue = "Parameter %s drives no value.";

// Exponents and lower bounds below this count as zero in the log sampling.
constexpr double kLogFloor = 1e-12;

// Only a is tested for null; b must be a real string, as the constants passed here are.
bool same_text(const char* a, const char* b)
{
    return a != nullptr && std::strcmp(a, b) == 0;
}

std::unique_ptr<double[]> equal_spaced(double lo, double hi, int n)
{
    auto values = std::make_unique<double[]>(n);
    // Both ends are included: lo = 0, hi = 10, n = 5 gives the step 2.5 and the samples 0, 2.5, 5,
    // 7.5, 10. A single sample would divide by zero, so it takes step 0 and lands on lo.
    const double step = n > 1 ? (hi - lo) / (n - 1) : 0.0;
    for (int i = 0; i < n; ++i)
        values[i] = lo + i * step;
    return values;
}

// Samples 10^(b + i c) from b = log10(lo) (0 when lo is below the floor) to
// log10(hi); a sample whose exponent is below the floor is 0.
std::unique_ptr<double[]> log_spaced(double lo, double hi, int n)
{
    auto values = std::make_unique<double[]>(n);
    const double b = lo < kLogFloor ? 0.0 : std::log10(lo);
    // With lo = 10, hi = 1000 and n = 3, b is 1 and c is (3 - 1) / 2 = 1, so the samples are 10,
    // 100 and 1000.
    const double c = n > 1 ? (std::log10(hi) - b) / (n - 1) : 0.0;
    for (int i = 0; i < n; ++i) {
        const double exponent = b + i * c;
        values[i] = exponent < kLogFloor ? 0.0 : std::pow(10.0, exponent);
    }
    return values;
}

} // namespace

fem_Param::fem_Param()
    : id(-1), is_bound(false), value_ptr(nullptr), param_aux{}, name_text(nullptr), range_min(0.0),
      range_max(0.0), n_samples(0), samples(nullptr)
{
}

// The copy drives the same value as the original, since value_ptr is copied as a pointer.
// stored_samples becomes 0 when there is no array to copy, so the count matches what the copy
// holds.
fem_Param::fem_Param(const fem_Param& other)
    : id(other.id), is_bound(other.is_bound), value_ptr(other.value_ptr), param_aux{},
      name_text(other.name_text != nullptr ? corvex_detail::zero_filled_copy(other.name_text)
                                           : nullptr),
      range_min(other.range_min), range_max(other.range_max), n_samples(other.n_samples),
      samples(corvex_detail::copied_values(other.samples, other.stored_samples)),
      stored_samples(other.samples != nullptr ? other.stored_samples : 0)
{
    std::memcpy(param_aux, other.param_aux, sizeof param_aux);
}

fem_Param::~fem_Param()
{
    delete[] name_text;
    delete[] samples;
}

fem_Param& fem_Param::operator=(const fem_Param& other)
{
    if (this != &other) {
        // Everything that can fail happens while this copy is built. After the swaps it holds the
        // old name and samples, and its destructor frees them.
        fem_Param copy(other);
        std::swap(id, copy.id);
        std::swap(is_bound, copy.is_bound);
        std::swap(value_ptr, copy.value_ptr);
        std::memcpy(param_aux, copy.param_aux, sizeof param_aux);
        std::swap(name_text, copy.name_text);
        std::swap(range_min, copy.range_min);
        std::swap(range_max, copy.range_max);
        std::swap(n_samples, copy.n_samples);
        std::swap(samples, copy.samples);
        std::swap(stored_samples, copy.stored_samples);
    }
    return *this;
}

void fem_Param::set_name(const char* text)
{
    corvex_detail::replace_text(name_text, text);
}

double fem_Param::sample(int i) const
{
    // n_samples may differ from the length of the array, so the smaller count is the limit: with
    // n_samples = 10 and 5 stored values it is 5.
    corvex_detail::check_index(i, std::min(n_samples, stored_samples), "the samples of parameter",
                               name_text);
    return samples[i];
}

double fem_Param::param() const
{
    // The dereference below relies on report_error not returning.
    if (value_ptr == nullptr)
        corvex_detail::report_error(corvex_detail::kDataErrorType, corvex_detail::kDataErrorCode,
                                    kNoDrivenValue, corvex_detail::printable(name_text));
    return *value_ptr;
}

void fem_Param::sampling(const char* type, const double* values, int n)
{
    const bool log_type = same_text(type, kEqualSpacedLog);
    const bool table_type = same_text(type, kTable);
    // An unknown or null type only prints a warning; the request goes on as equal-spaced.
    if (!log_type && !table_type && !same_text(type, kEqualSpaced))
        std::printf(kUnknownType, type != nullptr ? type : "(null)");

    // Only a table takes its length from n; the other types use the current n_samples and ignore
    // both values and n.
    const int count = table_type ? n : n_samples;
    if ((table_type && values == nullptr) || count < 0) {
        std::printf("%s", kBadInput);
        return;
    }
    std::unique_ptr<double[]> fresh;
    if (table_type) {
        fresh = std::make_unique<double[]>(count);
        std::copy(values, values + count, fresh.get());
    } else if (log_type) {
        fresh = log_spaced(range_min, range_max, count);
    } else {
        fresh = equal_spaced(range_min, range_max, count);
    }
    delete[] samples;
    samples = fresh.release();
    n_samples = count;
    stored_samples = count;
}

// Multiplies the number of points over the same range and samples it equally spaced, whatever type
// was used before. Going from 5 to 10 points on 0 to 10 changes the step from 2.5 to 10/9, so the
// old points are mostly not kept.
void fem_Param::resampling(int k)
{
    n_samples *= k;
    sampling(kEqualSpaced, nullptr, 0);
}

void fem_Param::resampling_with_different_nr_samples(int n)
{
    // Must be set before the call, because sampling reads the count from n_samples for this type.
    n_samples = n;
    sampling(kEqualSpaced, nullptr, 0);
}
