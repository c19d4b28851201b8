// The circuit list's generated circuits: their construction values, the
// chain and its release, also through the problem system with its other
// owned lists.
#include "Fem2d_Sys.h"
#include "fem2d_Circuit.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Circuit.h"
#include "fem_Source.h"
#include "fem_SourceList.h"

#include <gtest/gtest.h>

TEST(GeneratedCircuit, StartsAsATwoDimensionalCircuitOfNoDomain)
{
    const fem2d_Circuit c;
    EXPECT_EQ(c.dimension, 2);
    EXPECT_EQ(c.index, 0);
    EXPECT_EQ(c.domain_id, -1);
    EXPECT_EQ(c.next, nullptr);
    EXPECT_EQ(c.dof_number, 0);
    EXPECT_EQ(c.dof, nullptr);
}

TEST(CircuitList, GeneratedChainKeepsOrderAndIsFreedOnce)
{
    fem2d_CircuitList list;
    fem2d_Circuit* made[3] = {new fem2d_Circuit, new fem2d_Circuit, new fem2d_Circuit};
    for (int i = 0; i < 3; ++i) {
        made[i]->index = i;
        list.add_domain_circuit(made[i]);
    }
    int expected = 0;
    for (const fem2d_Circuit* c = list.domain_circuits; c; c = c->next)
        EXPECT_EQ(c->index, expected++);
    EXPECT_EQ(expected, 3);
    EXPECT_EQ(list.domain_circuits_tail, made[2]);

    list.delete_domain_circuits();
    EXPECT_EQ(list.domain_circuits, nullptr);
    EXPECT_EQ(list.domain_circuits_tail, nullptr);
    list.delete_domain_circuits();              // nothing left to free
    list.add_domain_circuit(new fem2d_Circuit); // the chain starts again
    EXPECT_EQ(list.domain_circuits, list.domain_circuits_tail);
    list.delete_domain_circuits();
}

// The system frees its sources, solutions and generated circuits with their
// lists; the sanitizer run checks that nothing is freed twice.
TEST(CircuitList, SystemDeleteFreesTheOwnedListsWithTheirRecords)
{
    Fem2d_Sys sys(3, "case");
    sys.circuit_list = new fem2d_CircuitList;
    sys.circuit_list->add_domain_circuit(new fem2d_Circuit);
    sys.circuit_list->add_domain_circuit(new fem2d_Circuit);
    sys.source_list = new fem_SourceList;
    sys.source_list->sources.push_back(new fem_Source);
    sys.solution_list = new fem2d_SolutionList;
    sys.solution_list->first = new fem2d_Solution;
    sys.solution_list->first->next = sys.solution_list->last = new fem2d_Solution;
    sys.delete_sys();
    EXPECT_EQ(sys.circuit_list, nullptr);
    EXPECT_EQ(sys.source_list, nullptr);
    EXPECT_EQ(sys.solution_list, nullptr);
    sys.delete_sys(); // nothing left to free
}

TEST(CircuitList, ReadCircuitsChainThroughTheirOwnLink)
{
    fem2d_CircuitList list;
    fem_Circuit a, b, c;
    list.add_circuit(&a);
    EXPECT_EQ(list.head, &a);
    EXPECT_EQ(list.tail, &a);
    list.add_circuit(&b);
    list.add_circuit(&c);
    EXPECT_EQ(list.head, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.next, &c);
    EXPECT_EQ(list.tail, &c);
    EXPECT_EQ(list.count, 0); // counted by the caller
}

// Only the entries of the chained circuits change; an id outside the
// arrays (count entries) is skipped rather than written out of bounds.
TEST(CircuitList, ResetAndRestoreTouchTheChainedCircuitsOnly)
{
    double currents[4] = {1.0, 2.0, 3.0, 4.0};
    double saved[4] = {10.0, 20.0, 30.0, 40.0};
    fem2d_CircuitList list;
    list.count = 4;
    fem_Circuit c1, c3, stray;
    c1.set_id(1);
    c3.set_id(3);
    stray.set_id(4);
    list.add_circuit(&c1);
    list.add_circuit(&c3);
    list.add_circuit(&stray);

    list.reset_solution(); // no arrays yet: nothing to do
    list.values = currents;
    list.reset_solution();
    EXPECT_EQ(currents[0], 1.0);
    EXPECT_EQ(currents[1], 0.0);
    EXPECT_EQ(currents[2], 3.0);
    EXPECT_EQ(currents[3], 0.0);

    list.restore_solution(); // no saved array: nothing to do
    EXPECT_EQ(currents[1], 0.0);
    list.values_third = saved;
    list.restore_solution();
    EXPECT_EQ(currents[0], 1.0);
    EXPECT_EQ(currents[1], 20.0);
    EXPECT_EQ(currents[2], 3.0);
    EXPECT_EQ(currents[3], 40.0);
}
