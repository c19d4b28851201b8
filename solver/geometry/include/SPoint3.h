// A point of 3-D space (the geometry library's coordinate triple).
#pragma once

inline namespace shapel {

class SPoint3 {
public:
    double P[3] = {0.0, 0.0, 0.0};

    SPoint3() = default;
    SPoint3(double x, double y, double z) : P{x, y, z} {}
    SPoint3(const SPoint3&) = default;
    SPoint3& operator=(const SPoint3&) = default;
    virtual ~SPoint3() = default;

    double x() const { return P[0]; }
    double y() const { return P[1]; }
    double z() const { return P[2]; }
    double& operator[](int i) { return P[i]; }
    double operator[](int i) const { return P[i]; }
};

} // namespace shapel
