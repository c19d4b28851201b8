// One link of a master/slave pair of points: the other point, the sign that
// ties the slave's unknown to the master's (+1 periodic, -1 anti-periodic)
// and whether mortar matching made it. Nothing is owned.
#pragma once

class fem3d_Point;

class fem3d_MatchingPoint {
public:
    double sign_ = 1.0;
    fem3d_Point* point_ = nullptr;
    bool mortar = false;

    fem3d_MatchingPoint(fem3d_Point* p, double s, bool m) : sign_(s), point_(p), mortar(m) {}

    fem3d_Point* point() const { return point_; }
    void set_masterpoint(fem3d_Point* p) { point_ = p; }
    double sign() const { return sign_; }
    void set_sign(double s) { sign_ = s; }
    bool mortar_master() const { return mortar; }
};
