// A vector of space with the layout of fem_Point3 (id, x, y, z). Plain value
// record shared by the solver libraries; nothing is owned.
#pragma once

class fem_Vector3 {
public:
    int id = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    fem_Vector3() = default;
    fem_Vector3(int id_, double x_, double y_, double z_) : id(id_), x(x_), y(y_), z(z_) {}
    fem_Vector3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    void set_vector(double x_, double y_, double z_)
    {
        x = x_;
        y = y_;
        z = z_;
    }
    double vx() const { return x; }
    double vy() const { return y; }
    double vz() const { return z; }
    // Prints " Vector : vx: ..., vy: ..., vz: ..." on standard output.
    void info() const;
};
