// Circuit element of the model: Sorvix's circuit record with a list link
// and an id. The base members are read directly by the solver libraries;
// the id is stored as circuit_id (the operation takes its name).
#pragma once

#include "KORCircuitData.h"

#include <cstdint>

class fem_Circuit : public KORCircuit::KORCircuitData {
public:
    fem_Circuit* next;
    union {
        std::uint64_t circuit_aux; // copied with the record; not read here
        double related_area;       // 2-D: conductor area of the circuit's domains (Planix)
    };
    int circuit_id;

    // A 2-D circuit (the base's dimension); next null, id -1.
    fem_Circuit();
    explicit fem_Circuit(int dimension);
    fem_Circuit(const fem_Circuit& other);
    fem_Circuit(fem_Circuit&& other) noexcept;
    fem_Circuit& operator=(const fem_Circuit& other);
    fem_Circuit& operator=(fem_Circuit&& other) noexcept;
    ~fem_Circuit();

    void set_next(fem_Circuit* c) { next = c; }
    void set_id(int id_) { circuit_id = id_; }
    int id() const { return circuit_id; }
    // The pointer is stored in the base, not copied; the record never frees it.
    void set_name(char* text) { circuit_name = text; }
    char* name() const { return circuit_name; }
    void set_type(int type_) { circuit_type = type_; }
    void set_type(KORCircuit::CircuitType type_) { circuit_type = static_cast<int>(type_); }
    int type() const { return circuit_type; }
    void set_string_type(const char* text) { KORCircuitData::set_string_type(text); }
    void set_value(double v) { voltage = v; }
    double vol_value() const { return voltage; }
    bool is_phase() const { return phase_flag; }
    double phase() const { return phase_deg; }
    double s_phase() const { return phase_deg; }
    double frequency() const { return frequency_hz; }
    double inductance() const { return inductance_h; }
    double resistance() const { return resistance_ohm; }
    double initial_current() const { return initial_current_a; }
    int num_turns() const { return turns; }

    // 2-D: +1 for a face of the positive pole, -1 for the negative pole,
    // else 0. 3-D: 1 for a domain of the circuit, else 0. Other: 0.
    int is_domain_id(int id_) const;

    // Prints " Circuit[<id>]:" and "to add other terms " on two lines.
    void info() const;
};
