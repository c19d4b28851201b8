// The port list of a lumped-parameter extraction.
#include "fem2d_PortList.h"

#include "fem_Circuit_Port.h"

#include "detail/list_chain.h"

void fem2d_PortList::append(fem_Circuit_Port* port)
{
    planix_detail::append_to_chain(head, tail, port);
}

void fem2d_PortList::delete_ports()
{
    for (fem_Circuit_Port* p = head; p;) {
        fem_Circuit_Port* following = p->next;
        p->delete_param_list();
        delete p;
        p = following;
    }
    head = tail = nullptr;
    count = 0;
}
