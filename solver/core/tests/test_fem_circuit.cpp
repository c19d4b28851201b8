/*
 * Checks the start values, lookups, copying and cleanup of fem_Circuit, fem_Circuit_Port and the
 * fem_PortParam chain that a port holds. Each test builds its own objects, so none depends on the
 * order in which tests run. Circuits are filled through setters or a small JSON string and then
 * read back through their accessors. Ports need their two counts set before init_pid, which sizes
 * the arrays that the id setters then write into. The later port tests concentrate on bounds and
 * on who owns the heap memory.
 */
#include "fem_Circuit.h"
#include "fem_Circuit_Port.h"
#include "fem_PortParam.h"

#include "yExceptionLib.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>

TEST(FemCircuit, ConstructionSetsTheListMembers)
{
    // Both objects are const, so this also requires id() to be callable on a const circuit.
    const fem_Circuit two_d;
    EXPECT_EQ(two_d.dimension, 2);
    EXPECT_EQ(two_d.next, nullptr);
    EXPECT_EQ(two_d.circuit_aux, 0u);
    EXPECT_EQ(two_d.id(), -1);
    const fem_Circuit three_d(3);
    EXPECT_EQ(three_d.dimension, 3);
    EXPECT_EQ(three_d.id(), -1);
}

TEST(FemCircuit, DomainSignByDimension)
{
    fem_Circuit circuit;
    circuit.set_string_type("RL");
    // ASSERT ends the test if parsing fails, since the sign checks below need the parsed id lists.
    ASSERT_EQ(circuit.parsefromJsonSolver(
                  nlohmann::json::parse(R"({"geo_id_pos": [1], "geo_id_neg": [2]})")),
              0);
    // Id 1 is in the positive list, id 2 in the negative list and id 3 in neither. In 2D the lists
    // give 1 and -1, in 3D both give 1, and with dimension 4 even a listed id gives 0.
    const struct {
        int dimension;
        int pos, neg, other;
    } cases[] = {{2, 1, -1, 0}, {3, 1, 1, 0}, {4, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dimension);
        // The same parsed circuit serves each case, so the sign must be worked out from the
        // current dimension at call time.
        circuit.dimension = c.dimension;
        EXPECT_EQ(circuit.is_domain_id(1), c.pos);
        EXPECT_EQ(circuit.is_domain_id(2), c.neg);
        EXPECT_EQ(circuit.is_domain_id(3), c.other);
    }
}

TEST(FemCircuit, AccessorsReadTheBaseRecord)
{
    fem_Circuit circuit;
    circuit.set_type(KORCircuit::CircuitType::RL);
    EXPECT_EQ(circuit.type(), 1);
    ASSERT_EQ(
        circuit.parsefromJsonSolver(nlohmann::json::parse(
            R"({"resistance": 2, "inductance": 0.1, "phase": 30, "frequency": 60, "num_turns": 4})")),
        0);
    circuit.set_value(12.0);
    EXPECT_EQ(circuit.vol_value(), 12.0);
    EXPECT_EQ(circuit.resistance(), 2.0);
    EXPECT_EQ(circuit.inductance(), 0.1);
    EXPECT_TRUE(circuit.is_phase());
    EXPECT_EQ(circuit.phase(), 30.0);
    EXPECT_EQ(circuit.s_phase(), 30.0);
    EXPECT_EQ(circuit.frequency(), 60.0);
    EXPECT_EQ(circuit.num_turns(), 4);

    char name[] = "loop"; // the caller's: stored as given, never freed
    circuit.set_name(name);
    circuit.set_id(5);
    fem_Circuit copy(circuit);
    // On char pointers EXPECT_EQ compares addresses, not text, so the copy must hold the very
    // pointer that was set.
    EXPECT_EQ(copy.name(), name);
    EXPECT_EQ(copy.id(), 5);
    fem_Circuit moved(std::move(copy));
    EXPECT_EQ(moved.resistance(), 2.0);
    EXPECT_EQ(moved.id(), 5);
}

TEST(FemCircuit, InfoPrintsTheId)
{
    fem_Circuit circuit;
    circuit.set_id(4);
    // Capture has to start before info() prints; GetCapturedStdout ends it and returns the text.
    testing::internal::CaptureStdout();
    circuit.info();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " Circuit[4]:\nto add other terms \n");
}

