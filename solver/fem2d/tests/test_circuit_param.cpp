// Port parameter entries (names, id lists with their range check, value
// slots) and the port list's release of ports with their entries.
#include "Fem2d_Sys.h"
#include "fem2d_PortList.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "yExceptionLib.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>

namespace {

// A port with n entries named "e0", "e1", ... chained in order.
fem_Circuit_Port* port_with_entries(int n)
{
    auto* port = new fem_Circuit_Port;
    fem_PortParam** link = &port->param_list;
    for (int j = 0; j < n; ++j) {
        auto* e = new fem_Circuit_Param;
        const char name[3] = {'e', static_cast<char>('0' + j), '\0'};
        e->set_name(name);
        e->count_0 = e->count_1 = 2;
        e->init_pid();
        *link = e;
        link = &e->next;
    }
    return port;
}

void append(fem2d_PortList& list, fem_Circuit_Port* port)
{
    if (list.tail)
        list.tail->next = port;
    else
        list.head = port;
    list.tail = port;
    ++list.count;
}

} // namespace

TEST(CircuitParam, StartsEmptyWithBothDomainIdsUnset)
{
    const fem_Circuit_Param e;
    EXPECT_EQ(e.next, nullptr);
    EXPECT_EQ(e.count_0, 0);
    EXPECT_EQ(e.count_1, 0);
    for (int slot : {0, 1}) {
        EXPECT_EQ(e.port_value(slot), 0.0);
        EXPECT_EQ(e.complex_port_value(slot), std::complex<double>(0.0, 0.0));
    }
    EXPECT_EQ(e.name, nullptr);
    EXPECT_EQ(e.port_domain_ids(), nullptr);
    EXPECT_EQ(e.port_domain_signs(), nullptr);
    EXPECT_EQ(e.did_0, -1);
    EXPECT_EQ(e.did_1, -1);
}

TEST(CircuitParam, NameIsAZeroPaddedCopy)
{
    fem_Circuit_Param e;
    char text[] = "coil_A";
    e.set_name(text);
    text[0] = 'X'; // the entry keeps its own copy
    EXPECT_STREQ(e.name, "coil_A");
    for (int k = 6; k < 10; ++k) // strlen + 4 bytes, the rest zero
        EXPECT_EQ(e.name[k], '\0');
    e.set_name("B"); // the old name is released (the sanitizer run checks)
    EXPECT_STREQ(e.name, "B");
    delete[] e.name;
}

// Slot 0 is the first value, every other slot argument the second.
TEST(CircuitParam, SlotZeroIsTheFirstValueAnyOtherTheSecond)
{
    fem_Circuit_Param e;
    e.set_port_value(0, 1.5);
    e.set_port_value(7, -2.5);
    e.set_complex_port_value(0, {1.0, 2.0});
    e.set_complex_port_value(1, {3.0, -4.0});
    EXPECT_EQ(e.value, 1.5);
    EXPECT_EQ(e.value_2, -2.5);
    EXPECT_EQ(e.port_value(0), 1.5);
    EXPECT_EQ(e.port_value(1), -2.5);
    EXPECT_EQ(e.port_value(-1), -2.5);
    EXPECT_EQ(e.cvalue, std::complex<double>(1.0, 2.0));
    EXPECT_EQ(e.complex_port_value(2), std::complex<double>(3.0, -4.0));
}

TEST(CircuitParam, IdListsAreZeroFilledAndRangeChecked)
{
    fem_Circuit_Param e;
    e.count_0 = 3;
    e.count_1 = 1;
    e.init_pid();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(e.port_domain_ids()[k], 0);
    e.set_pid_0(2, 17);
    e.set_pid_1(0, -1);
    EXPECT_EQ(e.port_domain_ids()[2], 17);
    EXPECT_EQ(e.port_domain_signs()[0], -1);

    struct Bad {
        int list, index;
    };
    const Bad bad[] = {{0, 3}, {0, -1}, {1, 1}, {1, 100}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(testing::Message() << "pid_" << b.list << "[" << b.index << "]");
        try {
            b.list == 0 ? e.set_pid_0(b.index, 99) : e.set_pid_1(b.index, 99);
            ADD_FAILURE() << "no exception";
        } catch (const yExceptionLib& ex) {
            EXPECT_EQ(ex.type, 3);
            EXPECT_EQ(ex.code, 1050031);
            EXPECT_EQ(ex.message, "Array exceed the range.\n");
        }
    }
    EXPECT_EQ(e.port_domain_ids()[0], 0); // untouched by the refused stores
    EXPECT_EQ(e.port_domain_ids()[1], 0);
    EXPECT_EQ(e.port_domain_ids()[2], 17);
    EXPECT_EQ(e.port_domain_signs()[0], -1);
    delete[] e.pid_0;
    delete[] e.pid_1;
}

TEST(CircuitParam, StoringBeforeTheListsExistThrows)
{
    fem_Circuit_Param e;
    e.count_0 = 2; // a length without an array
    EXPECT_THROW(e.set_pid_0(0, 1), yExceptionLib);
    EXPECT_THROW(e.set_pid_1(0, 1), yExceptionLib);
}

// The sanitizer run checks that every port, entry, name and id list is
// freed exactly once.
TEST(PortList, DeleteLeavesAnEmptyListThatCanBeFilledAgain)
{
    fem2d_PortList list;
    append(list, port_with_entries(3));
    append(list, port_with_entries(0));
    append(list, port_with_entries(2));
    ASSERT_EQ(list.count, 3);

    list.delete_port_list();
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.count, 0);
    list.delete_port_list(); // nothing left

    append(list, port_with_entries(1));
    EXPECT_EQ(list.head, list.tail);
    EXPECT_STREQ(list.head->param_list->name, "e0");
} // the destructor frees the refilled list

TEST(PortList, SystemFreesItsPortListWithThePorts)
{
    Fem2d_Sys sys(0, "case");
    auto* list = new fem2d_PortList;
    append(*list, port_with_entries(2));
    sys.port_list = list;
    sys.delete_sys();
    EXPECT_EQ(sys.port_list, nullptr);
}
