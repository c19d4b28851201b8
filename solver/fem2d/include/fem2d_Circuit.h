// A circuit the problem reader generates for a current-driven eddy-current
// domain: Corvex's circuit record (2-D) followed by its number, the domain
// it drives and its unknown. Kept in the second chain of the circuit list.
#pragma once

#include "fem_Circuit.h"

#include <memory>

class fem2d_Dof;

class fem2d_Circuit : public fem_Circuit {
public:
    int index = 0;
    int domain_id = -1;
    fem2d_Circuit* next = nullptr; // next generated circuit
    int dof_number = 0;            // -1 once the dof set-up found none yet
    fem2d_Dof* dof = nullptr;      // not owned

    fem2d_Circuit() : fem_Circuit(2) {}
    fem2d_Circuit(const fem2d_Circuit&) = delete;
    fem2d_Circuit& operator=(const fem2d_Circuit&) = delete;

    // Sets the name and keeps it (made with new[]): the base record never
    // frees its name, a generated circuit frees the copy it was given.
    void own_name(char* text)
    {
        owned_name_.reset(text);
        set_name(text);
    }

private:
    std::unique_ptr<char[]> owned_name_;
};
