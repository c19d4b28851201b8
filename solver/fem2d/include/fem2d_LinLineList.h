// The legacy line segments, chained through fem2d_LinLine::next. The list
// owns its records (delete_lines frees them).
#pragma once

class fem2d_LinLine;

class fem2d_LinLineList {
public:
    fem2d_LinLine* head = nullptr;
    fem2d_LinLine* tail = nullptr;
    int count = 0;

    fem2d_LinLineList() = default;
    fem2d_LinLineList(const fem2d_LinLineList&) = delete;
    fem2d_LinLineList& operator=(const fem2d_LinLineList&) = delete;

    void append(fem2d_LinLine* line);
    void delete_lines();
};
