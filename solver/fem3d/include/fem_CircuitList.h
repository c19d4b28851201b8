// The circuit unknowns of a 3-D mesh (field-circuit coupling): a chain of
// entries and the value arrays of a solve indexed by entry (linked in by
// the solution record, not owned). The list owns its entries.
#pragma once

class fem3d_Dof;

struct fem_CircuitNode {
    int index = 0;
    int domain_id = -1;
    int group = 0;
    int geo_id = 0;
    double value = -1.0;
    int turns = 1;
    int printed = 0;
    int active = 0;
    int row = -1; // the row of the entry's unknown
    fem3d_Dof* dof = nullptr;
    fem_CircuitNode* next = nullptr;
    int port_positive = -1;
    int port_negative = -1;
    bool voltage = false; // the circuit of a voltage-driven conductor
};

// Frees a chain of entries from first.
void delete_node_list(fem_CircuitNode* first);

class fem_CircuitList {
public:
    fem_CircuitNode* head = nullptr;
    fem_CircuitNode* tail = nullptr;
    int count = 0;
    double* values = nullptr;      // real parts, by entry index
    double* values_imag = nullptr; // imaginary parts
    double* values_aux = nullptr;  // auxiliary values (direct current)

    // Links c (owned from now on) at the tail with the next index, marks it
    // active, then lists every entry as "index, printed count".
    void add_circuit_port(fem_CircuitNode* c);
};
