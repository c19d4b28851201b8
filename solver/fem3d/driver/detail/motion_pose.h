// The mesh of a magnetostatic motion put in the pose of one stored position
// for the span of a query and back at rest afterwards: a slip-boundary
// rotation turns the moving points and magnets by step x step angle, a
// remeshed motion turns (shifts) them with that position's part spliced in.
// Other moving meshes are refused (not available in this build).
#pragma once

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Motion;
class fem3d_Solution;

namespace voluna::detail {

// The position of a stored solution: its place in the system's list.
int motion_position(const Fem3d_Sys& sys, const fem3d_Solution* solution);

// The number of positions a slip-boundary or remeshed first motion steps
// and stores (steps + 1, its own records, not a sweep of the motion's
// parameter); 0 for any other problem.
int motion_positions(const Fem3d_Sys& sys);

class MotionPose {
public:
    MotionPose(Fem3d_Sys& sys, Fem3d_Mesh& mesh, int position);
    ~MotionPose();
    MotionPose(const MotionPose&) = delete;
    MotionPose& operator=(const MotionPose&) = delete;

private:
    void put(bool undo);

    Fem3d_Sys& sys_;
    Fem3d_Mesh& mesh_;
    fem3d_Motion* motion_ = nullptr;
    int position_ = 0;
    bool posed_ = false;
};

} // namespace voluna::detail
