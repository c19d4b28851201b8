// A line segment of the legacy ".lin" file: its index and copies of its
// two end points, which the record owns.
#pragma once

#include <string>

class fem2d_Point;

class fem2d_LinLine {
public:
    int index = 0;
    int second = 0;
    fem2d_LinLine* next = nullptr;
    std::string name;
    fem2d_Point* first_point = nullptr;  // owned copy
    fem2d_Point* second_point = nullptr; // owned copy
    double values[2] = {};

    fem2d_LinLine(int index_, const fem2d_Point& a, const fem2d_Point& b);
    fem2d_LinLine(const fem2d_LinLine&) = delete;
    fem2d_LinLine& operator=(const fem2d_LinLine&) = delete;
    ~fem2d_LinLine();
};
