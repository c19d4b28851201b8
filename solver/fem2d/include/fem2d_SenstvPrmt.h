// A geometric parameter of the adjoint sensitivity analysis: the domains
// or boundary panels that move and the direction of the move. The record
// owns its name and id arrays.
#pragma once

#include <vector>

class fem2d_SenstvPrmt {
public:
    char* name = nullptr; // owned (new[], length + 4, zero-filled)
    bool domain_oriented = false;
    bool outward_normal = false;
    int direction[2] = {};
    std::vector<int> domain_ids;
    std::vector<int> panel_ids;
    fem2d_SenstvPrmt* next = nullptr;

    fem2d_SenstvPrmt() = default;
    fem2d_SenstvPrmt(const fem2d_SenstvPrmt&) = delete;
    fem2d_SenstvPrmt& operator=(const fem2d_SenstvPrmt&) = delete;
    ~fem2d_SenstvPrmt() { delete[] name; }

    // Replaces the name by a zero-filled copy of text (strlen + 4 bytes).
    void set_name(const char* text);
    void set_next(fem2d_SenstvPrmt* p) { next = p; }
};
