// The circuit ports of a 2-D problem (the system's port_list): Corvex
// fem_Circuit_Port records chained through their next link, each with its
// chain of parameter entries. The list owns the ports and their entries.
#pragma once

class fem_Circuit_Port;

class fem2d_PortList {
public:
    fem_Circuit_Port* head = nullptr;
    fem_Circuit_Port* tail = nullptr;
    int count = 0; // number of ports

    fem2d_PortList() = default;
    fem2d_PortList(const fem2d_PortList&) = delete;
    fem2d_PortList& operator=(const fem2d_PortList&) = delete;
    // Frees what is left (delete_port_list).
    ~fem2d_PortList();

    // Frees every port from the head on, each after its parameter entries;
    // the list stays, empty (head and tail null, count 0), and can be
    // filled again.
    void delete_port_list();
};
