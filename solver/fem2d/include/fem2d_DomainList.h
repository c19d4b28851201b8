// The domains of a 2-D mesh, chained through fem2d_Domain::next. The list
// owns its domains; deleting them is the list operations' work.
#pragma once

class fem2d_Domain;

class fem2d_DomainList {
public:
    fem2d_Domain* head = nullptr;
    fem2d_Domain* tail = nullptr;
    int count = 0;

    fem2d_DomainList() = default;
    fem2d_DomainList(const fem2d_DomainList&) = delete;
    fem2d_DomainList& operator=(const fem2d_DomainList&) = delete;
};
