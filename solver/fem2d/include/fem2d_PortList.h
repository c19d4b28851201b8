// A system's ports of a lumped-parameter extraction, chained through
// fem_Circuit_Port::next. The list owns its ports (delete_ports frees them).
#pragma once

class fem_Circuit_Port;

class fem2d_PortList {
public:
    fem_Circuit_Port* head = nullptr;
    fem_Circuit_Port* tail = nullptr;
    int count = 0;

    fem2d_PortList() = default;
    fem2d_PortList(const fem2d_PortList&) = delete;
    fem2d_PortList& operator=(const fem2d_PortList&) = delete;

    // Links port at the tail.
    void append(fem_Circuit_Port* port);
    // Deletes every port with its parameter chain; the list is empty afterwards.
    void delete_ports();
};
