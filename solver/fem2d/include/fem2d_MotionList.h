// The problem system's motions, chained through fem2d_Motion::next. The
// list record frees nothing; the system deletes the motions, then the list.
#pragma once

class fem2d_Motion;

class fem2d_MotionList {
public:
    fem2d_Motion* head = nullptr;
    fem2d_Motion* tail = nullptr;
    int count = 0;       // the "num" of the problem's motion section
    bool enabled = true; // motion handling allowed
    int reserved = 0;

    fem2d_MotionList() = default;
    fem2d_MotionList(const fem2d_MotionList&) = delete;
    fem2d_MotionList& operator=(const fem2d_MotionList&) = delete;
};
