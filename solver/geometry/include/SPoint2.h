// A parameter pair (u, v) on a surface.
#pragma once

inline namespace shapel {

class SPoint2 {
public:
    double P[2] = {0.0, 0.0};

    SPoint2() = default;
    SPoint2(double u, double v) : P{u, v} {}
    SPoint2(const SPoint2&) = default;
    SPoint2& operator=(const SPoint2&) = default;
    virtual ~SPoint2() = default;

    double x() const { return P[0]; }
    double y() const { return P[1]; }
    double& operator[](int i) { return P[i]; }
    double operator[](int i) const { return P[i]; }
};

} // namespace shapel
