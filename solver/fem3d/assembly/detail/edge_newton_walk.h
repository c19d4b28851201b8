// The reluctivity of a nonlinear tetrahedron at its flux density, as the
// nonlinear edge assembly takes it and the distributed Newton passes pack
// it: B at the element's centre from the mapped edge values (|curl A| /
// s^2, the r.m.s. of both parts for a harmonic field), nu and dnu/dB from
// the material's curve, and the Newton coefficient c2 = (dnu/dB) / (nu^2 B
// s^3), 0 at B = 0. The walk prints the assembly's trace lines.
#pragma once

class fem3d_Element;

namespace voluna::detail {

struct EdgeNewtonPoint {
    double nu; // reluctivity (SI)
    double c2; // the Newton term's coefficient
};

class EdgeNewtonWalk {
public:
    // curve: the material's B-H curve index; scale: the mesh's length scale.
    EdgeNewtonWalk(int curve, double scale) : curve_(curve), scale_(scale) {}

    // The point of el (a tetrahedron of a nonlinear domain whose material
    // has the curve) at the edge values b (and the harmonic part x, or
    // null); stores B on el. Throws yException3D when the curve gives no
    // positive finite reluctivity.
    EdgeNewtonPoint point(fem3d_Element* el, const double* b, const double* x);
    int evaluated() const { return evaluated_; }
    // The line of the largest flux density met.
    void print_summary() const;

private:
    int curve_;
    double scale_;
    int evaluated_ = 0;
    double max_b_ = 0.0, max_h_ = 0.0, max_quality_ = 0.0;
    int max_domain_ = 0, max_id_ = 0;
};

} // namespace voluna::detail
