// Circuit element record of the Sorvix layer, read from a "Circuits" item
// ({"RL": {...}}). The leading public members are read directly by the
// solver libraries, in this order, the element type first. A record made
// by the default constructor belongs to a 2-D model. The record owns the
// name it parsed; a name stored in circuit_name by a caller is never freed.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

namespace KORCircuit {

// Element types, numbered as the circuit element table numbers them.
enum class CircuitType : int { Unknown = 0, RL = 1 };

class KORCircuitData {
public:
    int circuit_type = 0;
    char* circuit_name = nullptr;
    double voltage = 0.0; // value of a source element
    int dimension = 2;    // model dimension, 2 or 3
    bool phase_flag = false;
    double phase_deg = 0.0;
    double frequency_hz = 0.0;
    double inductance_h = 0.0;
    double resistance_ohm = 0.0;
    double initial_current_a = 0.0;
    int turns = 1;
    int pole_num = 0;
    int winding_linkmode = 0;
    int voltage_connection_mode = 0;
    int v_type = 0; // 0 scalar const, 1 expression (text in value_expression())

    KORCircuitData();
    ~KORCircuitData();
    KORCircuitData(const KORCircuitData& other);
    KORCircuitData(KORCircuitData&& other) noexcept;
    KORCircuitData& operator=(const KORCircuitData& other);
    KORCircuitData& operator=(KORCircuitData&& other) noexcept;

    // Sets circuit_type from an element name ("RL"). Returns 0, or 1 with
    // circuit_type 0 when the name is null or unknown.
    int set_string_type(const char* type_name);

    // Fills the record from an item's value object. Returns 0, or a positive
    // code with the record left unchanged and error_message() saying why.
    // Never throws.
    int parsefromJsonSolver(nlohmann::json value);
    const std::string& error_message() const { return error_; }

    const std::string& value_expression() const { return value_expression_; }

    // Region ids of the two poles ("geo_id_pos", "geo_id_neg"): faces in a
    // 2-D model, domains in a 3-D model.
    bool is_circuit_face_pos_id(int id) const;
    bool is_circuit_face_neg_id(int id) const;
    bool is_circuit_domain_id(int id) const; // either pole

private:
    void fill(const nlohmann::json& value);

    std::unique_ptr<char[]> owned_name_;
    std::string value_expression_;
    std::vector<int> pos_ids_, neg_ids_;
    std::string error_;
};

} // namespace KORCircuit
