// Single-sided amplitude spectrum of a real signal.
#pragma once

namespace KOR {

// Writes the amplitudes of harmonics 0 .. n/2 of the n samples in `input`
// into output[0 .. n/2] (the caller's array; the pointer is not changed):
// bin 0 is |mean|, every other bin is doubled, the last one included. No
// window, no detrending. Returns 0; 1 (with an "Error: " line) when n < 1,
// an array is missing or the transform cannot be set up.
int fft1d(const double* input, double*& output, int n);

} // namespace KOR
