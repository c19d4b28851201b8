// The two sides of a matching or mortar pair: the master and the slave
// boundary references, with the angle of each side's first line. Owned by
// their pair entry; each record owns its array.
#pragma once

class fem2d_MasterRef {
public:
    int id = 0;               // compared with edge references
    int input_id = 0;         // the id as read
    double angle = 0.0;       // degrees of the first master line against +y
    double* values = nullptr; // owned (new[])

    fem2d_MasterRef() = default;
    fem2d_MasterRef(const fem2d_MasterRef&) = delete;
    fem2d_MasterRef& operator=(const fem2d_MasterRef&) = delete;
    ~fem2d_MasterRef() { delete[] values; }
};

class fem2d_SlaveRef {
public:
    int id = 0;               // compared with edge references; minus the master id when duplicated
    int input_id = 0;         // the id as read
    double angle = 0.0;       // degrees of the first slave line against +y
    double* values = nullptr; // owned (new[])

    fem2d_SlaveRef() = default;
    fem2d_SlaveRef(const fem2d_SlaveRef&) = delete;
    fem2d_SlaveRef& operator=(const fem2d_SlaveRef&) = delete;
    ~fem2d_SlaveRef() { delete[] values; }
};
