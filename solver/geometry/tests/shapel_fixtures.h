// Test-only entity classes (a vertex at given coordinates, a straight
// curve between two vertices, a flat surface) and small hand-built models
// with known topology. Every fixture model is registered. No test framework
// here: the benchmarks build their models with it too.
#pragma once

#include "GEdge.h"
#include "GFace.h"
#include "GModel.h"
#include "GRegion.h"
#include "GVertex.h"

#include <array>
#include <vector>

namespace shapel_test {

class TestVertex : public GVertex {
public:
    TestVertex(GModel* m, int tag, double x, double y, double z) : GVertex(m, tag), p_{x, y, z} {}
    GPoint point() const override { return GPoint(p_[0], p_[1], p_[2], this); }
    double x() const override { return p_[0]; }
    double y() const override { return p_[1]; }
    double z() const override { return p_[2]; }

private:
    double p_[3];
};

// Straight curve from its begin to its end vertex, parameter 0 .. 1.
class TestEdge : public GEdge {
public:
    TestEdge(GModel* m, int tag, GVertex* a, GVertex* b, bool degenerate = false);
    yRange<double> parBounds(int) const override { return yRange<double>(0.0, 1.0); }
    GPoint point(double t) const override;
    GeomType geomType() const override { return Line; }
    bool degenerate(int) const override { return degenerate_; }
    bool isSeam(const GFace*) const override { return seam_; }
    void setSeam(bool s) { seam_ = s; }

private:
    bool degenerate_;
    bool seam_ = false;
};

class TestFace : public GFace {
public:
    using GFace::GFace;
    GPoint point(double u, double v) const override { return GPoint(u, v, 0.0, this, u, v); }
    GeomType geomType() const override { return Plane; }
};

// Adds a surface with the curves and signs, registering it with each curve.
GFace* add_face(GModel& m, int tag, const std::vector<std::pair<int, int>>& signedCurves);

// Unit cube: vertex 1 + i + 2j + 4k at (i, j, k); curves 1..12; surfaces
// 1..6 (x = 0, x = 1, y = 0, y = 1, z = 0, z = 1); volume 1.
GModel* make_box_model();
void fill_box_model(GModel& m);
// Two unit squares side by side: vertices 1 (0,0) 2 (1,0) 3 (2,0) 4 (0,1)
// 5 (1,1) 6 (2,1); curves 1: 1-2, 2: 2-3, 3: 4-5, 4: 5-6, 5: 1-4, 6: 2-5,
// 7: 3-6; surface 1 = (+1)(+6)(-3)(-5), surface 2 = (+2)(+7)(-4)(-6).
GModel* make_two_squares_model();
void fill_two_squares_model(GModel& m);

} // namespace shapel_test
