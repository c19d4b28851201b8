// A numbered point of the plane. Plain value record shared by the solver
// libraries: the 2-D mesh point derives from it, so the member order (id, x,
// y) is fixed.
#pragma once

class fem_Point2 {
public:
    int id = 0;
    double x = 0.0;
    double y = 0.0;

    fem_Point2() = default;
    fem_Point2(int id_, double x_, double y_) : id(id_), x(x_), y(y_) {}

    void set_coor(double x_, double y_)
    {
        x = x_;
        y = y_;
    }
};
