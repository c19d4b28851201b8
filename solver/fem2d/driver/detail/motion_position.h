// The moving mesh of a solved motion put where one step had it, for the
// run wrapper: the band of the first motion turned or shifted to a step
// (and back), and the replay of the steps while a solution file is read,
// so that each step's values land on the mesh they were solved on.
#pragma once

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Motion;

namespace planix_detail {

// The first motion's band at step s, from a freshly set-up band: the
// rotation to step s (or the initial angle at step 0) with the sources, or
// the shift of s steps with the transverse move; undone on destruction.
class BandPosition {
public:
    BandPosition(Fem2d_Sys& sys, Fem2d_Mesh& mesh, int step);
    ~BandPosition();
    BandPosition(const BandPosition&) = delete;
    BandPosition& operator=(const BandPosition&) = delete;
    // The step crossed a period boundary of an anti-periodic sector.
    bool crossed() const { return crossed_; }

private:
    Fem2d_Sys& sys_;
    Fem2d_Mesh& mesh_;
    fem2d_Motion* motion_;
    double lateral_ = 0.0;
    bool crossed_ = false;
};

// True when the first motion moves a band that the wrapper positions: a
// motion that neither remeshes nor deforms the mesh, without a Lorentz
// term or a mortar interface.
bool band_motion(const Fem2d_Sys& sys);

// The shift of s translation steps as the solve's band had it: s steps
// summed and folded into the band length.
double folded_shift(const fem2d_Motion& m, const Fem2d_Sys& sys, int steps);

// The steps of the first motion replayed while its solution file is read:
// start() before the first block, after_values(i) once block i's nodal
// values are read, next(i) before block i + 1 (false: the reading ends).
// A remeshed translation needs the part meshes of its steps, which only
// the geometry library makes: without them it raises the remesh seam's
// "not available in this build".
class MotionReplay {
public:
    MotionReplay(Fem2d_Sys& sys, Fem2d_Mesh& mesh);
    void start();
    void after_values(int i);
    bool next(int i);

private:
    Fem2d_Sys& sys_;
    Fem2d_Mesh& mesh_;
    fem2d_Motion* motion_ = nullptr;
    bool band_ = false;
    double dx_ = 0.0;
    double dy_ = 0.0;
};

} // namespace planix_detail
