// Link of a facet pair: the other facet and the sign. Nothing is owned.
#pragma once

class fem3d_Facet;

class fem3d_MatchingFacet {
public:
    double sign_ = 1.0;
    fem3d_Facet* facet_ = nullptr;

    fem3d_MatchingFacet(fem3d_Facet* f, double s) : sign_(s), facet_(f) {}

    fem3d_Facet* facet() const { return facet_; }
    void set_masterpoint(fem3d_Facet* f) { facet_ = f; }
    double sign() const { return sign_; }
    void set_sign(double s) { sign_ = s; }
};
