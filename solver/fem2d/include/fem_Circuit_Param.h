// One element of a lumped-matrix row: the entry of column j in port i's
// parameter chain. It is Corvex's port parameter record (same members, in
// the same order, so fem_Circuit_Port::delete_param_list frees it) with the
// operations Planix uses: value[0], value[1] are `value` and `value_2`,
// the complex slots `cvalue` and `cvalue_2`, the list lengths `count_0`
// and `count_1`. Name and id arrays are owned (new[]). Made with new.
#pragma once

#include "fem_PortParam.h"

#include <complex>

class fem_Circuit_Param : public fem_PortParam {
public:
    // Values 0, no links, no arrays, lengths 0, both domain ids -1.
    fem_Circuit_Param() = default;
    fem_Circuit_Param(const fem_Circuit_Param&) = delete;
    fem_Circuit_Param& operator=(const fem_Circuit_Param&) = delete;

    // Replaces the name by a zero-filled copy of text in strlen + 4 bytes.
    void set_name(const char* text);
    // New zero-filled arrays: pid_0 of count_0 ids, pid_1 of count_1 (the
    // old ones are freed; a negative length gives an empty array). The
    // lengths must not grow afterwards without a new init_pid.
    void init_pid();
    // pid_0[i] = v; an i outside 0 .. count_0 - 1, or no array, throws
    // yExceptionLib (3, 1050031, "Array exceed the range.\n") and leaves
    // the array as it was. set_pid_1 likewise with count_1 and pid_1.
    void set_pid_0(int i, int v);
    void set_pid_1(int i, int v);

    // Slot 0 when slot is 0, else slot 1.
    double port_value(int slot) const { return slot == 0 ? value : value_2; }
    void set_port_value(int slot, double v) { (slot == 0 ? value : value_2) = v; }
    std::complex<double> complex_port_value(int slot) const
    {
        return slot == 0 ? cvalue : cvalue_2;
    }
    void set_complex_port_value(int slot, std::complex<double> v)
    {
        (slot == 0 ? cvalue : cvalue_2) = v;
    }

    int* port_domain_ids() const { return pid_0; }
    int* port_domain_signs() const { return pid_1; }
};

// Corvex releases the entries as its own record: nothing may be added.
static_assert(sizeof(fem_Circuit_Param) == sizeof(fem_PortParam));
