// Release of the port chain with the parameter entries of every port.
#include "fem2d_PortList.h"

#include "fem_Circuit_Port.h"

fem2d_PortList::~fem2d_PortList()
{
    delete_port_list();
}

void fem2d_PortList::delete_port_list()
{
    fem_Circuit_Port* port = head;
    while (port != nullptr) {
        fem_Circuit_Port* const following = port->next;
        port->delete_param_list();
        delete port;
        port = following;
    }
    head = tail = nullptr;
    count = 0;
}
