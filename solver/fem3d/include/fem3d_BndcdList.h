// The boundary conditions of a 3-D problem: one chain (head, tail, count)
// per kind of entry, in problem order. The list owns its entries and frees
// them in delete_bndcd_list (the destructor frees nothing: local lists
// share entries moved from the system's list).
#pragma once

#include "fem3d_Bndcd.h"

template <class Entry>
struct fem3d_BndcdChain {
    Entry* head = nullptr;
    Entry* tail = nullptr;
    int count = 0;

    // Links e at the tail and counts it.
    void append(Entry* e)
    {
        e->next = nullptr;
        (tail ? tail->next : head) = e;
        tail = e;
        ++count;
    }
};

class fem3d_BndcdList {
public:
    fem3d_BndcdChain<fem3d_Dirichlet> dirichlet;
    fem3d_BndcdChain<fem3d_Floating> floating;
    fem3d_BndcdChain<fem3d_Impedance> impedance;
    fem3d_BndcdChain<fem3d_Absorbing> absorbing;
    fem3d_BndcdChain<fem3d_Neumann> neumann;
    fem3d_BndcdChain<fem3d_Mixed> mixed;
    fem3d_BndcdChain<fem3d_Radiation> radiation;
    fem3d_BndcdChain<fem3d_MtchBndr> matching;
    fem3d_BndcdChain<fem3d_Terminal> terminal;
    fem3d_BndcdChain<fem3d_BemBoundary> bem;
    fem3d_BndcdChain<fem3d_SlipBndr> slip;
    fem3d_Insulating* insulating_head = nullptr;
    fem3d_Insulating* insulating_tail = nullptr;
    int out_ref = 0;

    fem3d_BndcdList() = default;
    fem3d_BndcdList(const fem3d_BndcdList&) = delete;
    fem3d_BndcdList& operator=(const fem3d_BndcdList&) = delete;

    // Frees every entry of every chain and empties the chains.
    void delete_bndcd_list();
};
