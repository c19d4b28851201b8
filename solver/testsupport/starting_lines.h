// The lines of a run's output that start with a prefix, in order (a
// solve's pass lines, to compare between two runs).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

inline std::vector<std::string> lines_starting(const std::string& out, const char* prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

// The tolerance of numbers printed with %e (seven digits) when two roads'
// rounding may move their last ones.
inline constexpr double kPrintedTolerance = 1e-5;

// The first difference between two runs' printed lines, or "" when they
// have the same count and words and their numbers agree to the relative
// tolerance (two roads' rounding moves a converged residual's last digits).
inline std::string printed_lines_differ(const std::vector<std::string>& a,
                                        const std::vector<std::string>& b, double relative)
{
    if (a.size() != b.size())
        return std::to_string(a.size()) + " lines against " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::istringstream in_a(a[i]), in_b(b[i]);
        std::string x, y;
        bool same = true;
        while (same) {
            const bool more_a = static_cast<bool>(in_a >> x);
            const bool more_b = static_cast<bool>(in_b >> y);
            if (!more_a || !more_b) {
                same = more_a == more_b;
                break;
            }
            if (x == y)
                continue;
            char *end_x = nullptr, *end_y = nullptr;
            const double u = std::strtod(x.c_str(), &end_x), v = std::strtod(y.c_str(), &end_y);
            same = *end_x == '\0' && *end_y == '\0' && end_x != x.c_str() && end_y != y.c_str() &&
                   std::fabs(u - v) <= relative * std::max(std::fabs(u), std::fabs(v));
        }
        if (!same)
            return "\"" + a[i] + "\" against \"" + b[i] + "\"";
    }
    return "";
}

// The same for the lines of two runs' outputs that start with prefix.
inline std::string starting_lines_differ(const std::string& a, const std::string& b,
                                         const char* prefix)
{
    return printed_lines_differ(lines_starting(a, prefix), lines_starting(b, prefix),
                                kPrintedTolerance);
}

} // namespace test_support
