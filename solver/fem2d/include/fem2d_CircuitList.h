// The circuits of a 2-D problem: the chain of Corvex circuit records read
// from the problem (linked through their own next pointer), the chain of
// circuits generated for current-driven eddy-current domains (which the
// list owns and delete_domain_circuits frees), and the value arrays of the
// solution allocated last (not owned): the currents by circuit id, their
// imaginary parts and a saved copy of the currents, count entries each.
#pragma once

class fem2d_Circuit;
class fem_Circuit;

class fem2d_CircuitList {
public:
    fem_Circuit* head = nullptr;
    fem_Circuit* tail = nullptr;
    fem2d_Circuit* domain_circuits = nullptr; // first generated circuit
    fem2d_Circuit* domain_circuits_tail = nullptr;
    int count = 0;            // number of circuits
    double* values = nullptr; // by circuit id: real part
    double* values_imag = nullptr;
    double* values_third = nullptr; // saved currents
    bool areas_ready = false;       // set by calc_circuits_related_conductor_area

    fem2d_CircuitList() = default;
    fem2d_CircuitList(const fem2d_CircuitList&) = delete;
    fem2d_CircuitList& operator=(const fem2d_CircuitList&) = delete;

    // Appends c to the chain read from the problem (linked with set_next);
    // the count is left to the caller.
    void add_circuit(fem_Circuit* c);
    // Appends c to the generated chain.
    void add_domain_circuit(fem2d_Circuit* c);
    // Sets the current of every circuit of the first chain to 0. Ids
    // outside 0 .. count - 1 and missing arrays are skipped.
    void reset_solution();
    // Copies every circuit's saved current back into the currents (same
    // skipping rule).
    void restore_solution();
    // Deletes the circuits of both chains and empties them.
    void delete_circuits();
    // Deletes every generated circuit and empties that chain.
    void delete_domain_circuits();

private:
    template <class Visit> void for_each_circuit_id(Visit visit) const;
};
