/*
 * Keeps a system's ports as a singly linked chain with a head and a tail pointer. append_port adds
 * at the tail, so ports keep the order of the calls, and delete_ports frees the chain.
 */
#include "port_chain.h"

#include "Fem3d_Sys.h"
#include "fem_Circuit_Port.h"

namespace voluna_test {

fem_Circuit_Port* append_port(Fem3d_Sys& sys, const char* name, const std::vector<int>& first,
                              const std::vector<int>& second)
{
    auto* p = new fem_Circuit_Port;
    // The counts go in before init_pid, which is handed no sizes, and the panel ids follow by
    // index.
    p->count_0 = static_cast<int>(first.size());
    p->count_1 = static_cast<int>(second.size());
    p->init_pid();
    for (std::size_t i = 0; i < first.size(); ++i)
        p->set_pid_0(static_cast<int>(i), first[i]);
    for (std::size_t i = 0; i < second.size(); ++i)
        p->set_pid_1(static_cast<int>(i), second[i]);
    p->set_name(name);
    if (sys.last_port)
        sys.last_port->next = p;
    else
        sys.port_list = p;
    sys.last_port = p;
    ++sys.num_ports;
    sys.port_mark = 1;
    sys.port_extraction = 1;
    return p;
}

void delete_ports(Fem3d_Sys& sys)
{
    for (auto* p = static_cast<fem_Circuit_Port*>(sys.port_list); p;) {
        // next is read before its port is deleted.
        fem_Circuit_Port* next = p->next;
        p->delete_param_list();
        delete p;
        p = next;
    }
    // With the head cleared, a second call finds nothing to free.
    sys.port_list = nullptr;
    sys.last_port = nullptr;
}

} // namespace voluna_test
