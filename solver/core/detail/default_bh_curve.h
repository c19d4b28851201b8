// The built-in B-H curve of soft iron (H in A/m, B in T) and the vacuum
// constants of the material records, shared by fem_Material and Fem_Spline.
#pragma once

namespace corvex_detail {

// Vacuum permeability (H/m) and permittivity (F/m), as the records store them.
inline constexpr double mu0 = 1.2566370614359e-6;
inline constexpr double eps0 = 8.8541878176e-12;

inline constexpr int kDefaultBhCount = 38;
inline constexpr double kDefaultH[kDefaultBhCount] = {
    0,    27,    58,    100,   153,   185,   205,   233,   255,   285,   320,    355,   405,
    470,  555,   673,   836,   1065,  1220,  1420,  1720,  2130,  2670,  3480,   4500,  5950,
    7650, 10100, 13000, 15900, 21100, 26300, 32900, 42700, 61700, 84300, 110000, 135000};
inline constexpr double kDefaultB[kDefaultBhCount] = {
    0,    0.01, 0.025, 0.05, 0.1,  0.15, 0.2,  0.3,  0.4,  0.5,  0.6,  0.7,  0.8,
    0.9,  1.0,  1.1,   1.2,  1.3,  1.35, 1.4,  1.45, 1.5,  1.55, 1.6,  1.65, 1.7,
    1.75, 1.8,  1.85,  1.9,  1.95, 2.0,  2.05, 2.1,  2.15, 2.2,  2.25, 2.3};

} // namespace corvex_detail