TEST(FemCircuitPort, NewPortHasTheStartValues)
{
    const fem_Circuit_Port port;
    EXPECT_EQ(port.param_list, nullptr);
    EXPECT_EQ(port.count_0, 0);
    EXPECT_EQ(port.count_1, 0);
    EXPECT_EQ(port.get_pid_0(), nullptr);
    EXPECT_EQ(port.get_pid_1(), nullptr);
    EXPECT_EQ(port.get_name(), nullptr);
    EXPECT_EQ(port.get_did_0(), -1);
    EXPECT_EQ(port.get_did_1(), -1);
}

TEST(FemCircuitPort, IdSettersRefuseIndicesOutsideTheArray)
{
    fem_Circuit_Port port;
    port.count_0 = 3;
    port.count_1 = 1;
    port.init_pid();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(port.get_pid_0()[i], 0);
    for (int i = 0; i < 3; ++i)
        port.set_pid_0(i, 10 + i);
    port.set_pid_1(0, -4);

    // With counts 3 and 1 the valid indices are 0 to 2 and 0 alone, so 3 and 1 are the first ones
    // past the end.
    const struct {
        int side, index;
    } refused[] = {{0, 3}, {0, -1}, {1, 1}, {1, -5}};
    for (const auto& r : refused) {
        SCOPED_TRACE(testing::Message() << "side " << r.side << " index " << r.index);
        try {
            r.side == 0 ? port.set_pid_0(r.index, 99) : port.set_pid_1(r.index, 99);
            // Reached only when the setter returns normally; it records a failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "no exception";
        } catch (const yExceptionLib& e) {
            EXPECT_EQ(e.type, 3);
            EXPECT_EQ(e.code, 1050031);
            EXPECT_EQ(e.message, "Array exceed the range.\n");
        }
    }
    EXPECT_EQ(port.get_pid_0()[2], 12); // the arrays keep their contents
    EXPECT_EQ(port.get_pid_1()[0], -4);

    // A count raised after init_pid does not reach past the array.
    port.count_0 = 10;
    // Index 5 is below the new count of 10 but beyond the 3 allocated elements, so the check must
    // follow the allocated size.
    EXPECT_THROW(port.set_pid_0(5, 1), yExceptionLib);
    fem_Circuit_Port bare;
    bare.count_0 = 2; // no init_pid yet: no array
    EXPECT_THROW(bare.set_pid_0(0, 1), yExceptionLib);
}

TEST(FemCircuitPort, CopiesOwnTheirNameAndArrays)
{
    fem_Circuit_Port original;
    original.count_0 = 2;
    original.count_1 = 1;
    original.init_pid();
    original.set_pid_0(1, 8);
    original.set_did_0(3);
    original.set_name("port A");
    const std::string text = original.get_name();
    // The name buffer must hold at least four zero bytes after the text: for "port A" these are
    // indices 6 to 9.
    for (std::size_t k = text.size(); k < text.size() + 4; ++k)
        EXPECT_EQ(original.get_name()[k], '\0');
    {
        // The copy is destroyed at the end of this block, so arrays shared with the original would
        // be gone before the reads that follow.
        const fem_Circuit_Port copy(original);
        EXPECT_NE(copy.get_pid_0(), original.get_pid_0());
        EXPECT_EQ(copy.get_pid_0()[1], 8);
        EXPECT_STREQ(copy.get_name(), "port A");
        EXPECT_EQ(copy.get_did_0(), 3);
    }
    fem_Circuit_Port assigned;
    assigned = original;
    const fem_Circuit_Port& same = assigned;
    // Freeing the old arrays before copying would lose the 8 at index 1 here.
    assigned = same; // self-assignment
    EXPECT_EQ(assigned.get_pid_0()[1], 8);
    EXPECT_EQ(original.get_pid_0()[1], 8); // still the original's after the copy went
}

TEST(FemCircuitPort, DeleteParamListReleasesTheChainOnce)
{
    fem_Circuit_Port port;
    // The nodes and their arrays come from new and new[] because the port takes them over and
    // releases them; nothing here deletes them.
    auto* second = new fem_PortParam;
    second->pid_0 = new int[2]();
    auto* first = new fem_PortParam;
    first->next = second;
    first->name = new char[4]();
    first->pid_1 = new int[1]();
    port.param_list = first;
    port.delete_param_list();
    EXPECT_EQ(port.param_list, nullptr);
    port.delete_param_list(); // nothing left to release
}
