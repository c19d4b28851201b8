// Amplitude spectrum over FFTW's real-to-complex transform, planned afresh
// on every call with FFTW_ESTIMATE (which leaves the input untouched).
#include "fft1d.h"

#include <fftw3.h>

#include <cmath>
#include <cstdio>

namespace KOR {

namespace {

constexpr const char* kBadArguments = "Error: fft1d: %d samples, input %p, output %p\n";
constexpr const char* kNoTransform = "Error: fft1d: cannot set up a transform of %d samples\n";

// FFTW's work array and plan, released in reverse order on every path.
class Transform {
public:
    Transform(const double* input, int n)
        : bins_(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1))))
    {
        // The r2c transform never writes its input; FFTW's signature is not const.
        if (bins_ != nullptr)
            plan_ = fftw_plan_dft_r2c_1d(n, const_cast<double*>(input), bins_, FFTW_ESTIMATE);
    }
    ~Transform()
    {
        if (plan_ != nullptr)
            fftw_destroy_plan(plan_);
        fftw_free(bins_);
    }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    bool ready() const { return plan_ != nullptr; }
    void execute() { fftw_execute(plan_); }
    const fftw_complex& bin(int k) const { return bins_[k]; }

private:
    fftw_complex* bins_;
    fftw_plan plan_ = nullptr;
};

} // namespace

int fft1d(const double* input, double*& output, int n)
{
    if (n < 1 || input == nullptr || output == nullptr) {
        std::printf(kBadArguments, n, static_cast<const void*>(input),
                    static_cast<const void*>(output));
        return 1;
    }
    Transform transform(input, n);
    if (!transform.ready()) {
        std::printf(kNoTransform, n);
        return 1;
    }
    transform.execute();
    const int bins = n / 2 + 1;
    for (int k = 0; k < bins; ++k) {
        const double amplitude = std::hypot(transform.bin(k)[0], transform.bin(k)[1]) / n;
        output[k] = k == 0 ? amplitude : 2.0 * amplitude;
    }
    return 0;
}

} // namespace KOR
