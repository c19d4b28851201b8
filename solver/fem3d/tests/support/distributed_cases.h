// What the rank tests of the distributed 3-D solves share: the spread
// road's note and its agreement with rank 0's answer, the box's cells,
// the texts of saturable and temperature-dependent materials, and the
// radiation's constant.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <sstream>
#include <string>

namespace voluna_test {

inline constexpr const char* kSpreadNote = "assemble their own blocks";
// The two roads differ only in the order of floating-point sums and in
// MUMPS's pivot sequence; 1e-10 relative is far above that rounding and
// far below any assembly fault (a missing element or factor moves the
// potential at 1e-3 and more).
inline constexpr double kAgreement = 1e-10;
inline constexpr int kCells = 8;

inline constexpr double kMu0 = 1.2566370614359173e-6;
// The Stefan-Boltzmann constant the radiation takes (W/(m^2 K^4)).
inline constexpr double kStefan = 5.669e-8;

// B(H) = mu0 H + saturation (2 / pi) atan(H / knee) (T; H in A/m) at the
// table's H values, as a material's {"bh_curve": ...} item.
template <std::size_t N>
inline std::string atan_curve(double saturation, double knee, const double (&hs)[N])
{
    std::ostringstream h, b;
    h.precision(17);
    b.precision(17);
    int n = 0;
    for (const double v : hs) {
        h << (n ? ", " : "") << v;
        b << (n ? ", " : "")
          << kMu0 * v + saturation * 2.0 / std::numbers::pi * std::atan(v / knee);
        ++n;
    }
    return R"({"bh_curve": {"num": )" + std::to_string(n) + R"(, "H": [)" + h.str() +
           R"(], "B": [)" + b.str() + "]}}";
}

// B(H) = mu0 H + 1.5 (2 / pi) atan(H / 300), as a table: saturating near
// 1.5 T, so that the coax's gap (at H of several kA/m) saturates.
inline std::string saturating_curve()
{
    const double hs[] = {0,    50,   100,  200,  300, 400, 600, 800, 1000,
                         1500, 2000, 3000, 5000, 1e4, 2e4, 5e4, 1e5, 1e6};
    return atan_curve(1.5, 300.0, hs);
}

// The lines of out that start with text.
inline int count_lines(const std::string& out, const std::string& text)
{
    int n = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        n += line.rfind(text, 0) == 0 ? 1 : 0;
    return n;
}

// A conductivity sigma_0 / (1 + 0.004 (T - 293)) as the problem file's
// expression.
inline std::string warming_conductivity(double sigma_0)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"v_type": "expression", "value": ")" << sigma_0 << R"x( / (1 + 0.004 * (T - 293))"})x";
    return s.str();
}

// A material item's value as an expression in T ("mu_r" or "sigma").
inline std::string in_t(const std::string& key, const std::string& text)
{
    return "\"" + key + R"(": {"v_type": "expression", "value": ")" + text + "\"}";
}

} // namespace voluna_test
