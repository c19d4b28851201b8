// One boundary line of the 2-D mesh: the edges that carry one reference
// tag, their summed length and the domains on the two sides of the first
// of them. The record starts with the line's base part (id, the boundary
// entries assigned to the line, a chain link and an owned sample array);
// the solvers read the members directly, so their order is fixed.
#pragma once

class fem2d_Dirichlet;
class fem2d_Mixed;
class fem2d_Neumann;
class fem_Domain;
class fem_Source;

class fem2d_Line {
public:
    // Base part.
    int id = -1; // the edges' reference tag
    fem_Source* source = nullptr;
    fem2d_Dirichlet* dirichlet = nullptr;
    fem2d_Neumann* neumann = nullptr;
    fem2d_Mixed* mixed = nullptr;
    fem2d_Line* base_next = nullptr; // same line as `next`
    double* samples = nullptr;       // owned (new[])

    fem2d_Line* next = nullptr;
    double length = 0.0;                // summed length of the line's edges
    fem_Domain* left_domain = nullptr;  // domain of the first edge's triangle1
    fem_Domain* right_domain = nullptr; // domain of the first edge's triangle2

    fem2d_Line() = default;
    fem2d_Line(const fem2d_Line&) = delete;
    fem2d_Line& operator=(const fem2d_Line&) = delete;
    ~fem2d_Line() { delete[] samples; }

    // Stores l in both next pointers.
    void link_next(fem2d_Line* l)
    {
        next = l;
        base_next = l;
    }
};
