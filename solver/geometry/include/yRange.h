// A closed range [low, high]: the parameter range of a curve or of one
// surface direction.
#pragma once

inline namespace shapel {

template <class T> class yRange {
public:
    T a{};
    T b{};

    yRange() = default;
    yRange(T low, T high) : a(low), b(high) {}

    T low() const { return a; }
    T high() const { return b; }
};

} // namespace shapel
