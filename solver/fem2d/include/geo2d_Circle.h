// A circular edge of the 2-D geometry model. The circle owns its `center`,
// made by calculate_center from three of its mesh nodes; a copy gets a centre
// of its own, a move takes the source's.
#pragma once

#include "geo2d_Edge.h"

class fem_Point2;

class geo2d_Circle : public geo2d_Edge {
public:
    fem_Point2* center = nullptr; // owned; null until calculate_center
    double radius = 0.0;          // valid after calculate_center

    geo2d_Circle();
    geo2d_Circle(const geo2d_Circle& c);
    geo2d_Circle(geo2d_Circle&& c) noexcept;
    geo2d_Circle& operator=(const geo2d_Circle& c);
    geo2d_Circle& operator=(geo2d_Circle&& c) noexcept;
    ~geo2d_Circle() override;

    // Centre and radius of the circle through the nodes at 0, n/4 and n/2
    // (n nodes in the order the geometry library listed them; 0, 1, 2 when
    // n is 3). Returns 1, leaving centre and radius unchanged, when there are
    // fewer than three nodes or the samples do not span a circle; else 0.
    int calculate_center();
};
