// The local boundary-condition list of one numbering: the entries copied
// into it and the record itself are freed when the owner goes, on every
// way out (fem2d_BndcdList frees only the record on its own).
#pragma once

#include "fem2d_BndcdList.h"

namespace planix_detail {

struct LocalBndcdList {
    fem2d_BndcdList* list = new fem2d_BndcdList();

    LocalBndcdList() = default;
    LocalBndcdList(const LocalBndcdList&) = delete;
    LocalBndcdList& operator=(const LocalBndcdList&) = delete;
    ~LocalBndcdList()
    {
        list->delete_bndcd_list();
        delete list;
    }
};

} // namespace planix_detail
