/*
 * Fills circuit element records from JSON items and checks what the parser stores, what it refuses
 * and who owns the name. Each record gets its element type first and is parsed second, because a
 * record of unknown type is refused. Successful parses are read back through the public members
 * and the pole id queries. Refused ones must leave a fresh record at its defaults and explain
 * themselves through error_message(). The copy and move checks compare name pointers as well as
 * text, since an owned name and a caller's name behave differently.
 */
#include "KORCircuitData.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <utility>

using KORCircuit::KORCircuitData;
using nlohmann::json;

TEST(KORCircuitData, DefaultRecordIsATwoDimensionalUnknownElement)
{
    const KORCircuitData circuit;
    EXPECT_EQ(circuit.dimension, 2);
    EXPECT_EQ(circuit.circuit_type, 0);
    EXPECT_EQ(circuit.circuit_name, nullptr);
}

TEST(KORCircuitData, ParsesAnRLItem)
{
    KORCircuitData circuit;
    ASSERT_EQ(circuit.set_string_type("RL"), 0);
    EXPECT_EQ(circuit.circuit_type, static_cast<int>(KORCircuit::CircuitType::RL));
    ASSERT_EQ(
        circuit.parsefromJsonSolver(json::parse(R"j({"circuit_type": "RL", "pole_name": "phase A",
        "geo_id_pos": [1, 2], "geo_id_neg": [3], "inductance": 0.01, "resistance": 2.5, "initial_current": 0.5,
        "phase": -120, "frequency": 50, "num_turns": 20, "value": 230, "v_type": "scalar const"})j")),
        0)
        << circuit.error_message();
    EXPECT_STREQ(circuit.circuit_name, "phase A");
    EXPECT_EQ(circuit.voltage, 230.0);
    EXPECT_EQ(circuit.inductance_h, 0.01);
    EXPECT_EQ(circuit.resistance_ohm, 2.5);
    EXPECT_EQ(circuit.initial_current_a, 0.5);
    EXPECT_EQ(circuit.frequency_hz, 50.0);
    // The item has no separate flag key: giving "phase" is what turns the flag on.
    EXPECT_TRUE(circuit.phase_flag);
    EXPECT_EQ(circuit.phase_deg, -120.0);
    EXPECT_EQ(circuit.turns, 20);
    EXPECT_TRUE(circuit.is_circuit_face_pos_id(2));
    EXPECT_FALSE(circuit.is_circuit_face_pos_id(3));
    EXPECT_TRUE(circuit.is_circuit_face_neg_id(3));
    // This query accepts the ids of both poles together, so 1 (positive) and 3 (negative) match
    // while 4, listed on neither side, does not.
    EXPECT_TRUE(circuit.is_circuit_domain_id(1));
    EXPECT_TRUE(circuit.is_circuit_domain_id(3));
    EXPECT_FALSE(circuit.is_circuit_domain_id(4));

    KORCircuitData expression;
    expression.set_string_type("RL");
    ASSERT_EQ(expression.parsefromJsonSolver(
                  json::parse(R"j({"value": "230*sin(2*pi*50*t)", "v_type": "expression"})j")),
              0);
    EXPECT_EQ(expression.value_expression(), "230*sin(2*pi*50*t)");
    EXPECT_EQ(expression.v_type, 1);
}

TEST(KORCircuitData, MalformedItemsAreRefusedAndChangeNothing)
{
    // Each message is only a fragment that must occur somewhere in error_message(), so the full
    // wording may change around it.
    const struct {
        const char* type;
        const char* item;
        const char* message;
    } cases[] = {
        {"RL", "\"RL\"", "must be an object"},
        {"XY", R"j({"resistance": 1})j", "element type is unknown"},
        {"RL", R"j({"circuit_type": "LC"})j", "does not name this element type"},
        {"RL", R"j({"resistance": "2"})j", "key \"resistance\""},
        {"RL", R"j({"num_turns": 2.5})j", "not an integer"},
        {"RL", R"j({"value": 1, "v_type": "table"})j", "\"scalar const\" or \"expression\""},
        {"RL", R"j({"value": "x", "v_type": "scalar const"})j", "expected a number"},
        {"RL", R"j({"geo_id_pos": [1.5]})j", "not an integer"},
        {"RL", R"j({"pole_name": 3})j", "key \"pole_name\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        KORCircuitData circuit;
        // The result is not checked because the "XY" row needs this call to fail and leave the
        // type at 0.
        circuit.set_string_type(c.type);
        EXPECT_GT(circuit.parsefromJsonSolver(json::parse(c.item)), 0);
        EXPECT_NE(circuit.error_message().find(c.message), std::string::npos)
            << circuit.error_message();
        // The "XY" item carries a resistance of 1, so 0.0 here shows that nothing was stored
        // before the refusal.
        EXPECT_EQ(circuit.resistance_ohm, 0.0);
        EXPECT_EQ(circuit.circuit_name, nullptr);
        EXPECT_FALSE(circuit.is_circuit_domain_id(1));
    }
}

TEST(KORCircuitData, CopiesAndMovesKeepNamesValid)
{
    KORCircuitData owned;
    owned.set_string_type("RL");
    ASSERT_EQ(owned.parsefromJsonSolver(json::parse(R"j({"pole_name": "A", "geo_id_pos": 4})j")),
              0);
    KORCircuitData copy(owned);
    EXPECT_STREQ(copy.circuit_name, "A");
    // An owned name must be duplicated by a copy; with a shared pointer both destructors would
    // free the same buffer.
    EXPECT_NE(copy.circuit_name, owned.circuit_name);
    EXPECT_TRUE(copy.is_circuit_face_pos_id(4));
    const KORCircuitData moved(std::move(copy));
    EXPECT_STREQ(moved.circuit_name, "A");

    char caller_name[] = "B"; // on the stack: freeing it would be caught by the sanitizer
    KORCircuitData shared;
    shared.circuit_name = caller_name;
    KORCircuitData assigned;
    assigned = shared;
    // Pointer equality is intended: a name the record did not parse is passed on as it is, not
    // duplicated.
    EXPECT_EQ(assigned.circuit_name, caller_name);
}
