// An axis-aligned box of 3-D space. The empty box has its minimum corner at
// the largest finite double and its maximum corner at its negative, so that
// adding any point makes it that point.
#pragma once

#include "SPoint3.h"

#include <limits>

inline namespace shapel {

class SBoundingBox3d {
public:
    static constexpr double kHuge = std::numeric_limits<double>::max();

    SPoint3 MinPt{kHuge, kHuge, kHuge};
    SPoint3 MaxPt{-kHuge, -kHuge, -kHuge};

    SBoundingBox3d() = default;
    SBoundingBox3d(const SPoint3& lo, const SPoint3& hi) : MinPt(lo), MaxPt(hi) {}

    // Lowers each minimum component above the point's, raises each maximum below it.
    void operator+=(const SPoint3& p)
    {
        for (int i = 0; i < 3; ++i) {
            if (p[i] < MinPt[i])
                MinPt[i] = p[i];
            if (p[i] > MaxPt[i])
                MaxPt[i] = p[i];
        }
    }
    // Adds both corners of the other box.
    void operator+=(const SBoundingBox3d& box)
    {
        *this += box.MinPt;
        *this += box.MaxPt;
    }
    bool empty() const { return MinPt[0] > MaxPt[0] || MinPt[1] > MaxPt[1] || MinPt[2] > MaxPt[2]; }
    SPoint3 min() const { return MinPt; }
    SPoint3 max() const { return MaxPt; }
};

} // namespace shapel
