// The circuits of a 2-D problem: the chain of Corvex circuit records read
// from the problem (linked through their own next pointer) and whether
// their related conductor areas have been summed. The list frees nothing.
#pragma once

class fem_Circuit;

class fem2d_CircuitList {
public:
    fem_Circuit* head = nullptr;
    bool areas_ready = false;  // set by calc_circuits_related_conductor_area

    fem2d_CircuitList() = default;
    fem2d_CircuitList(const fem2d_CircuitList&) = delete;
    fem2d_CircuitList& operator=(const fem2d_CircuitList&) = delete;
};
