// A numbered point of space. Plain value record shared by the solver
// libraries, which read id, x, y and z inline; nothing is owned.
#pragma once

class fem_Point3 {
public:
    int id = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    fem_Point3() = default;
    fem_Point3(int id_, double x_, double y_, double z_) : id(id_), x(x_), y(y_), z(z_) {}

    void set_coor(double x_, double y_, double z_)
    {
        x = x_;
        y = y_;
        z = z_;
    }
    void set_id(int id_) { id = id_; }
    // Prints " Point[id]: x: ..., y: ..., z: ..." on standard output.
    void info() const;
};
