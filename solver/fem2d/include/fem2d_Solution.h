// One solution of a 2-D problem: nodal values by point id and edge values
// by edge id, chained with the neighbouring solutions of a sequence (time
// steps or parameter samples). The arrays are not owned by this record.
#pragma once

class fem2d_Solution {
public:
    double* nodal = nullptr;
    double* edge = nullptr;
    fem2d_Solution* next = nullptr;
    fem2d_Solution* previous = nullptr;

    fem2d_Solution() = default;
    fem2d_Solution(const fem2d_Solution&) = delete;
    fem2d_Solution& operator=(const fem2d_Solution&) = delete;
};
