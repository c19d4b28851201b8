// The solutions of a 2-D problem in sequence order, chained through
// fem2d_Solution::next and previous. The list record frees nothing.
#pragma once

class fem2d_Solution;

class fem2d_SolutionList {
public:
    fem2d_Solution* head = nullptr;
    fem2d_Solution* tail = nullptr;
    int num_samples = 0;

    fem2d_SolutionList() = default;
    fem2d_SolutionList(const fem2d_SolutionList&) = delete;
    fem2d_SolutionList& operator=(const fem2d_SolutionList&) = delete;
};
