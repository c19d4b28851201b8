// A motion of a 3-D problem (rotation or translation of moving domains),
// chained by `next`, and the system's holder of the chain. A motion owns
// its centre point; the holder's delete_motions frees the chain.
#pragma once

#include <vector>

class fem3d_Domain;
class fem3d_Point;

class fem3d_Motion {
public:
    bool rotation = false;
    bool translation = false;
    double axis[3] = {0.0, 0.0, 1.0};  // unit vector
    fem3d_Point* centre = nullptr;     // owned
    std::vector<fem3d_Domain*> moving_domains;
    fem3d_Motion* next = nullptr;

    fem3d_Motion() = default;
    fem3d_Motion(const fem3d_Motion&) = delete;
    fem3d_Motion& operator=(const fem3d_Motion&) = delete;
    ~fem3d_Motion();
};

class fem3d_MotionList {
public:
    fem3d_Motion* head = nullptr;

    // Frees every motion of the chain; a second call frees nothing.
    void delete_motions();
};
