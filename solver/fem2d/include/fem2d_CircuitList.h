// The circuits of a 2-D problem: the chain of Corvex circuit records read
// from the problem (linked through their own next pointer), the chain of
// circuits generated for current-driven eddy-current domains (which the
// list owns and delete_domain_circuits frees), and the value arrays of the
// solution allocated last (not owned).
#pragma once

class fem2d_Circuit;
class fem_Circuit;

class fem2d_CircuitList {
public:
    fem_Circuit* head = nullptr;
    fem_Circuit* tail = nullptr;
    fem2d_Circuit* domain_circuits = nullptr;       // first generated circuit
    fem2d_Circuit* domain_circuits_tail = nullptr;
    int count = 0;                                  // number of circuits
    double* values = nullptr;                       // by circuit id: real part
    double* values_imag = nullptr;
    double* values_third = nullptr;
    bool areas_ready = false;  // set by calc_circuits_related_conductor_area

    fem2d_CircuitList() = default;
    fem2d_CircuitList(const fem2d_CircuitList&) = delete;
    fem2d_CircuitList& operator=(const fem2d_CircuitList&) = delete;

    // Appends c to the main chain (the count is left to the caller).
    void add_circuit(fem_Circuit* c);
    // Appends c to the generated chain.
    void add_domain_circuit(fem2d_Circuit* c);
    // Deletes the circuits of both chains and empties them.
    void delete_circuits();
    // Deletes every generated circuit and empties that chain.
    void delete_domain_circuits();
};
