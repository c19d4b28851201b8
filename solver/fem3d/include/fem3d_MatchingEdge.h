// One master/slave link of edges: the other edge, the sign (the boundary
// condition's sign times the relative orientation of the two edges) and
// whether mortar matching made it. Nothing is owned.
#pragma once

class fem3d_Edge;

class fem3d_MatchingEdge {
public:
    double sign_ = 1.0;
    fem3d_Edge* edge_ = nullptr;
    bool mortar = false;

    fem3d_MatchingEdge(fem3d_Edge* e, double s, bool m) : sign_(s), edge_(e), mortar(m) {}

    fem3d_Edge* edge() const { return edge_; }
    void set_masteredge(fem3d_Edge* e) { edge_ = e; }
    double sign() const { return sign_; }
    void set_sign(double s) { sign_ = s; }
    bool mortar_master() const { return mortar; }
};
