// A vector of the plane: the point record's members with id 0.
#pragma once

#include "fem_Point2.h"

class fem_Vector2 : public fem_Point2 {
public:
    fem_Vector2() = default;
    fem_Vector2(double x_, double y_) : fem_Point2(0, x_, y_) {}

    void set_vector(double x_, double y_) { set_coor(x_, y_); }
};
