// A vector of 3-D space, laid out as SPoint3.
#pragma once

#include "SPoint3.h"

#include <cmath>

// Wraps one SPoint3 and forwards component access to it; the free functions dot and crossprod
// compute new results and leave their arguments unchanged.
inline namespace shapel {

class SVector3 {
public:
    SPoint3 P;

    SVector3() = default;
    SVector3(double x, double y, double z) : P(x, y, z) {}
    // The vector from a to b.
    SVector3(const SPoint3& a, const SPoint3& b) : P(b.x() - a.x(), b.y() - a.y(), b.z() - a.z()) {}
    SVector3(const SVector3&) = default;
    SVector3& operator=(const SVector3&) = default;

    double x() const { return P[0]; }
    double y() const { return P[1]; }
    double z() const { return P[2]; }
    double& operator[](int i) { return P[i]; }
    double operator[](int i) const { return P[i]; }
    // Zero for the zero vector, so a caller that divides by it to normalise has to test it first.
    double norm() const { return std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]); }
};

inline double dot(const SVector3& a, const SVector3& b)
{
    return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}
// The order of the arguments sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), swapped it
// gives (0, 0, -1).
inline SVector3 crossprod(const SVector3& a, const SVector3& b)
{
    return SVector3(a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(),
                    a.x() * b.y() - a.y() * b.x());
}

} // namespace shapel
